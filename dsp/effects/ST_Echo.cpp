#include "dsp/effects/ST_Echo.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/effects/Delay.h"
#include "dsp/effects/line_steps.h"
#include "dsp/effects/tail_watch.h"
#include "dsp/effects/number_limits.h"
#include "engine/engine.h"

namespace {

using namespace line_steps;

// What an unconnected input reads.
constexpr std::array<float, Vx_Engine::kMaxChunk + Vx_ModuleBase::kBufferPadding> kSilence{};

constexpr int kDefaultSizeIndex = 1;
// Echo times are often doubled (a note value to the next): the repeats then
// still find what was played.
constexpr int kLineHeadroom = 2;
constexpr int kTenSecondUnits = 0;
constexpr float kSyncScale = 10.0f;         // fs * this samples per unit in sync mode
constexpr float kDampingRate = 44100.0f;    // the damping amount is meant for this rate
constexpr float kTinySample = 1e-20f;       // the damping state is cut here instead of decaying into denormals

float finiteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

}  // namespace

Vx_DSP_ST_Echo::Vx_DSP_ST_Echo(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock),
      line_(1, Vx_DSP_Delay::lineSizeFor(Vx_DSP_Delay::kLargestSizeIndex, engine.internalRate()),
            kLineHeadroom),
      unitScale_(Vx_DSP_Delay::unitScaleFor(kTenSecondUnits, engine.internalRate())) {
    allocateOutput(kLeftOut);
    allocateOutput(kRightOut);
    start();
}

void Vx_DSP_ST_Echo::start() {
    on_ = true;
    unitScale_ = Vx_DSP_Delay::unitScaleFor(kTenSecondUnits, engine().internalRate());
    multiplier_ = 1.0f;
    gain_ = 1.0f;
    feedback_ = 0.0f;
    damping_ = 0.0f;
    outputTag_ = kUndetermined;
    countdown_ = 0;
    // A connected source that has not announced itself yet may well be streaming.
    inputTag_ = input(kAudioPort) != nullptr ? 1 : 0;
    tapsStale_ = true;
    setLineSize(kDefaultSizeIndex);
    chooseRoutine();
}

void Vx_DSP_ST_Echo::suspend() {
    countdown_ = 0;
    clearLine();
}

void Vx_DSP_ST_Echo::clear() {
    clearLine();
    for (int port : {kLeftOut, kRightOut}) {
        float* out = outputBuffer(port);
        std::fill(out, out + bufferLength() + kBufferPadding, 0.0f);
    }
}

void Vx_DSP_ST_Echo::setLineSize(int sizeIndex) {
    line_.setSize(Vx_DSP_Delay::lineSizeFor(sizeIndex, engine().internalRate()));
    tapsStale_ = true;
    clearLine();
}

void Vx_DSP_ST_Echo::clearLine() {
    line_.clear();
    dampState_ = 0.0f;
    quietRun_ = lineSize();  // a cleared line is all zeros
}

// --- events

void Vx_DSP_ST_Echo::handleEvent(const Vx_Event& event, int position) {
    countdown_ = bufferLength();
    applyEvent(event, position);
    chooseRoutine();
}

void Vx_DSP_ST_Echo::applyEvent(const Vx_Event& event, int position) {
    const float value = event.value;
    switch (event.port) {
        case kAudioPort: {
            inputTag_ = event.tag != 0 ? 1 : 0;
            const float* in = input(kAudioPort);
            heldInput_ = inputTag_ != 0 ? 1.0f : (in != nullptr ? finiteOr(in[position], 0.0f) : 0.0f);
            break;
        }
        case kFeedbackPort:
            feedback_ = finiteOr(value, feedback_);
            break;
        case kDampingPort: {
            const float scale = std::fmin(1.0f, kDampingRate / static_cast<float>(engine().internalRate()));
            damping_ = finiteOr(value * scale, damping_);
            break;
        }
        case kGainPort:
            gain_ = finiteOr(value * value, gain_);
            break;
        case kDampingModePort:
            highPass_ = event.integer != 0;
            break;
        case kSizePort:
            setLineSize(event.integer);
            break;
        case kOnPort: {
            const bool on = event.integer != 0;
            if (on && !on_) clearLine();
            on_ = on;
            break;
        }
        case kClearPort:
            if (event.integer > 0) clearLine();
            break;
        case kFeedbackTimePort:
            feedbackTime_ = value;
            tapsStale_ = true;
            break;
        case kLeftTimePort:
            leftTime_ = value;
            tapsStale_ = true;
            break;
        case kRightTimePort:
            rightTime_ = value;
            tapsStale_ = true;
            break;
        case kMultiplierPort:
            multiplier_ = value;
            tapsStale_ = true;
            break;
        case kSyncFactorPort:
            syncFactor_ = value;
            tapsStale_ = true;
            break;
        case kSyncModePort:
            syncMode_ = event.integer != 0;
            tapsStale_ = true;
            break;
        case kUnitsPort:
            unitScale_ = Vx_DSP_Delay::unitScaleFor(event.integer, engine().internalRate());
            tapsStale_ = true;
            break;
        default:  // the alternative routing and the second input are not used
            break;
    }
}

void Vx_DSP_ST_Echo::chooseRoutine() {
    if (!on_) {
        setRender(&Vx_DSP_ST_Echo::renderSilence);
        return;
    }
    if (feedback_ == 0.0f) {
        setRender(&Vx_DSP_ST_Echo::renderEcho<false, kNoDamping>);
    } else if (damping_ == 0.0f) {
        setRender(&Vx_DSP_ST_Echo::renderEcho<true, kNoDamping>);
    } else if (highPass_) {
        setRender(&Vx_DSP_ST_Echo::renderEcho<true, kHighPass>);
    } else {
        setRender(&Vx_DSP_ST_Echo::renderEcho<true, kLowPass>);
    }
}

void Vx_DSP_ST_Echo::setOutputActivity(int activity) {
    outputTag_ = activity;
    const SignalActivity tag = activity == kActive ? kSignalActive : kSignalStatic;
    announceActivity(kLeftOut, tag);
    announceActivity(kRightOut, tag);
}

// --- taps

// Offsets in samples: the time times its scale, truncated, never beyond the
// last sample of the line (huge, negative and NaN times included).
uint32_t Vx_DSP_ST_Echo::tapFor(float time, uint32_t extra) const {
    const float scale = syncMode_ ? static_cast<float>(engine().internalRate()) * kSyncScale * syncFactor_
                                  : unitScale_;
    const float longest = static_cast<float>(static_cast<uint32_t>(lineSize() - 1) - extra);
    // fmax first: a NaN offset becomes 0, and the clamp keeps the conversion defined.
    const float samples = limits::atMost(limits::atLeast(time * scale * multiplier_, 0.0f), longest);
    return static_cast<uint32_t>(samples) + extra;
}

void Vx_DSP_ST_Echo::updateTaps() {
    taps_.feedback = tapFor(feedbackTime_, 1);
    taps_.left = tapFor(leftTime_, 0);
    taps_.right = tapFor(rightTime_, 0);
    tapsStale_ = false;
}

// --- rendering

#if defined(__SSE2__)
// Without damping, four samples at a time: the four feedback reads (side by
// side, backwards), the four sums into the line, then the output taps. That
// reads and writes what the one-sample loop does while the feedback tap
// reaches back past the four, and no tap reaches a sample a later one of the
// four writes (the ring is longer than every tap by more than four).
template <bool kFeedback>
bool Vx_DSP_ST_Echo::fitsFourAtATime() const {
    const uint64_t ring = static_cast<uint64_t>(line_.mask()) + 1;
    const auto fits = [ring](uint32_t tap) { return static_cast<uint64_t>(tap) + 4 <= ring; };
    return (!kFeedback || (taps_.feedback >= 4 && fits(taps_.feedback))) && fits(taps_.left) && fits(taps_.right);
}

// Stops before a four whose reads or writes would wrap the ring. Returns how
// many samples were done; `w`, `nonFinite` and `written` carry on as the
// one-sample loop keeps them.
template <bool kFeedback>
int Vx_DSP_ST_Echo::fourAtATime(const float* in, float* left, float* right, int count, uint32_t& w, bool& nonFinite,
                                float& written) {
    float* line = line_.line(0);
    const uint32_t mask = line_.mask();
    const __m128 gain = _mm_set1_ps(gain_);
    const __m128 feedback = _mm_set1_ps(feedback_);
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 bad = _mm_setzero_ps();
    __m128 loudest = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const uint32_t first = (w - 1) & mask;  // where sample i goes
        const uint32_t fed = (first + taps_.feedback) & mask;
        const uint32_t leftAt = (first + taps_.left) & mask;
        const uint32_t rightAt = (first + taps_.right) & mask;
        if (first < 3 || (kFeedback && fed < 3) || leftAt < 3 || rightAt < 3) break;
        const __m128 v = _mm_mul_ps(gain, _mm_loadu_ps(in + i));
        __m128 y;
        if constexpr (kFeedback) {
            const __m128 tf = reversed(_mm_loadu_ps(line + fed - 3));
            y = _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(feedback, tf), one), v), one);
        } else {
            y = flushTinyFour(v);
        }
        bad = _mm_or_ps(bad, notFinite(y));
        const __m128 kept = boundedFour(y);
        _mm_storeu_ps(line + first - 3, reversed(kept));
        loudest = _mm_max_ps(magnitudeOf(kept), loudest);
        _mm_storeu_ps(left + i, reversed(_mm_loadu_ps(line + leftAt - 3)));
        _mm_storeu_ps(right + i, reversed(_mm_loadu_ps(line + rightAt - 3)));
        w = first - 3;
    }
    nonFinite |= _mm_movemask_ps(bad) != 0;
    raiseToLoudest(loudest, written);
    return i;
}
#endif

template <bool kFeedback, int kDamping>
void Vx_DSP_ST_Echo::renderEcho(int position, int count) {
    if (outputTag_ != kActive) setOutputActivity(kActive);
    if (tapsStale_) updateTaps();
    const float* in = (input(kAudioPort) != nullptr ? input(kAudioPort) : kSilence.data()) + position;
    float* left = outputBuffer(kLeftOut) + position;
    float* right = outputBuffer(kRightOut) + position;
    const Taps taps = taps_;
    line_.prepare(static_cast<int>(std::max({taps.feedback, taps.left, taps.right})));
    float* line = line_.line(0);
    const uint32_t mask = line_.mask();
    const uint32_t start = line_.write();
    const float fb = feedback_;
    const float gain = gain_;
    const float a = damping_;
    float o = dampState_;
    uint32_t w = start + 1;
    bool nonFinite = false;
    float written = 0.0f;
    const auto oneSample = [&](int i) {
        w = (w - 1) & mask;
        const float v = gain * in[i];
        float y = 0.0f;
        if constexpr (!kFeedback) {
            y = std::fabs(v) < FLT_MIN ? 0.0f : v;
        } else {
            const float tf = line[(w + taps.feedback) & mask];
            if constexpr (kDamping == kNoDamping) {
                y = ((fb * tf + 1.0f) + v) - 1.0f;
            } else if constexpr (kDamping == kLowPass) {
                o = ((tf + 1.0f) - (tf - o) * a) - 1.0f;
                y = ((o * fb + 1.0f) + v) - 1.0f;
            } else {
                o = tf - (tf - o) * (1.0f - a);
                o = std::fabs(o) < kTinySample ? 0.0f : o;
                y = (((tf - o) * fb + 1.0f) + v) - 1.0f;
            }
        }
        nonFinite |= !std::isfinite(y);
        line[w] = bounded(y);
        written = std::max(written, std::fabs(line[w]));
        left[i] = line[(w + taps.left) & mask];
        right[i] = line[(w + taps.right) & mask];
    };
    int i = 0;
#if defined(__SSE2__)
    if constexpr (kDamping == kNoDamping) {
        const bool fits = fitsFourAtATime<kFeedback>();
        while (fits && i < count) {
            i += fourAtATime<kFeedback>(in + i, left + i, right + i, count - i, w, nonFinite, written);
            // A four that wraps the ring, and the last few samples, go one at a time.
            for (int j = 0; j < 4 && i < count; ++j) oneSample(i++);
        }
    }
#endif
    for (; i < count; ++i) oneSample(i);
    line_.setWrite(start - static_cast<uint32_t>(count));
    line_.advance(count);
    dampState_ = std::isfinite(o) ? o : 0.0f;
    afterEcho(position, count, nonFinite, written < Vx_TailWatch::kQuiet);
}

void Vx_DSP_ST_Echo::afterEcho(int position, int count, bool nonFinite, bool quiet) {
    if (nonFinite) {
        // The line holds the bad sample and everything it fed; it starts again from rest.
        clearLine();
        std::fill_n(outputBuffer(kLeftOut) + position, count, 0.0f);
        std::fill_n(outputBuffer(kRightOut) + position, count, 0.0f);
        return;
    }
    // A whole line written below -120 dBFS means nothing audible is left in it.
    quietRun_ = quiet ? std::min(quietRun_ + count, lineSize()) : 0;
    if (inputTag_ != 0 || heldInput_ != 0.0f || quietRun_ < lineSize()) return;
    countdown_ = bufferLength();
    setRender(&Vx_DSP_ST_Echo::renderSilence);
}

void Vx_DSP_ST_Echo::renderSilence(int position, int count) {
    if (outputTag_ != kStatic) setOutputActivity(kStatic);
    std::fill_n(outputBuffer(kLeftOut) + position, count, 0.0f);
    std::fill_n(outputBuffer(kRightOut) + position, count, 0.0f);
    countdown_ -= count;
    if (countdown_ >= 0) return;
    // Every position of the circular output buffers holds zero by now.
    setRender(&Vx_ModuleBase::sleep);
}
