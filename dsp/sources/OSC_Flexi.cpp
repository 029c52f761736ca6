/*
 * Settings arrive as events and the sound is made by render routines, which do the work. Most
 * events only update fields. The rest end in chooseRenderer, which installs renderFree or
 * renderSynced and sets piece_ from kPieces, indexed by mode, pitch activity and envelope shape.
 * Each routine calls beginSpan and then piece_. A phase piece prepares increments, gathers
 * band-limited tables for the span and runs a per-sample loop, so the pieces share phase_,
 * cycleStartPending_, increments_, recompute_ and the drift multiplier. Switching off swaps in
 * renderSilent, which gives way to sleep after one buffer length.
 */
#include "dsp/sources/OSC_Flexi.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "dsp/sources/oscillator_parts.h"
#include "dsp/sources/wave_tables.h"
#include "engine/engine.h"

namespace {

using Flexi = Vx_DSP_OSC_Flexi;

// reset reseeds the noise generator from these two words, so after every start the noise sequence
// begins again from the same point.
constexpr uint32_t kNoiseSeedU = 0xE28F0C9Bu;
constexpr uint32_t kNoiseSeedV = 0x75D41A36u;
constexpr float kNoiseScale = 0x1p-32f;  // a signed 32-bit word becomes [-0.5, 0.5)
// A drift target is drift().next() times this scale times the depth, plus the centre.
constexpr float kDriftScale = 0x1p-32f;
constexpr float kEventScale = 10.0f;  // events carry tenths of the displayed value
constexpr float kDefaultLevel = 1.0f;
constexpr double kSyncOffsetScale = 0.1;
// Frequency mode 2 gives 10 Hz per unit, and any other nonzero mode gives 10 kHz per unit. Example
// at an internal rate of 48000: a linear pitch of 0.5 in the fast mode is 5000 Hz, an increment of
// about 0.104 cycles per sample.
constexpr int kSlowLinearMode = 2;
constexpr float kSlowLinearHz = 10.0f;
constexpr float kFastLinearHz = 10000.0f;
// Example: at an internal rate of 48000 with 64-sample buffers, the default drift period is 4 ×
// 48000 / 64 = 3000 buffers.
constexpr int kDriftSecondsOfDefaultPeriod = 4;
// Far beyond any audible pitch, yet it keeps every phase a plain finite number.
constexpr double kLargestIncrement = 1.0e6;
// From here on a double has no fractional part left.
constexpr double kExactFraction = 0x1p52;
// The PhzDist-wave mode scales wave B's phase by this to index the raw table samples it
// interpolates.
constexpr int kCycle = wave_tables::kCycle;
// The segment index is masked with kEnvelopeSegments - 1, so this count must stay a power of two.
// It also needs kEnvelopeLevels = segments + 1.
constexpr int kEnvelopeSegments = 8;

// For each row, ratio × cycles is a whole number, or for the "*1.05"-style rows the float-rounded
// value of one. The phase is reduced into [0, cycles), so B, read at ratio × phase, is back at a
// cycle start when the phase wraps. Example: 1/3 with 3 cycles gives exactly one B cycle, and 1 +
// 5/12 with 12 cycles gives 17.
struct OffsetB {
    double ratio;   // B's frequency over the oscillator's
    double cycles;  // oscillator cycles after which B and the envelope realign
};

// The double holds exactly the float's value, so these ratios equal the float option values and
// not the decimal ones.
constexpr double widened(float ratio) { return static_cast<double>(ratio); }

// Rows of the option list: "+3 Oct" ... "-4" | "8/1 Harm" ... "1/1 Root" | "1/2" ... "1/16" |
// "+0/12" ... "+11/12" | "*1.0 Time" | "*1.05" ... "*2.0" (ratios as floats, widened).
constexpr std::array<OffsetB, Flexi::kOffsetBCount> kOffsetsB = {{
    {8.0, 1}, {4.0, 1}, {2.0, 1}, {1.0, 1}, {0.5, 2}, {0.25, 4}, {0.125, 8}, {0.0625, 16},
    {8.0, 1}, {7.0, 1}, {6.0, 1}, {5.0, 1}, {4.0, 1}, {3.0, 1}, {2.0, 1}, {1.0, 1},
    {1.0 / 2, 2}, {1.0 / 3, 3}, {1.0 / 4, 4}, {1.0 / 5, 5}, {1.0 / 6, 6}, {1.0 / 7, 7}, {1.0 / 8, 8},
    {1.0 / 9, 9}, {1.0 / 10, 10}, {1.0 / 11, 11}, {1.0 / 12, 12}, {1.0 / 13, 13}, {1.0 / 14, 14},
    {1.0 / 15, 15}, {1.0 / 16, 16},
    {1.0, 1}, {1.0 + 1.0 / 12, 12}, {1.0 + 2.0 / 12, 12}, {1.0 + 3.0 / 12, 12}, {1.0 + 4.0 / 12, 12},
    {1.0 + 5.0 / 12, 12}, {1.0 + 6.0 / 12, 12}, {1.0 + 7.0 / 12, 12}, {1.0 + 8.0 / 12, 12},
    {1.0 + 9.0 / 12, 12}, {1.0 + 10.0 / 12, 12}, {1.0 + 11.0 / 12, 12},
    {1.0, 1},
    {widened(1.05f), 20}, {widened(1.10f), 10}, {widened(1.15f), 20}, {widened(1.20f), 5},
    {widened(1.25f), 4}, {widened(1.30f), 10}, {widened(1.35f), 20}, {widened(1.40f), 5},
    {widened(1.45f), 20}, {widened(1.50f), 2}, {widened(1.55f), 20}, {widened(1.60f), 5},
    {widened(1.65f), 20}, {widened(1.70f), 10}, {widened(1.75f), 4}, {widened(1.80f), 5},
    {widened(1.85f), 20}, {widened(1.90f), 10}, {widened(1.95f), 20}, {widened(2.00f), 1},
}};

// Where "PhzDist Wave" reads wave B: the A modes a whole cycle from a quarter, half or three quarters in,
// the B modes the first half twice per cycle.
struct Distortion {
    // The index into wave B is mask & (offset + whole sample). A 2047 mask wraps through the whole
    // table from the offset, and a 1023 mask stays within the first half. Example: offset 1536 and
    // sample 600 give 2136 & 2047 = 88.
    int mask;
    int offset;
};
constexpr std::array<Distortion, 8> kDistortions = {{
    {2047, 0}, {2047, 512}, {2047, 1024}, {2047, 1536}, {1023, 0}, {1023, 256}, {1023, 512}, {1023, 768},
}};
// Distortion modes outside the list of eight fall back to this, which equals the first row.
constexpr Distortion kUndistorted = {2047, 0};

// Only these modes get the shaped piece variants. Every other mode uses its unshaped instantiation
// in both shape columns.
constexpr bool usesEnvelope(int mode) {
    return mode == Flexi::kShapedA || mode == Flexi::kShapedB || mode == Flexi::kPhaseDistortionEnvelopeA ||
           mode == Flexi::kPhaseDistortionEnvelopeB || mode == Flexi::kEnvelope;
}

// x - floor(x), in [0, 1]: 1 only when a tiny negative x rounds up to it. Phases that are not numbers, or
// too large to have a fraction, count as 0.
inline double wrapUnit(double x) {
    // The negated comparison also rejects NaN. The cast truncates toward zero, so a negative x
    // gets a negative fraction and needs +1. Example: -0.25 becomes 0.75, while -1e-17 + 1 rounds
    // to exactly 1.0.
    if (!(std::fabs(x) < kExactFraction)) return 0.0;
    const double fraction = x - static_cast<double>(static_cast<int64_t>(x));
    return fraction < 0.0 ? fraction + 1.0 : fraction;
}

// The rounding case that yields 1 is mapped to 0, so the result lies in [0, 1).
inline double wrapUnitBelowOne(double x) {
    const double fraction = wrapUnit(x);
    return fraction < 1.0 ? fraction : 0.0;
}

// The phase reduced into [0, cycles); one that is not a finite number restarts at 0.
inline double reducePhase(double phase, double cycles) {
    // Phases already in range take the fast path. Otherwise floor division wraps them: with 12
    // cycles, 13.5 becomes 1.5 and -0.5 becomes 11.5. NaN, infinities, and a rounded result equal
    // to cycles all fail the final check and give 0.
    if (phase >= 0.0 && phase < cycles) return phase;
    const double reduced = phase - cycles * std::floor(phase / cycles);
    return reduced >= 0.0 && reduced < cycles ? reduced : 0.0;
}

// readTable takes phases modulo 1 by truncation, so negative phases are wrapped here first (a phase of 1
// reads sample 0, as it should).
inline float readAt(const float* table, double phase) {
    return WaveTableSet::readTable(table, static_cast<float>(wrapUnit(phase)));
}

// The curve keeps 0, 0.5 and 1 fixed. Its slope is 0 at both ends and 2 in the middle. Example:
// 0.25 becomes 0.125 and 0.75 becomes 0.875.
inline float inverseSCurve(float f) {
    const float centred = f - 0.5f;
    return centred - 2.0f * std::fabs(centred) * centred + f;
}

// Eight segments between nine levels make one envelope period; x counts segments.
template <bool kShaped>
inline float envelopeAt(const float* levels, double x) {
    // Example: x = 10.5 gives a position of 2.5, so the result is halfway between levels[2] and
    // levels[3]. The top segment reads levels[8], the ninth level.
    const double position = kEnvelopeSegments * wrapUnit(x / kEnvelopeSegments);
    const int whole = static_cast<int>(position);
    const int segment = whole & (kEnvelopeSegments - 1);  // a position of 8 is segment 0 again
    const float fraction = static_cast<float>(position - whole);
    const float shaped = kShaped ? inverseSCurve(fraction) : fraction;
    return levels[segment] + shaped * (levels[segment + 1] - levels[segment]);
}

// Denormals and anything that is not a finite number never leave the oscillator.
inline float cleanSample(float sample) {
    // NaN fails both comparisons, so it becomes 0, as do zero, denormals and infinities.
    const float magnitude = std::fabs(sample);
    return magnitude >= FLT_MIN && magnitude <= FLT_MAX ? sample : 0.0f;
}

// NaN is handled before clamping because std::clamp cannot order it. Infinities clamp to ±1e6.
inline float usableIncrement(double increment) {
    if (std::isnan(increment)) return 0.0f;
    return static_cast<float>(std::clamp(increment, -kLargestIncrement, kLargestIncrement));
}

// Envelope levels pass through this, so denormal levels never enter the per-sample products.
inline float flushTiny(float value) { return std::fabs(value) < FLT_MIN ? 0.0f : value; }

// Numbers beyond the wave slots play the sine, as empty slots do.
inline int playableWave(int32_t wave) { return WaveTableSet::shared().hasWave(wave) ? wave : wave_tables::kSine; }

}  // namespace

// --- the render routine table

template <int kMode>
constexpr Flexi::ModePieces Flexi::piecesOf() {
    // Each mode's table row is [pitch streaming][envelope shaped]. BiWave varies only with
    // streaming. External index and noise use one renderer in all four cells, since they read
    // neither pitch nor envelope.
    if constexpr (kMode == kBiWave) {
        return {{{&Flexi::renderBiWavePiece<false>, &Flexi::renderBiWavePiece<false>},
                 {&Flexi::renderBiWavePiece<true>, &Flexi::renderBiWavePiece<true>}}};
    } else if constexpr (kMode == kExternalIndex) {
        return {{{&Flexi::renderExternalIndexPiece, &Flexi::renderExternalIndexPiece},
                 {&Flexi::renderExternalIndexPiece, &Flexi::renderExternalIndexPiece}}};
    } else if constexpr (kMode == kNoise) {
        return {{{&Flexi::renderNoisePiece, &Flexi::renderNoisePiece},
                 {&Flexi::renderNoisePiece, &Flexi::renderNoisePiece}}};
    } else {
        // Modes without the envelope ignore its shape.
        constexpr bool kShapes = usesEnvelope(kMode);
        // For modes that skip the envelope, kShapes is false, so the shaped column repeats the
        // unshaped instantiation and only one copy per streaming state is compiled.
        return {{{&Flexi::renderPhasePiece<kMode, false, false>, &Flexi::renderPhasePiece<kMode, false, kShapes>},
                 {&Flexi::renderPhasePiece<kMode, true, false>, &Flexi::renderPhasePiece<kMode, true, kShapes>}}};
    }
}

// The pack runs from 0 to kModeCount - 1, so row i belongs to the Mode enum value i. The enum
// order and kPieces must match.
template <std::size_t... kModes>
constexpr std::array<Flexi::ModePieces, Flexi::kModeCount> Flexi::buildPieceTable(std::index_sequence<kModes...>) {
    return {{piecesOf<static_cast<int>(kModes)>()...}};
}

const std::array<Flexi::ModePieces, Flexi::kModeCount> Flexi::kPieces =
    Flexi::buildPieceTable(std::make_index_sequence<Flexi::kModeCount>{});

// --- construction and lifecycle

Vx_DSP_OSC_Flexi::Vx_DSP_OSC_Flexi(Vx_Engine& engine, bool inVoiceBlock) : Vx_ModuleBase(engine, inVoiceBlock) {
    // silence_ and increments_ are sized to a buffer plus padding, so a piece of any length up to
    // a whole buffer can index them per sample.
    allocateOutput(0);
    const auto samples = static_cast<std::size_t>(bufferLength() + kBufferPadding);
    silence_.assign(samples, 0.0f);
    increments_.assign(samples, 0.0f);
    // Until setInput connects them, all three inputs read the silent buffer, so the render loops
    // never check for null.
    pitch_ = sync_ = width_ = silence_.data();
    reset();
}

void Vx_DSP_OSC_Flexi::start() { reset(); }

// Resuming restarts the phase at 0 and marks a cycle start for BiWave.
void Vx_DSP_OSC_Flexi::resume() { setPhaseFromOutside(0.0); }

// reset leaves pitchStreaming_, envelopeShaped_, syncOn_, driftCentre_ and cycleCounter_ as they
// are. piece_ is recomputed from the current values of the first two.
void Vx_DSP_OSC_Flexi::reset() {
    // The module stays asleep until an event installs a render routine through chooseRenderer.
    setRender(&Vx_ModuleBase::sleep);
    enabled_ = true;
    announced_ = Announced::kStopped;
    mode_ = kSingle;
    waveA_ = waveB_ = wave_tables::kSine;
    limitA_ = limitB_ = wave_tables::kNoLimit;
    ceiling_ = wave_tables::kDefaultCeiling;
    levels_.fill(kDefaultLevel);
    phase_ = 0.0;
    cycleStartPending_ = false;
    noiseU_ = kNoiseSeedU;
    noiseV_ = kNoiseSeedV;
    // -1 makes the next piece compute the increment once, whatever the pitch activity.
    recompute_ = -1;
    frequencyRatio_ = 1.0;
    applyFrequencyMode(0);
    driftDepth_ = 0.0f;
    driftValue_ = driftCentre_;  // with no depth the multiplier is the centre
    driftStep_ = 0.0f;
    driftCountdown_ = 0;
    // The drift period is four seconds' worth of buffers, and never below 1 because stepDrift
    // divides by it.
    driftPeriod_ = std::max(1, kDriftSecondsOfDefaultPeriod * engine().internalRate() / bufferLength());
    piece_ = kPieces[mode_][pitchStreaming_][envelopeShaped_];
}

// A null pointer is replaced by the silent buffer before it is stored, so disconnecting an input
// makes it read zeros.
void Vx_DSP_OSC_Flexi::setInput(int port, float* pointer) {
    Vx_ModuleBase::setInput(port, pointer);
    const float* signal = pointer != nullptr ? pointer : silence_.data();
    switch (port) {
        case kPitchPort:
            pitch_ = signal;
            break;
        case kSyncPort:
            sync_ = signal;
            break;
        case kWidthPort:
            width_ = signal;
            break;
        default:
            break;
    }
}

// --- events

void Vx_DSP_OSC_Flexi::handleEvent(const Vx_Event& event, int /*position*/) {
    // These take effect at the next span and leave the renderer as it is.
    if (applyWaveEvent(event) || applyDriftEvent(event) || applyShapeEvent(event) || applyFrequencyEvent(event)) {
        // The grouped setters returned true, so these ports skip chooseRenderer. Their values are
        // read by the next piece.
        return;
    }
    switch (event.port) {
        case kRestartPort:
            restart(event.integer);
            return;
        case kOnOffPort:
            applyOnOff(event.integer);
            // When switched off, applyOnOff has already installed renderSilent. Returning keeps
            // chooseRenderer from being reached, though it would also do nothing while disabled.
            if (!enabled_) return;
            break;
        case kPitchPort:
            applyPitchActivity(event.tag);
            break;
        case kSyncPort:
            syncOn_ = event.tag != kSignalStatic;
            break;
        case kFrequencyModePort:
            applyFrequencyMode(event.integer);
            // With a static pitch the increment is cached, so a new frequency mode must force one
            // recomputation. A streaming pitch recomputes every piece anyway.
            if (!pitchStreaming_) recompute_ = -1;
            break;
        case kModePort:
            // Out-of-range modes are clamped to the first or last mode, so kPieces is never
            // indexed outside its rows.
            mode_ = std::clamp<int32_t>(event.integer, 0, kModeCount - 1);
            break;
        default:
            break;  // any other port reselects too
    }
    // Every port not handled above ends here, including on, pitch and sync changes. This refreshes
    // piece_ and picks the sync or free routine.
    chooseRenderer();
}

// Returns true when the port was one of the wave settings, which tells handleEvent to stop without
// reselecting the renderer.
bool Vx_DSP_OSC_Flexi::applyWaveEvent(const Vx_Event& event) {
    switch (event.port) {
        case kWaveAPort:
            waveA_ = playableWave(event.integer);
            return true;
        case kWaveBPort:
            waveB_ = playableWave(event.integer);
            return true;
        case kHarmonicLimitAPort:
            limitA_ = WaveTableSet::harmonicLimit(event.integer);
            return true;
        case kHarmonicLimitBPort:
            limitB_ = WaveTableSet::harmonicLimit(event.integer);
            return true;
        case kOffsetBPort: {
            // Rows are clamped to 0..63. Example: row 16 gives B at half the frequency, with the
            // phase running over 2 cycles.
            const auto row = static_cast<std::size_t>(std::clamp(event.integer, 0, kOffsetBCount - 1));
            const OffsetB& offset = kOffsetsB[row];
            ratioB_ = offset.ratio;
            realignCycles_ = offset.cycles;
            return true;
        }
        case kPhaseDistortionModePort: {
            // Any mode number outside the eight listed rows reads the whole of wave B undistorted.
            const bool listed = event.integer >= 0 && event.integer < static_cast<int32_t>(kDistortions.size());
            const Distortion& distortion =
                listed ? kDistortions[static_cast<std::size_t>(event.integer)] : kUndistorted;
            distortionMask_ = distortion.mask;
            distortionOffset_ = distortion.offset;
            return true;
        }
        default:
            return false;
    }
}

bool Vx_DSP_OSC_Flexi::applyDriftEvent(const Vx_Event& event) {
    if (event.port != kDriftDepthPort && event.port != kDriftRatePort && event.port != kDriftCentrePort) {
        return false;
    }
    // Drift ports with a non-finite value are still consumed, so they do not fall through to the
    // renderer switch.
    if (!std::isfinite(event.value)) return true;  // the last good setting stays
    switch (event.port) {
        case kDriftDepthPort:
            driftDepth_ = event.value * kEventScale;
            // A countdown of 0 makes the next stepDrift draw a new target at once.
            driftCountdown_ = 0;
            // Zero depth parks the multiplier on the centre and stops it moving, since stepDrift
            // returns early.
            if (driftDepth_ == 0.0f) {
                driftValue_ = driftCentre_;
                driftStep_ = 0.0f;
            }
            break;
        case kDriftRatePort: {
            // The period is the rate × value × 10 seconds in samples, clamped to at least one
            // buffer and at most INT_MAX, then counted in buffers. Example at 48000 with 64-sample
            // buffers: a value of 0.5 gives 240000 samples, or 3750 buffers.
            const double samples = static_cast<double>(engine().internalRate()) * event.value * kEventScale;
            const double bounded = std::clamp(samples, static_cast<double>(bufferLength()), 2147483647.0);
            driftPeriod_ = static_cast<int>(bounded) / bufferLength();
            driftCountdown_ = 0;
            break;
        }
        default:
            // With drift active, the new centre only affects the next target. With zero depth, it
            // applies at once.
            driftCentre_ = event.value;
            if (driftDepth_ == 0.0f) driftValue_ = driftCentre_;
            break;
    }
    return true;
}

bool Vx_DSP_OSC_Flexi::applyShapeEvent(const Vx_Event& event) {
    // Level ports 20..28 map to levels 0..8. A non-finite level is consumed but leaves the old
    // one.
    const int level = event.port - kFirstEnvelopeLevelPort;
    if (level >= 0 && level < kEnvelopeLevels) {
        if (std::isfinite(event.value)) levels_[static_cast<std::size_t>(level)] = flushTiny(event.value);
        return true;
    }
    if (event.port != kEnvelopeShapePort) return false;
    envelopeShaped_ = event.integer != 0;
    // The shape picks among the mode's piece renderers; the render routine itself stays.
    piece_ = kPieces[mode_][pitchStreaming_][envelopeShaped_];
    return true;
}

bool Vx_DSP_OSC_Flexi::applyFrequencyEvent(const Vx_Event& event) {
    switch (event.port) {
        case kCeilingPort:
            // A non-finite ceiling is ignored. A finite one is read by selectTables at the next
            // piece.
            if (std::isfinite(event.value)) ceiling_ = event.value;
            return true;
        case kFrequencyRatioPort:
            if (std::isfinite(event.value)) frequencyRatio_ = event.value;
            if (!pitchStreaming_) recompute_ = -1;
            return true;
        default:
            return false;
    }
}

// Streaming sets recompute_ to 1, so increments are recomputed every piece. Static sets it to -1,
// which computes one increment and then caches it.
void Vx_DSP_OSC_Flexi::applyPitchActivity(int tag) {
    pitchStreaming_ = tag != kSignalStatic;
    recompute_ = pitchStreaming_ ? 1 : -1;
}

// Any value other than 0 selects a linear mode. The raw number is stored, and fundamentalHz and
// prepareIncrements test it against 0.
void Vx_DSP_OSC_Flexi::applyFrequencyMode(int32_t mode) {
    frequencyMode_ = mode;
    linearMultiplier_ = mode == kSlowLinearMode ? kSlowLinearHz : kFastLinearHz;
    linearScale_ = linearMultiplier_ / static_cast<float>(engine().internalRate());
}

// Switching on only sets the flag, and handleEvent's chooseRenderer then installs a routine.
// Switching off zeroes the phase and writes silence for one buffer length. kMustStop makes
// renderSilent announce the static state.
void Vx_DSP_OSC_Flexi::applyOnOff(int32_t on) {
    enabled_ = on != 0;
    if (enabled_) return;
    announced_ = Announced::kMustStop;
    phase_ = 0.0;
    releaseCountdown_ = bufferLength();
    setRender(&Vx_DSP_OSC_Flexi::renderSilent);
}

// A kind of 0 does nothing. kRandomPhaseRestart draws a phase wrapped into [0, 1). Any other kind
// restarts at 0.
void Vx_DSP_OSC_Flexi::restart(int32_t kind) {
    if (kind == 0) return;
    if (kind == kRandomPhaseRestart) {
        setPhaseFromOutside(wrapUnitBelowOne(engine().random().nextFloat(1.0f)));
    } else {
        setPhaseFromOutside(0.0);
    }
}

void Vx_DSP_OSC_Flexi::setPhaseFromOutside(double phase) {
    phase_ = phase;
    cycleStartPending_ = true;  // "BiWave" counts it as the start of a cycle
}

void Vx_DSP_OSC_Flexi::chooseRenderer() {
    // While off, renderSilent or sleep must stay installed, so nothing is reselected.
    if (!enabled_) return;
    piece_ = kPieces[mode_][pitchStreaming_][envelopeShaped_];
    if (syncOn_) {
        setRender(&Vx_DSP_OSC_Flexi::renderSynced);
    } else {
        setRender(&Vx_DSP_OSC_Flexi::renderFree);
    }
}

// --- what every span and piece does first

void Vx_DSP_OSC_Flexi::beginSpan(int position) {
    // The active state is announced once, on the first span after stopping or switching on, not on
    // every span.
    if (announced_ != Announced::kStreaming) {
        announceActivity(0, kSignalActive);
        announced_ = Announced::kStreaming;
    }
    if (position == 0) stepDrift();  // once per engine buffer
}

// The multiplier glides, a step per buffer, towards a new random target around the centre every period.
void Vx_DSP_OSC_Flexi::stepDrift() {
    // driftCountdown_ falls below zero every period. A new target is then drawn, and the step
    // becomes the distance to it divided by the period. Example: value 1.0, target 1.02 and period
    // 4 give a step of 0.005 per buffer.
    if (driftDepth_ == 0.0f) return;
    if (--driftCountdown_ < 0) {
        const float target = static_cast<float>(engine().drift().next()) * driftDepth_ * kDriftScale + driftCentre_;
        driftCountdown_ = driftPeriod_;
        driftStep_ = (target - driftValue_) / static_cast<float>(driftPeriod_);
    }
    driftValue_ += driftStep_;
}

// A streaming pitch gets an increment per sample with the drift folded in; a static one a single increment,
// computed once, that the drift scales per span.
template <bool kStreaming>
void Vx_DSP_OSC_Flexi::prepareIncrements(int position, int count) {
    // recompute_ 0 means a static pitch whose increment is already cached in staticIncrement_.
    if (recompute_ == 0) return;
    const int computed = kStreaming ? count : 1;
    // Only streaming increments carry the drift. A static increment is multiplied by driftValue_
    // in each piece, so drift still moves it without a recompute.
    const double scale = frequencyRatio_ * (kStreaming ? driftValue_ : 1.0f);
    const float* pitch = pitch_ + position;
    float* increments = increments_.data();
    if (frequencyMode_ == 0) {
        const Vx_LookupTables& lookup = engine().tables();
        for (int k = 0; k < computed; ++k) {
            increments[k] = usableIncrement(expConv(lookup, clampPitch(pitch[k])) * scale);
        }
    } else {
        const double linearScale = linearScale_ * scale;
        for (int k = 0; k < computed; ++k) {
            // A NaN linear pitch counts as 0, so the phase stands still instead of spreading NaN.
            const float linearPitch = std::isnan(pitch[k]) ? 0.0f : pitch[k];
            increments[k] = usableIncrement(linearPitch * linearScale);
        }
    }
    if (!kStreaming) staticIncrement_ = increments[0];
    // The sync restart offset follows the latest increment, the last sample's when streaming.
    syncOffset_ = kSyncOffsetScale * increments[computed - 1];
    // A one-off request is satisfied here. 1, for streaming, stays set.
    if (recompute_ < 0) recompute_ = 0;
}

// This is the frequency without drift, used only to pick band-limit levels. The exponential path
// takes its Hz from the wave table set instead of expConv.
float Vx_DSP_OSC_Flexi::fundamentalHz(float pitch) const {
    if (frequencyMode_ == 0) {
        return static_cast<float>(WaveTableSet::shared().pitchToHz(pitch) * frequencyRatio_);
    }
    return static_cast<float>(pitch * frequencyRatio_ * linearMultiplier_);
}

// The pitch is sampled once at the span start, so table levels change at piece boundaries, not per
// sample. Example: f0 440 Hz and ratio 2 choose wave B's level for 880 Hz.
Vx_DSP_OSC_Flexi::SpanTables Vx_DSP_OSC_Flexi::selectTables(int position) const {
    const WaveTableSet& set = WaveTableSet::shared();
    const float f0 = fundamentalHz(pitch_[position]);
    const auto f0B = static_cast<float>(f0 * ratioB_);
    return {set.levelTable(waveA_, WaveTableSet::bandLimitLevel(f0, ceiling_, limitA_)),
            set.levelTable(waveB_, WaveTableSet::bandLimitLevel(f0B, ceiling_, limitB_)),
            levels_.data(),
            ratioB_,
            distortionMask_,
            distortionOffset_};
}

// --- render routines

void Vx_DSP_OSC_Flexi::renderFree(int position, int count) {
    beginSpan(position);
    (this->*piece_)(position, count);
}

// Hard sync: at every upward zero crossing of the sync input the phase restarts near 0, in proportion to
// where between the two samples the crossing lies.
void Vx_DSP_OSC_Flexi::renderSynced(int position, int count) {
    // The piece renders each stretch between sync points. At a crossing, the phase restarts at
    // fraction × syncOffset_, reduced into [0, N), and the restart counts as a cycle start for
    // BiWave.
    beginSpan(position);
    renderInSyncPieces(
        sync_, previousSync_, position, count, [this](int start, int length) { (this->*piece_)(start, length); },
        [this](int, double fraction) { setPhaseFromOutside(reducePhase(fraction * syncOffset_, realignCycles_)); });
}

// The static state is announced once. Zeros are written until one buffer length has passed. Then
// sleep takes over, starting with this same span.
void Vx_DSP_OSC_Flexi::renderSilent(int position, int count) {
    if (announced_ != Announced::kStopped) {
        announceActivity(0, kSignalStatic);
        announced_ = Announced::kStopped;
    }
    float* out = outputBuffer(0) + position;
    std::fill(out, out + count, 0.0f);
    releaseCountdown_ -= count;
    if (releaseCountdown_ < 0) {
        setRender(&Vx_ModuleBase::sleep);
        Vx_ModuleBase::sleep(position, count);
    }
}

template <int kMode, bool kShaped>
float Vx_DSP_OSC_Flexi::phaseSample(const SpanTables& tables, double phase, float width) {
    const double offsetPhase = phase + width;
    const double phaseB = tables.ratio * phase;
    const auto a = [&tables](double x) { return readAt(tables.a, x); };
    const auto b = [&tables](double x) { return readAt(tables.b, x); };
    // The envelope makes eight segments per cycle of B.
    const auto envelope = [&tables](double x) { return envelopeAt<kShaped>(tables.levels, kEnvelopeSegments * x); };
    if constexpr (kMode == kSingle) {
        return a(offsetPhase);
    } else if constexpr (kMode == kShapedA) {
        return a(phase) * (1.0f - width + width * envelope(phaseB));
    } else if constexpr (kMode == kShapedB) {
        return a(offsetPhase) * envelope(phaseB);
    } else if constexpr (kMode == kPulse) {
        return a(offsetPhase) - a(phase);
    } else if constexpr (kMode == kDualSum) {
        return 0.5f * (a(offsetPhase) + b(tables.ratio * offsetPhase));
    } else if constexpr (kMode == kDualDifference) {
        return a(offsetPhase) - b(tables.ratio * offsetPhase);
    } else if constexpr (kMode == kDualMix) {
        return (1.0f - width) * a(phase) + width * b(phaseB);
    } else if constexpr (kMode == kDualWidthSum) {
        return a(offsetPhase) + b(phaseB);
    } else if constexpr (kMode == kDualWidthDifference) {
        return a(offsetPhase) - b(phaseB);
    } else if constexpr (kMode == kRingDepth) {
        return a(phase) * (width * b(phaseB) + 1.0f - width);
    } else if constexpr (kMode == kRingWidth) {
        return 2.0f * a(offsetPhase) * b(phaseB);
    } else if constexpr (kMode == kRingWidthPlusA) {
        return a(offsetPhase) * (b(phaseB) + 0.5f);
    } else if constexpr (kMode == kPhaseDistortionWave) {
        // Wave B's raw samples, read from the distortion mode's start and span.
        const double x = kCycle * wrapUnit(phaseB);
        // x is in [0, kCycle], and its whole part is offset and masked into the distortion's span.
        // The interpolated raw B value, scaled by width, shifts A's phase.
        const int whole = static_cast<int>(x);
        const int i = tables.mask & (tables.offset + whole);
        const float distortion = tables.b[i] + static_cast<float>(x - whole) * (tables.b[i + 1] - tables.b[i]);
        return a(phase + width * distortion);
    } else if constexpr (kMode == kPhaseDistortionEnvelopeA) {
        return a(phase + width * envelope(phaseB));
    } else if constexpr (kMode == kPhaseDistortionEnvelopeB) {
        // Here the envelope shifts the phase unscaled, and width adds a constant offset.
        return a(phase + envelope(phaseB) + width);
    } else {
        static_assert(kMode == kEnvelope, "BiWave, Ext.Idx and Noise have pieces of their own");
        // The envelope is the output itself, read at B's ratio of the width-offset phase.
        return envelope(tables.ratio * offsetPhase);
    }
}

// Inside the loop the phase is left unwrapped, because readAt wraps every read. It is reduced into
// [0, N) once at the end, which keeps B continuous. Example: ratio 1/3, N = 3: at phase 2.9, B
// reads 0.967, and wrapping to 0 lands B on 1 ≡ 0.
template <int kMode, bool kStreaming, bool kShaped>
void Vx_DSP_OSC_Flexi::renderPhasePiece(int position, int count) {
    prepareIncrements<kStreaming>(position, count);
    const SpanTables tables = selectTables(position);
    const float* width = width_ + position;
    const float* increments = increments_.data();
    // The cached static increment gets the current drift multiplier once per piece.
    const double staticStep = static_cast<double>(staticIncrement_) * driftValue_;
    float* out = outputBuffer(0) + position;
    double phase = phase_;
    for (int k = 0; k < count; ++k) {
        out[k] = cleanSample(phaseSample<kMode, kShaped>(tables, phase, width[k]));
        if constexpr (kStreaming) {
            phase += increments[k];
        } else {
            phase += staticStep;
        }
    }
    phase_ = reducePhase(phase, realignCycles_);
    // Only BiWave acts on a pending cycle start. The other pieces clear it so a later switch to
    // BiWave does not see a stale one.
    cycleStartPending_ = false;
}

// Whole cycles of A and B in turn, both at the oscillator's phase; the parity of the cycle counter says which.
template <bool kStreaming>
void Vx_DSP_OSC_Flexi::renderBiWavePiece(int position, int count) {
    prepareIncrements<kStreaming>(position, count);
    const SpanTables tables = selectTables(position);
    const std::array<const float*, 2> waves = {tables.a, tables.b};
    const float* width = width_ + position;
    const float* increments = increments_.data();
    const double staticStep = static_cast<double>(staticIncrement_) * driftValue_;
    const auto stepAt = [&](int k) {
        if constexpr (kStreaming) {
            return static_cast<double>(increments[k]);
        } else {
            return staticStep;
        }
    };
    float* out = outputBuffer(0) + position;
    double phase = phase_;
    uint32_t cycle = cycleCounter_;
    const float* table = waves[cycle & 1u];
    int k = 0;
    // A cycle start from outside flips the wave after one sample, as a natural wrap would.
    if (cycleStartPending_) {
        // A phase set from outside starts a cycle: the wave that was due plays one sample, then the other.
        out[0] = cleanSample(readAt(table, phase + width[0]));
        phase = wrapUnitBelowOne(phase + stepAt(0));
        table = waves[++cycle & 1u];
        cycleStartPending_ = false;
        k = 1;
    }
    for (; k < count; ++k) {
        out[k] = cleanSample(readAt(table, phase + width[k]));
        phase += stepAt(k);
        // A negative increment that takes the phase below 0 also wraps and flips. An increment of
        // several cycles still flips only once.
        if (!(phase >= 0.0 && phase < 1.0)) {
            phase = wrapUnitBelowOne(phase);
            table = waves[++cycle & 1u];
        }
    }
    phase_ = phase;
    cycleCounter_ = cycle;
}

// The width input is the table phase; the oscillator's own phase stands still.
void Vx_DSP_OSC_Flexi::renderExternalIndexPiece(int position, int count) {
    // Neither pitch nor increments are read, and phase_ is untouched, so the phase picks up where
    // it was when the mode changes back.
    const float* table = WaveTableSet::shared().levelTable(waveA_, limitA_);
    const float* width = width_ + position;
    float* out = outputBuffer(0) + position;
    for (int k = 0; k < count; ++k) out[k] = cleanSample(readAt(table, width[k]));
    cycleStartPending_ = false;
}

// Two state words are updated per sample. The signed 32-bit value of u, scaled into [-0.5, 0.5)
// and multiplied by width, is the sample, so a width of 0 gives silence. The state carries across
// spans and is reseeded only by reset.
void Vx_DSP_OSC_Flexi::renderNoisePiece(int position, int count) {
    const float* width = width_ + position;
    float* out = outputBuffer(0) + position;
    uint32_t u = noiseU_;
    uint32_t v = noiseV_;
    for (int k = 0; k < count; ++k) {
        v ^= u;
        u += v;
        out[k] = cleanSample(width[k] * (static_cast<float>(static_cast<int32_t>(u)) * kNoiseScale));
    }
    noiseU_ = u;
    noiseV_ = v;
    cycleStartPending_ = false;
}
