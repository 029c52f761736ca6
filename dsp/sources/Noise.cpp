#include "dsp/sources/Noise.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
    chooseRenderer();
}

void Vx_DSP_Noise::onConnect(int outPort, int /*targetIndex*/) {
    if (outPort == 1) twoOutputs_ = true;
}

void Vx_DSP_Noise::handleEvent(const Vx_Event& event, int /*position*/) {
    owedCount_ = 0;  // a chunk skipped before this event is never rendered after it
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
// whole chunk runs the generator and filters without writing; a reader that
// starts within the chunk has it rendered after all from the saved state.
template <int kOutputs, bool kFiltered, bool kHeld>
void Vx_DSP_Noise::renderNoise(int position, int count) {
    for (int k = 0; k < kOutputs; ++k) announce(k, wanted_[static_cast<std::size_t>(k)]);
    float* out0 = outputBuffer(0) + position;
    float* out1 = outputBuffer(1) + position;
    if (position == engine().position() && count == engine().chunkLength() && readersAsleep()) {
        owedState_ = {u_, v_, lowPassed_, tracked_, holdCounter_, held_};
        owedClock_ = cursor();
        owedPosition_ = position;
        owedCount_ = count;
        run<kOutputs, kFiltered, kHeld, false>(out0, out1, count);
        return;
    }
    owedCount_ = 0;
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
    (this->*renderRoutine())(owedPosition_, count);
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
