/*
 * Converts pitch inputs into Hz or per-sample phase increments under an exponential or a linear
 * law, and runs a slow random drift multiplier. The drift is reset with the rate and buffer
 * length, retargeted by depth and rate events, and advanced once per buffer; each new target is
 * reached by adding a fixed step per buffer.
 */
#include "dsp/sources/oscillator_parts.h"

#include <algorithm>
#include <limits>

#include "dsp/sources/wave_tables.h"
#include "engine/random.h"

namespace {
constexpr float kDriftDepthScale = 10.0f;  // event value to depth
constexpr float kDriftSecondsScale = 10.0f;
}  // namespace

void Vx_FrequencyLaw::set(int32_t mode, int internalRate) {
    exponential_ = mode == kExponential;
    hzPerUnit_ = mode == kLinearTenHz ? 10.0f : 10000.0f;
    // The max keeps a zero rate from dividing by zero; for example, mode 2 at 96000 Hz gives 10 /
    // 96000 cycles per sample per unit.
    incrementPerUnit_ = static_cast<double>(hzPerUnit_) / std::max(internalRate, 1);
}

float Vx_FrequencyLaw::hz(float pitch) const {
    if (exponential_) return WaveTableSet::shared().pitchToHz(pitch);
    return std::isnan(pitch) ? 0.0f : pitch * hzPerUnit_;
}

double Vx_FrequencyLaw::increment(const Vx_LookupTables& tables, float pitch) const {
    if (exponential_) return expConv(tables, pitch);
    return std::isnan(pitch) ? 0.0 : pitch * incrementPerUnit_;
}

void Vx_OscillatorDrift::reset(int internalRate, int bufferLength) {
    depth_ = 0.0f;
    value_ = 1.0;
    step_ = 0.0;
    countdown_ = 0;
    // The default period is four seconds of buffers: at 48000 Hz with 256-sample buffers, 4 *
    // 48000 / 256 = 750 buffers.
    period_ = std::max(1, 4 * internalRate / std::max(bufferLength, 1));
}

void Vx_OscillatorDrift::setDepth(float eventValue) {
    // A non-finite event is ignored and the previous depth stays.
    if (!std::isfinite(eventValue)) return;
    depth_ = eventValue * kDriftDepthScale;
    // A zeroed countdown makes the next advance draw a new target at once.
    countdown_ = 0;
    // With depth 0, advance no longer steps, so the multiplier is snapped back to exactly 1 here.
    if (depth_ == 0.0f) {
        value_ = 1.0;
        step_ = 0.0;
    }
}

void Vx_OscillatorDrift::setRate(float eventValue, int internalRate, int bufferLength) {
    const double samples = static_cast<double>(internalRate) * eventValue * kDriftSecondsScale;
    const int length = std::max(bufferLength, 1);
    // Periods shorter than a buffer, or that are not numbers, step every buffer.
    const double limited = samples >= length ? std::min(samples, double{std::numeric_limits<int>::max()}) : length;
    // The period is counted in whole buffers: an event of 0.1 at 48000 Hz is 48000 samples, and
    // 48000 / 256 gives 187 buffers.
    period_ = static_cast<int>(limited) / length;
    countdown_ = 0;
}

void Vx_OscillatorDrift::advance(int position, Vx_DriftGenerator& generator) {
    // Only position 0 steps the drift, so a buffer rendered in several spans moves it once.
    if (depth_ == 0.0f || position != 0) return;
    if (--countdown_ < 0) {
        // The draw is scaled by 2^-32 and by the depth; the step spreads the distance to the
        // target over period_ buffers.
        const double target = 1.0 + static_cast<double>(generator.next()) * depth_ * 0x1p-32;
        countdown_ = period_;
        step_ = (target - value_) / period_;
    }
    value_ += step_;
}
