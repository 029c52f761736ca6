/*
 * Implements the envelope module: events fill the stage tables and switches, chooseRenderer picks
 * one of three renderers, and renderMain drives a per-span state loop over cur_, theta_,
 * remaining_ and step_. renderStage writes samples through a per-shape writer table. The hold,
 * tail, fast-release and silent paths write constants and count postEndCountdown_ down before
 * calling the base sleep. Every output change is reported as an active or static status event
 * stamped by timeAt, which needs beginSpan to have stored the span start first. A linked instance
 * tells its allocator once when the voice ends.
 */
#include "dsp/modulation/Env_8.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/engine.h"
#include "midi/Midi_to_Poly_Gen2.h"

namespace {

// Samples per time unit are rate x base x multiplier x key scale; with the
// default multiplier of 0.1 a time in tenths of seconds lasts that long.
constexpr double kSlowTimeBase = 100.0;
constexpr double kFastTimeBase = 0.1;
constexpr double kDefaultTimeMultiplier = 0.1;
constexpr double kLargestKeyScaleExponent = 30.0;
constexpr double kMinimumRestartSeconds = 0.002;
constexpr double kFastReleaseSeconds = 0.019;
constexpr double kGateReleaseSeconds = 0.05;
// Beyond hours at any rate; keeps stage lengths and their total far from overflowing.
constexpr double kLongestStage = 1 << 30;

// Drops magnitudes below FLT_MIN to exactly zero while narrowing to float, so 1e-39 becomes 0.0f;
// every stored level, delta and sample passes through here.
float flushTiny(double value) { return std::fabs(value) < FLT_MIN ? 0.0f : static_cast<float>(value); }

// The nine curves: progress theta in [0, 1] to the fraction of the stage's distance covered.
double linearCurve(double t) { return t; }
// Each curve maps 0 to 0 and 1 to 1; at t = 0.5 expCurve gives 0.25 and invExpCurve gives 0.75.
double expCurve(double t) { return t * t; }
double invExpCurve(double t) { return (2.0 - t) * t; }
double exp2Curve(double t) {
    const double square = t * t;
    return square * square;
}
// Mirror of exp2Curve: 1 - (1 - t)^4, so t = 0.5 gives 0.9375.
double invExp2Curve(double t) { return 1.0 - exp2Curve(1.0 - t); }
// At t = 0.25: a = -0.25, giving 2 x (-0.25) x 0.25 + 0.5 = 0.375.
double sCurve1(double t) {
    const double a = t - 0.5;
    return 2.0 * a * std::fabs(a) + 0.5;
}
// Equals 2t minus sCurve1(t): at t = 0.25 it gives 0.5 - 0.375 = 0.125.
double invSCurve1(double t) {
    const double a = t - 0.5;
    return a - 2.0 * std::fabs(a) * a + t;
}
// At t = 0.25: 4 x (-0.25)^3 + 0.5 = 0.4375.
double sCurve2(double t) {
    const double a = t - 0.5;
    return 4.0 * a * a * a + 0.5;
}
// Two halves of exp2Curve joined at 0.5: t = 0.25 gives 0.5 x 0.5^4 = 0.03125.
double invSCurve2(double t) { return t < 0.5 ? 0.5 * exp2Curve(2.0 * t) : 1.0 - 0.5 * exp2Curve(2.0 - 2.0 * t); }

using CurveFunction = double (*)(double);

// Writes `count` samples of a stage and advances its progress; one routine per curve.
template <CurveFunction kCurve>
void writeCurve(float* out, int count, double& theta, double step, float start, float delta) {
    // The sample is taken before theta advances, so a 4-sample linear stage from 0 by 1 writes 0,
    // 0.25, 0.5 and 0.75. The target 1.0 is first written by the next stage. theta is passed by
    // reference so a stage can span several buffers.
    for (int i = 0; i < count; ++i) {
        out[i] = flushTiny(start + kCurve(theta) * delta);
        theta += step;
    }
}

using StageWriter = void (*)(float*, int, double&, double, float, float);
// Indexed by shape value, in the order of Vx_DSP_Env_8::Shape.
constexpr StageWriter kStageWriters[Vx_DSP_Env_8::kShapeCount] = {
    writeCurve<linearCurve>, writeCurve<expCurve>,   writeCurve<invExpCurve>,
    writeCurve<exp2Curve>,   writeCurve<invExp2Curve>, writeCurve<sCurve1>,
    writeCurve<invSCurve1>,  writeCurve<sCurve2>,    writeCurve<invSCurve2>,
};

// Keeps every stored shape a valid index into kStageWriters: 12 becomes 8 and -3 becomes 0.
int clampedShape(int32_t shape) { return std::clamp<int32_t>(shape, 0, Vx_DSP_Env_8::kShapeCount - 1); }

}  // namespace

Vx_DSP_Env_8::Vx_DSP_Env_8(Vx_Engine& engine, bool inVoiceBlock) : Vx_ModuleBase(engine, inVoiceBlock) {
    // minimumRestart_ is 2 ms in samples, for example 96 at 48 kHz; the slow time base is the
    // default.
    allocateOutput(0);
    rate_ = engine.internalRate();
    timeBase_ = rate_ * kSlowTimeBase;
    minimumRestart_ = static_cast<int>(rate_ * kMinimumRestartSeconds);
    recomputeTimeUnit();
}

Vx_DSP_Env_8::Vx_DSP_Env_8(Vx_Engine& engine, bool inVoiceBlock, Vx_ModuleBase* allocator, int voice)
    : Vx_DSP_Env_8(engine, inVoiceBlock) {
    // Yields null when the allocator is not that type; the voice stays linked, and reportVoiceEnd
    // then marks the end without calling parkVoice.
    allocator_ = dynamic_cast<Vx_DSP_Midi_to_Poly_Gen2*>(allocator);
    voice_ = voice;
    linked_ = true;
}

// ---------------------------------------------------------------------------
// Lifecycle

void Vx_DSP_Env_8::start() {
    // Starts asleep with the defaults: all 8 stages, sustain at 2, no loop. The two-buffer
    // countdown must run out before the tail may sleep.
    setRender(&Vx_ModuleBase::sleep);
    postEndCountdown_ = 2 * bufferLength();
    level_.fill(0.0f);
    time_.fill(0.0f);
    shape_.fill(kLinear);
    sustain_ = 2;
    loop_ = kNone;
    stageCount_ = kMaxStages;
    startLevel_ = 0.0f;
    gate_ = 0;
    previousGate_ = -1;
    restartRequested_ = true;
    finalLevel_ = 0.0f;
    current_ = 0.0f;
    frozenScale_ = 1.0f;
    levelScale_ = 1.0f;
    cur_ = kIdle;
    theta_ = 0.0;
    timeBase_ = rate_ * kSlowTimeBase;
    timeMultiplier_ = kDefaultTimeMultiplier;
    timeScale_ = 1.0;
    recomputeTimeUnit();
    totalSamples_ = 1;
    stream_ = Stream::kUnknown;
    conditions_.fill(true);
    enabled_ = true;
    fastReleasing_ = false;
}

void Vx_DSP_Env_8::suspend() {
    endReported_ = true;
    // Clears the whole buffer including its padding. endReported_ lets the next openGate know the
    // buffer was parked.
    std::memset(outputBuffer(0), 0, static_cast<std::size_t>(bufferLength() + kBufferPadding) * sizeof(float));
}

void Vx_DSP_Env_8::park() {
    // Only an envelope that owns a voice end marks it, so the next note-on zeroes stale output.
    if (linked_ || voiceEndConnected_) endReported_ = true;
    Vx_ModuleBase::park();
}

// The allocator's all-notes-off: the voice fades out in 19 ms, even from a sleeping sustain.
void Vx_DSP_Env_8::fastRelease() {
    if (!linked_) return;
    // Fades from the current level: at 48 kHz 19 ms is 912 samples, so a level of 1.0 falls by
    // about 0.0011 per sample.
    startFastRelease(kFastReleaseSeconds, current_);
    chooseRenderer();
    stateWord() &= ~Vx_Engine::kAsleep;
    if (stateWord() == 0) catchUpSources();
}

void Vx_DSP_Env_8::setInput(int port, float* pointer) {
    Vx_ModuleBase::setInput(port, pointer);
    // Connection flags decide which conditions can block the voice's end; setCondition ignores
    // unconnected ones.
    if (port >= kFirstConditionPort && port < kFirstConditionPort + kConditionCount) {
        conditionConnected_[static_cast<std::size_t>(port - kFirstConditionPort)] = pointer != nullptr;
    } else if (port == kVoiceEndPort) {
        voiceEndConnected_ = pointer != nullptr;
    }
}

// ---------------------------------------------------------------------------
// Events

void Vx_DSP_Env_8::handleEvent(const Vx_Event& event, int position) {
    // Whatever changed, every position of the output buffer gets rendered again.
    postEndCountdown_ = bufferLength();
    // Table and point events are handled first; anything else is a mode or switch event.
    if (applyStageEvent(event)) return;
    applyModeEvent(event, position);
}

bool Vx_DSP_Env_8::applyStageEvent(const Vx_Event& event) {
    const int port = event.port;
    if (port >= kFirstLevelPort && port < kFirstLevelPort + kMaxStages) {
        setLevel(port - kFirstLevelPort, event.value);
    } else if (port >= kFirstTimePort && port < kFirstTimePort + kMaxStages) {
        setTime(port - kFirstTimePort, event.value);
    } else if (port >= kFirstShapePort && port < kFirstShapePort + kMaxStages) {
        shape_[static_cast<std::size_t>(port - kFirstShapePort)] = clampedShape(event.integer);
    } else if (port == kSustainPort) {
        setSustain(event.integer);
    } else if (port == kLoopPort) {
        setLoop(event.integer);
    } else if (port == kStartLevelPort) {
        // A non-finite start level is ignored and the previous one kept.
        if (std::isfinite(event.value)) startLevel_ = flushTiny(event.value);
    } else if (port == kLastStagePort) {
        // The count is value + 1, clamped to 1..8: 3 gives 4 stages, 20 gives 8, -1 gives 1. The
        // total is recomputed at the next renderMain.
        stageCount_ = std::clamp<int32_t>(event.integer, 0, kMaxStages - 1) + 1;
        lengthsChanged_ = true;
    } else {
        return false;
    }
    return true;
}

void Vx_DSP_Env_8::applyModeEvent(const Vx_Event& event, int position) {
    const int port = event.port;
    const bool on = event.integer != 0;
    switch (port) {
        case kGatePort:
            // Only positive integers open the gate; zero and negatives close it.
            if (event.integer > 0) {
                openGate(position);
            } else {
                closeGate();
            }
            break;
        case kTriggerModePort: triggerMode_ = on; break;
        case kPickUpPort: pickUp_ = on; break;
        case kLoopFromLevelPort: loopFromLevel_ = on; break;
        case kGateLockPort: gateLocked_ = on; break;
        case kTimeMultiplierPort:
            // Uses the signal's sample at the event position, not the event's value. A non-finite
            // or unconnected input keeps the old multiplier.
            if (const float* samples = input(kTimeMultiplierPort)) {
                if (std::isfinite(samples[position])) timeMultiplier_ = samples[position];
            }
            recomputeTimeUnit();
            break;
        case kTimeBasePort:
            // With multiplier 0.1 at 48 kHz, the slow base gives 480000 samples per unit (a time
            // of 0.1 lasts 1 s); the fast base gives 480.
            timeBase_ = rate_ * (on ? kFastTimeBase : kSlowTimeBase);
            recomputeTimeUnit();
            break;
        case kKeyTimeScalePort:
            if (std::isfinite(event.value)) {
                // The exponent is clamped to ±30; a value of 1 doubles every stage length.
                timeScale_ = std::exp2(std::clamp<double>(event.value, -kLargestKeyScaleExponent,
                                                          kLargestKeyScaleExponent));
            }
            recomputeTimeUnit();
            break;
        case kLevelScalePort: {
            const float* samples = input(kLevelScalePort);
            // Counts as zero only when the signal reports static and its sample here is exactly 0;
            // chooseRenderer then picks silence.
            levelInputZero_ = event.tag == kSignalStatic && samples != nullptr && samples[position] == 0.0f;
            chooseRenderer();
            break;
        }
        case kEnablePort:
            enabled_ = on;
            chooseRenderer();
            break;
        case kReleaseModePort:
            // Any other release mode value is ignored.
            if (event.integer == kNormalRelease || event.integer == kGateWithFastRelease ||
                event.integer == kGateOnly) {
                releaseMode_ = event.integer;
                chooseRenderer();
            }
            break;
        case kFirstLivenessPort:
        // A fade starts only once both sources report static; renderMain and renderGate pick it up
        // through fastReleasing_.
        case kSecondLivenessPort: setLiveness(port - kFirstLivenessPort, event.tag); break;
        default:
            if (port >= kFirstConditionPort && port < kFirstConditionPort + kConditionCount) {
                setCondition(port - kFirstConditionPort, event.tag, position);
            } else if (port >= kFirstSelectionPort && port <= kLastSelectionPort) {
                chooseRenderer();
            }
    }
}

void Vx_DSP_Env_8::openGate(int position) {
    // A locked gate drops the note-on entirely, including any fast release under way.
    if (gateLocked_) return;
    gate_ = 1;
    fastReleasing_ = false;
    // kIdle (9) is above any stage count, so renderMain treats the envelope as past its stages
    // and, with restartRequested_ set, starts from the top.
    cur_ = kIdle;
    restartRequested_ = true;
    if (endReported_) {
        // The voice was parked: what its buffer held before this note must not sound.
        endReported_ = false;
        current_ = 0.0f;
        // Only samples before `position` in this span are cleared; the renderer writes the rest.
        std::memset(outputBuffer(0), 0, static_cast<std::size_t>(position) * sizeof(float));
    }
    chooseRenderer();
}

void Vx_DSP_Env_8::closeGate() {
    // Only an open gate can close. In normal mode renderMain notices at its next span; mode 240
    // starts a 50 ms fade here.
    if (gate_ != 1) return;
    gate_ = 0;
    if (releaseMode_ == kGateWithFastRelease) startFastRelease(kGateReleaseSeconds, current_);
}

// Sustain and loop points address the stage tables: out-of-range values are clamped on arrival.
void Vx_DSP_Env_8::setSustain(int32_t value) {
    // 0 or less means no sustain, and values above 8 become 8. A loop at or past the sustain point
    // is dropped.
    sustain_ = value <= 0 ? kNone : std::min<int32_t>(value, kMaxStages);
    stream_ = Stream::kUnknown;
    if (sustain_ != kNone && loop_ >= sustain_) loop_ = kNone;
}

void Vx_DSP_Env_8::setLoop(int32_t value) {
    // Converts the 1-based value to a stage index: 3 gives stage 2, anything above 8 gives 7. With
    // sustain 2, loop 3 (index 2) is dropped.
    loop_ = value <= 0 ? kNone : std::min<int32_t>(value, kMaxStages) - 1;
    if (sustain_ != kNone && loop_ >= sustain_) loop_ = kNone;
}

void Vx_DSP_Env_8::setLevel(int stage, float value) {
    if (!std::isfinite(value)) return;
    level_[static_cast<std::size_t>(stage)] = flushTiny(value);
    // The running stage heads for its new target from where it is.
    if (stage == cur_ && theta_ != 0.0) {
        delta_ = flushTiny(level_[static_cast<std::size_t>(stage)] * frozenScale_ - stageStart_);
    }
}

void Vx_DSP_Env_8::setTime(int stage, float value) {
    if (std::isnan(value)) return;
    // Negative times become 0. An infinite time is accepted and capped by kLongestStage.
    time_[static_cast<std::size_t>(stage)] = std::max(value, 0.0f);
    lengthsChanged_ = true;
    if (stage != cur_) return;
    // The running stage keeps its progress and covers the rest at the new pace.
    const int samples = stageSamples(stage);
    step_ = 1.0 / samples;
    remaining_ = std::max(1, static_cast<int>((1.0 - theta_) * samples));
}

void Vx_DSP_Env_8::setCondition(int index, int tag, int position) {
    const auto i = static_cast<std::size_t>(index);
    if (!conditionConnected_[i]) return;
    // A condition holds only while its input is static and exactly 0 at this sample.
    conditions_[i] = tag == kSignalStatic && input(kFirstConditionPort + index)[position] == 0.0f;
}

void Vx_DSP_Env_8::setLiveness(int index, int tag) {
    liveness_[static_cast<std::size_t>(index)] = tag;
    if (liveness_[0] == kSignalStatic && liveness_[1] == kSignalStatic) {
        startFastRelease(kFastReleaseSeconds, current_);
    }
}

void Vx_DSP_Env_8::recomputeTimeUnit() {
    samplesPerUnit_ = timeMultiplier_ * timeBase_ * timeScale_;
    lengthsChanged_ = true;
}

void Vx_DSP_Env_8::chooseRenderer() {
    // Disabled or a static zero level scale means silence, whatever the release mode.
    if (!enabled_ || levelInputZero_) {
        setRender(&Vx_DSP_Env_8::renderSilent);
    } else if (releaseMode_ != kNormalRelease) {
        setRender(&Vx_DSP_Env_8::renderGate);
    } else {
        setRender(&Vx_DSP_Env_8::renderMain);
    }
}

// ---------------------------------------------------------------------------
// Timing

int Vx_DSP_Env_8::rawStageSamples(int stage) const {
    const double samples = static_cast<double>(time_[static_cast<std::size_t>(stage)]) * samplesPerUnit_;
    // Times under one sample count 0 toward the total; stageSamples still runs each such stage for
    // one sample.
    if (!(samples >= 1.0)) return 0;  // also NaN
    // The cap is 2^30 samples, so eight stages sum to at most 2^33, which fits in the int64_t
    // total.
    return static_cast<int>(std::min(samples, kLongestStage));
}

int Vx_DSP_Env_8::stageSamples(int stage) const { return std::max(rawStageSamples(stage), 1); }

void Vx_DSP_Env_8::recomputeTotal() {
    lengthsChanged_ = false;
    totalSamples_ = 0;
    // Only the stageCount_ stages count. A total of 0 stops renderMain from restarting zero-length
    // stages on every pass.
    for (int k = 0; k < stageCount_; ++k) totalSamples_ += rawStageSamples(k);
}

// A loop whose stages take no time would cycle without ever moving on: such a loop counts as none.
bool Vx_DSP_Env_8::loopUsable() const {
    if (loop_ == kNone) return false;
    // The loop covers stages up to the sustain point, or to the end: loop 1 with sustain 4 sums
    // stages 1 to 3.
    const int end = sustain_ != kNone ? std::min(sustain_, stageCount_) : stageCount_;
    int64_t samples = 0;
    for (int k = loop_; k < end; ++k) samples += rawStageSamples(k);
    return samples > 0;
}

// ---------------------------------------------------------------------------
// Stage transitions

// Trigger mode runs the stages through once started: the gate counts as open while they run,
// and only a rising gate restarts them.
bool Vx_DSP_Env_8::effectiveGate() {
    // Only while stages run: a rising edge sets cur_ past the last stage and requests a restart,
    // which renderMain's loop then carries out.
    if (triggerMode_ && cur_ < stageCount_) {
        if (gate_ == 1 && previousGate_ <= 0) {
            cur_ = kMaxStages;
            restartRequested_ = true;
        }
        if (!(gate_ > 0 && previousGate_ > 0)) previousGate_ = gate_;
        return true;
    }
    previousGate_ = gate_;
    return gate_ != 0;
}

void Vx_DSP_Env_8::startFromTop() {
    const bool interrupted = theta_ != 0.0;
    // Pick-up continues from the last output; otherwise the start level scaled by the current
    // level scale.
    stageStart_ = pickUp_ ? current_ : flushTiny(startLevel_ * levelScale_);
    stream_ = Stream::kUnknown;
    cur_ = 0;
    int samples = stageSamples(0);
    // A restart that cuts a stage short never jumps faster than 2 ms.
    if (interrupted) samples = std::max(samples, minimumRestart_);
    beginStage(samples);
}

void Vx_DSP_Env_8::jumpToLoop() {
    stream_ = Stream::kUnknown;
    cur_ = loop_;
    float from = 0.0f;
    if (loopFromLevel_) {
        // Loop-from-level starts at the sustain level, or at the last level without sustain.
        // Otherwise the loop starts at the level before its first stage.
        from = level_[static_cast<std::size_t>(sustain_ != kNone ? sustain_ - 1 : stageCount_ - 1)];
    } else {
        from = loop_ == 0 ? startLevel_ : level_[static_cast<std::size_t>(loop_ - 1)];
    }
    stageStart_ = flushTiny(from * levelScale_);
    beginStage(stageSamples(loop_));
}

// The release starts from the level reached, wherever the gate closed.
void Vx_DSP_Env_8::beginRelease() {
    // The release is stage s, the one after the held level[s - 1]. When s is not below the stage
    // count, nothing is left to play and the stages finish at once.
    cur_ = sustain_;
    stageStart_ = current_;
    if (cur_ >= stageCount_) {
        finishStages();
        return;
    }
    beginStage(stageSamples(cur_));
}

void Vx_DSP_Env_8::beginStage(int samples) {
    remaining_ = samples;
    step_ = 1.0 / samples;
    // The level scale is frozen so that a changing scale input cannot bend a running stage.
    frozenScale_ = levelScale_;
    theta_ = 0.0;
}

// The next stage starts where this one was heading, on the sample after its last.
void Vx_DSP_Env_8::advanceStage() {
    ++cur_;
    theta_ = 0.0;
    if (cur_ < stageCount_) {
        // Starts from the previous target at the scale frozen for the earlier stage, matching what
        // that stage approached.
        stageStart_ = flushTiny(level_[static_cast<std::size_t>(cur_ - 1)] * frozenScale_);
        remaining_ = stageSamples(cur_);
        step_ = 1.0 / remaining_;
    } else {
        finishStages();
    }
}

void Vx_DSP_Env_8::finishStages() {
    // The tail must write two buffers of the final level before it may sleep.
    postEndCountdown_ = 2 * bufferLength();
    finalLevel_ = flushTiny(level_[static_cast<std::size_t>(stageCount_ - 1)] * levelScale_);
}

// Renders at most `count` samples of the running stage; returns how many (0 past the last stage).
int Vx_DSP_Env_8::renderStage(int at, int count) {
    if (cur_ >= stageCount_) return 0;
    const auto stage = static_cast<std::size_t>(cur_);
    if (theta_ == 0.0) delta_ = flushTiny(level_[stage] * frozenScale_ - stageStart_);
    // A flat stage reports its constant start value instead of an active stream.
    if (delta_ != 0.0f) {
        announceActive(at);
    } else {
        announceStatic(at, stageStart_);
    }
    const int written = std::min(remaining_, count);
    float* out = outputBuffer(0) + at;
    kStageWriters[shape_[stage]](out, written, theta_, step_, stageStart_, delta_);
    // written is at least 1 because remaining_ and count are both positive here.
    current_ = out[written - 1];
    // A constant that follows must fill the whole circular buffer before the module may sleep.
    postEndCountdown_ = bufferLength();
    remaining_ -= written;
    if (remaining_ <= 0) advanceStage();
    return written;
}

void Vx_DSP_Env_8::holdSustain(int at, int count) {
    // Reached only with sustain_ >= 1 and at the sustain stage's start.
    const float held = flushTiny(level_[static_cast<std::size_t>(sustain_ - 1)] * levelScale_);
    // A new sustain level is a new constant: told again (the event that set it restarted the countdown).
    announceStatic(at, held);
    fill(at, count, held);
    frozenScale_ = levelScale_;
    // Sleeps holding the constant once the countdown reaches zero.
    countDownAndSleep(count);
}

void Vx_DSP_Env_8::renderTail(int at, int count) {
    theta_ = 0.0;
    announceStatic(at, finalLevel_);
    fill(at, count, finalLevel_);
    postEndCountdown_ = std::max(postEndCountdown_ - count, 0);
    // The voice may end only after the countdown expires and every connected condition is a static
    // zero.
    if (postEndCountdown_ >= 1 || !conditionsMet()) return;
    Vx_ModuleBase::sleep(at, count);
    reportVoiceEnd();
    // Clears the gate and state so the next note-on restarts from the top.
    gate_ = 0;
    frozenScale_ = 1.0f;
    restartRequested_ = true;
    previousGate_ = -1;
}

// ---------------------------------------------------------------------------
// Fast release and the end of the voice

void Vx_DSP_Env_8::startFastRelease(double seconds, float fromLevel) {
    const double samples = seconds * rate_;
    fastReleasing_ = true;
    // Adds a buffer length of zeros after the fade: 19 ms at 48 kHz with a 64-sample buffer gives
    // 976.
    fastCountdown_ = bufferLength() + static_cast<int>(samples);
    fastDecrement_ = flushTiny(fromLevel / samples);
}

// Falls by a fixed step to zero, then writes zeros for a buffer length before the voice ends.
void Vx_DSP_Env_8::renderFastRelease(int at, int count) {
    if (current_ > 0.0f) announceActive(at);
    float value = current_;
    float* out = outputBuffer(0) + at;
    for (int i = 0; i < count; ++i) {
        // A negative start level jumps to 0 at the first sample, since the decrement is negative
        // too.
        value = std::max(flushTiny(value - fastDecrement_), 0.0f);
        out[i] = value;
    }
    current_ = value;
    fastCountdown_ -= count;
    // Once the countdown goes negative, the zero is reported at the span's last sample before the
    // voice ends.
    if (fastCountdown_ >= 0) return;
    announceStatic(at + count - 1, 0.0f);
    Vx_ModuleBase::sleep(at, count);
    reportVoiceEnd();
    resetAfterEnd();
}

void Vx_DSP_Env_8::reportVoiceEnd() {
    // Reported once per voice; openGate clears endReported_ again.
    if (!linked_ || endReported_) return;
    endReported_ = true;
    if (allocator_ != nullptr) allocator_->parkVoice(voice_);
}

void Vx_DSP_Env_8::resetAfterEnd() {
    fastReleasing_ = false;
    gate_ = 0;
    finalLevel_ = 0.0f;
    current_ = 0.0f;
    frozenScale_ = 1.0f;
    cur_ = kIdle;
    theta_ = 0.0;
    restartRequested_ = true;
    previousGate_ = -1;
    // An unknown stream forces the next status event to be sent.
    stream_ = Stream::kUnknown;
}

bool Vx_DSP_Env_8::conditionsMet() const {
    for (int i = 0; i < kConditionCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (conditionConnected_[k] && !conditions_[k]) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Render routines

void Vx_DSP_Env_8::renderMain(int position, int count) {
    beginSpan(position);
    // The level scale is sampled once per span; non-finite values are ignored.
    if (const float* scale = input(kLevelScalePort)) {
        if (std::isfinite(scale[position])) levelScale_ = flushTiny(scale[position]);
    }
    if (fastReleasing_) {
        renderFastRelease(position, count);
        return;
    }
    if (lengthsChanged_) recomputeTotal();
    // The gate is evaluated once per span, so a change takes effect at the next span.
    const bool gate = effectiveGate();
    int at = position;
    int left = count;
    // Every pass either renders at least one sample, ends the span, or moves to a state that does.
    while (left > 0) {
        // Past the last stage: a closed gate leaves the tail. A zero total stops. Sustain or a
        // requested restart starts over, and a usable loop repeats; otherwise the tail plays.
        if (cur_ >= stageCount_) {
            if (!gate) {
                restartRequested_ = true;
                break;
            }
            if (totalSamples_ <= 0) break;
            if (sustain_ != kNone || restartRequested_) {
                restartRequested_ = false;
                startFromTop();
            } else if (loopUsable()) {
                jumpToLoop();
            } else {
                break;
            }
        } else if (sustain_ == kNone) {
            if (!gate) {
                restartRequested_ = true;
            } else if (restartRequested_) {
                restartRequested_ = false;
                startFromTop();
            }
        } else if (cur_ < sustain_) {
            if (!gate) beginRelease();
        } else if (cur_ == sustain_ && theta_ == 0.0) {
            if (!gate) {
                beginRelease();
            } else if (loopUsable()) {
                jumpToLoop();
            } else {
                holdSustain(at, left);
                return;
            }
        } else if (gate) {
            restartRequested_ = true;
            startFromTop();
        }
        // Returns 0 once the stages are over, so the next pass takes the past-the-end branch.
        const int written = renderStage(at, left);
        at += written;
        left -= written;
    }
    // Whatever the loop left unwritten becomes the tail's constant.
    if (left > 0) renderTail(at, left);
}

// Release modes 240 and 255: the output is the gate itself; 240 closes it with a 50 ms fade.
void Vx_DSP_Env_8::renderGate(int position, int count) {
    beginSpan(position);
    if (fastReleasing_) {
        renderFastRelease(position, count);
        return;
    }
    // Mode 255 only follows the gate; the fade for mode 240 comes from closeGate.
    const float value = gate_ > 0 ? 1.0f : 0.0f;
    announceStatic(position, value);
    fill(position, count, value);
    countDownAndSleep(count);
}

void Vx_DSP_Env_8::renderSilent(int position, int count) {
    beginSpan(position);
    announceStatic(position, 0.0f);
    fill(position, count, 0.0f);
    // After the countdown the base sleep renderer takes over until chooseRenderer runs again.
    postEndCountdown_ = std::max(postEndCountdown_ - count, 0);
    if (postEndCountdown_ >= 1) return;
    setRender(&Vx_ModuleBase::sleep);
    Vx_ModuleBase::sleep(position, count);
}

// ---------------------------------------------------------------------------
// Output

void Vx_DSP_Env_8::beginSpan(int position) { spanPosition_ = position; }

void Vx_DSP_Env_8::fill(int at, int count, float value) {
    float* out = outputBuffer(0) + at;
    std::fill(out, out + count, value);
    current_ = value;
}

// Status events carry the exact sample at which the output starts moving or holding still,
// so that a receiver reading the constant at the event finds it there.
EngineTime Vx_DSP_Env_8::timeAt(int at) const { return cursor() + static_cast<EngineTime>(at - spanPosition_); }

void Vx_DSP_Env_8::announceActive(int at) {
    // Only a change of stream is announced.
    if (stream_ == Stream::kActive) return;
    emit(timeAt(at), 0, kSignalActive, 0, 0.0f, nullptr);
    stream_ = Stream::kActive;
}

bool Vx_DSP_Env_8::announceStatic(int at, float value) {
    // Another static event is sent only for a new constant or after the output was moving or
    // unknown.
    if (stream_ == Stream::kStatic && announcedConstant_ == value) return false;
    emit(timeAt(at), 0, kSignalStatic, 0, 0.0f, nullptr);
    stream_ = Stream::kStatic;
    announcedConstant_ = value;
    return true;
}

void Vx_DSP_Env_8::countDownAndSleep(int count) {
    postEndCountdown_ = std::max(postEndCountdown_ - count, 0);
    // Called with an empty span: the output was already written by the caller.
    if (postEndCountdown_ < 1) Vx_ModuleBase::sleep(0, 0);
}
