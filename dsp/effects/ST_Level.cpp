/*
 * Scales a stereo pair by one gain signal, chosen between silence, a copy and a per-sample gain
 * loop that can square the gain first. applyControl takes the law, on and pass controls and
 * returns false for every other port. chooseRenderer reads the held state of the two signal inputs
 * and the gain, picks the routine, and returns whether the outputs stream. Each routine writes
 * both outputs between beginRender and finishRender, and the running output carries only events,
 * sent on each announcement and on stop.
 */
#include "dsp/effects/ST_Level.h"

#include <algorithm>

#include "dsp/effects/clean_span.h"

namespace {

// What the routine choice takes for an input that streams: anything non-zero would do.
constexpr float kStreamingSignal = 1.0f;
// Taken as the value of a streaming gain: being neither 0 nor 1, it takes chooseRenderer past the
// copy, and past silence unless both signal inputs hold 0.
constexpr float kStreamingGain = 2000.0f;

#if defined(ORVALIS_HAS_WIDE_PATH)
// Both sides at the streaming gain, eight samples at a time: the four-wide
// loop's operations lane by lane. Returns where it stopped.
template <bool kSquared>
ORVALIS_AVX2 int gainEights(const float* inLeft, const float* inRight, const float* gain, float* left, float* right,
                            int n, int end) {
    // Stops at the first position with fewer than eight samples left (position 0, end 21 stops at
    // 16), and the caller's narrower loops finish from there.
    for (; n + 8 <= end; n += 8) {
        __m256 g = _mm256_loadu_ps(gain + n);
        if constexpr (kSquared) g = _mm256_mul_ps(g, g);
        _mm256_storeu_ps(left + n, clean_span::cleanEight(_mm256_mul_ps(_mm256_loadu_ps(inLeft + n), g)));
        _mm256_storeu_ps(right + n, clean_span::cleanEight(_mm256_mul_ps(_mm256_loadu_ps(inRight + n), g)));
    }
    return n;
}
#endif

}  // namespace

Vx_DSP_ST_Level::Vx_DSP_ST_Level(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_EffectStage(engine, inVoiceBlock, 2, {kLeftPort, kRightPort, kGainPort}) {}

// After the base start, the stage is back on, not passing, with a linear gain law.
void Vx_DSP_ST_Level::start() {
    Vx_EffectStage::start();
    on_ = true;
    pass_ = false;
    squared_ = false;
}

bool Vx_DSP_ST_Level::applyControl(const Vx_Event& event) {
    switch (event.port) {
        case kLawPort:
            squared_ = event.integer != 0;
            return true;
        case kOnPort:
            on_ = eventFlag(event);
            return true;
        case kPassPort:
            pass_ = eventFlag(event);
            return true;
        default:
            return false;
    }
}

// The order decides precedence: off beats pass, pass beats any gain. Gain 0.5 with the squared law
// is held as 0.25, and gain -1 squared is held as 1 and becomes a copy.
bool Vx_DSP_ST_Level::chooseRenderer() {
    const Vx_SignalInput& left = held(kLeftPort);
    const Vx_SignalInput& right = held(kRightPort);
    const Vx_SignalInput& gain = held(kGainPort);
    const bool signalLive = left.live || right.live;
    if (!on_) {
        setRender(&Vx_DSP_ST_Level::renderSilence);
        return false;
    }
    if (pass_) {
        setRender(&Vx_DSP_ST_Level::renderCopy);
        return signalLive;
    }
    const float heldGain = gain.live ? kStreamingGain : (squared_ ? gain.value * gain.value : gain.value);
    const float heldLeft = left.live ? kStreamingSignal : left.value;
    const float heldRight = right.live ? kStreamingSignal : right.value;
    // A held gain of 0 silences even streaming inputs, since 0 times the streaming signal value is
    // still 0.
    if (heldGain * heldLeft == 0.0f && heldGain * heldRight == 0.0f) {
        setRender(&Vx_DSP_ST_Level::renderSilence);
        return false;
    }
    // Exact comparison, so a gain of 0.999 still takes the gain loop.
    if (heldGain == 1.0f) {
        setRender(&Vx_DSP_ST_Level::renderCopy);
        return signalLive;
    }
    setRender(squared_ ? &Vx_DSP_ST_Level::renderGain<true> : &Vx_DSP_ST_Level::renderGain<false>);
    // A static gain over static inputs gives a static output, so only a streaming signal or gain
    // makes it stream.
    return signalLive || gain.live;
}

// The running output gets (1, 1.0) at the cursor on every announcement, whatever the activity.
void Vx_DSP_ST_Level::onAnnounce(SignalActivity /*activity*/) { emit(cursor(), kRunningOut, 0, 1, 1.0f, nullptr); }

void Vx_DSP_ST_Level::onStop(EngineTime stopTime) { emit(stopTime, kRunningOut, 0, 0, 0.0f, nullptr); }

void Vx_DSP_ST_Level::renderSilence(int position, int count) {
    beginRender();
    std::fill_n(outputBuffer(kLeftOut) + position, count, 0.0f);
    std::fill_n(outputBuffer(kRightOut) + position, count, 0.0f);
    finishRender(position, count);
}

void Vx_DSP_ST_Level::renderCopy(int position, int count) {
    beginRender();
    const float* inLeft = samples(kLeftPort);
    const float* inRight = samples(kRightPort);
    float* left = outputBuffer(kLeftOut);
    float* right = outputBuffer(kRightOut);
    for (int n = position, end = position + count; n < end; ++n) {
        left[n] = clean(inLeft[n]);
        right[n] = clean(inRight[n]);
    }
    finishRender(position, count);
}

template <bool kSquared>
void Vx_DSP_ST_Level::renderGain(int position, int count) {
    beginRender();
    const float* inLeft = samples(kLeftPort);
    const float* inRight = samples(kRightPort);
    const float* gain = samples(kGainPort);
    float* left = outputBuffer(kLeftOut);
    float* right = outputBuffer(kRightOut);
    int n = position;
    const int end = position + count;
#if defined(ORVALIS_HAS_WIDE_PATH)
    // Where the wide path is enabled it takes whole groups of eight, the SSE2 loop then whole
    // fours, the scalar loop the rest: 13 samples go 8, 4 and 1, or 12 and 1 without the wide
    // path.
    if (wide_path::enabled()) n = gainEights<kSquared>(inLeft, inRight, gain, left, right, n, end);
#endif
#if defined(__SSE2__)
    for (; n + 4 <= end; n += 4) {
        __m128 g = _mm_loadu_ps(gain + n);
        if constexpr (kSquared) g = _mm_mul_ps(g, g);
        _mm_storeu_ps(left + n, clean_span::cleanFour(_mm_mul_ps(_mm_loadu_ps(inLeft + n), g)));
        _mm_storeu_ps(right + n, clean_span::cleanFour(_mm_mul_ps(_mm_loadu_ps(inRight + n), g)));
    }
#endif
    for (; n < end; ++n) {
        float g = gain[n];
        // Squaring per sample makes a gain of -0.5 a gain of 0.25.
        if constexpr (kSquared) g *= g;
        left[n] = clean(inLeft[n] * g);
        right[n] = clean(inRight[n] * g);
    }
    finishRender(position, count);
}
