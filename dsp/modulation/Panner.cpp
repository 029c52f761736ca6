#include "dsp/modulation/Panner.h"

Vx_DSP_Panner::Vx_DSP_Panner(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_LevelStage(engine, inVoiceBlock,
                    {signalPortMask({kAPort, kPanPort, kLevelPort}), 2, kNoPort, kNoPort, kNoPort, 0.0f, 0.0f}) {}

bool Vx_DSP_Panner::applyControl(const Vx_Event& event) {
    switch (event.port) {
        case kLawPort:
            if (crossfade::isLaw(event.integer)) law_ = static_cast<crossfade::Law>(event.integer);
            return true;
        case kSquarePort:
            squared_ = event.integer != 0;
            return true;
        default:
            return false;
    }
}

float Vx_DSP_Panner::heldLevel() const {
    const float level = held(kLevelPort).value;
    return squared_ ? level * level : level;
}

void Vx_DSP_Panner::chooseRenderer() {
    using Renderer = void (Vx_DSP_Panner::*)(int, int);
    using crossfade::kCurved;
    using crossfade::kLinear;
    static constexpr Renderer kRenderers[2][2] = {
        // [law][squared]
        {&Vx_DSP_Panner::renderLive<kLinear, false>, &Vx_DSP_Panner::renderLive<kLinear, true>},
        {&Vx_DSP_Panner::renderLive<kCurved, false>, &Vx_DSP_Panner::renderLive<kCurved, true>},
    };
    const Vx_HeldInput& a = held(kAPort);
    const Vx_HeldInput& pan = held(kPanPort);
    const Vx_HeldInput& levelInput = held(kLevelPort);
    const float level = heldLevel();
    if (a.staticZero() || (!levelInput.live && level == 0.0f)) {
        holdConstant(0.0f, 0.0f);
    } else if (!a.live && !pan.live && !levelInput.live) {
        const crossfade::Weights w = crossfade::weights(law_, pan.value + crossfade::kCentre);
        const float gain = a.value * level;
        holdConstant(gain * w.a, gain * w.b);
    } else {
        goLive(kRenderers[law_ == kCurved ? 1 : 0][squared_ ? 1 : 0]);
    }
}

template <crossfade::Law kLaw, bool kSquared>
void Vx_DSP_Panner::renderLive(int position, int count) {
    announceLive();
    const float* a = samples(kAPort);
    const float* pan = samples(kPanPort);
    const float* levels = samples(kLevelPort);
    float* left = outputBuffer(kLeftPort);
    float* right = outputBuffer(kRightPort);
    for (int n = position, end = position + count; n < end; ++n) {
        float level = levels[n];
        if constexpr (kSquared) level *= level;
        const float gain = a[n] * level;
        const crossfade::Weights w = crossfade::weights<kLaw>(pan[n] + crossfade::kCentre);
        left[n] = dropNaN(gain * w.a);
        right[n] = dropNaN(gain * w.b);
    }
}
