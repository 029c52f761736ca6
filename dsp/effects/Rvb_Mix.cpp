/*
 * Turns four wet inputs, and the two dry inputs once connected, into two outputs through a two-row
 * gain table. Control events land in applyControl, which keeps finite values scaled to the mixer's
 * units. chooseRenderer then rebuilds the table with computeMix and picks a routine: renderMix, in
 * a variant with or without dry terms, or renderDryCopy when the mixer is off or disabled. Its
 * result tells whether any live input can reach an output. setInput decides which renderMix
 * variant is used.
 */
#include "dsp/effects/Rvb_Mix.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "dsp/effects/clean_span.h"

namespace {

// Balance, cross-feed, width, level and output gain arrive in tenths of the mixer's own units.
constexpr float kControlScale = 0.1f;

}  // namespace

Vx_DSP_Rvb_Mix::Vx_DSP_Rvb_Mix(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_EffectStage(engine, inVoiceBlock, 2,
                     {kWetAPort, kWetBPort, kWetCPort, kWetDPort, kDryLeftPort, kDryRightPort}) {}

void Vx_DSP_Rvb_Mix::setInput(int port, float* pointer) {
    Vx_EffectStage::setInput(port, pointer);
    // Only a non-null buffer marks the dry side as connected. From the next computeMix on, the wet
    // gains carry the wet factor and the output gain.
    if ((port == kDryLeftPort || port == kDryRightPort) && pointer != nullptr) dryConnected_ = true;
}

void Vx_DSP_Rvb_Mix::start() {
    Vx_EffectStage::start();
    balance_ = 0.0f;
    crossFeed_ = 0.0f;
    width_ = 1.0f;
    level_ = 1.0f;
    shapeValue_ = 1.0f;
    outputGain_ = 1.0f;
    // Until told otherwise the dry signal passes at unity.
    shapeMode_ = true;
    swap_ = false;
    on_ = true;
    enabled_ = true;
}

// Returns true for every port handled here, even when a non-finite value was dropped. It returns
// false only for ports this mixer does not handle.
bool Vx_DSP_Rvb_Mix::applyControl(const Vx_Event& event) {
    // A non-finite control would turn every sample into NaN: it is not taken.
    const float value = event.value;
    const bool finite = std::isfinite(value);
    switch (event.port) {
        case kBalancePort:
            if (finite) balance_ = value * kControlScale;
            return true;
        case kCrossFeedPort:
            if (finite) crossFeed_ = value * kControlScale;
            return true;
        case kWidthPort:
            if (finite) width_ = value * kControlScale;
            return true;
        case kLevelPort:
            if (finite) level_ = value * kControlScale;
            return true;
        case kShapeValuePort:
            // Unlike the other gain controls, the shape value is used as it arrives, without the
            // tenth scale.
            if (finite) shapeValue_ = value;
            return true;
        case kOutputGainPort:
            if (finite) outputGain_ = value * kControlScale;
            return true;
        case kSwapPort:
            swap_ = eventFlag(event);
            return true;
        case kOnPort:
            on_ = eventFlag(event);
            return true;
        case kShapeModePort:
            shapeMode_ = event.integer != 0;
            return true;
        case kEnablePort:
            enabled_ = eventFlag(event);
            return true;
        default:
            return false;
    }
}

void Vx_DSP_Rvb_Mix::computeMix() {
    // With width 1 and level 1, h = 1 and k = 0, so with cross-feed 0 the rows are {1,1,0,0} and
    // {0,0,1,1}: output 0 is wa + wb and output 1 is wc + wd. With width 0, h = k = 0.5 and each
    // output gets half of every input.
    const float level = level_ * level_;
    const float h = (1.0f + width_) * 0.5f * level;
    const float k = (1.0f - width_) * 0.5f * level;
    const float x = crossFeed_;
    OutputMix left{{h, h * (1.0f - x) + k * x, k, h * x + k * (1.0f - x)}, 0.0f, 0.0f};
    OutputMix right{{k, k * (1.0f - x) + h * x, h, h * (1.0f - x) + k * x}, 0.0f, 0.0f};
    // Balance 0.25 gives left 0.5 and right 1. Balance −0.5 gives left 1 and right 0, which mutes
    // output 1's wet part.
    const float leftBalance = balance_ >= 0.0f ? 1.0f - 2.0f * balance_ : 1.0f;
    const float rightBalance = balance_ < 0.0f ? 1.0f + 2.0f * balance_ : 1.0f;
    float leftWet = leftBalance;
    float rightWet = rightBalance;
    if (dryConnected_) {
        const float gain = outputGain_ * outputGain_;
        const float shape = shapeValue_ * shapeValue_;
        const float wetFactor = shapeMode_ ? 1.0f : shape;
        // Without shape mode, a shape value of 0.75 gives a wet factor of 0.5625 and a dry gain of
        // min(1, 0.5) = 0.5. A value of 0.25 or lower keeps the dry gain at 1.
        const float dryGain = shapeMode_ ? shape : std::min(1.0f, 2.0f * (1.0f - shapeValue_));
        leftWet *= wetFactor * gain;
        rightWet *= wetFactor * gain;
        left.dryLeft = dryGain * gain;
        right.dryRight = dryGain * gain;
    }
    for (float& w : left.wet) w *= leftWet;
    for (float& w : right.wet) w *= rightWet;
    // Whole rows are swapped, dry gains included, so the dry left signal then reaches output 1.
    if (swap_) std::swap(left, right);
    mix_ = {left, right};
}

bool Vx_DSP_Rvb_Mix::chooseRenderer() {
    const bool dryIsLive = dryConnected_ && (dryLive(kDryLeftPort) || dryLive(kDryRightPort));
    if (!on_ || !enabled_) {
        // Without dry inputs this copies silence.
        setRender(&Vx_DSP_Rvb_Mix::renderDryCopy);
        return dryIsLive;
    }
    computeMix();
    bool wetLive = false;
    // A wet input counts only if some output gives it a nonzero gain. A live input muted by zero
    // weights does not keep the mixer live.
    for (int i = 0; i < kWetInputs; ++i) {
        const bool counts = mix_[0].wet[static_cast<std::size_t>(i)] != 0.0f ||
                            mix_[1].wet[static_cast<std::size_t>(i)] != 0.0f;
        wetLive = wetLive || (counts && held(kWetPorts[static_cast<std::size_t>(i)]).live);
    }
    // The routine is fixed by whether the dry inputs are connected, not by whether they are live.
    setRender(dryConnected_ ? &Vx_DSP_Rvb_Mix::renderMix<true> : &Vx_DSP_Rvb_Mix::renderMix<false>);
    return wetLive || dryIsLive;
}

template <bool kDry>
void Vx_DSP_Rvb_Mix::renderMix(int position, int count) {
    beginRender();
    const float* wa = samples(kWetAPort);
    const float* wb = samples(kWetBPort);
    const float* wc = samples(kWetCPort);
    const float* wd = samples(kWetDPort);
    const float* dryLeft = drySamples(kDryLeftPort);
    const float* dryRight = drySamples(kDryRightPort);
    const OutputMix m0 = mix_[0];
    const OutputMix m1 = mix_[1];
    float* out0 = outputBuffer(0);
    float* out1 = outputBuffer(1);
    int n = position;
    const int end = position + count;
#if defined(__SSE2__)
    // Four samples at a time, each lane with the loop's operations in its order.
    const auto weighted = [](float gain, const float* in) { return _mm_mul_ps(_mm_set1_ps(gain), _mm_loadu_ps(in)); };
    const auto wetSum = [&](const OutputMix& m, int at) {
        return _mm_add_ps(_mm_add_ps(_mm_add_ps(weighted(m.wet[0], wa + at), weighted(m.wet[1], wb + at)),
                                     weighted(m.wet[2], wc + at)),
                          weighted(m.wet[3], wd + at));
    };
    // Stops when fewer than four samples remain. The scalar loop below then finishes them, and it
    // also does every sample when SSE2 is absent.
    for (; n + 4 <= end; n += 4) {
        __m128 v0 = wetSum(m0, n);
        __m128 v1 = wetSum(m1, n);
        if constexpr (kDry) {
            v0 = _mm_add_ps(v0, _mm_add_ps(weighted(m0.dryLeft, dryLeft + n), weighted(m0.dryRight, dryRight + n)));
            v1 = _mm_add_ps(v1, _mm_add_ps(weighted(m1.dryLeft, dryLeft + n), weighted(m1.dryRight, dryRight + n)));
        }
        _mm_storeu_ps(out0 + n, clean_span::cleanFour(v0));
        _mm_storeu_ps(out1 + n, clean_span::cleanFour(v1));
    }
#endif
    for (; n < end; ++n) {
        float v0 = m0.wet[0] * wa[n] + m0.wet[1] * wb[n] + m0.wet[2] * wc[n] + m0.wet[3] * wd[n];
        float v1 = m1.wet[0] * wa[n] + m1.wet[1] * wb[n] + m1.wet[2] * wc[n] + m1.wet[3] * wd[n];
        if constexpr (kDry) {
            v0 += m0.dryLeft * dryLeft[n] + m0.dryRight * dryRight[n];
            v1 += m1.dryLeft * dryLeft[n] + m1.dryRight * dryRight[n];
        }
        // Each sum passes through clean before it is stored, as the four-wide path does with
        // cleanFour.
        out0[n] = clean(v0);
        out1[n] = clean(v1);
    }
    finishRender(position, count);
}

void Vx_DSP_Rvb_Mix::renderDryCopy(int position, int count) {
    beginRender();
    const float* dryLeft = drySamples(kDryLeftPort);
    const float* dryRight = drySamples(kDryRightPort);
    float* out0 = outputBuffer(0);
    float* out1 = outputBuffer(1);
    // The dry signals pass at unity. Balance, width and output gain play no part here.
    clean_span::copy(dryLeft + position, out0 + position, count);
    clean_span::copy(dryRight + position, out1 + position, count);
    finishRender(position, count);
}
