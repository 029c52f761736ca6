/*
 * Derives one voice's drift offsets and velocity offsets. Drifts come from the voice's row of a
 * per-voice table (single or unison), scaled by the card amounts. handleEvent only stores inputs
 * and raises flags. emitChanges emits whatever is flagged once at the cursor, clears the flags and
 * returns to sleep.
 */
#include "midi/Orvalis_Poly.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/engine.h"

namespace {

using DriftRow = std::array<float, Vx_DSP_Orvalis_Poly::kDriftColumns>;
using DriftTable = std::array<DriftRow, Vx_DSP_Orvalis_Poly::kVoiceRows>;

// Columns: detune, pulse, VCA, filter, flexi.
constexpr DriftTable kSingleDrifts = {{
    {1, 1, 1, 1, 1},
    {2, 2, 2, 2, 2},
    {3, 3, 3, 3, 3},
    {4, 4, 4, 4, 4},
    {5, 5, 5, 5, 5},
    {6, 6, 6, 6, 6},
    {7, 7, 7, 7, 7},
    {8, 8, 8, 8, 8},
}};
// Row 0 keeps the voice nearly centred. From row 1 the VCA column is negative. Rows 4 to 7 are
// equal, so voices past the fifth share one spread.
constexpr DriftTable kUnisonDrifts = {{
    {1.0f, 1.0f, 1.0f, 1.1f, 1.0f},
    {3.8f, 1.5f, -1.5f, 1.5f, 3.8f},
    {5.0f, 2.0f, -2.0f, 2.0f, 5.0f},
    {6.3f, 2.5f, -2.5f, 2.5f, 6.3f},
    {7.2f, 3.0f, -3.0f, 3.0f, 7.2f},
    {7.2f, 3.0f, -3.0f, 3.0f, 7.2f},
    {7.2f, 3.0f, -3.0f, 3.0f, 7.2f},
    {7.2f, 3.0f, -3.0f, 3.0f, 7.2f},
}};

constexpr float kPulseSpread = 0.7f;
// A pulse offset is a draw minus 100, times the pulse amount times 0.7.
constexpr int32_t kPulseDraws = 200;

// The integer payload: the value truncated, kept inside int32.
int32_t truncated(float value) {
    // Converting a float outside int32 to int32 is undefined behaviour. Clamping first keeps the
    // cast defined, including for infinities.
    constexpr float kLimit = 2147483520.0f;  // the largest float below 2^31
    return static_cast<int32_t>(std::clamp(value, -kLimit, kLimit));
}

}  // namespace

Vx_DSP_Orvalis_Poly::Vx_DSP_Orvalis_Poly(Vx_Engine& engine, bool inVoiceBlock) : Vx_ModuleBase(engine, inVoiceBlock) {}

void Vx_DSP_Orvalis_Poly::start() {
    // Voice numbers past the table reuse its last row.
    voice_ = std::clamp(voiceNumber(), 0, kVoiceRows - 1);
    velocityPending_ = false;
    // Receivers get their first drifts as soon as the voice first runs.
    driftsChanged_ = true;
    setRender(&Vx_DSP_Orvalis_Poly::emitChanges);
}

void Vx_DSP_Orvalis_Poly::handleEvent(const Vx_Event& event, int) {
    const int port = event.port;
    if (port == kUnison) {
        // Integer 1 means unison off; any other integer selects the unison table.
        unison_ = event.integer != 1;
        driftsChanged_ = true;
    } else if (port == kOscBSync) {
        oscBSynced_ = event.integer != 0;
        driftsChanged_ = true;
    } else if (!std::isfinite(event.value)) {
        return;
    } else if (port >= kCardDetune && port <= kCardFlexi) {
        amounts_[port - kCardDetune] = event.value;
        driftsChanged_ = true;
    } else if (port == kVelocity) {
        velocity_ = event.value;
        // Each velocity event emits the velocity offsets once, with fresh pulse draws.
        velocityPending_ = true;
    } else if (port == kVelToAmp) {
        velToAmp_ = event.value;
        // These depths are stored without scheduling a render. They take effect when the next
        // velocity event arrives.
        return;  // applies from the next note on
    } else if (port == kVelToCutoff) {
        velToCutoff_ = event.value;
        return;
    } else {
        return;
    }
    setRender(&Vx_DSP_Orvalis_Poly::emitChanges);
}

void Vx_DSP_Orvalis_Poly::emitChanges(int position, int count) {
    if (driftsChanged_) emitDrifts();
    if (velocityPending_) emitVelocityOffsets();
    driftsChanged_ = false;
    velocityPending_ = false;
    setRender(&Vx_DSP_Orvalis_Poly::sleep);
    sleep(position, count);
}

void Vx_DSP_Orvalis_Poly::emitDrifts() {
    // Example: unison on, voice 1, detune amount 0.5 gives a detune drift of 3.8 × 0.5 = 1.9.
    const DriftRow& row = (unison_ ? kUnisonDrifts : kSingleDrifts)[voice_];
    DriftRow drift{};
    for (int c = 0; c < kDriftColumns; ++c) drift[c] = row[c] * amounts_[c];
    // The flexi drift is sent as a factor around 1, so an amount of 0 gives 1.
    const float flexi = drift[kFlexiColumn] + 1.0f;

    send(kDetuneA, drift[kDetuneColumn]);
    // A synced oscillator B gets no detune and a flexi factor of exactly 1.
    send(kDetuneB, oscBSynced_ ? 0.0f : drift[kDetuneColumn]);
    send(kPulse, drift[kPulseColumn]);
    send(kVca, drift[kVcaColumn]);
    send(kFilter, drift[kFilterColumn]);
    send(kFlexiA, flexi);
    send(kFlexiB, oscBSynced_ ? 1.0f : flexi);
}

void Vx_DSP_Orvalis_Poly::emitVelocityOffsets() {
    const float v = velocity_;
    // Velocity 0.5 gives no cutoff offset; velocity 1 gives +0.5 times the depth.
    send(kVelocityCutoff, (v - 0.5f) * velToCutoff_);
    // Velocity 1 gives no amp offset; velocity 0 gives minus the full depth.
    send(kVelocityAmp, (1.0f - v * v) * -velToAmp_);
    const float pulse = amounts_[kPulseColumn] * kPulseSpread;
    Vx_Random& random = engine().random();
    // Oscillators A and B each get their own draw.
    send(kPulseOffsetA, static_cast<float>(random.nextInt(kPulseDraws) - kPulseDraws / 2) * pulse);
    send(kPulseOffsetB, static_cast<float>(random.nextInt(kPulseDraws) - kPulseDraws / 2) * pulse);
}

void Vx_DSP_Orvalis_Poly::send(int outPort, float value) {
    // Each output carries the value twice: as a truncated integer and as the float.
    emit(cursor(), outPort, 0, truncated(value), value, nullptr);
}
