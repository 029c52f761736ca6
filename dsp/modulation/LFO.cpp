#include "dsp/modulation/LFO.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/sources/wave_tables.h"
#include "dsp/wide_path.h"
#include "engine/engine.h"

#if defined(ORVALIS_HAS_WIDE_PATH)
#include <immintrin.h>
#endif

namespace {

constexpr int kTablePoints = 17;
using StepTable = std::array<float, kTablePoints>;
constexpr float kSixth = 1.0f / 6.0f;
constexpr std::array<StepTable, 3> kStepTables = {{
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, 0.5f},
    {0.0f, 0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.25f, 0.0f, -0.25f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.25f, 0.0f},
    {0.0f, kSixth, 2 * kSixth, 0.5f, 0.5f, 0.5f, 2 * kSixth, kSixth, 0.0f, -kSixth, -2 * kSixth, -0.5f, -0.5f, -0.5f,
     -2 * kSixth, -kSixth, 0.0f},
}};
constexpr int kFirstTableShape = 7;
constexpr int kSineShape = 0;
constexpr int kTriangleShape = 2;
constexpr int kSampleAndHoldShape = 14;
constexpr int kPulseShape = 15;

// A triangle from -0.5 to 0.5: rising on even whole parts, falling on odd ones.
// The phase keeps y within a few units, so the floor is taken through an
// integer conversion instead of a library call.
float triangle(double y) {
    const auto truncated = static_cast<int64_t>(y);
    const int64_t whole = static_cast<double>(truncated) > y ? truncated - 1 : truncated;
    const auto fraction = static_cast<float>(y - static_cast<double>(whole));
    return (whole & 1) == 0 ? fraction - 0.5f : 0.5f - fraction;
}

#if defined(__SSE2__)
// triangle(2 (u + 1/4)) for four phases in [0, 1] (two pairs): y lies in
// [0.5, 2.5], so its whole part is counted by two comparisons; the same
// double operations and the same rounding to float as the scalar form.
inline __m128 trianglesOfFour(const __m128d (&phases)[2]) {
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d two = _mm_set1_pd(2.0);
    const __m128d quarter = _mm_set1_pd(0.25);
    __m128 fraction[2];
    __m128d odd[2];
    for (int half = 0; half < 2; ++half) {
        const __m128d y = _mm_mul_pd(two, _mm_add_pd(phases[half], quarter));
        const __m128d atLeastOne = _mm_cmpge_pd(y, one);
        const __m128d atLeastTwo = _mm_cmpge_pd(y, two);
        const __m128d whole = _mm_add_pd(_mm_and_pd(atLeastOne, one), _mm_and_pd(atLeastTwo, one));
        fraction[half] = _mm_cvtpd_ps(_mm_sub_pd(y, whole));
        odd[half] = _mm_andnot_pd(atLeastTwo, atLeastOne);
    }
    const __m128 f = _mm_movelh_ps(fraction[0], fraction[1]);
    // Each lane's 64-bit mask narrowed to 32 bits.
    const __m128 falling = _mm_shuffle_ps(_mm_castpd_ps(odd[0]), _mm_castpd_ps(odd[1]), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 half = _mm_set1_ps(0.5f);
    return _mm_or_ps(_mm_and_ps(falling, _mm_sub_ps(half, f)), _mm_andnot_ps(falling, _mm_sub_ps(f, half)));
}
#endif

#if defined(__SSE2__)
// Four phases, each the last plus the increment, rounded as those sums
// round, without a chain of four dependent additions. Inside one binade
// [2^e, 2^(e+1)) every sum rounds to the same multiple of the binade's
// spacing, so there u + k * step is exact and equals k sums made one after
// another. The step is taken from one real sum and kept while the phase
// stays in that binade. An increment exactly halfway between two multiples
// (its rounding would follow the phase's last bit) never takes this way,
// nor does a phase at zero, a falling phase or one about to leave the binade.
class SteppedPhase {
public:
    explicit SteppedPhase(double increment) : increment_(increment) {}

    // The four phases from u, and u moved on past them; false leaves u alone.
    bool four(double& u, __m128d (&phases)[2]) {
        if (!(increment_ > 0.0)) return false;
        const double base = binadeOf(u);
        if (base != base_ && !learn(u, base)) return false;
        const double next = u + steps_[4];
        if (!(next < 2.0 * base)) return false;
        const __m128d from = _mm_set1_pd(u);
        phases[0] = _mm_add_pd(from, _mm_set_pd(steps_[1], 0.0));
        phases[1] = _mm_add_pd(from, _mm_set_pd(steps_[3], steps_[2]));
        u = next;
        return true;
    }

private:
    // The power of two at or below a positive normal u; 0 for zero and subnormals.
    static double binadeOf(double u) {
        uint64_t bits = 0;
        std::memcpy(&bits, &u, sizeof bits);
        bits &= 0x7FF0000000000000u;
        double base = 0.0;
        std::memcpy(&base, &bits, sizeof base);
        return base;
    }

    bool learn(double u, double base) {
        const double sum = u + increment_;
        if (!(base > 0.0 && sum < 2.0 * base)) return false;
        const double step = sum - u;  // exact: both lie in the binade
        const double halfSpacing = base * 0x1p-53;
        if (std::fabs(increment_ - step) == halfSpacing) return false;
        base_ = base;
        // Multiples of the spacing below 2^e: exact.
        steps_ = {0.0, step, 2.0 * step, 3.0 * step, 4.0 * step};
        return true;
    }

    double increment_;
    double base_ = -1.0;
    std::array<double, 5> steps_{};
};
#endif

#if defined(__SSE2__)
// The sine table read as shapeValue<0> reads it, for four phases in [0, 1]
// (two pairs): the same double index and fraction, the same float
// interpolation.
inline __m128 sinesOfFour(const __m128d (&phases)[2], const float* sine) {
    const __m128d size = _mm_set1_pd(Vx_LookupTables::kSineSize);
    const __m128i last = _mm_set1_epi32(Vx_LookupTables::kSineSize - 1);
    alignas(16) std::array<int32_t, 4> index{};
    __m128 fraction[2];
    for (int half = 0; half < 2; ++half) {
        const __m128d x = _mm_mul_pd(phases[half], size);
        __m128i i = _mm_cvttpd_epi32(x);
        // A phase of exactly 1 reads the last interval, as the clamp does.
        i = _mm_add_epi32(i, _mm_cmpgt_epi32(i, last));
        fraction[half] = _mm_cvtpd_ps(_mm_sub_pd(x, _mm_cvtepi32_pd(i)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(index.data() + 2 * half), i);
    }
    const __m128 f = _mm_movelh_ps(fraction[0], fraction[1]);
    const __m128 a = _mm_set_ps(sine[index[3]], sine[index[2]], sine[index[1]], sine[index[0]]);
    const __m128 b = _mm_set_ps(sine[index[3] + 1], sine[index[2] + 1], sine[index[1] + 1], sine[index[0] + 1]);
    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), f));
}
#endif

#if defined(ORVALIS_HAS_WIDE_PATH)
// trianglesOfFour for two fours at once: the same double operations lane by
// lane, four doubles to a register.
[[gnu::always_inline]] ORVALIS_AVX2 inline __m256 trianglesOfEight(const __m128d (&low)[2], const __m128d (&high)[2]) {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d two = _mm256_set1_pd(2.0);
    const __m256d quarter = _mm256_set1_pd(0.25);
    const __m256i lowHalves = _mm256_set_epi32(6, 4, 2, 0, 6, 4, 2, 0);
    const __m256d phases[2] = {_mm256_set_m128d(low[1], low[0]), _mm256_set_m128d(high[1], high[0])};
    __m128 fraction[2];
    __m128 falling[2];
    for (int half = 0; half < 2; ++half) {
        const __m256d y = _mm256_mul_pd(two, _mm256_add_pd(phases[half], quarter));
        const __m256d atLeastOne = _mm256_cmp_pd(y, one, _CMP_GE_OQ);
        const __m256d atLeastTwo = _mm256_cmp_pd(y, two, _CMP_GE_OQ);
        const __m256d whole = _mm256_add_pd(_mm256_and_pd(atLeastOne, one), _mm256_and_pd(atLeastTwo, one));
        fraction[half] = _mm256_cvtpd_ps(_mm256_sub_pd(y, whole));
        // Each lane's 64-bit mask narrowed to 32 bits.
        const __m256 odd = _mm256_castpd_ps(_mm256_andnot_pd(atLeastTwo, atLeastOne));
        falling[half] = _mm256_castps256_ps128(_mm256_permutevar8x32_ps(odd, lowHalves));
    }
    const __m256 f = _mm256_set_m128(fraction[1], fraction[0]);
    const __m256 down = _mm256_set_m128(falling[1], falling[0]);
    const __m256 halfValue = _mm256_set1_ps(0.5f);
    return _mm256_or_ps(_mm256_and_ps(down, _mm256_sub_ps(halfValue, f)),
                        _mm256_andnot_ps(down, _mm256_sub_ps(f, halfValue)));
}

// The triangle sweep eight samples at a time while the phases step inside
// a binade; stops (returning how many samples it did, with `u` where the
// chain would be) at the first four that must take the chain.
template <bool kLevelBuffer>
ORVALIS_AVX2 int triangleSweepInEights(SteppedPhase& stepped, double& u, const float* level, float* out,
                                       int count) {
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        __m128d low[2];
        __m128d high[2];
        if (!stepped.four(u, low)) break;
        __m256 value;
        if (stepped.four(u, high)) {
            value = trianglesOfEight(low, high);
        } else {
            // Only the first four stepped: it is written four wide, the rest is left to the caller.
            __m128 four = trianglesOfFour(low);
            if constexpr (kLevelBuffer) four = _mm_mul_ps(four, _mm_loadu_ps(level + k));
            const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), four);
            _mm_storeu_ps(out + k, _mm_and_ps(four, _mm_cmple_ps(magnitude, _mm_set1_ps(FLT_MAX))));
            return k + 4;
        }
        if constexpr (kLevelBuffer) value = _mm256_mul_ps(value, _mm256_loadu_ps(level + k));
        const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), value);
        _mm256_storeu_ps(out + k,
                         _mm256_and_ps(value, _mm256_cmp_ps(magnitude, _mm256_set1_ps(FLT_MAX), _CMP_LE_OQ)));
    }
    return k;
}
#endif

float readStepTable(const StepTable& table, double u) {
    const double x = u * (kTablePoints - 1);
    const int i = std::clamp(static_cast<int>(x), 0, kTablePoints - 2);
    const auto fraction = static_cast<float>(x - i);
    return table[static_cast<std::size_t>(i)] +
           (table[static_cast<std::size_t>(i + 1)] - table[static_cast<std::size_t>(i)]) * fraction;
}

float squared(double x) { return static_cast<float>(x * x); }

}  // namespace

Vx_DSP_LFO::Vx_DSP_LFO(Vx_Engine& engine, bool inVoiceBlock) : Vx_ModuleBase(engine, inVoiceBlock) {
    allocateOutput(0);
}

void Vx_DSP_LFO::onConnect(int outPort, int /*targetIndex*/) {
    if (outPort == 1 && !secondOutput_) {
        secondOutput_ = true;
        allocateOutput(1);
    }
}

void Vx_DSP_LFO::start() {
    phase_ = 0.0;
    shape_ = 0;
    linearRate_ = true;
    resetEnabled_ = true;
    on_ = true;
    announced_ = -1;
    chooseRenderer();
}

double Vx_DSP_LFO::wrap(double u) {
    if (!std::isfinite(u)) return 0.0;
    return u - std::floor(u);  // negative offsets land in [0, 1) too
}

float Vx_DSP_LFO::staticValueOf(int port, int position) const {
    const float* buffer = input(port);
    if (buffer == nullptr) return 0.0f;
    const float value = buffer[position];
    return std::isfinite(value) ? value : 0.0f;
}

void Vx_DSP_LFO::handleEvent(const Vx_Event& event, int position) {
    owedCount_ = 0;  // a chunk skipped before this event is never rendered after it
    switch (event.port) {
        case kRate: rateStreams_ = event.tag != 0; break;
        case kPhaseOffset: offsetStreams_ = event.tag != 0; break;
        case kResetTrigger:
            if (event.integer > 0 && resetEnabled_) phase_ = 0.0;
            break;
        case kShape: shape_ = std::clamp(event.integer, 0, kShapeCount - 1); break;
        case kRateMode: linearRate_ = event.integer != 0; break;
        // A level that starts to move is not off, whatever value its announcement carries.
        case kOnOff: on_ = event.tag == kSignalActive || event.value != 0.0f; break;
        case kInvertSecond: invertSecond_ = event.integer != 0; break;
        case kLevel:
            levelLive_ = event.tag != 0;
            staticLevel_ = input(kLevel) != nullptr ? staticValueOf(kLevel, position) : 1.0f;
            break;
        case kResetEnable: resetEnabled_ = event.integer != 0; break;
        case kPerSampleRate: perSampleRate_ = event.integer != 0; break;
        case kPhaseReset:
            if (event.integer != 0) phase_ = 0.0;
            break;
        default: return;
    }
    chooseRenderer();
}

Vx_DSP_LFO::Routine Vx_DSP_LFO::waveRoutine(int shape) {
    static constexpr auto kWaves = []<int... kShapes>(std::integer_sequence<int, kShapes...>) {
        return std::array<Routine, kShapeCount>{&Vx_DSP_LFO::renderWave<kShapes>...};
    }(std::make_integer_sequence<int, kShapeCount>{});
    return kWaves[static_cast<std::size_t>(std::clamp(shape, 0, kShapeCount - 1))];
}

void Vx_DSP_LFO::chooseRenderer() {
    const bool silentLevel = !levelLive_ && staticLevel_ == 0.0f;
    if (on_ && !silentLevel) {
        setRender(waveRoutine(shape_));
        announce(kSignalActive);
    } else {
        silentSamples_ = bufferLength();
        setRender(&Vx_DSP_LFO::renderSilence);
    }
}

void Vx_DSP_LFO::announce(SignalActivity activity) {
    if (announced_ == activity) return;
    announced_ = activity;
    announceActivity(0, activity);
    if (secondOutput_) announceActivity(1, activity);
}

double Vx_DSP_LFO::incrementAt(int position) const {
    const float* rate = input(kRate);
    if (rate == nullptr) return 0.0;
    const double increment = linearRate_ ? rate[position] * 10.0 / engine().internalRate()
                                         : static_cast<double>(expConv(engine().tables(), rate[position]));
    return std::isfinite(increment) ? increment : 0.0;
}

float Vx_DSP_LFO::sampleAndHold() {
    holdB_ ^= holdA_;
    holdA_ += holdB_;
    return static_cast<float>(static_cast<int32_t>(holdA_)) * 0x1p-33f;
}

template <int kShape>
float Vx_DSP_LFO::shapeValue(double u) {
    if constexpr (kShape == 0) {
        const auto& sine = engine().tables().sine;
        const double x = u * Vx_LookupTables::kSineSize;
        const int i = std::clamp(static_cast<int>(x), 0, Vx_LookupTables::kSineSize - 1);
        return sine[static_cast<std::size_t>(i)] +
               (sine[static_cast<std::size_t>(i + 1)] - sine[static_cast<std::size_t>(i)]) * static_cast<float>(x - i);
    } else if constexpr (kShape == 1) {
        return static_cast<float>(0.5 - u);
    } else if constexpr (kShape == 2) {
        return triangle(2.0 * (u + 0.25));
    } else if constexpr (kShape == 3) {
        return u < 0.5 ? 0.5f : -0.5f;
    } else if constexpr (kShape == 4) {
        return squared(2.0 * (u - 0.5)) - 0.5f;
    } else if constexpr (kShape == 5) {
        return 0.5f - squared(2.0 * (u - 0.5));
    } else if constexpr (kShape == 6) {
        return static_cast<float>(u - 0.5);
    } else if constexpr (kShape >= kFirstTableShape && kShape <= 9) {
        return readStepTable(kStepTables[static_cast<std::size_t>(kShape - kFirstTableShape)], u);
    } else if constexpr (kShape == 10) {
        return squared(u) - 0.5f;
    } else if constexpr (kShape == 11) {
        return squared(u * u) - 0.5f;
    } else if constexpr (kShape == 12) {
        return squared(1.0 - u) - 0.5f;
    } else if constexpr (kShape == 13) {
        return squared((1.0 - u) * (1.0 - u)) - 0.5f;
    } else if constexpr (kShape == kSampleAndHoldShape) {
        return heldValue_;
    } else if constexpr (kShape == kPulseShape) {
        const float* offset = input(kPhaseOffset);
        const double width = offset != nullptr ? std::fabs(static_cast<double>(offset[0])) : 0.0;
        return u < width ? 0.5f : -0.5f;
    } else {
        const float t = triangle(2.0 * (u + 0.25));
        return t * std::fabs(t);
    }
}

// While every reader sleeps (the effect it sweeps has gone quiet) a whole
// chunk only moves the phase on, by the rate that chunk would have used. A
// reader that wakes within the chunk has it rendered after all (catchUp). The
// sample-and-hold shape and a rate read every sample still render: their
// state cannot be moved on in one step.
template <int kShape>
bool Vx_DSP_LFO::skippedUnread(int position, int count) {
    if constexpr (kShape == kSampleAndHoldShape) {
        return false;
    } else {
        if (rateStreams_ && perSampleRate_) return false;
        if (position != engine().position() || count != engine().chunkLength() || !readersAsleep()) return false;
        owedClock_ = cursor();
        owedPosition_ = position;
        owedCount_ = count;
        owedPhase_ = phase_;
        phase_ = wrap(phase_ + incrementAt(position) * count);
        return true;
    }
}

void Vx_DSP_LFO::catchUp() {
    if (owedCount_ == 0 || owedClock_ != engine().clock()) return;
    const int count = owedCount_;
    owedCount_ = 0;
    catchUpSources();
    phase_ = owedPhase_;
    (this->*renderRoutine())(owedPosition_, count);
}

template <int kShape>
void Vx_DSP_LFO::renderWave(int position, int count) {
    if (skippedUnread<kShape>(position, count)) return;
    owedCount_ = 0;
    float* out = outputBuffer(0) + position;
    const float* level = input(kLevel);
    const float* offsetInput = input(kPhaseOffset);
    const double offset = offsetInput != nullptr && std::isfinite(offsetInput[position]) ? offsetInput[position] : 0.0;
    const bool rateEverySample = rateStreams_ && perSampleRate_;
    const bool offsetEverySample = offsetStreams_ && offsetInput != nullptr;
    if (!rateEverySample && !offsetEverySample) {
        // The usual sweep: one rate for the chunk and a fixed offset, so only the offset phase turns.
        const double increment = incrementAt(position);
        double u = wrap(phase_ + offset);
        if (level != nullptr) {
            u = sweep<kShape, true>(out, level + position, count, u, increment);
        } else {
            u = sweep<kShape, false>(out, nullptr, count, u, increment);
        }
        phase_ = wrap(u - offset);
    } else {
        renderModulatedWave<kShape>(out, position, count, offset);
    }
    if (secondOutput_) {
        float* second = outputBuffer(1) + position;
        if (invertSecond_) {
            for (int k = 0; k < count; ++k) second[k] = -out[k];
        } else {
            std::memcpy(second, out, sizeof(float) * static_cast<std::size_t>(count));
        }
    }
}

template <int kShape, bool kLevelBuffer>
double Vx_DSP_LFO::sweep(float* out, const float* level, int count, double u, double increment) {
#if defined(__SSE2__)
    if constexpr (kShape == kSineShape || kShape == kTriangleShape) {
        const auto advance = [&u, increment] {
            const double now = u;
            u += increment;
            if (u >= 1.0 || u < 0.0) u = wrap(u);
            return now;
        };
        const auto inRange = [](double v) { return v >= 0.0 && v < 1.0; };  // false for NaN
        SteppedPhase stepped(increment);
        int k = 0;
#if defined(ORVALIS_HAS_WIDE_PATH)
        // Gathers are slow on many processors: only the triangle, which reads no table, goes eight wide.
        const bool wideTriangle = kShape == kTriangleShape && wide_path::enabled();
#endif
        for (; k + 4 <= count; k += 4) {
#if defined(ORVALIS_HAS_WIDE_PATH)
            if (wideTriangle) {
                // Eights while the phases step; a four they stop at takes the chain below.
                k += triangleSweepInEights<kLevelBuffer>(stepped, u, kLevelBuffer ? level + k : nullptr, out + k,
                                                         count - k);
                if (k + 4 > count) break;
            }
#endif
            __m128d phases[2];
            if (!stepped.four(u, phases)) {
                // Each phase adds to the last. The sums move one way, so when the
                // first and the last of them stay in range, so do those between:
                // nothing wraps, and the range is tested twice instead of four times.
                const double second = u + increment;
                const double third = second + increment;
                const double fourth = third + increment;
                const double next = fourth + increment;
                if (inRange(second) && inRange(next)) {
                    phases[0] = _mm_set_pd(second, u);
                    phases[1] = _mm_set_pd(fourth, third);
                    u = next;
                } else {
                    for (__m128d& pair : phases) {
                        const double first = advance();
                        pair = _mm_set_pd(advance(), first);
                    }
                }
            }
            __m128 value = kShape == kSineShape ? sinesOfFour(phases, engine().tables().sine.data())
                                                : trianglesOfFour(phases);
            if constexpr (kLevelBuffer) value = _mm_mul_ps(value, _mm_loadu_ps(level + k));
            const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), value);
            _mm_storeu_ps(out + k, _mm_and_ps(value, _mm_cmple_ps(magnitude, _mm_set1_ps(FLT_MAX))));
        }
        for (; k < count; ++k) {
            float value = shapeValue<kShape>(advance());
            if constexpr (kLevelBuffer) value *= level[k];
            out[k] = std::isfinite(value) ? value : 0.0f;
        }
        return u;
    }
#endif
    for (int k = 0; k < count; ++k) {
        float value = shapeValue<kShape>(u);
        if constexpr (kLevelBuffer) value *= level[k];
        out[k] = std::isfinite(value) ? value : 0.0f;
        u += increment;
        if (u >= 1.0 || u < 0.0) {
            u = wrap(u);
            if constexpr (kShape == kSampleAndHoldShape) heldValue_ = sampleAndHold();
        }
    }
    return u;
}

// A rate read every sample or an offset that streams: the phase and the offset phase turn side by side.
template <int kShape>
void Vx_DSP_LFO::renderModulatedWave(float* out, int position, int count, double offset) {
    const float* level = input(kLevel);
    const float* offsetInput = input(kPhaseOffset);
    const bool offsetEverySample = offsetStreams_ && offsetInput != nullptr;
    const bool rateEverySample = rateStreams_ && perSampleRate_;
    double increment = incrementAt(position);
    double base = phase_;
    double u = wrap(base + offset);
    for (int k = 0; k < count; ++k) {
        if (offsetEverySample) u = wrap(base + offsetInput[position + k]);
        const float gain = level != nullptr ? level[position + k] : 1.0f;
        const float value = shapeValue<kShape>(u) * gain;
        out[k] = std::isfinite(value) ? value : 0.0f;
        if (rateEverySample) increment = incrementAt(position + k);
        base += increment;
        if (base >= 1.0 || base < 0.0) base = wrap(base);
        u += increment;
        if (u >= 1.0 || u < 0.0) {
            u = wrap(u);
            if constexpr (kShape == kSampleAndHoldShape) heldValue_ = sampleAndHold();
        }
    }
    phase_ = offsetStreams_ ? base : wrap(u - offset);
}

void Vx_DSP_LFO::renderSilence(int position, int count) {
    announce(kSignalStatic);
    for (int port = 0; port < (secondOutput_ ? 2 : 1); ++port) {
        std::memset(outputBuffer(port) + position, 0, sizeof(float) * static_cast<std::size_t>(count));
    }
    silentSamples_ -= count;
    if (silentSamples_ <= 0) setRender(&Vx_ModuleBase::sleep);
}
