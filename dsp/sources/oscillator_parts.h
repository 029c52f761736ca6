// What the table oscillators with several phases share: the frequency law
// (exponential pitch or a linear frequency scale), the slow pitch drift, and
// wrapping a phase into one cycle.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/sources/wave_tables.h"
#include "dsp/wide_path.h"
#if defined(ORVALIS_HAS_WIDE_PATH)
#include <immintrin.h>
#endif

struct Vx_LookupTables;
class Vx_DriftGenerator;

// A phase in [0, 1), taken with a floored modulo so that negative offsets wrap
// forwards. Infinite or NaN phases become 0.
inline double wrapPhase(double phase) {
    const double fraction = phase - std::floor(phase);
    return fraction >= 0.0 && fraction < 1.0 ? fraction : 0.0;
}

// Hard sync: splits a span at every sample where the sync signal crosses zero
// upwards. Each piece is rendered with renderPiece(start, count); at a crossing
// at sample n, restart(n, fraction) gets the fraction of a sample that has
// passed since the crossing, current / (current - previous).
template <class Value, class RenderPiece, class Restart>
void renderInSyncPieces(const float* sync, Value& previous, int position, int count, RenderPiece renderPiece,
                        Restart restart) {
    const int end = position + count;
    int pieceStart = position;
    Value last = previous;
    for (int n = position; n < end; ++n) {
        const Value current = sync[n];
        if (last <= Value{0} && current > Value{0}) {
            if (n > pieceStart) renderPiece(pieceStart, n - pieceStart);
            restart(n, current / (current - last));
            pieceStart = n;
        }
        last = current;
    }
    previous = last;
    renderPiece(pieceStart, end - pieceStart);
}

// How a pitch input becomes a frequency: a pitch value (0 = 13.75 Hz, +0.1 per
// octave), or a linear value of 10 Hz or 10000 Hz per unit.
class Vx_FrequencyLaw {
public:
    enum Mode : int32_t { kExponential = 0, kLinearTenHz = 2 };  // any other mode: 10000 Hz per unit

    void set(int32_t mode, int internalRate);
    // Hz for band limiting; never NaN.
    float hz(float pitch) const;
    // Cycles per internal sample; never NaN.
    double increment(const Vx_LookupTables& tables, float pitch) const;

private:
    bool exponential_ = true;
    float hzPerUnit_ = 10.0f;
    double incrementPerUnit_ = 0.0;
};

// Slow random pitch drift: once per engine buffer the multiplier glides one
// step towards a target 1 + r * depth (r in [-0.5, 0.5)), and every period a
// new target is drawn. With depth 0 the multiplier is exactly 1.
class Vx_OscillatorDrift {
public:
    void reset(int internalRate, int bufferLength);
    void setDepth(float eventValue);
    void setRate(float eventValue, int internalRate, int bufferLength);
    // Steps the drift at the start of each engine buffer (position 0) only.
    void advance(int position, Vx_DriftGenerator& generator);
    double multiplier() const { return value_; }

private:
    float depth_ = 0.0f;
    double value_ = 1.0;
    double step_ = 0.0;
    int period_ = 1;  // in buffers
    int countdown_ = 0;
};

#if defined(ORVALIS_HAS_WIDE_PATH)
// A phase that steps by a steady amount, eight samples at a time (AVX2 only).
// Adding the step eight times in a row is a long chain of dependent
// additions; instead the eight phases are guessed at once as p0 + k d, d
// being what one step adds now (strideOf), and each guess is checked to be
// exactly the sum of the one before and the step. Guesses that all pass are
// the phases the chain would have reached, bit for bit.
namespace steady_phase {

struct Eight {
    __m256d first, second;  // p0 .. p3, p4 .. p7
    double next;            // p8
};

ORVALIS_AVX2 inline __m256d strideOf(double phase, double step) { return _mm256_set1_pd((phase + step) - phase); }

// False when a guess is not what the chain gives, or p8 is not below 1 (the
// cycle ends, or the phase is not a number).
ORVALIS_AVX2 inline bool guessEight(double phase, __m256d step, __m256d stride, Eight& eight) {
    const __m256d base = _mm256_set1_pd(phase);
    const __m256d guess14 = _mm256_add_pd(base, _mm256_mul_pd(stride, _mm256_setr_pd(1.0, 2.0, 3.0, 4.0)));
    const __m256d guess58 = _mm256_add_pd(base, _mm256_mul_pd(stride, _mm256_setr_pd(5.0, 6.0, 7.0, 8.0)));
    // Each guess's predecessor: (p0, p1, p2, p3) and (p4, p5, p6, p7).
    eight.first = _mm256_blend_pd(_mm256_permute4x64_pd(guess14, _MM_SHUFFLE(2, 1, 0, 0)), base, 1);
    eight.second = _mm256_blend_pd(_mm256_permute4x64_pd(guess58, _MM_SHUFFLE(2, 1, 0, 0)),
                                   _mm256_permute4x64_pd(guess14, _MM_SHUFFLE(3, 3, 3, 3)), 1);
    const __m256d exact = _mm256_and_pd(_mm256_cmp_pd(_mm256_add_pd(eight.first, step), guess14, _CMP_EQ_OQ),
                                        _mm256_cmp_pd(_mm256_add_pd(eight.second, step), guess58, _CMP_EQ_OQ));
    eight.next = _mm256_cvtsd_f64(_mm256_permute4x64_pd(guess58, _MM_SHUFFLE(3, 3, 3, 3)));
    return _mm256_movemask_pd(exact) == 15 && eight.next < 1.0;
}

// WaveTableSet::readTable at eight phases (p0 .. p3, p4 .. p7), with the same
// operations side by side. Each point's two neighbouring entries come in one
// 8-byte load; the processor's gather instructions were slower here.
ORVALIS_AVX2 inline __m256 readEight(const float* table, __m256d first, __m256d second) {
    const __m256 single = _mm256_set_m128(_mm256_cvtpd_ps(second), _mm256_cvtpd_ps(first));
    const __m256 x = _mm256_mul_ps(single, _mm256_set1_ps(static_cast<float>(wave_tables::kCycle)));
    const __m256i whole = _mm256_cvttps_epi32(x);
    const __m256 fraction = _mm256_sub_ps(x, _mm256_cvtepi32_ps(whole));
    alignas(32) int32_t index[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(index),
                       _mm256_and_si256(whole, _mm256_set1_epi32(wave_tables::kCycle - 1)));
    const auto pairs = [table, &index](int a, int b) {
        const auto at = [table, &index](int k) { return reinterpret_cast<const double*>(table + index[k]); };
        return _mm_castpd_ps(_mm_loadh_pd(_mm_load_sd(at(a)), at(b)));
    };
    // Points 0 1 | 4 5 and 2 3 | 6 7, so that one in-lane sort puts them in order.
    const __m256 pairsA = _mm256_set_m128(pairs(4, 5), pairs(0, 1));
    const __m256 pairsB = _mm256_set_m128(pairs(6, 7), pairs(2, 3));
    const __m256 here = _mm256_shuffle_ps(pairsA, pairsB, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 next = _mm256_shuffle_ps(pairsA, pairsB, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_add_ps(here, _mm256_mul_ps(_mm256_sub_ps(next, here), fraction));
}

}  // namespace steady_phase
#endif
