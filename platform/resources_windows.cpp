// The factory bank is a "DATA" resource of the plug-in DLL itself.
#include <windows.h>

#include "platform/resources.h"

namespace platform {
namespace {

// Finds the module that contains this function, the plug-in DLL rather than the host's executable.
// The reference count is left unchanged, so nothing needs freeing.
HMODULE ownModule() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ownModule), &module);
    return module;
}

}  // namespace

// Looks the name up as a resource of type "DATA" in that module. A missing resource, failed load
// or failed lock gives an empty span.
std::span<const uint8_t> dataResource(const char* name) {
    if (name == nullptr) return {};
    HMODULE module = ownModule();
    HRSRC found = FindResourceA(module, name, "DATA");
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const DWORD size = SizeofResource(module, found);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) return {};
    return {static_cast<const uint8_t*>(bytes), size};
}

}  // namespace platform
