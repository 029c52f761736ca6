#include "dsp/sources/Noise.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/engine.h"

namespace {

constexpr uint32_t kSeedU = 0xFCDAB89Eu;
constexpr uint32_t kSeedV = 0x65320741u;
constexpr double kHoldRate = 44100.0;  // hold lengths count samples at this rate

// Coefficients outside 0..1 would amplify or grow without bound; a low-pass pole of exactly 1 would freeze the
// low-pass and let the high-pass decay into denormals.
constexpr float kLowPassLimit = 0.9999f;
constexpr float kHighPassLimit = 1.0f;

// The generator word read as a signed value: [-0.5, 0.5).
float unitSample(uint32_t word) { return static_cast<float>(static_cast<int32_t>(word)) * 0x1p-32f; }

// Samples after which a one-pole state that keeps `kept` of itself per sample
// holds less than 2^-70 of where it started. Two runs from different starts
// then agree to the last bit (they meet at about half this), so the filter
// can be brought up to date from any start this far back.
int64_t forgettingTime(double kept, int64_t beyond) {
    const double perSample = -std::log(std::max(kept, 0.5));
    if (!(perSample > 0.0)) return beyond;
    const double samples = std::ceil(70.0 * std::numbers::ln2 / perSample);
    return samples > static_cast<double>(beyond) ? beyond : static_cast<int64_t>(samples);
}

}  // namespace

Vx_DSP_Noise::Vx_DSP_Noise(Vx_Engine& engine, bool inVoiceBlock) : Vx_ModuleBase(engine, inVoiceBlock) {
    allocateOutput(0);
    allocateOutput(1);
    start();
}

void Vx_DSP_Noise::start() {
    u_ = kSeedU;
    v_ = kSeedV;
    gains_ = {1.0f, 1.0f};
    lowPass_ = highPass_ = 0.0f;
    lowPassed_ = tracked_ = 0.0f;
    hold_ = 1;
    holdCounter_ = hold_;
    held_ = 0.0f;
    enabled_ = true;
    lag_ = 0;
    chooseRenderer();
}

void Vx_DSP_Noise::onConnect(int outPort, int /*targetIndex*/) {
    if (outPort == 1) twoOutputs_ = true;
}

void Vx_DSP_Noise::handleEvent(const Vx_Event& event, int /*position*/) {
    owedCount_ = 0;  // a chunk skipped before this event is never rendered after it
    settleFilter();  // what lagged ran with the settings before this event
    const float value = event.value;
    const bool finite = std::isfinite(value);
    switch (event.port) {
        case kLevel0Port:
            setLevel(0, value);
            break;
        case kLevel1Port:
            setLevel(1, value);
            break;
        case kLowPassPort:
            if (finite) lowPass_ = std::clamp(value, 0.0f, kLowPassLimit);
            break;
        case kHighPassPort:
            if (finite) highPass_ = std::clamp(value, 0.0f, kHighPassLimit);
            break;
        case kHoldPort:
            setHold(value);
            break;
        case kEnablePort:
            enabled_ = event.integer != 0;
            break;
        default:
            break;
    }
    chooseRenderer();
}

// Levels that are not numbers, or whose square is not, keep the last good one.
void Vx_DSP_Noise::setLevel(int output, float level) {
    const float gain = level * level;
    if (std::isfinite(gain)) gains_[static_cast<std::size_t>(output)] = gain;
}

void Vx_DSP_Noise::setHold(float samplesAt44k) {
    const double samples = static_cast<double>(engine().internalRate()) * samplesAt44k / kHoldRate;
    // Not a number, or less than one sample: every sample is new.
    hold_ = samples >= 1.0 ? static_cast<uint32_t>(std::min(samples, double{std::numeric_limits<int>::max()})) : 1;
    holdCounter_ = hold_;  // the next sample draws a fresh value
}

void Vx_DSP_Noise::chooseRenderer() {
    using Routine = void (Vx_DSP_Noise::*)(int, int);
    // [outputs - 1][filtered][held]
    static constexpr Routine kRoutines[2][2][2] = {
        {{&Vx_DSP_Noise::renderNoise<1, false, false>, &Vx_DSP_Noise::renderNoise<1, false, true>},
         {&Vx_DSP_Noise::renderNoise<1, true, false>, &Vx_DSP_Noise::renderNoise<1, true, true>}},
        {{&Vx_DSP_Noise::renderNoise<2, false, false>, &Vx_DSP_Noise::renderNoise<2, false, true>},
         {&Vx_DSP_Noise::renderNoise<2, true, false>, &Vx_DSP_Noise::renderNoise<2, true, true>}},
    };
    updateWarmUp();
    sleepCountdown_ = bufferLength();
    const bool audible = twoOutputs_ ? gains_[0] + gains_[1] != 0.0f : gains_[0] != 0.0f;
    if (!enabled_ || !audible) {
        wanted_ = {kSignalStatic, kSignalStatic};
        setRender(&Vx_DSP_Noise::renderSilent);
        return;
    }
    for (std::size_t k = 0; k < wanted_.size(); ++k) wanted_[k] = gains_[k] != 0.0f ? kSignalActive : kSignalStatic;
    const bool filtered = lowPass_ + highPass_ != 0.0f;
    setRender(kRoutines[twoOutputs_ ? 1 : 0][filtered ? 1 : 0][hold_ > 1 ? 1 : 0]);
}

void Vx_DSP_Noise::announce(int output, int activity) {
    int& announced = announced_[static_cast<std::size_t>(output)];
    if (announced == activity) return;
    announceActivity(output, static_cast<SignalActivity>(activity));
    announced = activity;
}

// While no reader renders (every voice parked, or the LFO mix skipping), a
// whole chunk only moves the generator on; a reader that starts within the
// chunk has it rendered after all from the saved state.
template <int kOutputs, bool kFiltered, bool kHeld>
void Vx_DSP_Noise::renderNoise(int position, int count) {
    for (int k = 0; k < kOutputs; ++k) announce(k, wanted_[static_cast<std::size_t>(k)]);
    float* out0 = outputBuffer(0) + position;
    float* out1 = outputBuffer(1) + position;
    if (position == engine().position() && count == engine().chunkLength() && readersAsleep()) {
        owedState_ = {u_, v_, lowPassed_, tracked_, holdCounter_, held_, lag_, filterPoint_};
        owedClock_ = cursor();
        owedPosition_ = position;
        owedCount_ = count;
        if (warmUpSamples_ <= kLongestWarmUp) {
            skipUnread(count);
        } else {
            run<kOutputs, kFiltered, kHeld, false>(out0, out1, count);
        }
        return;
    }
    owedCount_ = 0;
    settleFilter();
    run<kOutputs, kFiltered, kHeld, true>(out0, out1, count);
}

void Vx_DSP_Noise::catchUp() {
    if (owedCount_ == 0 || owedClock_ != engine().clock()) return;
    const int count = owedCount_;
    owedCount_ = 0;
    u_ = owedState_.u;
    v_ = owedState_.v;
    lowPassed_ = owedState_.lowPassed;
    tracked_ = owedState_.tracked;
    holdCounter_ = owedState_.holdCounter;
    held_ = owedState_.held;
    lag_ = owedState_.lag;
    filterPoint_ = owedState_.filterPoint;
    (this->*renderRoutine())(owedPosition_, count);
}

void Vx_DSP_Noise::updateWarmUp() {
    int64_t samples = 0;
    if (lowPass_ + highPass_ != 0.0f) {
        constexpr int64_t kBeyond = kLongestWarmUp + 1;
        if (lowPass_ > 0.0f) samples += forgettingTime(lowPass_, kBeyond);
        if (highPass_ > 0.0f) samples += forgettingTime(1.0 - static_cast<double>(highPass_), kBeyond);
    }
    warmUpSamples_ = samples;
}

// The filtered single output steps its generator by a law of its own.
bool Vx_DSP_Noise::plainStep() const { return twoOutputs_ || lowPass_ + highPass_ == 0.0f; }

void Vx_DSP_Noise::step(uint32_t& u, uint32_t& v) const {
    v ^= plainStep() ? u << 8 : u;
    u += v;
}

void Vx_DSP_Noise::stepBack(uint32_t& u, uint32_t& v) const {
    u -= v;
    v ^= plainStep() ? u << 8 : u;
}

void Vx_DSP_Noise::skipUnread(int count) {
    if (lag_ == 0) filterPoint_ = {u_, v_, holdCounter_, held_};
    advanceGenerator(count);
    lag_ += count;  // exact: it tells whether the lagging stretch started within the window to play again
}

template <bool kPlain>
void Vx_DSP_Noise::stepMany(uint64_t draws) {
    uint32_t u = u_;
    uint32_t v = v_;
    const auto once = [&u, &v] {
        v ^= kPlain ? u << 8 : u;
        u += v;
    };
    uint64_t k = 0;
    for (; k + 4 <= draws; k += 4) {
        once();
        once();
        once();
        once();
    }
    for (; k < draws; ++k) once();
    u_ = u;
    v_ = v;
}

// The hold counter and the generator after `samples` samples, drawing only
// where the hold runs out (as the sample loop does, without the samples).
void Vx_DSP_Noise::advanceGenerator(int64_t samples) {
    const uint64_t hold = hold_;
    const uint64_t counter = holdCounter_;
    const uint64_t toFirstDraw = counter + 1 >= hold ? 1 : hold - counter;
    const auto length = static_cast<uint64_t>(samples);
    if (length < toFirstDraw) {
        holdCounter_ = static_cast<uint32_t>(counter + length);
        return;
    }
    const uint64_t afterFirst = length - toFirstDraw;
    const uint64_t draws = 1 + afterFirst / hold;
    holdCounter_ = static_cast<uint32_t>(afterFirst % hold);
    if (plainStep()) {
        stepMany<true>(draws);
    } else {
        stepMany<false>(draws);
    }
    held_ = unitSample(u_);
}

// With x held, a state the filter leaves as it was stays so: the rest of the
// span would change nothing (a long hold costs only the way to its value).
void Vx_DSP_Noise::filterSpan(float x, int64_t samples) {
    const float a = lowPass_;
    const float b = highPass_;
    float y = lowPassed_;
    float t = tracked_;
    for (int64_t i = 0; i < samples; ++i) {
        const float lastY = y;
        const float lastT = t;
        y = x - (x - y) * a;
        t = t + (y - t) * b;
        if (std::bit_cast<uint32_t>(y) == std::bit_cast<uint32_t>(lastY) &&
            std::bit_cast<uint32_t>(t) == std::bit_cast<uint32_t>(lastT)) {
            break;
        }
    }
    lowPassed_ = y;
    tracked_ = t;
}

// Plays the lagging stretch through the filter from where its state last held.
void Vx_DSP_Noise::replayFilter(uint32_t u, uint32_t v, uint32_t holdCounter, float held, int64_t samples) {
    const uint64_t hold = hold_;
    uint64_t counter = holdCounter;
    int64_t done = 0;
    while (done < samples) {
        const uint64_t toDraw = counter + 1 >= hold ? 1 : hold - counter;
        if (static_cast<uint64_t>(samples - done) < toDraw) {
            filterSpan(held, samples - done);
            return;
        }
        filterSpan(held, static_cast<int64_t>(toDraw) - 1);
        step(u, v);
        held = unitSample(u);
        counter = 0;
        filterSpan(held, 1);
        done += static_cast<int64_t>(toDraw);
    }
}

// Brings the filter up to the generator. A short lag is played again from
// where the filter state held. A longer one is played from the draw at least
// a warm-up before the current value's draw (the generator steps back to
// it), with the filter starting on the value drawn before that: where a long
// hold has left it, and a start the warm-up forgets otherwise.
void Vx_DSP_Noise::settleFilter() {
    if (lag_ == 0) return;
    const int64_t lag = lag_;
    lag_ = 0;
    const int64_t warmUp = warmUpSamples_;
    const int64_t lastSpan = static_cast<int64_t>(holdCounter_) + 1;  // samples since the last draw, with it
    const auto hold = static_cast<int64_t>(hold_);
    const int64_t earlierDraws = warmUp == 0 ? 0 : (warmUp + hold - 1) / hold;
    if (lag <= lastSpan + earlierDraws * hold) {
        replayFilter(filterPoint_.u, filterPoint_.v, filterPoint_.holdCounter, filterPoint_.held, lag);
        return;
    }
    if (warmUp == 0) return;  // unfiltered: nothing remembers
    uint32_t u = u_;
    uint32_t v = v_;
    for (int64_t k = 0; k <= earlierDraws; ++k) stepBack(u, v);
    lowPassed_ = unitSample(u);
    if (highPass_ != 0.0f) tracked_ = lowPassed_;  // with no high-pass it never moved
    for (int64_t k = earlierDraws; k >= 0; --k) {
        step(u, v);
        filterSpan(unitSample(u), k > 0 ? hold : lastSpan);
    }
}

template <int kOutputs, bool kFiltered, bool kHeld, bool kWrite>
void Vx_DSP_Noise::run(float* out0, float* out1, int count) {
    // The filtered single output steps its generator by a law of its own.
    constexpr bool kPlainStep = kOutputs == 2 || !kFiltered;
    uint32_t u = u_;
    uint32_t v = v_;
    const auto draw = [&u, &v]() {
        v ^= kPlainStep ? u << 8 : u;
        u += v;
        return unitSample(u);
    };
    const float a = lowPass_;
    const float b = highPass_;
    const float g0 = gains_[0];
    const float g1 = gains_[1];
    float y = lowPassed_;
    float t = tracked_;
    for (int i = 0; i < count; ++i) {
        float x = 0.0f;
        if constexpr (kHeld) {
            if (++holdCounter_ >= hold_) {
                holdCounter_ = 0;
                held_ = draw();
            }
            x = held_;
        } else {
            x = draw();
        }
        if constexpr (kFiltered) {
            y = x - (x - y) * a;
            t = t + (y - t) * b;
            x = y - t;
        }
        if constexpr (kWrite) {
            out0[i] = x * g0;
            if constexpr (kOutputs == 2) out1[i] = x * g1;
        }
    }
    u_ = u;
    v_ = v;
    lowPassed_ = y;
    tracked_ = t;
}

void Vx_DSP_Noise::renderSilent(int position, int count) {
    const int outputs = twoOutputs_ ? 2 : 1;
    for (int k = 0; k < outputs; ++k) {
        announce(k, kSignalStatic);
        float* out = outputBuffer(k) + position;
        std::fill(out, out + count, 0.0f);
    }
    sleepCountdown_ -= count;
    if (sleepCountdown_ <= 0) {
        // Every position of the circular buffers now holds zero.
        setRender(&Vx_ModuleBase::sleep);
        sleep(position, count);
    }
}
