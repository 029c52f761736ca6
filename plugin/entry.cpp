// The library's entry point: the host calls it with its callback and gets the
// effect record of a new plug-in instance.
#include <new>

#include "plugin/vx_dsp_vst.h"

#if defined(_WIN32)
#define ORVALIS_EXPORT extern "C" __declspec(dllexport)
#else
#define ORVALIS_EXPORT extern "C" __attribute__((visibility("default")))
#endif

ORVALIS_EXPORT vst::AEffect* VSTPluginMain(vst::HostCallback host) {
    if (host == nullptr) return nullptr;
    if (host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    try {
        auto* plugin = new Vx_DSP_VST(host);
        return plugin->getAeffect();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Older hosts look for `main`; the assembler name keeps the compiler from
// treating it as the program's entry. Test programs linking this file have a
// `main` of their own.
#if !defined(_WIN32) && !defined(ORVALIS_NO_MAIN_ALIAS)
ORVALIS_EXPORT vst::AEffect* orvalisLegacyMain(vst::HostCallback host) __asm__("main");
vst::AEffect* orvalisLegacyMain(vst::HostCallback host) { return VSTPluginMain(host); }
#endif
