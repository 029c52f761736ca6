#include "midi/Orvalis_Control.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>

#include "engine/engine.h"
#include "engine/glue/FixedValueToINT_FLOAT.h"

namespace {

using Control = Vx_DSP_Orvalis_Control;

// ---------------------------------------------------------------------------
// Tables

struct Pair {
    double first;
    double second;
};

// Tempo divisors of the sync-rate list "4b,2b,1b,1/2,1/4,1/8,1/4T,1/8T,1/16,1/32,1/16T,":
// rate in tenths of Hz = tempo in tenths of BPM / divisor.
constexpr std::array<double, 11> kSyncDivisors = {960, 480, 240, 120, 60, 30, 40, 20, 15, 7.5, 10};

// Beats of one echo at each "Delay H.Sync" value (the menu offers 2...11).
constexpr std::array<double, 12> kDelayBeats = {16, 8, 4, 2, 1, 0.5, 0.6666667, 0.33333334, 0.25, 0.125,
                                                0.16666667, 1.5};

// Wave numbers of the LFO shapes "Sin,Ramp,Tri,Sqr,Saw,".
constexpr std::array<int32_t, 5> kLfoWaves = {0, 1, 6, 5, 2};

// Right-tap and feedback-tap ratios of the echo patterns
// "T1,T2,T3,T4,T5,S1,S2,S3,S4,S5,E3,E4,E5,E6,E8,2x,".
constexpr std::array<Pair, 16> kEchoRatios = {{
    {1.05, 1}, {1.25, 1}, {1.5, 1}, {1.66666, 1}, {1.75, 1},  // T: the feedback tap on the left one
    {1.05, 2}, {1.25, 2}, {1.5, 2}, {1.66666, 2}, {1.75, 2},  // S
    {2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 8},                   // E
    {2, 2},
}};

struct ReverbType {
    int32_t row;  // table row of the reverb matrix
    double decayFactor;
    double flutterFactor;
};
// "R1,R2,R3,R4,R5,R6,R7,Std,"
constexpr std::array<ReverbType, 8> kReverbTypes = {{
    {1, 0.05, 1.0}, {2, 0.4, 0.25}, {3, 1.0, 1.0}, {4, 1.0, 1.0},
    {5, 0.3, 2.0},  {6, 1.0, 2.0},  {7, 1.0, 2.0}, {0, 1.0, 1.0},
}};

struct ReverbFilter {
    int32_t code;  // filter mode of the comb banks' input filter
    double resonance;
};
// "LPF,BPF,Notch,HPF,"
constexpr std::array<ReverbFilter, 4> kReverbFilters = {{{3, 0.0}, {9, 0.75}, {10, 0.5}, {7, 0.0}}};
constexpr int32_t kReverbLowPassCode = 3;

// Filter modes of the voice filter by "Filter Type" option, "SV:LPF" ... "Bypass".
constexpr std::array<int32_t, 19> kFilterCodes = {18, 19, 20, 21, 22, 1,  5,  9,  10, 24,
                                                  27, 30, 32, 33, 34, 44, 46, 45, 0};

// Pitch per unit of bend for "2nd,5th,Oct,Oct2,Oct3," (±2, ±5, ±12, ±24, ±36 semitones).
constexpr std::array<double, 5> kBendFactors = {1.0 / 60.0, 1.0 / 24.0, 0.1, 0.2, 0.3};

// Wheel gains towards the LFO depth and the chorus speeds for "LFO,Filter,Chorus,".
constexpr std::array<Pair, 3> kWheelGains = {{{0.5, 0.0}, {0.0, 0.0}, {0.0, 3.0}}};

// Distortion types whose shapers want four times the drive.
constexpr int32_t kFirstDistType = 20;
constexpr int32_t kLastDistType = 23;
constexpr bool isHotShaper(int32_t type) { return type == 21 || type == 22; }
constexpr double kHotShaperDrive = 4.0;

// Ensemble drift periods, seconds of internal samples.
constexpr std::array<double, Control::kDriftCount> kDriftPeriodSeconds = {2.0, 6.0606, 4.6189375};

// ---------------------------------------------------------------------------
// Constants of the computations

constexpr double kDefaultTempo = 12.0;  // 120 BPM
constexpr double kSlowestTempo = 1.0;   // 10 BPM, the bottom of the tempo display
constexpr double kFastestTapTempo = 32.0;
constexpr double kLongestTapSeconds = 3.0;
constexpr double kTapTempoScale = 6.0;  // tenths of BPM at one beat per second
constexpr double kTempoDisplaySpan = 31.0;

constexpr double kLevelScale = 1.3;
constexpr double kUnisonLevel = 0.75;
constexpr int32_t kUnisonOff = 1;

constexpr double kSemitone = 1.0 / 120.0;
constexpr double kLowOctaves = -0.4;
constexpr double kWheelOscBPitch = -1.0 / 24.0;
constexpr double kQuickRelease = 0.003;
constexpr double kDefaultRelease = 0.05;
constexpr double kDelayUnitsPerBeat = 0.6;  // a beat lasts 0.6 / tempo echo time units (10 s)

// Pitch of a frequency: 0.5 is 440 Hz and 0.1 is one octave.
constexpr double kLog10Of440 = 2.6434526764861874;
constexpr double kPitchPerDecade = 0.33219281443879484;
constexpr double kPitchOf440 = 0.5000000074505806;
constexpr double kLowestSyncedHz = 1e-3;

// ---------------------------------------------------------------------------
// How each input is taken and which outputs it changes

enum class InputKind : uint8_t {
    kUnused,
    kValue,   // a finite float
    kSwitch,  // on while the integer is non-zero
    kIndex,   // an integer clamped to lowest...highest
    kTempo,   // a positive finite float, at least the slowest tempo
    kPress,   // acts on a non-zero integer; a release does nothing
};

struct InputRule {
    InputKind kind = InputKind::kUnused;
    int16_t lowest = 0;
    int16_t highest = 0;
    uint64_t outputs = 0;
};

constexpr uint64_t bits(std::initializer_list<int> ports) {
    uint64_t mask = 0;
    for (int port : ports) mask |= uint64_t{1} << port;
    return mask;
}

constexpr InputRule valueFor(uint64_t outputs) { return {InputKind::kValue, 0, 0, outputs}; }
constexpr InputRule switchFor(uint64_t outputs) { return {InputKind::kSwitch, 0, 0, outputs}; }
constexpr InputRule pressFor(uint64_t outputs) { return {InputKind::kPress, 0, 0, outputs}; }
constexpr InputRule tempoInput() { return {InputKind::kTempo, 0, 0, 0}; }
constexpr InputRule indexFor(int lowest, int highest, uint64_t outputs) {
    return {InputKind::kIndex, static_cast<int16_t>(lowest), static_cast<int16_t>(highest), outputs};
}
// An index into a table: every item of the table, and nothing beyond it.
template <class Table>
constexpr InputRule itemOf(const Table& table, uint64_t outputs) {
    return indexFor(0, static_cast<int>(table.size()) - 1, outputs);
}

constexpr int lfoRate(int lfo) { return Control::kFirstLfoRateOut + lfo; }
constexpr int lfoShape(int lfo) { return Control::kFirstLfoShapeOut + lfo; }

constexpr uint64_t kOscPitches = bits({Control::kOscAPitchOut, Control::kOscBPitchOut});
constexpr uint64_t kOscB = bits({Control::kOscBPitchOut, Control::kOscBKeyTrackOut});
constexpr uint64_t kDelayTaps = bits({Control::kDelayLeftOut, Control::kDelayRightOut, Control::kDelayFeedbackOut});
constexpr uint64_t kReverbLevels = bits({Control::kReverbOnOut, Control::kReverbLevelOut});
constexpr uint64_t kReverbFilterOutputs =
    bits({Control::kReverbFilterFrequencyOut, Control::kReverbFilterCodeOut, Control::kReverbResonanceOut});
constexpr uint64_t kReverbTypeOutputs = bits(
    {Control::kReverbGroupOut, Control::kReverbDecayOut, Control::kReverbFlutterOut, Control::kReverbRowOut});
constexpr uint64_t kReleases = bits({Control::kAmpReleaseOut, Control::kFilterReleaseOut});
constexpr uint64_t kWheelGainOutputs = bits({Control::kChorusWheelGainOut, Control::kLfoWheelGainOut});
// What a change of the tempo in use changes: the tempo, and every rate, pitch and time synchronised to it.
constexpr uint64_t kTempoDependents =
    bits({Control::kTempoOut, lfoRate(0), lfoRate(1), lfoRate(2), lfoRate(3), Control::kOscBPitchOut}) | kDelayTaps;

// Input ports of the four LFOs.
struct LfoPorts {
    int sync;
    int syncRate;
    int freeRate;
    int shape;
};
constexpr std::array<LfoPorts, Control::kLfoCount> kLfoPorts = {{
    {Control::kLfo1SyncIn, Control::kLfo1SyncRateIn, Control::kLfo1RateIn, Control::kLfo1ShapeIn},
    {Control::kLfo2SyncIn, Control::kLfo2SyncRateIn, Control::kLfo2RateIn, Control::kLfo2ShapeIn},
    {Control::kLfo3SyncIn, Control::kLfo3SyncRateIn, Control::kLfo3RateIn, Control::kLfo3ShapeIn},
    {Control::kLfo4SyncIn, Control::kLfo4SyncRateIn, Control::kLfo4RateIn, Control::kLfo4ShapeIn},
}};

constexpr std::array<InputRule, Vx_ModuleBase::kMaxPorts> kInputRules = [] {
    using C = Control;
    std::array<InputRule, Vx_ModuleBase::kMaxPorts> r{};
    r[C::kHostTempoIn] = tempoInput();
    r[C::kManualTempoIn] = tempoInput();
    r[C::kTempoTapIn] = pressFor(0);
    r[C::kTempoSyncIn] = switchFor(0);
    r[C::kMasterVolumeIn] = valueFor(bits({C::kLevelOut}));
    r[C::kUnisonIn] = valueFor(bits({C::kLevelOut}));

    for (int lfo = 0; lfo < C::kLfoCount; ++lfo) {
        const LfoPorts& ports = kLfoPorts[lfo];
        r[ports.sync] = switchFor(bits({lfoRate(lfo)}));
        r[ports.syncRate] = itemOf(kSyncDivisors, bits({lfoRate(lfo)}));
        r[ports.freeRate] = valueFor(bits({lfoRate(lfo)}));
        r[ports.shape] = itemOf(kLfoWaves, bits({lfoShape(lfo)}));
    }

    r[C::kEnsembleOnIn] = switchFor(0);
    r[C::kEnsembleDepthIn] = valueFor(0);  // taken at the next draw
    r[C::kWheelTargetIn] = itemOf(kWheelGains, kWheelGainOutputs);

    r[C::kAmpReleaseIn] = valueFor(bits({C::kAmpReleaseOut}));
    r[C::kFilterReleaseIn] = valueFor(bits({C::kFilterReleaseOut}));
    r[C::kEnvReleaseIn] = switchFor(kReleases);
    r[C::kPitchSeqOnIn] = switchFor(bits({C::kPickUpOut}));
    r[C::kEnvPickUpIn] = switchFor(bits({C::kPickUpOut}));
    r[C::kFilterTypeIn] = itemOf(kFilterCodes, bits({C::kFilterCodeOut}));
    r[C::kDistTypeIn] = indexFor(kFirstDistType, kLastDistType, bits({C::kDriveOut}));
    r[C::kDistGainIn] = valueFor(bits({C::kDriveOut}));

    r[C::kMasterTuneIn] = valueFor(kOscPitches);
    r[C::kTuneResetIn] = pressFor(kOscPitches);
    r[C::kOscAPitchIn] = valueFor(bits({C::kOscAPitchOut}));
    r[C::kOscBPitchIn] = valueFor(bits({C::kOscBPitchOut}));
    r[C::kOscBTuneIn] = valueFor(bits({C::kOscBPitchOut}));
    r[C::kOscBLowIn] = switchFor(bits({C::kOscBPitchOut}));
    r[C::kOscBKeyIn] = switchFor(kOscB);
    r[C::kOscBSyncIn] = switchFor(kOscB);
    r[C::kOscBSyncRateIn] = itemOf(kSyncDivisors, bits({C::kOscBPitchOut}));
    r[C::kWheelOscBPitchIn] = valueFor(bits({C::kOscBPitchOut}));  // on while non-zero
    r[C::kBenderIn] = valueFor(kOscPitches);
    r[C::kBendRangeIn] = itemOf(kBendFactors, kOscPitches | bits({C::kBendFactorOut}));

    r[C::kDelaySyncIn] = switchFor(kDelayTaps);
    r[C::kDelayHostSyncIn] = itemOf(kDelayBeats, kDelayTaps);
    r[C::kDelaySpeedIn] = valueFor(kDelayTaps);
    r[C::kDelayRx2In] = switchFor(kDelayTaps);
    r[C::kDelayEchoesIn] = itemOf(kEchoRatios, kDelayTaps);

    r[C::kReverbFilterIn] = itemOf(kReverbFilters, kReverbFilterOutputs);
    r[C::kReverbDecayIn] = valueFor(bits({C::kReverbDecayOut}));
    r[C::kReverbFlutterIn] = valueFor(bits({C::kReverbFlutterOut}));
    r[C::kReverbTypeIn] = itemOf(kReverbTypes, kReverbTypeOutputs);
    r[C::kReverbActiveIn] = switchFor(kReverbLevels);
    r[C::kReverbLevelIn] = valueFor(kReverbLevels);
    r[C::kReverbDampIn] = valueFor(bits({C::kReverbFilterFrequencyOut}));
    return r;
}();

// The pitch knobs (semitones / 10) count whole semitones, truncated; a value a
// rounding error short of a whole step still counts as that step.
double wholeSemitones(float knob) {
    constexpr double kLargest = 10000.0;
    const double semitones = std::clamp(static_cast<double>(knob) * 10.0, -kLargest, kLargest);
    const double nearest = std::round(semitones);
    return std::fabs(semitones - nearest) < 1e-3 ? nearest : std::trunc(semitones);
}

// Pitch value of a frequency in Hz; the logarithm only ever sees a positive number.
double pitchOfFrequency(double hz) {
    return (std::log10(std::max(hz, kLowestSyncedHz)) - kLog10Of440) * kPitchPerDecade + kPitchOf440;
}

}  // namespace

Vx_DSP_Orvalis_Control::Vx_DSP_Orvalis_Control(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock) {
    resetState();
    setRender(&Vx_ModuleBase::sleep);
}

const std::array<Vx_DSP_Orvalis_Control::Compute, Vx_ModuleBase::kMaxPorts>&
Vx_DSP_Orvalis_Control::computeTable() {
    using C = Vx_DSP_Orvalis_Control;
    static constexpr std::array<Compute, kMaxPorts> kTable = [] {
        std::array<Compute, kMaxPorts> t{};
        t[kTempoOut] = &C::tempoOut;
        t[kLevelOut] = &C::levelOut;
        t[kBendFactorOut] = &C::bendFactorOut;
        for (int lfo = 0; lfo < kLfoCount; ++lfo) {
            t[kFirstLfoRateOut + lfo] = &C::lfoRateOut;
            t[kFirstLfoShapeOut + lfo] = &C::lfoShapeOut;
        }
        t[kChorusWheelGainOut] = &C::wheelGainOut;
        t[kLfoWheelGainOut] = &C::wheelGainOut;
        t[kAmpReleaseOut] = &C::releaseOut;
        t[kFilterReleaseOut] = &C::releaseOut;
        t[kPickUpOut] = &C::pickUpOut;
        t[kFilterCodeOut] = &C::filterCodeOut;
        t[kDriveOut] = &C::driveOut;
        t[kOscAPitchOut] = &C::oscAPitchOut;
        t[kOscBPitchOut] = &C::oscBPitchOut;
        t[kOscBKeyTrackOut] = &C::oscBKeyTrackOut;
        t[kDelayLeftOut] = &C::delayTapOut;
        t[kDelayRightOut] = &C::delayTapOut;
        t[kDelayFeedbackOut] = &C::delayTapOut;
        t[kReverbOnOut] = &C::reverbOnOut;
        t[kReverbLevelOut] = &C::reverbLevelOut;
        t[kReverbFilterFrequencyOut] = &C::reverbFilterFrequencyOut;
        t[kReverbGroupOut] = &C::reverbTypeCodeOut;
        t[kReverbRowOut] = &C::reverbTypeCodeOut;
        t[kReverbFilterCodeOut] = &C::reverbFilterCodeOut;
        t[kReverbDecayOut] = &C::reverbScaledOut;
        t[kReverbFlutterOut] = &C::reverbScaledOut;
        t[kReverbResonanceOut] = &C::reverbResonanceOut;
        return t;
    }();
    return kTable;
}

// ---------------------------------------------------------------------------
// Lifecycle

void Vx_DSP_Orvalis_Control::resetState() {
    held_.fill(Held{});
    held_[kHostTempoIn].value = static_cast<float>(kDefaultTempo);
    held_[kManualTempoIn].value = static_cast<float>(kDefaultTempo);
    held_[kUnisonIn].integer = kUnisonOff;
    held_[kEnvReleaseIn].integer = 1;
    held_[kAmpReleaseIn].value = static_cast<float>(kDefaultRelease);
    held_[kFilterReleaseIn].value = static_cast<float>(kDefaultRelease);
    tempo_ = kDefaultTempo;
    forgetTaps();
    tapStarted_ = false;
    lastSecondDrift_ = 0.0f;
    // A counter at its full period draws at the first render after the ensemble is on.
    for (int k = 0; k < kDriftCount; ++k) {
        driftPeriods_[k] = static_cast<EngineTime>(std::llround(kDriftPeriodSeconds[k] * engine().internalRate()));
        driftCounters_[k] = driftPeriods_[k];
    }
    marked_ = 0;
    const auto& table = computeTable();
    for (int port = 0; port < kMaxPorts; ++port) {
        if (table[port] != nullptr) marked_ |= uint64_t{1} << port;
    }
}

void Vx_DSP_Orvalis_Control::start() {
    resetState();
    armRender();
}

void Vx_DSP_Orvalis_Control::suspend() { tapStarted_ = false; }

// ---------------------------------------------------------------------------
// Events

void Vx_DSP_Orvalis_Control::handleEvent(const Vx_Event& event, int /*position*/) {
    if (event.port >= kMaxPorts || !accept(event)) return;
    marked_ |= kInputRules[event.port].outputs;
    react(event);
    armRender();
}

bool Vx_DSP_Orvalis_Control::accept(const Vx_Event& event) {
    const InputRule& rule = kInputRules[event.port];
    Held& held = held_[event.port];
    switch (rule.kind) {
        case InputKind::kValue:
            if (!std::isfinite(event.value)) return false;
            held = {event.integer, event.value};
            return true;
        case InputKind::kSwitch:
        case InputKind::kPress:
            if (rule.kind == InputKind::kPress && event.integer == 0) return false;
            held = {event.integer, std::isfinite(event.value) ? event.value : 0.0f};
            return true;
        case InputKind::kIndex:
            held.integer = std::clamp<int32_t>(event.integer, rule.lowest, rule.highest);
            held.value = static_cast<float>(held.integer) * 0.1f;
            return true;
        case InputKind::kTempo:
            if (!std::isfinite(event.value) || event.value <= 0.0f) return false;
            held = {event.integer, std::max(event.value, static_cast<float>(kSlowestTempo))};
            return true;
        case InputKind::kUnused:
            break;
    }
    return false;
}

void Vx_DSP_Orvalis_Control::react(const Vx_Event& event) {
    switch (event.port) {
        case kHostTempoIn:
        case kManualTempoIn:
        case kTempoSyncIn:
            selectTempo();
            break;
        case kTempoTapIn:
            tapTempo(event.time);
            break;
        case kTuneResetIn:
            resetTune();
            break;
        default:
            break;
    }
}

// The ensemble's drifts need a render call every chunk; otherwise one call emits and the module sleeps.
void Vx_DSP_Orvalis_Control::armRender() {
    if (isOn(kEnsembleOnIn)) {
        setRender(&Vx_DSP_Orvalis_Control::driftAndEmitChanged);
    } else {
        setRender(&Vx_DSP_Orvalis_Control::emitChanged);
    }
}

void Vx_DSP_Orvalis_Control::selectTempo() {
    const double chosen = isOn(kTempoSyncIn) ? value(kHostTempoIn) : value(kManualTempoIn);
    if (chosen == tempo_) return;
    tempo_ = chosen;
    marked_ |= kTempoDependents;
}

// Each press within three seconds of the last one adds the tempo of their
// interval to a ring of four; the manual tempo becomes the ring's average.
// A longer pause starts a new series. Two presses at the same sample have no
// interval: the second one is not a tap.
void Vx_DSP_Orvalis_Control::tapTempo(EngineTime now) {
    if (tapStarted_ && now == lastTap_) return;
    const double rate = engine().internalRate();
    const auto longest = static_cast<EngineTime>(kLongestTapSeconds * rate);
    const bool inSeries = tapStarted_ && now > lastTap_ && now - lastTap_ <= longest;
    const EngineTime interval = inSeries ? now - lastTap_ : 0;
    tapStarted_ = true;
    lastTap_ = now;
    if (!inSeries) {
        forgetTaps();
        return;
    }
    taps_[tapCount_ % kTapSlots] = rate * kTapTempoScale / static_cast<double>(interval);
    ++tapCount_;
    const int used = std::min(tapCount_, kTapSlots);
    double sum = 0.0;
    for (int k = 0; k < used; ++k) sum += taps_[k];
    held_[kManualTempoIn].value = static_cast<float>(std::clamp(sum / used, kSlowestTempo, kFastestTapTempo));
    selectTempo();
}

void Vx_DSP_Orvalis_Control::forgetTaps() {
    taps_.fill(kDefaultTempo);
    tapCount_ = 0;
}

void Vx_DSP_Orvalis_Control::resetTune() {
    engine().client().setEngineValue(kMasterTuneParameter, 0.0f, false);
    held_[kMasterTuneIn] = Held{};
}

// ---------------------------------------------------------------------------
// Rendering

void Vx_DSP_Orvalis_Control::emitChanged(int position, int count) {
    emitMarked();
    setRender(&Vx_ModuleBase::sleep);
    sleep(position, count);
}

void Vx_DSP_Orvalis_Control::driftAndEmitChanged(int /*position*/, int count) {
    emitMarked();
    advanceDrifts(count);
}

void Vx_DSP_Orvalis_Control::emitMarked() {
    const auto& table = computeTable();
    while (marked_ != 0) {
        const int port = std::countr_zero(marked_);
        marked_ &= marked_ - 1;
        const Compute compute = table[port];
        if (compute == nullptr) continue;
        const Emission result = (this->*compute)(port);
        emit(cursor(), port, 0, result.integer, result.value, nullptr);
        if (port == kTempoOut) refreshTempoDisplay();
    }
}

// The tempo display shows 10...320 BPM as 0...1. Without a display id nothing is refreshed.
void Vx_DSP_Orvalis_Control::refreshTempoDisplay() {
    const int displayId = setting(0);
    if (displayId <= 0) return;
    engine().client().refreshEditorControl(displayId, static_cast<float>((tempo_ - 1.0) / kTempoDisplaySpan));
}

void Vx_DSP_Orvalis_Control::advanceDrifts(int count) {
    for (int drift = 0; drift < kDriftCount; ++drift) {
        EngineTime& counter = driftCounters_[drift];
        counter += static_cast<EngineTime>(count);
        if (counter < driftPeriods_[drift]) continue;
        counter = 0;
        const Vx_ValueEvent event = valueEventFor(drawDrift(drift));
        emit(cursor(), kFirstDriftOut + drift, 0, event.integer, event.value, nullptr);
    }
}

// Each drift lies between D and 2D (the first) or 1.5D (the others) away from
// zero, never nearer; the third leans against the second.
float Vx_DSP_Orvalis_Control::drawDrift(int drift) {
    Vx_Random& random = engine().random();
    const float depth = value(kEnsembleDepthIn);
    if (drift == 0) {
        const float d = random.nextFloat(2.0f * depth) - depth;
        return d >= 0.0f ? d + depth : d - depth;
    }
    if (drift == 1) {
        const float f = depth * (random.nextFloat(1.0f) - 0.5f);
        lastSecondDrift_ = f >= 0.0f ? depth + f : f - depth;
        return lastSecondDrift_;
    }
    const float third = random.nextFloat(0.5f * depth) + depth;
    return lastSecondDrift_ > 0.0f ? -third : third;
}

// ---------------------------------------------------------------------------
// Outputs

namespace {

Vx_ValueEvent number(double result) { return valueEventFor(static_cast<float>(result)); }
Vx_ValueEvent code(int32_t value) { return {value, static_cast<float>(value)}; }

}  // namespace

Vx_ValueEvent Vx_DSP_Orvalis_Control::tempoOut(int /*outPort*/) const { return number(tempo_); }

Vx_ValueEvent Vx_DSP_Orvalis_Control::levelOut(int /*outPort*/) const {
    const double unison = item(kUnisonIn) != kUnisonOff ? kUnisonLevel : 1.0;
    return number(value(kMasterVolumeIn) * kLevelScale * unison);
}

Vx_ValueEvent Vx_DSP_Orvalis_Control::bendFactorOut(int /*outPort*/) const {
    return number(kBendFactors[item(kBendRangeIn)]);
}

double Vx_DSP_Orvalis_Control::bendOffset() const {
    return static_cast<double>(value(kBenderIn)) * kBendFactors[item(kBendRangeIn)];
}

// Tenths of Hz of a note value at the tempo in use.
double Vx_DSP_Orvalis_Control::tempoSyncedRate(int syncRatePort) const {
    return tempo_ / kSyncDivisors[item(syncRatePort)];
}

Vx_ValueEvent Vx_DSP_Orvalis_Control::lfoRateOut(int outPort) const {
    const LfoPorts& ports = kLfoPorts[outPort - kFirstLfoRateOut];
    return number(isOn(ports.sync) ? tempoSyncedRate(ports.syncRate) : value(ports.freeRate));
}

Vx_ValueEvent Vx_DSP_Orvalis_Control::lfoShapeOut(int outPort) const {
    return code(kLfoWaves[item(kLfoPorts[outPort - kFirstLfoShapeOut].shape)]);
}

Vx_ValueEvent Vx_DSP_Orvalis_Control::wheelGainOut(int outPort) const {
    const Pair& gains = kWheelGains[item(kWheelTargetIn)];
    return number(outPort == kLfoWheelGainOut ? gains.first : gains.second);
}

Vx_ValueEvent Vx_DSP_Orvalis_Control::releaseOut(int outPort) const {
    if (!isOn(kEnvReleaseIn)) return number(kQuickRelease);
    return number(value(outPort == kAmpReleaseOut ? kAmpReleaseIn : kFilterReleaseIn));
}

Vx_ValueEvent Vx_DSP_Orvalis_Control::pickUpOut(int /*outPort*/) const {
    const Held& chosen = isOn(kPitchSeqOnIn) ? held_[kPitchSeqOnIn] : held_[kEnvPickUpIn];
    return {chosen.integer, chosen.value};
}

Vx_ValueEvent Vx_DSP_Orvalis_Control::filterCodeOut(int /*outPort*/) const {
    return code(kFilterCodes[item(kFilterTypeIn)]);
}

Vx_ValueEvent Vx_DSP_Orvalis_Control::driveOut(int /*outPort*/) const {
    const double scale = isHotShaper(item(kDistTypeIn)) ? kHotShaperDrive : 1.0;
    return number(value(kDistGainIn) * scale);
}

Vx_ValueEvent Vx_DSP_Orvalis_Control::oscAPitchOut(int /*outPort*/) const {
    return number(bendOffset() + wholeSemitones(value(kOscAPitchIn)) * kSemitone + value(kMasterTuneIn));
}

// Synchronised, oscillator B plays the frequency of a note value at the tempo
// in use, whatever key is played; otherwise its offsets add up.
Vx_ValueEvent Vx_DSP_Orvalis_Control::oscBPitchOut(int /*outPort*/) const {
    if (isOn(kOscBSyncIn)) return number(pitchOfFrequency(tempoSyncedRate(kOscBSyncRateIn) * 10.0));
    double pitch = value(kOscBTuneIn) + wholeSemitones(value(kOscBPitchIn)) * kSemitone + value(kMasterTuneIn);
    if (value(kWheelOscBPitchIn) != 0.0f) pitch += kWheelOscBPitch;
    if (isOn(kOscBLowIn)) pitch += kLowOctaves;
    if (isOn(kOscBKeyIn)) pitch += bendOffset();
    return number(pitch);
}

Vx_ValueEvent Vx_DSP_Orvalis_Control::oscBKeyTrackOut(int /*outPort*/) const {
    if (isOn(kOscBSyncIn)) return code(0);
    return {held_[kOscBKeyIn].integer, held_[kOscBKeyIn].value};
}

// Left tap = base time; with "Rx2" the right and feedback taps follow the echo pattern.
Vx_ValueEvent Vx_DSP_Orvalis_Control::delayTapOut(int outPort) const {
    const double base = isOn(kDelaySyncIn) ? kDelayUnitsPerBeat / tempo_ * kDelayBeats[item(kDelayHostSyncIn)]
                                           : static_cast<double>(value(kDelaySpeedIn));
    if (outPort == kDelayLeftOut || !isOn(kDelayRx2In)) return number(base);
    const Pair& ratios = kEchoRatios[item(kDelayEchoesIn)];
    return number(base * (outPort == kDelayRightOut ? ratios.first : ratios.second));
}

bool Vx_DSP_Orvalis_Control::reverbOn() const { return isOn(kReverbActiveIn) && value(kReverbLevelIn) != 0.0f; }

Vx_ValueEvent Vx_DSP_Orvalis_Control::reverbOnOut(int /*outPort*/) const { return number(reverbOn() ? 1.0 : 0.0); }

Vx_ValueEvent Vx_DSP_Orvalis_Control::reverbLevelOut(int /*outPort*/) const {
    return number(reverbOn() ? value(kReverbLevelIn) : 0.0);
}

// The comb banks' input filter: the damping sets its frequency (tenths of Hz).
Vx_ValueEvent Vx_DSP_Orvalis_Control::reverbFilterFrequencyOut(int /*outPort*/) const {
    const double damp = value(kReverbDampIn);
    if (kReverbFilters[item(kReverbFilterIn)].code == kReverbLowPassCode) {
        const double open = 1.0 - damp * 0.7;
        return number(open * open * 900.0);
    }
    const double open = 1.02 - (0.8 - damp);
    return number(open * open * open * open * 700.0);
}

Vx_ValueEvent Vx_DSP_Orvalis_Control::reverbTypeCodeOut(int outPort) const {
    const int32_t row = kReverbTypes[item(kReverbTypeIn)].row;
    return code(outPort == kReverbGroupOut ? row * 2 : row);
}

Vx_ValueEvent Vx_DSP_Orvalis_Control::reverbFilterCodeOut(int /*outPort*/) const {
    return code(kReverbFilters[item(kReverbFilterIn)].code);
}

Vx_ValueEvent Vx_DSP_Orvalis_Control::reverbScaledOut(int outPort) const {
    const ReverbType& type = kReverbTypes[item(kReverbTypeIn)];
    if (outPort == kReverbDecayOut) return number(value(kReverbDecayIn) * type.decayFactor);
    return number(value(kReverbFlutterIn) * type.flutterFactor);
}

Vx_ValueEvent Vx_DSP_Orvalis_Control::reverbResonanceOut(int /*outPort*/) const {
    return number(kReverbFilters[item(kReverbFilterIn)].resonance);
}
