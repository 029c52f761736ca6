/*
 * Renders up to eight table or noise outputs that share one base phase increment taken from the
 * pitch input, each scaled by its own ratio, phase offset and level buffers. handleEvent sorts
 * ports into per-output or module-wide settings, then reselect picks the render routine:
 * renderStatic or renderAudioRate (both through renderSpan), renderSynced wrapping one of them, or
 * renderSilent after an off event. renderSpan builds one Span and passes it to renderOutput for
 * each counted output. renderOutput zero-fills quiet outputs, defers outputs whose readers all
 * sleep, or dispatches to a renderTable variant or renderNoise. Deferred outputs are marked owed
 * and rendered later by catchUp from their saved phase.
 */
#include "dsp/sources/OSC_Multi_Out_x8.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "dsp/sources/wave_tables.h"

namespace {

using Silence = std::array<float, Vx_Engine::kMaxChunk + Vx_ModuleBase::kBufferPadding>;
// What an unconnected buffer input reads.
constexpr Silence kSilentInput{};

// Ratio inputs carry a tenth of the output's frequency relative to the base.
constexpr double kRatioScale = 10.0;

// Buffer inputs never hold null after this, so render loops can index them without checks;
// disconnecting falls back to the shared zero array.
const float* orSilence(const float* buffer) { return buffer != nullptr ? buffer : kSilentInput.data(); }

// Wave numbers without a wave play the sine; 20 is the noise.
int storedWave(int32_t wave) {
    // The noise number lies outside the table range, so it is accepted separately; every other
    // out-of-range number maps to the sine.
    const bool known = (wave >= 0 && wave < wave_tables::kWaveCount) || wave == Vx_DSP_OSC_Multi_Out_x8::kNoiseWave;
    return known ? wave : wave_tables::kSine;
}

// Output k of a port range, or -1.
int outputOf(int port, int first) {
    // Example: port 31 with first 29 gives output 2; port 37 with first 29 is past the eight-wide
    // range and gives -1.
    return port >= first && port < first + Vx_DSP_OSC_Multi_Out_x8::kOutputs ? port - first : -1;
}

// Identifies which per-output input a port addresses; kNone marks a module-wide port.
enum class OutputInput { kNone, kPhaseReset, kWave, kLimit, kLevel, kRatio, kOffset };
struct OutputPort {
    OutputInput input;
    int output;
};

// Which of an output's own inputs a port is.
OutputPort decodeOutputPort(int port) {
    using Osc = Vx_DSP_OSC_Multi_Out_x8;
    // The reset ports are scattered in the gaps between the ranges, so they are found by search
    // rather than by subtraction.
    const auto& resets = Osc::kPhaseResetPorts;
    if (const auto found = std::find(resets.begin(), resets.end(), port); found != resets.end()) {
        return {OutputInput::kPhaseReset, static_cast<int>(found - resets.begin())};
    }
    static constexpr std::pair<int, OutputInput> kRanges[] = {
        {Osc::kFirstWavePort, OutputInput::kWave},   {Osc::kFirstLimitPort, OutputInput::kLimit},
        {Osc::kFirstLevelPort, OutputInput::kLevel}, {Osc::kFirstRatioPort, OutputInput::kRatio},
        {Osc::kFirstPhaseOffsetPort, OutputInput::kOffset},
    };
    // The ranges do not overlap, so the first match decides the input and the output index.
    for (const auto& [first, input] : kRanges) {
        if (const int k = outputOf(port, first); k >= 0) return {input, k};
    }
    return {OutputInput::kNone, -1};
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up

Vx_DSP_OSC_Multi_Out_x8::Vx_DSP_OSC_Multi_Out_x8(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock), pitch_(kSilentInput.data()), pulseWidth_(kSilentInput.data()) {
    // An output's buffer is allocated before any input pointer can be set.
    for (int k = 0; k < kOutputs; ++k) allocateOutput(k);
    for (Output& output : outputs_) {
        // Until setInput connects them, level, ratio and offset read zero. A zero ratio gives a
        // zero increment, so that output's phase stands still.
        output.level = output.ratio = output.offset = kSilentInput.data();
    }
    start();
}

void Vx_DSP_OSC_Multi_Out_x8::start() {
    // The module stays asleep until an event runs reselect and installs a real render routine.
    setRender(&Vx_ModuleBase::sleep);
    drift_.reset(engine().internalRate(), bufferLength());
    law_.set(Vx_FrequencyLaw::kExponential, engine().internalRate());
    ratio_ = 1.0;
    ceiling_ = wave_tables::kDefaultCeiling;
    for (Output& output : outputs_) {
        output.wave = wave_tables::kSine;
        output.limit = wave_tables::kNoLimit;
        output.phase = 0.0;
    }
    outputCount_ = kOutputs;
    audioRatePitch_ = true;
    // -1 makes the next span compute the base increment once.
    recompute_ = -1;
    enabled_ = true;
}

// Resuming restarts every output at phase zero, not at a spread.
void Vx_DSP_OSC_Multi_Out_x8::resume() { setAllPhases(0.0); }

void Vx_DSP_OSC_Multi_Out_x8::onConnect(int outPort, int targetIndex) {
    if (outPort < 0 || outPort >= kOutputs) return;
    Output& output = outputs_[static_cast<std::size_t>(outPort)];
    // The duplicate check stays within the stored slots even after readerCount has passed
    // kMaxReaders.
    for (int k = 0; k < std::min(output.readerCount, kMaxReaders); ++k) {
        if (output.readers[static_cast<std::size_t>(k)] == targetIndex) return;
    }
    if (output.readerCount < kMaxReaders) {
        output.readers[static_cast<std::size_t>(output.readerCount)] = static_cast<int16_t>(targetIndex);
    }
    // readerCount stops at kMaxReaders + 1. That value means too many readers, and readersAsleep
    // then never reports them asleep.
    if (output.readerCount <= kMaxReaders) ++output.readerCount;
}

bool Vx_DSP_OSC_Multi_Out_x8::readersAsleep(const Output& output) const {
    // An output with no recorded reader, or with more readers than fit, is always treated as read.
    if (output.readerCount == 0 || output.readerCount > kMaxReaders) return false;
    for (int k = 0; k < output.readerCount; ++k) {
        const int reader = output.readers[static_cast<std::size_t>(k)];
        // A reader counts as awake when its state word is zero and it is not skipping. One awake
        // reader keeps the output rendering.
        if (engine().stateWord(reader) == 0 && !engine().module(reader)->skipping()) return false;
    }
    return true;
}

// An output whose every reader sleeps (the chorus sines while the ensemble is
// quiet) only moves its phase on for a whole chunk. A reader that wakes within
// the chunk has the skipped outputs rendered after all, from the phases they
// started at. Streaming ratios or pitch and the noise wave always render.
bool Vx_DSP_OSC_Multi_Out_x8::skippedUnread(Output& output, const Span& span, bool pitchStreams) {
    if (pitchStreams || output.ratioStreams || output.wave == kNoiseWave) return false;
    // Only a span covering the whole current chunk can be deferred. Partial spans, such as sync
    // pieces, always render.
    if (span.position != engine().position() || span.count != engine().chunkLength()) return false;
    if (!readersAsleep(output)) return false;
    // The first deferral in a new chunk clears the owed flags left from earlier chunks, so catchUp
    // only replays this chunk.
    if (owedClock_ != cursor()) {
        owedClock_ = cursor();
        owedSpan_ = span;
        for (Output& other : outputs_) other.owed = false;
    }
    output.owed = true;
    // The starting phase is saved so catchUp can render the chunk exactly as it would have
    // sounded.
    output.owedPhase = output.phase;
    // The phase moves on by count times one static increment, matching the static path of
    // renderTable.
    const double increment = wrapPhase(span.increment * output.ratio[span.position]);
    output.phase = wrapPhase(output.phase + increment * span.count);
    return true;
}

void Vx_DSP_OSC_Multi_Out_x8::catchUp() {
    // Owed outputs are replayed only while the engine is still at the chunk they were deferred in;
    // older debts are dropped.
    if (owedClock_ != engine().clock()) return;
    // The module's own sources are brought up to date before the owed outputs read them.
    catchUpSources();
    for (int k = 0; k < outputCount_; ++k) {
        Output& output = outputs_[static_cast<std::size_t>(k)];
        if (!output.owed) continue;
        output.owed = false;
        // Rewinding to the saved phase makes renderOutput advance it again, to the same end phase
        // that skippedUnread already set.
        output.phase = output.owedPhase;
        // pitchStreams is false here, because deferral never happens while the pitch streams.
        renderOutput(k, owedSpan_, false);
    }
}

void Vx_DSP_OSC_Multi_Out_x8::setInput(int port, float* pointer) {
    Vx_ModuleBase::setInput(port, pointer);
    if (port == kPitchPort) pitch_ = orSilence(pointer);
    // sync_ stays null when disconnected, unlike the other inputs, so the sync checks can test for
    // a missing input.
    if (port == kSyncPort) sync_ = pointer;
    if (port == kPulseWidthPort) pulseWidth_ = orSilence(pointer);
    if (const int k = outputOf(port, kFirstLevelPort); k >= 0) {
        outputs_[static_cast<std::size_t>(k)].level = orSilence(pointer);
        // levelConnected lets a later level event tell a silent default apart from a real
        // connection.
        outputs_[static_cast<std::size_t>(k)].levelConnected = pointer != nullptr;
    }
    if (const int k = outputOf(port, kFirstRatioPort); k >= 0) {
        outputs_[static_cast<std::size_t>(k)].ratio = orSilence(pointer);
    }
    if (const int k = outputOf(port, kFirstPhaseOffsetPort); k >= 0) {
        outputs_[static_cast<std::size_t>(k)].offset = orSilence(pointer);
    }
}

// ---------------------------------------------------------------------------
// Events

void Vx_DSP_OSC_Multi_Out_x8::handleEvent(const Vx_Event& event, int position) {
    switch (event.port) {
        case kRestartPort:
            // A restart changes only phases, so it returns without reselecting the render routine.
            if (restartEnabled_) restart(event.integer);
            return;
        case kOnOffPort:
            enabled_ = event.integer != 0;
            if (!enabled_) {
                // switchOff installs renderSilent itself; reselect would do nothing while
                // disabled.
                switchOff();
                return;
            }
            break;
        default:
            // Per-output ports are tried first, and any port neither handler knows is ignored.
            // Every path that reaches reselect may have changed the render choice.
            if (!applyOutputEvent(event, position)) applySettingEvent(event);
            break;
    }
    reselect();
}

bool Vx_DSP_OSC_Multi_Out_x8::applyOutputEvent(const Vx_Event& event, int position) {
    const OutputPort target = decodeOutputPort(event.port);
    if (target.input == OutputInput::kNone) return false;
    Output& output = outputs_[static_cast<std::size_t>(target.output)];
    // Any tag other than kSignalStatic counts as a streaming input.
    const bool streams = event.tag != kSignalStatic;
    switch (target.input) {
        case OutputInput::kPhaseReset:
            if (event.value != 0.0f) output.phase = 0.0;
            break;
        case OutputInput::kWave:
            output.wave = storedWave(event.integer);
            break;
        case OutputInput::kLimit:
            output.limit = WaveTableSet::harmonicLimit(event.integer);
            break;
        case OutputInput::kLevel:
            // A static level counts as active unless it is zero; an unconnected level never is.
            output.active = output.levelConnected && (streams || output.level[position] != 0.0f);
            break;
        case OutputInput::kRatio:
            // A streaming tag on a port with no buffer still counts as static.
            output.ratioStreams = streams && input(event.port) != nullptr;
            break;
        case OutputInput::kOffset:
            output.offsetStreams = streams && input(event.port) != nullptr;
            break;
        case OutputInput::kNone:
            break;
    }
    // Returns true for every per-output port, so applySettingEvent is not consulted for them.
    return true;
}

// Values that are not numbers keep the last good one.
bool Vx_DSP_OSC_Multi_Out_x8::applySettingEvent(const Vx_Event& event) {
    const bool streams = event.tag != kSignalStatic;
    const bool finite = std::isfinite(event.value);
    switch (event.port) {
        case kPitchPort:
            // Pitch streaming is stored only here; reselect uses it to choose the audio-rate path.
            pitchStreams_ = streams && input(kPitchPort) != nullptr;
            // A streaming pitch recomputes the base increment on every span. A static one
            // recomputes once at the next span.
            recompute_ = pitchStreams_ ? 1 : -1;
            return true;
        case kSyncPort:
            syncStreams_ = streams && sync_ != nullptr;
            return true;
        case kOutputCountPort:
            // Example: an event of 0 gives one output and 12 gives eight. Outputs at or beyond the
            // count are not rendered and keep their last samples.
            outputCount_ = std::clamp<int32_t>(event.integer, 1, kOutputs);
            return true;
        case kFrequencyModePort:
            law_.set(event.integer, engine().internalRate());
            // break, not return, so the code after the switch can request a new base increment.
            break;
        case kRatioPort:
            // A non-finite ratio is ignored but still requests a recomputation, which gives the
            // same base as before.
            if (finite) ratio_ = event.value;
            break;
        case kAudioRatePitchPort:
            audioRatePitch_ = event.integer != 0;
            return true;
        case kRenderSilentPort:
            renderSilentOutputs_ = event.integer != 0;
            return true;
        case kSyncEnablePort:
            syncEnabled_ = event.integer != 0;
            return true;
        case kRestartEnablePort:
            restartEnabled_ = event.integer != 0;
            return true;
        case kDriftDepthPort:
            drift_.setDepth(event.value);
            return true;
        case kDriftRatePort:
            drift_.setRate(event.value, engine().internalRate(), bufferLength());
            return true;
        case kCeilingPort:
            if (finite) ceiling_ = event.value;
            return true;
        default:
            return false;
    }
    // The frequency law or the ratio changed: a static pitch needs a new base increment.
    if (!pitchStreams_) recompute_ = -1;
    return true;
}

void Vx_DSP_OSC_Multi_Out_x8::restart(int32_t trigger) {
    if (trigger == 0) return;
    // Any non-zero trigger other than kRandomRestart sends every output to phase zero.
    if (trigger != kRandomRestart) {
        setAllPhases(0.0);
        return;
    }
    // Each output draws its own random phase, so outputs no longer line up.
    for (Output& output : outputs_) output.phase = wrapPhase(engine().random().nextFloat(1.0f));
}

void Vx_DSP_OSC_Multi_Out_x8::setAllPhases(double phase) {
    // Covers all eight outputs, including those beyond outputCount_.
    for (Output& output : outputs_) output.phase = phase;
}

void Vx_DSP_OSC_Multi_Out_x8::switchOff() {
    setAllPhases(0.0);
    // The zeros must fill one buffer length before the module can sleep on zero-filled buffers.
    releaseCountdown_ = bufferLength();
    setRender(&Vx_DSP_OSC_Multi_Out_x8::renderSilent);
}

void Vx_DSP_OSC_Multi_Out_x8::reselect() {
    if (!enabled_) return;
    // The audio-rate path needs both the setting and a streaming pitch; otherwise the pitch is
    // read once per span.
    unsynced_ = audioRatePitch_ && pitchStreams_ ? &Vx_DSP_OSC_Multi_Out_x8::renderAudioRate
                                                 : &Vx_DSP_OSC_Multi_Out_x8::renderStatic;
    // The sync routine wraps whichever unsynced routine was just chosen, rendering the pieces
    // between restarts with it.
    if (syncEnabled_ && syncStreams_) {
        setRender(&Vx_DSP_OSC_Multi_Out_x8::renderSynced);
    } else {
        setRender(unsynced_);
    }
}

void Vx_DSP_OSC_Multi_Out_x8::announce(int output, SignalActivity activity) {
    Output& state = outputs_[static_cast<std::size_t>(output)];
    // Announces only changes, so rendering every span does not repeat the same activity.
    // kUnannounced makes the first call always announce.
    if (state.announced == activity) return;
    announceActivity(output, activity);
    state.announced = activity;
}

// ---------------------------------------------------------------------------
// Rendering

void Vx_DSP_OSC_Multi_Out_x8::renderStatic(int position, int count) { renderSpan<false>(position, count); }

// The template argument selects per-sample pitch increments.
void Vx_DSP_OSC_Multi_Out_x8::renderAudioRate(int position, int count) { renderSpan<true>(position, count); }

template <bool kPitchStreams>
void Vx_DSP_OSC_Multi_Out_x8::renderSpan(int position, int count) {
    // Drift advances once per span, so its multiplier is constant within a span.
    drift_.advance(position, engine().drift());
    const Vx_LookupTables& tables = engine().tables();
    // The ratio of this module scales the pitch value, not the frequency.
    const auto pitch = static_cast<float>(pitch_[position] * ratio_);
    if (recompute_ != 0) {
        base_ = law_.increment(tables, pitch);
        // Sync restarts use the base increment without the ratio scale or drift.
        syncOffset_ = base_;
        // A streaming pitch keeps recompute_ at 1, so the base is recomputed on every span.
        if (recompute_ < 0) recompute_ = 0;
    }
    const double drift = drift_.multiplier();
    if constexpr (kPitchStreams) {
        for (int i = position; i < position + count; ++i) {
            const auto sample = static_cast<float>(pitch_[i] * ratio_);
            // Each sample gets its own base increment, already scaled by kRatioScale and drift,
            // for renderTable's pitch-streaming variants.
            pitchIncrements_[static_cast<std::size_t>(i)] = kRatioScale * law_.increment(tables, sample) * drift;
        }
    }
    // Example: a base increment of 0.001 with drift 1 gives a span increment of 0.01, before each
    // output's own ratio.
    const Span span{position, count, kRatioScale * base_ * drift,
                    static_cast<float>(kRatioScale * law_.hz(pitch))};
    bool rendered = false;
    // renderOutput is evaluated before the OR, so every output renders even after one has returned
    // true.
    for (int k = 0; k < outputCount_; ++k) rendered = renderOutput(k, span, kPitchStreams) || rendered;
    // When every counted output is inactive and already zero-filled, the span is handed to sleep.
    if (!rendered) sleep(position, count);
}

// False when the output was left alone: inactive, with its zeros written long enough.
bool Vx_DSP_OSC_Multi_Out_x8::renderOutput(int k, const Span& span, bool pitchStreams) {
    // Index bits follow the template arguments: 1 ratio streams, 2 offset streams, 4 pulse, 8
    // pitch streams. Example: a pulse with a streaming offset gives 2|4 = 6, the entry <false,
    // true, true, false>.
    static constexpr OutputRoutine kTableRoutines[] = {
        &Vx_DSP_OSC_Multi_Out_x8::renderTable<false, false, false, false>,
        &Vx_DSP_OSC_Multi_Out_x8::renderTable<true, false, false, false>,
        &Vx_DSP_OSC_Multi_Out_x8::renderTable<false, true, false, false>,
        &Vx_DSP_OSC_Multi_Out_x8::renderTable<true, true, false, false>,
        &Vx_DSP_OSC_Multi_Out_x8::renderTable<false, false, true, false>,
        &Vx_DSP_OSC_Multi_Out_x8::renderTable<true, false, true, false>,
        &Vx_DSP_OSC_Multi_Out_x8::renderTable<false, true, true, false>,
        &Vx_DSP_OSC_Multi_Out_x8::renderTable<true, true, true, false>,
        &Vx_DSP_OSC_Multi_Out_x8::renderTable<false, false, false, true>,
        &Vx_DSP_OSC_Multi_Out_x8::renderTable<true, false, false, true>,
        &Vx_DSP_OSC_Multi_Out_x8::renderTable<false, true, false, true>,
        &Vx_DSP_OSC_Multi_Out_x8::renderTable<true, true, false, true>,
        &Vx_DSP_OSC_Multi_Out_x8::renderTable<false, false, true, true>,
        &Vx_DSP_OSC_Multi_Out_x8::renderTable<true, false, true, true>,
        &Vx_DSP_OSC_Multi_Out_x8::renderTable<false, true, true, true>,
        &Vx_DSP_OSC_Multi_Out_x8::renderTable<true, true, true, true>,
    };
    Output& output = outputs_[static_cast<std::size_t>(k)];
    float* out = outputBuffer(k);
    if (output.active) {
        announce(k, kSignalActive);
        // Each active span re-arms one buffer length of zeros for when the output next goes quiet.
        output.silence = bufferLength();
    } else {
        announce(k, kSignalStatic);
        if (!renderSilentOutputs_) {
            // After one buffer length of zeros the circular buffer is entirely zero, so later
            // spans leave it untouched.
            if (output.silence <= 0) return false;
            std::fill(out + span.position, out + span.position + span.count, 0.0f);
            output.silence -= span.count;
            return true;
        }
    }
    // Deferral is checked before the noise test, but skippedUnread refuses the noise wave itself.
    if (skippedUnread(output, span, pitchStreams)) return true;
    if (output.wave == kNoiseWave) {
        renderNoise(output, out, span);
        return true;
    }
    const float ratio = output.ratio[span.position];
    // The band limit uses the ratio's first sample, so a streaming ratio keeps one table for the
    // whole span. fabs covers negative ratios.
    const float hz = std::fabs(span.bandLimitHz * ratio);
    const float* table =
        WaveTableSet::shared().levelTable(output.wave, WaveTableSet::bandLimitLevel(hz, ceiling_, output.limit));
    const int variant = (output.ratioStreams ? 1 : 0) | (output.offsetStreams ? 2 : 0) |
                        (output.wave == kPulseWave ? 4 : 0) | (pitchStreams ? 8 : 0);
    (this->*kTableRoutines[variant])(output, out, table, span);
    return true;
}

void Vx_DSP_OSC_Multi_Out_x8::renderNoise(Output& output, float* out, const Span& span) {
    // The generator state belongs to the instance, so noise outputs of one module draw successive
    // values from one sequence.
    uint32_t u = noiseU_;
    uint32_t v = noiseV_;
    for (int i = span.position; i < span.position + span.count; ++i) {
        v ^= u;
        u += v;
        // Scaling the signed 32-bit value by 2 to the -32 gives samples in [-0.5, 0.5) before the
        // level.
        out[i] = static_cast<float>(static_cast<int32_t>(u)) * 0x1p-32f * output.level[i];
    }
    noiseU_ = u;
    noiseV_ = v;
}

namespace {

#if defined(ORVALIS_HAS_WIDE_PATH)
// renderTable's loop for a steady step, offset and ratio, eight samples at a
// time (see steady_phase). Returns the phase where it stopped; the last few
// samples go one by one.
ORVALIS_AVX2 double readSteadyEights(const float* table, const float* level, double offset, double step, double phase,
                                     float* out, int& i, int end) {
    // Step and offset are broadcast once because they stay fixed for the whole loop.
    const __m256d stepAll = _mm256_set1_pd(step);
    const __m256d offsetAll = _mm256_set1_pd(offset);
    __m256d stride = steady_phase::strideOf(phase, step);
    // i is advanced through the reference, so renderTable's scalar loop finishes the remaining
    // fewer than eight samples.
    for (; i + 8 <= end; i += 8) {
        steady_phase::Eight eight;
        // When a block of eight cannot be predicted, it falls back to the same scalar reads and
        // single wrap as renderTable, then re-derives the stride from the new phase.
        if (!steady_phase::guessEight(phase, stepAll, stride, eight)) {
            // The phase wraps, or crossed a power of two: these eight as renderTable reads them.
            for (int k = i; k < i + 8; ++k) {
                out[k] = WaveTableSet::readTable(table, static_cast<float>(phase + offset)) * level[k];
                phase += step;
                if (phase >= 1.0) phase -= 1.0;
            }
            stride = steady_phase::strideOf(phase, step);
            continue;
        }
        const __m256 samples = steady_phase::readEight(table, _mm256_add_pd(eight.first, offsetAll),
                                                       _mm256_add_pd(eight.second, offsetAll));
        _mm256_storeu_ps(out + i, _mm256_mul_ps(samples, _mm256_loadu_ps(level + i)));
        phase = eight.next;
    }
    return phase;
}
#endif

}  // namespace

// One output's samples: the wave at phase + offset (a pulse: two saws a pulse width apart) times the level.
// Static ratio, offset and pitch are read once at the span start.
template <bool kRatioStreams, bool kOffsetStreams, bool kPulse, bool kPitchStreams>
void Vx_DSP_OSC_Multi_Out_x8::renderTable(Output& output, float* out, const float* table, const Span& span) {
    const float* level = output.level;
    const float* ratio = output.ratio;
    const float* offset = output.offset;
    const float* width = pulseWidth_;
    const double* pitchIncrements = pitchIncrements_.data();
    const double firstOffset = wrapPhase(offset[span.position]);
    const double firstRatio = ratio[span.position];
    // The static step is the base times the ratio's first sample, wrapped. Streaming variants
    // replace it per sample.
    const double staticIncrement = wrapPhase(span.increment * firstRatio);
    double phase = output.phase;
    int i = span.position;
#if defined(ORVALIS_HAS_WIDE_PATH)
    if constexpr (!kRatioStreams && !kOffsetStreams && !kPulse && !kPitchStreams) {
        // The wide path runs only for the all-static variant, when the CPU supports it and the
        // step is not negative.
        if (wide_path::enabled() && staticIncrement >= 0.0) {
            phase = readSteadyEights(table, level, firstOffset, staticIncrement, phase, out, i, span.position + span.count);
        }
    }
#endif
    for (; i < span.position + span.count; ++i) {
        // The offset shifts the read point only. The stored phase advances without it, so offset
        // changes never build up.
        const double at = phase + (kOffsetStreams ? wrapPhase(offset[i]) : firstOffset);
        float sample = WaveTableSet::readTable(table, static_cast<float>(at));
        if constexpr (kPulse) {
            // The pulse subtracts the saw at phase from the saw one pulse width further on.
            sample = WaveTableSet::readTable(table, static_cast<float>(wrapPhase(at + width[i]))) - sample;
        }
        out[i] = sample * level[i];
        double increment = staticIncrement;
        if constexpr (kRatioStreams || kPitchStreams) {
            // With a streaming pitch the per-sample increments already carry the scale and drift
            // that span.increment carries.
            const double base = kPitchStreams ? pitchIncrements[i] : span.increment;
            increment = wrapPhase(base * (kRatioStreams ? ratio[i] : firstRatio));
        }
        phase += increment;
        // Only one subtraction is done per sample.
        if (phase >= 1.0) phase -= 1.0;
    }
    // The phase is stored back so the next span, or a catchUp replay, continues from here.
    output.phase = phase;
}

// Restarts every output where the sync input crosses zero upwards, at the fraction of a sample past the crossing.
void Vx_DSP_OSC_Multi_Out_x8::renderSynced(int position, int count) {
    // Each piece between upward zero crossings is rendered by the routine chosen in reselect. At
    // each crossing every output restarts at the crossing fraction times syncOffset_, not at zero.
    renderInSyncPieces(
        sync_, previousSync_, position, count, [this](int start, int length) { (this->*unsynced_)(start, length); },
        [this](int, float fraction) { setAllPhases(wrapPhase(fraction * syncOffset_)); });
}

void Vx_DSP_OSC_Multi_Out_x8::renderSilent(int position, int count) {
    // All eight buffers are cleared, not only the counted outputs, because any of them may still
    // hold old samples.
    for (int k = 0; k < kOutputs; ++k) {
        announce(k, kSignalStatic);
        float* out = outputBuffer(k) + position;
        std::fill(out, out + count, 0.0f);
    }
    releaseCountdown_ -= count;
    // Once a full buffer length of zeros has been written, renderSilent hands over to sleep,
    // including for the current span.
    if (releaseCountdown_ <= 0) {
        // Every position of the circular buffers now holds zero.
        setRender(&Vx_ModuleBase::sleep);
        sleep(position, count);
    }
}
