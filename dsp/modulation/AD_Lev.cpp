/*
 * Runs the attack-hold-decay gain stage as render routines swapped by setRender: it starts on
 * sleep, a trigger installs the renderMain instance for the channel count and curve, and goSilent
 * switches to renderSilent once the envelope ends or the level drops to 0. Events turn times into
 * per-sample steps and lengths. Each renderMain span first announces whether the outputs are
 * active, then advanceEnvelope writes the span's values into envelope_, and applyEnvelope
 * multiplies them into each output.
 */
#include "dsp/modulation/AD_Lev.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/engine.h"

namespace {

// Multiplied by the internal rate and a time in hundredths: at 48000 Hz, 50 hundredths give 48000
// x 0.01 x 50 + 1 = 24001 samples.
constexpr double kSamplesPerHundredth = 0.01;  // times the rate
// Upper bound for samplesFor, so the conversion to int stays in range.
constexpr double kLongestSpan = static_cast<double>(INT32_MAX);

// Subnormals and -0 become +0; a NaN compares false and passes through unchanged.
float flushTiny(float value) { return std::fabs(value) < FLT_MIN ? 0.0f : value; }

// With an envelope of 0.5 the square curve gives 0.25 and the inverted square 1.5 x 0.5 = 0.75;
// all three map 0 to 0 and 1 to 1.
template <int kCurve>
float shaped(float envelope) {
    if constexpr (kCurve == Vx_DSP_AD_Lev::kSquareCurve) {
        return envelope * envelope;
    } else if constexpr (kCurve == Vx_DSP_AD_Lev::kInvertedSquareCurve) {
        return (2.0f - envelope) * envelope;
    } else {
        return envelope;
    }
}

// out = signal * level input * level * shaped envelope, tiny results flushed;
// four samples at a time where SSE2 is there, the same operations in the same order.
template <int kCurve>
void applyEnvelope(const float* signal, const float* levelInput, float level, const float* envelope, float* out,
                   int count) {
    // Shared by both loops, so the scalar tail picks up where the four-sample loop stopped.
    int i = 0;
#if defined(__SSE2__)
    const __m128 levelFour = _mm_set1_ps(level);
    const __m128 smallest = _mm_set1_ps(FLT_MIN);
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (; i + 4 <= count; i += 4) {
        const __m128 e = _mm_loadu_ps(envelope + i);
        __m128 curve = e;
        if constexpr (kCurve == Vx_DSP_AD_Lev::kSquareCurve) {
            curve = _mm_mul_ps(e, e);
        } else if constexpr (kCurve == Vx_DSP_AD_Lev::kInvertedSquareCurve) {
            curve = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(2.0f), e), e);
        }
        // Multiplied in the same left-to-right order as the scalar line, so each lane gets the
        // tail's exact result.
        const __m128 v =
            _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(signal + i), _mm_loadu_ps(levelInput + i)), levelFour), curve);
        // As flushTiny: below the smallest normal becomes 0; a NaN stays.
        _mm_storeu_ps(out + i, _mm_andnot_ps(_mm_cmplt_ps(_mm_andnot_ps(sign, v), smallest), v));
    }
#endif
    for (; i < count; ++i) out[i] = flushTiny(signal[i] * levelInput[i] * level * shaped<kCurve>(envelope[i]));
}

}  // namespace

// Both outputs are allocated even for one channel, since renderSilent clears both. The attack
// defaults to one sample (samplesFor(0) = 1) and the decay to samplesFor(1), 481 samples at 48000
// Hz.
Vx_DSP_AD_Lev::Vx_DSP_AD_Lev(Vx_Engine& engine, bool inVoiceBlock) : Vx_ModuleBase(engine, inVoiceBlock) {
    allocateOutput(0);
    allocateOutput(1);
    const auto samples = static_cast<std::size_t>(std::max(bufferLength(), Vx_Engine::kMaxChunk) + kBufferPadding);
    ones_.assign(samples, 1.0f);
    envelope_.assign(samples, 0.0f);
    attackStep_ = 1.0 / static_cast<double>(samplesFor(0.0f));
    decayStep_ = -1.0 / static_cast<double>(samplesFor(1.0f));
    setRender(&Vx_ModuleBase::sleep);
}

void Vx_DSP_AD_Lev::start() {
    // -1 matches no activity, so the next announce always sends the status.
    announced_ = -1;
    goSilent();
}

void Vx_DSP_AD_Lev::setInput(int port, float* pointer) {
    Vx_ModuleBase::setInput(port, pointer);
    if (port < 0 || port >= kSignalInputs) return;
    // Only A, B and the level input are tracked here; every other port only reaches the base.
    connected_[static_cast<std::size_t>(port)] = pointer != nullptr;
    if (port == kSignalBPort) twoChannels_ = pointer != nullptr;
}

void Vx_DSP_AD_Lev::handleEvent(const Vx_Event& event, int /*position*/) {
    const bool finite = std::isfinite(event.value);
    switch (event.port) {
        case kSignalAPort:
        case kSignalBPort:
        case kLevelInputPort:
            inputTags_[event.port] = event.tag;
            announced_ = -1;  // a static input may hold a new constant
            break;
        case kTriggerPort:
            // While the level is 0 triggers are dropped, so the module stays on renderSilent or
            // sleep.
            if (event.integer >= 1 && level_ != 0.0f) trigger();
            break;
        case kAttackPort:
            // A non-finite time keeps the old step; a new attack step is used from the next
            // trigger, since a running ramp keeps rate_.
            if (finite) attackStep_ = 1.0 / static_cast<double>(samplesFor(event.value));
            break;
        case kHoldPort:
            if (finite) holdLength_ = samplesFor(event.value);
            break;
        case kDecayPort:
            // Read only when the envelope reaches its peak, so a decay already under way keeps its
            // old step.
            if (finite) decayStep_ = -1.0 / static_cast<double>(samplesFor(event.value));
            break;
        case kCurvePort:
            // Clamped so the renderer table index stays in 0..2; the renderer is swapped at once
            // only while an envelope runs, otherwise the next trigger picks it.
            curve_ = std::clamp<int32_t>(event.integer, kLinearCurve, kCurveCount - 1);
            if (rate_ != 0.0) chooseRenderer();
            break;
        case kLevelPort:
            if (!finite) break;
            // A level that flushes to 0 silences the module at once.
            level_ = flushTiny(event.value);
            if (level_ == 0.0f) goSilent();
            break;
        default: break;
    }
}

// At least one sample, however short (or negative) the time.
int Vx_DSP_AD_Lev::samplesFor(float hundredths) const {
    const double samples = engine().internalRate() * kSamplesPerHundredth * hundredths + 1.0;
    // A NaN or negative time fails this test and gives one sample.
    if (!(samples >= 1.0)) return 1;
    return static_cast<int>(std::min(samples, kLongestSpan));
}

void Vx_DSP_AD_Lev::trigger() {
    value_ = 0.0;
    // hold_ 0 means no hold pending, so advanceEnvelope starts ramping at once and the first
    // sample is already attackStep_.
    hold_ = 0;
    rate_ = attackStep_;
    chooseRenderer();
}

void Vx_DSP_AD_Lev::chooseRenderer() {
    using Routine = void (Vx_DSP_AD_Lev::*)(int, int);
    static constexpr Routine kRoutines[2][kCurveCount] = {
        {&Vx_DSP_AD_Lev::renderMain<1, kLinearCurve>, &Vx_DSP_AD_Lev::renderMain<1, kSquareCurve>,
         &Vx_DSP_AD_Lev::renderMain<1, kInvertedSquareCurve>},
        {&Vx_DSP_AD_Lev::renderMain<2, kLinearCurve>, &Vx_DSP_AD_Lev::renderMain<2, kSquareCurve>,
         &Vx_DSP_AD_Lev::renderMain<2, kInvertedSquareCurve>},
    };
    setRender(kRoutines[twoChannels_ ? 1 : 0][curve_]);
}

void Vx_DSP_AD_Lev::goSilent() {
    value_ = 0.0;
    rate_ = 0.0;
    // renderSilent keeps writing zeros for this many samples before handing the spans to sleep.
    silentCountdown_ = 2 * bufferLength();
    setRender(&Vx_DSP_AD_Lev::renderSilent);
}

void Vx_DSP_AD_Lev::advanceEnvelope(int count) {
    float* envelope = envelope_.data();
    int i = 0;
    while (i < count) {
        if (hold_ > 0) {
            const int held = static_cast<int>(std::min<int64_t>(hold_, count - i));
            std::fill(envelope + i, envelope + i + held, static_cast<float>(value_));
            hold_ -= held;
            i += held;
            continue;
        }
        // -1 marks the envelope as moving, which movesWithin counts as below any span length.
        hold_ = -1;
        // Finished or never started: the value stays flat for the rest of the span.
        if (rate_ == 0.0) {
            std::fill(envelope + i, envelope + count, static_cast<float>(value_));
            return;
        }
        // Ramp until the peak (which starts the hold) or the floor (which ends the envelope).
        while (i < count) {
            value_ += rate_;
            // With attackStep_ 0.25 the samples run 0.25, 0.5, 0.75, 1.0; the 1.0 is written here
            // and the hold then repeats it for holdLength_ samples before the decay begins.
            if (value_ >= 1.0) {
                value_ = 1.0;
                rate_ = decayStep_;
                hold_ = holdLength_;
                envelope[i++] = 1.0f;
                break;
            }
            // The floor ends the envelope; the outer loop then fills the rest of the span with 0
            // and renderMain goes silent.
            if (value_ <= 0.0) {
                value_ = 0.0;
                rate_ = 0.0;
                envelope[i++] = 0.0f;
                break;
            }
            envelope[i++] = static_cast<float>(value_);
        }
    }
}

// During a hold rate_ already holds the decay step, so only a hold ending inside this span counts
// as movement.
bool Vx_DSP_AD_Lev::movesWithin(int count) const { return rate_ != 0.0 && hold_ < count; }

void Vx_DSP_AD_Lev::announce(bool active) {
    const int activity = active ? kSignalActive : kSignalStatic;
    if (announced_ == activity) return;
    announceActivity(0, static_cast<SignalActivity>(activity));
    if (twoChannels_) announceActivity(1, static_cast<SignalActivity>(activity));
    announced_ = activity;
}

template <int kChannels, int kCurve>
void Vx_DSP_AD_Lev::renderMain(int position, int count) {
    // Live when any connected input this instance reads carries a tag other than static; B is
    // skipped for one channel.
    bool inputsLive = false;
    for (int port = 0; port < kSignalInputs; ++port) {
        const auto i = static_cast<std::size_t>(port);
        if (port == kSignalBPort && kChannels == 1) continue;
        inputsLive = inputsLive || (connected_[i] && inputTags_[i] != kSignalStatic);
    }
    // Announced before advanceEnvelope, because movesWithin must see hold_ and rate_ as they stand
    // at the span's start.
    announce(inputsLive || movesWithin(count));
    advanceEnvelope(count);

    const float* envelope = envelope_.data();
    // envelope_ holds only this span, from index 0, while inputs and outputs are addressed from
    // position.
    const float* levelInput = (connected_[kLevelInputPort] ? input(kLevelInputPort) : ones_.data()) + position;
    const float* signalA = (connected_[kSignalAPort] ? input(kSignalAPort) : ones_.data()) + position;
    applyEnvelope<kCurve>(signalA, levelInput, level_, envelope, outputBuffer(0) + position, count);
    if constexpr (kChannels == 2) {
        // B is read without a fallback: the two-channel instance is chosen only while twoChannels_
        // says B is connected.
        applyEnvelope<kCurve>(input(kSignalBPort) + position, levelInput, level_, envelope, outputBuffer(1) + position,
                              count);
    }
    // The envelope reached 0 during this span.
    if (rate_ == 0.0) goSilent();
}

void Vx_DSP_AD_Lev::renderSilent(int position, int count) {
    announce(false);
    std::fill(outputBuffer(0) + position, outputBuffer(0) + position + count, 0.0f);
    std::fill(outputBuffer(1) + position, outputBuffer(1) + position + count, 0.0f);
    // Once the countdown runs out, this span is passed on to sleep and sleep stays installed.
    silentCountdown_ -= count;
    if (silentCountdown_ >= 1) return;
    setRender(&Vx_ModuleBase::sleep);
    Vx_ModuleBase::sleep(position, count);
}
