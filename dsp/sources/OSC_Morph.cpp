#include "dsp/sources/OSC_Morph.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/sources/oscillator_parts.h"
#include "dsp/sources/wave_tables.h"
#include "engine/engine.h"

namespace {

constexpr int kDefaultSlotCount = 15;
constexpr float kDefaultAutoMorphSlotsPerSecond = 3.0003002f;
constexpr float kShortestAutoMorphTime = 0.01f;  // value of 0.1 displayed seconds per slot
constexpr float kAutoMorphSlotsPerValue = 0.1f;
constexpr float kDisplayScale = 10.0f;
constexpr float kDriftPeriodSeconds = 4.0f;
constexpr double kLongestDriftSamples = 1.0e9;
constexpr float kTensOfHz = 10.0f;
constexpr float kTenThousandsOfHz = 10000.0f;
constexpr float kSyncOffsetShare = 0.1f;
// The morph input reads table entries i and i + 1 of 32.
constexpr float kHighestMorph = 31.0f - 0x1p-19f;  // the float just below 31

float finiteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

// Where a phase falls in a 2048-sample cycle: the same arithmetic as
// WaveTableSet::readTable, so that two tables at one phase share it.
struct TablePoint {
    int index;
    float fraction;
};

TablePoint pointAt(double phase) {
    const float x = static_cast<float>(phase) * static_cast<float>(wave_tables::kCycle);
    const int whole = static_cast<int>(x);
    return {whole & (wave_tables::kCycle - 1), x - static_cast<float>(whole)};
}

float valueAt(const float* table, TablePoint point) {
    return table[point.index] + (table[point.index + 1] - table[point.index]) * point.fraction;
}

// A morph input by magnitude, held below the last table entry pair; NaN reads as 0.
struct MorphPoint {
    int slot;
    float fraction;
};

MorphPoint morphPointAt(float input) {
    float m = std::fabs(input);
    if (!(m <= kHighestMorph)) m = std::isnan(m) ? 0.0f : kHighestMorph;
    const int slot = static_cast<int>(m);
    return {slot, m - static_cast<float>(slot)};
}

template <bool kSteep>
float crossfadeWeight(float fraction) {
    if constexpr (kSteep) {
        const float square = fraction * fraction;
        return square * square;
    } else {
        return fraction;
    }
}

float crossfade(const float* const* tables, int slot, float weight, TablePoint point) {
    return (1.0f - weight) * valueAt(tables[slot], point) + weight * valueAt(tables[slot + 1], point);
}

// Phase increments: one for the whole span, or one per buffer position.
struct ConstantSteps {
    double increment;
    double operator()(int) const { return increment; }
};

struct StreamedSteps {
    const float* increments;
    double operator()(int n) const { return increments[n]; }
};

// What a sample reads at a phase, and what changes when a cycle wraps.
struct SingleTable {
    const float* table;
    float sample(int, TablePoint point) const { return valueAt(table, point); }
    void newCycle(int) {}
};

struct WaveTrain {
    const float* const* tables;
    int slot;
    int slotCount;
    const float* table = tables[slot];
    float sample(int, TablePoint point) const { return valueAt(table, point); }
    void newCycle(int) {
        slot = slot + 1 < slotCount ? slot + 1 : 0;
        table = tables[slot];
    }
};

struct StepByMorph {
    const float* const* tables;
    const float* morph;
    const float* table;
    float sample(int, TablePoint point) const { return valueAt(table, point); }
    void newCycle(int n) { table = tables[morphPointAt(morph[n]).slot]; }
};

template <bool kSteep>
struct MorphByInput {
    const float* const* tables;
    const float* morph;
    float sample(int n, TablePoint point) const {
        const MorphPoint m = morphPointAt(morph[n]);
        return crossfade(tables, m.slot, crossfadeWeight<kSteep>(m.fraction), point);
    }
    void newCycle(int) {}
};

template <bool kSteep>
struct AutoMorph {
    const float* const* tables;
    float position;
    float increment;
    float slotCount;
    float sample(int, TablePoint point) {
        position += increment;
        if (position >= slotCount) position -= slotCount;
        const int slot = static_cast<int>(position);
        return crossfade(tables, slot, crossfadeWeight<kSteep>(position - static_cast<float>(slot)), point);
    }
    void newCycle(int) {}
};

// One sample of the loop every mode shares: read, advance, wrap.
template <class Steps, class Shape>
double runSample(double phase, float* out, int n, Steps steps, Shape& shape) {
    out[n] = shape.sample(n, pointAt(phase));
    phase += steps(n);
    if (!(phase >= 0.0 && phase < 1.0)) {
        phase = wrapPhase(phase);
        shape.newCycle(n);
    }
    return phase;
}

#if defined(__SSE2__)
// pointAt and valueAt at four phases, with the same operations side by side.
[[gnu::always_inline]] inline void readFour(const float* table, __m128d first, __m128d second, float* out) {
    const __m128 single = _mm_movelh_ps(_mm_cvtpd_ps(first), _mm_cvtpd_ps(second));
    const __m128 x = _mm_mul_ps(single, _mm_set1_ps(static_cast<float>(wave_tables::kCycle)));
    const __m128i whole = _mm_cvttps_epi32(x);
    const __m128 fraction = _mm_sub_ps(x, _mm_cvtepi32_ps(whole));
    alignas(16) int32_t index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_and_si128(whole, _mm_set1_epi32(wave_tables::kCycle - 1)));
    // Each point's two neighbouring entries in one 8-byte load, then sorted
    // into the four lower and the four upper neighbours.
    const auto pairAt = [table](int32_t i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + i)); };
    const __m128 pairs01 = _mm_castsi128_ps(_mm_unpacklo_epi64(pairAt(index[0]), pairAt(index[1])));
    const __m128 pairs23 = _mm_castsi128_ps(_mm_unpacklo_epi64(pairAt(index[2]), pairAt(index[3])));
    const __m128 here = _mm_shuffle_ps(pairs01, pairs23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 next = _mm_shuffle_ps(pairs01, pairs23, _MM_SHUFFLE(3, 1, 3, 1));
    _mm_storeu_ps(out, _mm_add_ps(here, _mm_mul_ps(_mm_sub_ps(next, here), fraction)));
}
#endif

#if defined(__SSE2__)
// True when both phases of each pair lie in [0, 1).
[[gnu::always_inline]] inline bool insideCycle(__m128d first, __m128d second) {
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d inFirst = _mm_and_pd(_mm_cmpge_pd(first, zero), _mm_cmplt_pd(first, one));
    const __m128d inSecond = _mm_and_pd(_mm_cmpge_pd(second, zero), _mm_cmplt_pd(second, one));
    return _mm_movemask_pd(_mm_and_pd(inFirst, inSecond)) == 3;
}
#endif

#if defined(ORVALIS_HAS_WIDE_PATH)
// Eight samples at a time with a steady forward step and one table per cycle
// (see guessSteadyEight). Where a guess fails (the phase crossed a power of
// two), the chain is added up step by step for these eight and read side by
// side; where the cycle ends, the eight go one by one.
template <class Shape>
ORVALIS_AVX2 double runSteadyEights(double phase, float* out, int& n, int end, double step, Shape& shape) {
    const ConstantSteps steps{step};
    const __m256d stepAll = _mm256_set1_pd(step);
    __m256d stride = steady_phase::strideOf(phase, step);
    for (; n + 8 <= end; n += 8) {
        steady_phase::Eight eight;
        if (steady_phase::guessEight(phase, stepAll, stride, eight)) {
            _mm256_storeu_ps(out + n, steady_phase::readEight(shape.table, eight.first, eight.second));
            phase = eight.next;
            continue;
        }
        alignas(32) double phases[9];
        phases[0] = phase;
        for (int k = 0; k < 8; ++k) phases[k + 1] = phases[k] + step;
        if (phases[8] < 1.0) {
            _mm256_storeu_ps(out + n, steady_phase::readEight(shape.table, _mm256_load_pd(phases), _mm256_load_pd(phases + 4)));
            phase = phases[8];
        } else {
            for (int k = 0; k < 8; ++k) phase = runSample(phase, out, n + k, steps, shape);
        }
        stride = steady_phase::strideOf(phase, step);
    }
    return phase;
}
#endif

// The sample loop every mode shares. With one table per cycle, four samples
// whose phases all stay inside the cycle are read side by side; the phase
// still adds up one sample after the other in double, so every sample reads
// where it did one at a time. Four that reach the end of the cycle go one by
// one. A steady forward step needs only the last phase checked; where AVX2
// runs, it goes eight at a time first (runSteadyEights).
template <class Steps, class Shape>
double runCycles(double phase, float* out, int first, int end, Steps steps, Shape& shape) {
    int n = first;
#if defined(__SSE2__)
    if constexpr (requires { shape.table; }) {
        const auto runFours = [&]<bool kForward>() {
            for (; n + 4 <= end; n += 4) {
                const double p1 = phase + steps(n);
                const double p2 = p1 + steps(n + 1);
                const double p3 = p2 + steps(n + 2);
                const double p4 = p3 + steps(n + 3);
                const bool inside = kForward ? p4 < 1.0 : insideCycle(_mm_setr_pd(p1, p2), _mm_setr_pd(p3, p4));
                if (!inside) {
                    for (int k = 0; k < 4; ++k) phase = runSample(phase, out, n + k, steps, shape);
                    continue;
                }
                readFour(shape.table, _mm_setr_pd(phase, p1), _mm_setr_pd(p2, p3), out + n);
                phase = p4;
            }
        };
        bool forward = false;
        if constexpr (std::is_same_v<Steps, ConstantSteps>) forward = steps.increment >= 0.0 && phase >= 0.0;
#if defined(ORVALIS_HAS_WIDE_PATH)
        if constexpr (std::is_same_v<Steps, ConstantSteps>) {
            if (forward && wide_path::enabled()) phase = runSteadyEights(phase, out, n, end, steps.increment, shape);
        }
#endif
        if (forward) {
            runFours.template operator()<true>();
        } else {
            runFours.template operator()<false>();
        }
    }
#endif
    for (; n < end; ++n) phase = runSample(phase, out, n, steps, shape);
    return phase;
}

}  // namespace

Vx_DSP_OSC_Morph::Vx_DSP_OSC_Morph(Vx_Engine& engine, bool inVoiceBlock) : Vx_ModuleBase(engine, inVoiceBlock) {
    allocateOutput(0);
    increments_.reset(new (std::nothrow) float[static_cast<std::size_t>(bufferLength())]);
    reset();
}

void Vx_DSP_OSC_Morph::start() {
    reset();
    setRender(&Vx_ModuleBase::sleep);
}

void Vx_DSP_OSC_Morph::resume() { phase_ = 0.0; }

void Vx_DSP_OSC_Morph::reset() {
    const float rate = static_cast<float>(engine().internalRate());
    driftDepth_ = 0.0f;
    driftValue_ = 1.0f;
    driftStep_ = 0.0f;
    driftCountdown_ = 0;
    driftPeriod_ = std::max(1, static_cast<int>(kDriftPeriodSeconds * rate) / bufferLength());
    frequencyMode_ = kExponential;
    linearScale_ = kTensOfHz / rate;
    linearMultiplier_ = kTensOfHz;
    ratio_ = 1.0f;
    enabled_ = true;
    slotCount_ = kDefaultSlotCount;
    slotCountAsFloat_ = static_cast<float>(kDefaultSlotCount);
    morphPosition_ = 0.0f;
    phase_ = 0.0;
    morphIncrement_ = kDefaultAutoMorphSlotsPerSecond / rate;
    waves_.fill(wave_tables::kSine);
    limits_.fill(wave_tables::kNoLimit);
    ceiling_ = wave_tables::kDefaultCeiling;
    cachedLevels_ = 0;
    recompute_ = kNextSpanOnly;  // a pitch that never announces itself is still read once
}

// ---------------------------------------------------------------------------
// Events

void Vx_DSP_OSC_Morph::handleEvent(const Vx_Event& event, int /*position*/) {
    if (applySlotEvent(event) || applySettingEvent(event)) return;
    if (applySwitchEvent(event)) chooseRenderer();
}

// Wave slots and what decides their levels: the tables are pointed again at the next span.
bool Vx_DSP_OSC_Morph::applySlotEvent(const Vx_Event& event) {
    const int port = event.port;
    if (port >= kFirstWavePort && port < kFirstWavePort + kSlots) {
        // Empty wave slots play the sine; so do numbers outside the slots.
        const int wave = event.integer;
        const bool exists = wave >= 0 && wave < wave_tables::kWaveCount;
        waves_[port - kFirstWavePort] = exists ? wave : wave_tables::kSine;
    } else if (port >= kFirstLimitPort && port < kFirstLimitPort + kSlots) {
        limits_[port - kFirstLimitPort] = WaveTableSet::harmonicLimit(event.integer);
    } else if (port == kSlotCountPort) {
        setSlotCount(event.integer);
    } else if (port == kCeilingPort) {
        // A negative ceiling would ask for a negative number of harmonics.
        ceiling_ = std::max(0.0f, event.value);
    } else {
        return false;
    }
    cachedLevels_ = 0;
    return true;
}

// Values the running renderer picks up by itself.
bool Vx_DSP_OSC_Morph::applySettingEvent(const Vx_Event& event) {
    switch (event.port) {
        case kRestartPort:
            restart(event.integer);
            return true;
        case kDriftDepthPort:
            setDriftDepth(event.value);
            return true;
        case kDriftRatePort:
            setDriftRate(event.value);
            return true;
        case kAutoMorphTimePort:
            setAutoMorphTime(event.value);
            return true;
        case kRatioPort:
            setRatio(event.value);
            return true;
        default:
            return false;
    }
}

// Everything else chooses the renderer again, ports this kind does not read included.
bool Vx_DSP_OSC_Morph::applySwitchEvent(const Vx_Event& event) {
    switch (event.port) {
        case kPitchPort:
            pitchStreaming_ = event.tag != kSignalStatic;
            recompute_ = pitchStreaming_ ? kEverySpan : kNextSpanOnly;
            return true;
        case kSyncPort:
            syncOn_ = event.tag != kSignalStatic;
            return true;
        case kEnablePort:
            return setEnabled(event.integer != 0);
        case kFrequencyModePort:
            setFrequencyMode(event.integer);
            return true;
        case kModePort:
            mode_ = static_cast<Mode>(std::clamp<int32_t>(event.integer, kWaveTrain, kWave1));
            cachedLevels_ = 0;  // "Wave1" points slot 0 only
            return true;
        default:
            return true;
    }
}

void Vx_DSP_OSC_Morph::restart(int32_t kind) {
    if (kind == kNoRestart) return;
    // The random value can round up to 1.
    phase_ = kind == kRandomPhase ? wrapPhase(engine().random().nextFloat(1.0f)) : 0.0;
    morphPosition_ = 0.0f;
    trainSlot_ = 0;
}

bool Vx_DSP_OSC_Morph::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (enabled) return true;
    announced_ = kStopPending;
    phase_ = 0.0;
    releaseCountdown_ = bufferLength();
    setRender(&Vx_DSP_OSC_Morph::renderSilence);
    return false;
}

void Vx_DSP_OSC_Morph::setFrequencyMode(int32_t mode) {
    const float rate = static_cast<float>(engine().internalRate());
    frequencyMode_ = mode;
    linearMultiplier_ = mode == kLinearTensOfHz ? kTensOfHz : kTenThousandsOfHz;
    linearScale_ = linearMultiplier_ / rate;
    if (!pitchStreaming_) recompute_ = kNextSpanOnly;
}

void Vx_DSP_OSC_Morph::setDriftDepth(float value) {
    if (!std::isfinite(value)) return;
    driftDepth_ = value * kDisplayScale;
    driftCountdown_ = 0;
    if (driftDepth_ == 0.0f) {
        driftValue_ = 1.0f;
        driftStep_ = 0.0f;
    }
}

void Vx_DSP_OSC_Morph::setDriftRate(float value) {
    const int length = bufferLength();
    double samples = static_cast<double>(engine().internalRate()) * value * kDisplayScale;
    if (!(samples >= length)) samples = length;  // NaN too
    samples = std::min(samples, kLongestDriftSamples);
    driftPeriod_ = static_cast<int>(samples) / length;
    driftCountdown_ = 0;
}

void Vx_DSP_OSC_Morph::setAutoMorphTime(float value) {
    const float time = value >= kShortestAutoMorphTime ? value : kShortestAutoMorphTime;  // NaN too
    morphIncrement_ = kAutoMorphSlotsPerValue / time / static_cast<float>(engine().internalRate());
}

void Vx_DSP_OSC_Morph::setSlotCount(int32_t count) {
    // At least one slot, or the automatic position would never wrap.
    slotCount_ = std::clamp<int32_t>(count, 1, kSlots);
    slotCountAsFloat_ = static_cast<float>(slotCount_);
    morphPosition_ = std::fmod(morphPosition_, slotCountAsFloat_);
}

void Vx_DSP_OSC_Morph::setRatio(float value) {
    if (!std::isfinite(value)) return;
    ratio_ = value;
    if (!pitchStreaming_) recompute_ = kNextSpanOnly;
}

void Vx_DSP_OSC_Morph::chooseRenderer() {
    if (!enabled_) return;
    const bool streaming = pitchStreaming_ && input(kPitchPort) != nullptr && increments_ != nullptr;
    const bool synced = syncOn_ && input(kSyncPort) != nullptr;
    // Without a morph input every morph reads position 0: slot 0 alone.
    const bool readsMorph = mode_ == kMorph || mode_ == kMorph2 || mode_ == kStep;
    const Mode mode = readsMorph && input(kMorphPort) == nullptr ? kWave1 : mode_;
    setRender(routineFor(synced, streaming, mode));
}

// ---------------------------------------------------------------------------
// Span set-up

template <bool kStreaming>
void Vx_DSP_OSC_Morph::beginSpan(int position, int count) {
    if (announced_ != kAnnouncedLive) {
        announceActivity(0, kSignalActive);
        announced_ = kAnnouncedLive;
    }
    // Once per buffer: the span that starts the circular buffer.
    if (driftDepth_ != 0.0f && position == 0) advanceDrift();
    if (recompute_ != kKeepIncrement) {
        computeIncrements<kStreaming>(position, count);
        if (recompute_ == kNextSpanOnly) recompute_ = kKeepIncrement;
    }
    chooseLevels(pitchAt(position));
}

template <bool kStreaming>
void Vx_DSP_OSC_Morph::computeIncrements(int position, int count) {
    if constexpr (!kStreaming) {
        staticIncrement_ = incrementOf(pitchAt(position));
        syncOffset_ = kSyncOffsetShare * staticIncrement_;
    } else if (frequencyMode_ == kExponential) {
        const float* pitch = input(kPitchPort) + position;
        float* increments = increments_.get() + position;
        const Vx_LookupTables& tables = engine().tables();
        const float scale = ratio_ * driftValue_;
        for (int k = 0; k < count; ++k) increments[k] = expConv(tables, pitch[k]) * scale;
    } else {
        const float* pitch = input(kPitchPort) + position;
        float* increments = increments_.get() + position;
        const float scale = linearScale_ * ratio_ * driftValue_;
        for (int k = 0; k < count; ++k) increments[k] = finiteOrZero(pitch[k]) * scale;
    }
}

void Vx_DSP_OSC_Morph::advanceDrift() {
    // Every period a new target 1 + r * depth, r in [-0.5, 0.5), reached in equal steps per buffer.
    if (--driftCountdown_ < 0) {
        driftCountdown_ = driftPeriod_;
        const float target = engine().drift().nextUnit() * driftDepth_ + 1.0f;
        driftStep_ = (target - driftValue_) / static_cast<float>(driftPeriod_);
    }
    driftValue_ += driftStep_;
}

float Vx_DSP_OSC_Morph::pitchAt(int position) const {
    const float* pitch = input(kPitchPort);
    return pitch != nullptr ? pitch[position] : 0.0f;
}

float Vx_DSP_OSC_Morph::incrementOf(float pitch) const {
    if (frequencyMode_ == kExponential) return expConv(engine().tables(), pitch) * ratio_;
    return finiteOrZero(pitch) * linearScale_ * ratio_;
}

void Vx_DSP_OSC_Morph::chooseLevels(float firstPitch) {
    const float hz = frequencyMode_ == kExponential ? WaveTableSet::shared().pitchToHz(firstPitch) * ratio_
                                                    : finiteOrZero(firstPitch) * ratio_ * linearMultiplier_;
    // A wave played backwards has the harmonics of the same wave played forwards.
    const int levels = WaveTableSet::bandLimitLevel(std::fabs(hz), ceiling_, wave_tables::kNoLimit);
    if (levels == cachedLevels_) return;
    cachedLevels_ = levels;
    pointTables(levels);
}

void Vx_DSP_OSC_Morph::pointTables(int levels) {
    const WaveTableSet& set = WaveTableSet::shared();
    const int pointed = mode_ == kWave1 ? 1 : kSlots;
    for (int slot = 0; slot < pointed; ++slot) {
        const float* table = set.levelTable(waves_[slot], std::min(limits_[slot], levels));
        tables_[slot] = table;
        tables_[slot + kSlots] = table;
    }
    if (pointed == kSlots && slotCount_ < kSlots) {
        tables_[slotCount_] = tables_[kSlots];
        tables_[slotCount_ + 1] = tables_[kSlots + 1];
    }
}

// ---------------------------------------------------------------------------
// Render routines

template <Vx_DSP_OSC_Morph::Mode kMode, bool kSynced, bool kStreaming>
void Vx_DSP_OSC_Morph::renderMode(int position, int count) {
    beginSpan<kStreaming>(position, count);
    if constexpr (kSynced) {
        renderSynced<kMode, kStreaming>(position, count);
    } else {
        renderPiece<kMode, kStreaming>(position, count);
    }
}

// The phase restarts where the sync signal rises through zero, at the fraction
// of a sample that has passed since the crossing, scaled by the sync offset.
template <Vx_DSP_OSC_Morph::Mode kMode, bool kStreaming>
void Vx_DSP_OSC_Morph::renderSynced(int position, int count) {
    renderInSyncPieces(
        input(kSyncPort), previousSync_, position, count,
        [this](int start, int length) { renderPiece<kMode, kStreaming>(start, length); },
        [this](int n, float fraction) {
            // A streaming pitch restarts from the increment of the crossing sample.
            const float offset = kStreaming ? kSyncOffsetShare * increments_[n] : syncOffset_;
            phase_ = wrapPhase(fraction * offset);
        });
}

template <Vx_DSP_OSC_Morph::Mode kMode, bool kStreaming>
void Vx_DSP_OSC_Morph::renderPiece(int first, int count) {
    if constexpr (kStreaming) {
        renderShape<kMode>(first, first + count, StreamedSteps{increments_.get()});
    } else {
        renderShape<kMode>(first, first + count, ConstantSteps{staticIncrement_ * driftValue_});
    }
}

template <Vx_DSP_OSC_Morph::Mode kMode, class Steps>
void Vx_DSP_OSC_Morph::renderShape(int first, int end, Steps steps) {
    float* out = outputBuffer(0);
    const float* const* tables = tables_.data();
    if constexpr (kMode == kWave1) {
        SingleTable shape{tables[0]};
        phase_ = runCycles(phase_, out, first, end, steps, shape);
    } else if constexpr (kMode == kWaveTrain) {
        WaveTrain shape{tables, trainSlot_, slotCount_};
        phase_ = runCycles(phase_, out, first, end, steps, shape);
        trainSlot_ = shape.slot;
    } else if constexpr (kMode == kStep) {
        const float* morph = input(kMorphPort);
        StepByMorph shape{tables, morph, tables[morphPointAt(morph[first]).slot]};
        phase_ = runCycles(phase_, out, first, end, steps, shape);
    } else if constexpr (kMode == kMorph || kMode == kMorph2) {
        MorphByInput<kMode == kMorph2> shape{tables, input(kMorphPort)};
        phase_ = runCycles(phase_, out, first, end, steps, shape);
    } else {
        AutoMorph<kMode == kAutoMorph2> shape{tables, morphPosition_, morphIncrement_, slotCountAsFloat_};
        phase_ = runCycles(phase_, out, first, end, steps, shape);
        morphPosition_ = shape.position;
    }
}

void Vx_DSP_OSC_Morph::renderSilence(int position, int count) {
    if (announced_ != kAnnouncedStatic) {
        announced_ = kAnnouncedStatic;
        announceActivity(0, kSignalStatic);
    }
    std::fill_n(outputBuffer(0) + position, count, 0.0f);
    releaseCountdown_ -= count;
    // Once every position of the circular buffer holds silence.
    if (releaseCountdown_ > 0) return;
    setRender(&Vx_ModuleBase::sleep);
    sleep(position, count);
}

template <bool kSynced, bool kStreaming, std::size_t... kModes>
constexpr std::array<Vx_DSP_OSC_Morph::Routine, Vx_DSP_OSC_Morph::kModeCount> Vx_DSP_OSC_Morph::routinesFor(
    std::index_sequence<kModes...>) {
    return {&Vx_DSP_OSC_Morph::renderMode<static_cast<Mode>(kModes), kSynced, kStreaming>...};
}

Vx_DSP_OSC_Morph::Routine Vx_DSP_OSC_Morph::routineFor(bool synced, bool streaming, Mode mode) {
    using Modes = std::make_index_sequence<kModeCount>;
    // [synced][streaming][mode]
    static constexpr std::array<std::array<std::array<Routine, kModeCount>, 2>, 2> kRoutines = {{
        {{routinesFor<false, false>(Modes{}), routinesFor<false, true>(Modes{})}},
        {{routinesFor<true, false>(Modes{}), routinesFor<true, true>(Modes{})}},
    }};
    return kRoutines[synced ? 1 : 0][streaming ? 1 : 0][mode];
}
