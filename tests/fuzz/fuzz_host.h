// What every fuzz target shares: a host that answers only what a plug-in
// must know and keeps nothing (a fuzzer makes millions of calls), and a
// plug-in instance set up as a host sets it up.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "plugin/vx_dsp_vst.h"

namespace fuzz {

inline intptr_t quietHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
}

constexpr int kBlockSize = 256;

// A resumed plug-in and a block of output to render into.
class RunningPlugin {
public:
    RunningPlugin() : plugin_(std::make_unique<Vx_DSP_VST>(quietHost)), left_(kBlockSize), right_(kBlockSize) {
        plugin_->setSampleRate(44100.0f);
        plugin_->setBlockSize(kBlockSize);
        plugin_->resume();
    }

    Vx_DSP_VST& operator*() { return *plugin_; }
    Vx_DSP_VST* operator->() { return plugin_.get(); }

    // Renders `frames` (at most kBlockSize); a sample that is not a number or
    // infinite is a finding, so the fuzzer stops on it.
    void render(int frames) {
        float* outputs[] = {left_.data(), right_.data()};
        plugin_->processReplacing(nullptr, outputs, frames);
        for (int i = 0; i < frames; ++i)
            if (!std::isfinite(left_[static_cast<size_t>(i)]) || !std::isfinite(right_[static_cast<size_t>(i)])) std::abort();
    }

private:
    std::unique_ptr<Vx_DSP_VST> plugin_;
    std::vector<float> left_;
    std::vector<float> right_;
};

}  // namespace fuzz
