/*
 * Computes A·B·C + D per sample for a level stage, with chooseRenderer picking between a held
 * constant and one of two live loops. It reads the held inputs and limit(). A static-zero factor
 * reduces the output to D alone, all-static inputs fold into one constant, and anything live
 * installs renderProductPlusD or renderD. Each live loop exists with and without the output limit.
 */
#include "dsp/modulation/Level_AxBxC_D.h"

Vx_DSP_Level_AxBxC_D::Vx_DSP_Level_AxBxC_D(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_LevelStage(engine, inVoiceBlock, gainStageLayout(signalPortMask({kAPort, kBPort, kCPort, kDPort}))) {}

// Claims no control port: returns false for every event.
bool Vx_DSP_Level_AxBxC_D::applyControl(const Vx_Event&) { return false; }

void Vx_DSP_Level_AxBxC_D::chooseRenderer() {
    using Renderer = void (Vx_DSP_Level_AxBxC_D::*)(int, int);
    static constexpr Renderer kProductRenderers[2] = {&Vx_DSP_Level_AxBxC_D::renderProductPlusD<false>,
                                                      &Vx_DSP_Level_AxBxC_D::renderProductPlusD<true>};
    static constexpr Renderer kDRenderers[2] = {&Vx_DSP_Level_AxBxC_D::renderD<false>,
                                                &Vx_DSP_Level_AxBxC_D::renderD<true>};
    const Vx_HeldInput& a = held(kAPort);
    const Vx_HeldInput& b = held(kBPort);
    const Vx_HeldInput& c = held(kCPort);
    const Vx_HeldInput& d = held(kDPort);
    // Index into the renderer tables: 1 picks the instantiation whose outputSample gets kLimited
    // set, along with the bounds.
    const int limited = limit().active ? 1 : 0;
    const bool productStaticZero = a.staticZero() || b.staticZero() || c.staticZero();
    const bool productLive = a.live || b.live || c.live;
    // Tested before liveness, so with A a static 0 and B live, renderD runs and the live factors
    // are never read.
    if (productStaticZero) {
        if (d.live) {
            goLive(kDRenderers[limited]);
        } else {
            holdConstant(constantOutput(d.value));
        }
    } else if (!productLive && !d.live) {
        // Example: A 2, B 0.5, C 3 and D 1, all static, hold the constant 4.
        holdConstant(constantOutput(a.value * b.value * c.value + d.value));
    } else {
        goLive(kProductRenderers[limited]);
    }
}

template <bool kLimited>
void Vx_DSP_Level_AxBxC_D::renderProductPlusD(int position, int count) {
    announceLive();
    const float* a = samples(kAPort);
    const float* b = samples(kBPort);
    const float* c = samples(kCPort);
    const float* d = samples(kDPort);
    const Vx_OutputLimit bounds = limit();
    float* out = outputBuffer(0);
    for (int n = position, end = position + count; n < end; ++n) {
        out[n] = outputSample<kLimited>(a[n] * b[n] * c[n] + d[n], bounds);
    }
}

template <bool kLimited>
void Vx_DSP_Level_AxBxC_D::renderD(int position, int count) {
    announceLive();
    const float* d = samples(kDPort);
    const Vx_OutputLimit bounds = limit();
    float* out = outputBuffer(0);
    for (int n = position, end = position + count; n < end; ++n) out[n] = outputSample<kLimited>(d[n], bounds);
}
