/*
 * Renders the mono-to-stereo panner. chooseRenderer uses the held inputs, plus the law and
 * squaring set by applyControl, to decide whether both outputs hold a constant or a renderLive
 * instantiation runs. renderLive works through each chunk in up to three stages that share one
 * index: eight lanes in panEights when the wide path is enabled, four lanes with SSE2, then single
 * samples. Every stage forms the gain and crossfade weights the same way and turns NaN results
 * into zero, so the vector and scalar paths agree.
 */
#include "dsp/modulation/Panner.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/wide_path.h"
#if defined(ORVALIS_HAS_WIDE_PATH)
#include <immintrin.h>
#endif

namespace {

#if defined(ORVALIS_HAS_WIDE_PATH)
// renderLive's loop eight samples at a time, with the same operations in the
// same order. Returns where it stopped.
template <crossfade::Law kLaw, bool kSquared>
ORVALIS_AVX2 int panEights(const float* a, const float* pan, const float* levels, float* left, float* right, int n,
                           int end) {
    const __m256 centre = _mm256_set1_ps(crossfade::kCentre);
    const __m256 one = _mm256_set1_ps(1.0f);
    for (; n + 8 <= end; n += 8) {
        __m256 level = _mm256_loadu_ps(levels + n);
        if constexpr (kSquared) level = _mm256_mul_ps(level, level);
        const __m256 gain = _mm256_mul_ps(_mm256_loadu_ps(a + n), level);
        const __m256 x = _mm256_add_ps(_mm256_loadu_ps(pan + n), centre);
        const __m256 rest = _mm256_sub_ps(one, x);
        __m256 wa = rest;
        __m256 wb = x;
        if constexpr (kLaw == crossfade::kCurved) {
            const __m256 overlap = _mm256_mul_ps(rest, x);
            wa = _mm256_add_ps(overlap, rest);
            wb = _mm256_add_ps(overlap, x);
        }
        const __m256 l = _mm256_mul_ps(gain, wa);
        const __m256 r = _mm256_mul_ps(gain, wb);
        // Comparing l with itself is false only in NaN lanes; their mask is zero, so those lanes
        // store +0.
        _mm256_storeu_ps(left + n, _mm256_and_ps(l, _mm256_cmp_ps(l, l, _CMP_ORD_Q)));
        _mm256_storeu_ps(right + n, _mm256_and_ps(r, _mm256_cmp_ps(r, r, _CMP_ORD_Q)));
    }
    return n;
}
#endif

}  // namespace

Vx_DSP_Panner::Vx_DSP_Panner(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_LevelStage(engine, inVoiceBlock,
                    {signalPortMask({kAPort, kPanPort, kLevelPort}), 2, kNoPort, kNoPort, kNoPort, 0.0f, 0.0f}) {}

// A law event with an unknown value still returns true but leaves law_ unchanged.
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

// Example: a held level of 0.5 gives 0.25 while squared_ is set.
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
    // A static zero level silences both outputs even while A or pan is live, so those inputs are
    // not read.
    if (a.staticZero() || (!levelInput.live && level == 0.0f)) {
        holdConstant(0.0f, 0.0f);
    } else if (!a.live && !pan.live && !levelInput.live) {
        // Example: pan 0 gives x 0.5. With A 1 and level 0.8, the linear law holds 0.4 on each
        // side, and the curved law holds 0.6 (weights 0.75).
        const crossfade::Weights w = crossfade::weights(law_, pan.value + crossfade::kCentre);
        const float gain = a.value * level;
        holdConstant(gain * w.a, gain * w.b);
    } else {
        goLive(kRenderers[law_ == kCurved ? 1 : 0][squared_ ? 1 : 0]);
    }
}

template <crossfade::Law kLaw, bool kSquared>
void Vx_DSP_Panner::renderLive(int position, int count) {
    // Indices are absolute buffer positions, running from position to position + count.
    announceLive();
    const float* a = samples(kAPort);
    const float* pan = samples(kPanPort);
    const float* levels = samples(kLevelPort);
    float* left = outputBuffer(kLeftPort);
    float* right = outputBuffer(kRightPort);
    int n = position;
    const int end = position + count;
#if defined(ORVALIS_HAS_WIDE_PATH)
    // panEights returns the first index it did not process, so the SSE and scalar loops continue
    // from there.
    if (wide_path::enabled()) n = panEights<kLaw, kSquared>(a, pan, levels, left, right, n, end);
#endif
#if defined(__SSE2__)
    // Four samples at a time, each with the same operations in the same order.
    const __m128 centre = _mm_set1_ps(crossfade::kCentre);
    const __m128 one = _mm_set1_ps(1.0f);
    for (; n + 4 <= end; n += 4) {
        __m128 level = _mm_loadu_ps(levels + n);
        if constexpr (kSquared) level = _mm_mul_ps(level, level);
        const __m128 gain = _mm_mul_ps(_mm_loadu_ps(a + n), level);
        const __m128 x = _mm_add_ps(_mm_loadu_ps(pan + n), centre);
        const __m128 rest = _mm_sub_ps(one, x);
        __m128 wa = rest;
        __m128 wb = x;
        if constexpr (kLaw == crossfade::kCurved) {
            const __m128 overlap = _mm_mul_ps(rest, x);
            wa = _mm_add_ps(overlap, rest);
            wb = _mm_add_ps(overlap, x);
        }
        const __m128 l = _mm_mul_ps(gain, wa);
        const __m128 r = _mm_mul_ps(gain, wb);
        // A NaN becomes 0: only an ordered value passes the mask.
        _mm_storeu_ps(left + n, _mm_and_ps(l, _mm_cmpord_ps(l, l)));
        _mm_storeu_ps(right + n, _mm_and_ps(r, _mm_cmpord_ps(r, r)));
    }
#endif
    // Remainder loop. With the wide path enabled, SSE2 built in and a count of 13, eight samples
    // go through panEights, four through SSE and the last one here.
    for (; n < end; ++n) {
        float level = levels[n];
        if constexpr (kSquared) level *= level;
        const float gain = a[n] * level;
        const crossfade::Weights w = crossfade::weights<kLaw>(pan[n] + crossfade::kCentre);
        left[n] = dropNaN(gain * w.a);
        right[n] = dropNaN(gain * w.b);
    }
}
