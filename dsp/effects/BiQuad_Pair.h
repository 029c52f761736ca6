// The equaliser's bands in series over two channels at once: each SIMD pair
// of doubles holds one band's left and right channel, and every lane does
// the single-channel recursion's double operations in the same order (no
// fused multiply-add), with the same flush of tiny outputs, so each channel
// gets the bits it gets alone.
//
// A band's recursion waits only on its own last output, but each band also
// waits on the band before it for the same sample. In a plain loop every
// sample's trip through all bands is one long chain, and the processor can
// only overlap as many samples as it can hold in flight. The skewed loop
// lets band b work on sample i - b * kSkew at step i, reading what band
// b - 1 wrote kSkew steps earlier, so the bands of one step are independent
// and only the recursions themselves set the pace. The wider path
// (AVX2, chosen at run time) also runs two consecutive bands in one register.
#pragma once

#include <array>
#include <cfloat>

#include "dsp/wide_path.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(ORVALIS_HAS_WIDE_PATH)
#include <immintrin.h>
#endif

namespace biquad_pair {

// Steps between one band and the next: long enough for one band's output to
// be ready when the next band needs it.
constexpr int kSkew = 4;

// One band over both channels: lane 0 left, lane 1 right.
struct Band {
    __m128d b0, b1, b2, a1, a2;
    __m128d x1, x2;  // the float inputs, exactly
    __m128d y1, y2;
};

// Audio for the whole stretch, from its first sample. `link` holds each
// band's output (left, right interleaved) until the next band reads it, and
// has room for two floats per sample.
struct Io {
    const float* inLeft;
    const float* inRight;
    float* outLeft;
    float* outRight;
    float* link;
};

constexpr double kAntiDenormal = 1e-18;

[[gnu::always_inline]] inline __m128 flushTiny(__m128 sample) {
    const __m128 tiny = _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), sample), _mm_set1_ps(FLT_MIN));  // false for NaN
    return _mm_andnot_ps(tiny, sample);
}

[[gnu::always_inline]] inline __m128d step(Band& s, __m128d x) {
    __m128d y = _mm_add_pd(_mm_mul_pd(s.b0, x), _mm_mul_pd(s.b1, s.x1));
    y = _mm_add_pd(y, _mm_mul_pd(s.b2, s.x2));
    y = _mm_sub_pd(y, _mm_mul_pd(s.a1, s.y1));
    y = _mm_sub_pd(y, _mm_mul_pd(s.a2, s.y2));
    y = _mm_add_pd(y, _mm_set1_pd(kAntiDenormal));
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

[[gnu::always_inline]] inline __m128 loadInput(const Io& io, int n) {
    return _mm_unpacklo_ps(_mm_load_ss(io.inLeft + n), _mm_load_ss(io.inRight + n));
}
[[gnu::always_inline]] inline __m128 loadLink(const Io& io, int n) {
    return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(io.link + 2 * n)));
}
[[gnu::always_inline]] inline void storeLink(const Io& io, int n, __m128 pair) {
    _mm_store_sd(reinterpret_cast<double*>(io.link + 2 * n), _mm_castps_pd(pair));
}
[[gnu::always_inline]] inline void storeOutput(const Io& io, int n, __m128 pair) {
    _mm_store_ss(io.outLeft + n, pair);
    _mm_store_ss(io.outRight + n, _mm_shuffle_ps(pair, pair, _MM_SHUFFLE(1, 1, 1, 1)));
}

// Band kBand on sample n.
template <int kBands, int kBand>
[[gnu::always_inline]] inline void bandAt(std::array<Band, kBands>& bands, const Io& io, int n) {
    const __m128 input = kBand == 0 ? loadInput(io, n) : loadLink(io, n);
    const __m128 sample = flushTiny(_mm_cvtpd_ps(step(bands[kBand], _mm_cvtps_pd(input))));
    if constexpr (kBand == kBands - 1) {
        storeOutput(io, n, sample);
    } else {
        storeLink(io, n, sample);
    }
}

// Bands kFirst..kLast at step i, band b on sample i - b * kSkewOf.
template <int kBands, int kFirst, int kLast, int kSkewOf>
[[gnu::always_inline]] inline void bandsAt(std::array<Band, kBands>& bands, const Io& io, int i) {
    bandAt<kBands, kFirst>(bands, io, i - kFirst * kSkewOf);
    if constexpr (kFirst < kLast) bandsAt<kBands, kFirst + 1, kLast, kSkewOf>(bands, io, i);
}

template <int kBands, int kFirst, int kLast, int kSkewOf>
[[gnu::always_inline]] inline void steps(std::array<Band, kBands>& bands, const Io& io, int from, int to) {
    for (int i = from; i < to; ++i) bandsAt<kBands, kFirst, kLast, kSkewOf>(bands, io, i);
}

// The skewed loop starts and ends with the bands joining and leaving one
// by one: phase j of the start runs bands 0..j, phase j of the end bands
// j+1..last.
template <int kBands, int kPhase>
[[gnu::always_inline]] inline void rampUp(std::array<Band, kBands>& bands, const Io& io) {
    steps<kBands, 0, kPhase, kSkew>(bands, io, kPhase * kSkew, (kPhase + 1) * kSkew);
    if constexpr (kPhase + 2 < kBands) rampUp<kBands, kPhase + 1>(bands, io);
}
template <int kBands, int kPhase>
[[gnu::always_inline]] inline void rampDown(std::array<Band, kBands>& bands, const Io& io, int count) {
    steps<kBands, kPhase + 1, kBands - 1, kSkew>(bands, io, count + kPhase * kSkew, count + (kPhase + 1) * kSkew);
    if constexpr (kPhase + 2 < kBands) rampDown<kBands, kPhase + 1>(bands, io, count);
}

// The stretch is long enough for the skewed loop.
template <int kBands>
constexpr bool skews(int count) {
    return kBands > 1 && count >= (kBands - 1) * kSkew;
}

template <int kBands>
void run(std::array<Band, kBands>& bands, const Io& io, int count) {
    if (!skews<kBands>(count)) {
        steps<kBands, 0, kBands - 1, 0>(bands, io, 0, count);
        return;
    }
    rampUp<kBands, 0>(bands, io);
    steps<kBands, 0, kBands - 1, kSkew>(bands, io, (kBands - 1) * kSkew, count);
    rampDown<kBands, 0>(bands, io, count);
}

#if defined(ORVALIS_HAS_WIDE_PATH)
// Two consecutive bands over both channels: lanes 0-1 the first band's
// left and right, lanes 2-3 the second band's.
struct WideBands {
    __m256d b0, b1, b2, a1, a2;
    __m256d x1, x2;
    __m256d y1, y2;
};

ORVALIS_AVX2 inline __m256d join(__m128d low, __m128d high) { return _mm256_set_m128d(high, low); }

ORVALIS_AVX2 inline WideBands join(const Band& low, const Band& high) {
    return {join(low.b0, high.b0), join(low.b1, high.b1), join(low.b2, high.b2), join(low.a1, high.a1),
            join(low.a2, high.a2), join(low.x1, high.x1), join(low.x2, high.x2), join(low.y1, high.y1),
            join(low.y2, high.y2)};
}

ORVALIS_AVX2 inline void split(const WideBands& wide, Band& low, Band& high) {
    low.x1 = _mm256_castpd256_pd128(wide.x1);
    low.x2 = _mm256_castpd256_pd128(wide.x2);
    low.y1 = _mm256_castpd256_pd128(wide.y1);
    low.y2 = _mm256_castpd256_pd128(wide.y2);
    high.x1 = _mm256_extractf128_pd(wide.x1, 1);
    high.x2 = _mm256_extractf128_pd(wide.x2, 1);
    high.y1 = _mm256_extractf128_pd(wide.y1, 1);
    high.y2 = _mm256_extractf128_pd(wide.y2, 1);
}

ORVALIS_AVX2 inline __m256d step(WideBands& s, __m256d x) {
    __m256d y = _mm256_add_pd(_mm256_mul_pd(s.b0, x), _mm256_mul_pd(s.b1, s.x1));
    y = _mm256_add_pd(y, _mm256_mul_pd(s.b2, s.x2));
    y = _mm256_sub_pd(y, _mm256_mul_pd(s.a1, s.y1));
    y = _mm256_sub_pd(y, _mm256_mul_pd(s.a2, s.y2));
    y = _mm256_add_pd(y, _mm256_set1_pd(kAntiDenormal));
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

// Bands 2u and 2u + 1 at step i (unit u): the first on sample i - 2u kSkew,
// the second kSkew samples behind it.
template <int kBands, int kUnit>
ORVALIS_AVX2 inline void unitAt(std::array<WideBands, kBands / 2>& units, const Io& io, int i) {
    constexpr int kLow = 2 * kUnit;
    const int low = i - kLow * kSkew;
    const int high = low - kSkew;
    const __m128 lowInput = kLow == 0 ? loadInput(io, low) : loadLink(io, low);
    const __m256d x = _mm256_cvtps_pd(_mm_movelh_ps(lowInput, loadLink(io, high)));
    const __m128 samples = flushTiny(_mm256_cvtpd_ps(step(units[kUnit], x)));
    storeLink(io, low, samples);
    const __m128 highSamples = _mm_movehl_ps(samples, samples);
    if constexpr (kLow + 1 == kBands - 1) {
        storeOutput(io, high, highSamples);
    } else {
        storeLink(io, high, highSamples);
    }
    if constexpr (kUnit + 1 < kBands / 2) unitAt<kBands, kUnit + 1>(units, io, i);
}

template <int kBands>
ORVALIS_AVX2 void runWide(std::array<Band, kBands>& bands, const Io& io, int count) {
    if constexpr (kBands < 2) {
        run<kBands>(bands, io, count);
    } else {
        if (!skews<kBands>(count)) {
            run<kBands>(bands, io, count);
            return;
        }
        rampUp<kBands, 0>(bands, io);
        std::array<WideBands, kBands / 2> units;
        for (int u = 0; u < kBands / 2; ++u) units[u] = join(bands[2 * u], bands[2 * u + 1]);
        for (int i = (kBands - 1) * kSkew; i < count; ++i) {
            unitAt<kBands, 0>(units, io, i);
            if constexpr (kBands % 2 == 1) bandAt<kBands, kBands - 1>(bands, io, i - (kBands - 1) * kSkew);
        }
        for (int u = 0; u < kBands / 2; ++u) split(units[u], bands[2 * u], bands[2 * u + 1]);
        rampDown<kBands, 0>(bands, io, count);
    }
}
#endif

// The path the processor allows.
template <int kBands>
void runBest(std::array<Band, kBands>& bands, const Io& io, int count) {
#if defined(ORVALIS_HAS_WIDE_PATH)
    if (wide_path::enabled()) {
        runWide<kBands>(bands, io, count);
        return;
    }
#endif
    run<kBands>(bands, io, count);
}

// True when a band met a sample that is not finite: it stays in the band's
// history (no operation of the recursion turns it finite again), so the
// last output of each band tells.
template <int kBands>
bool metNonFinite(const std::array<Band, kBands>& bands) {
    __m128d zeroWhileFinite = _mm_setzero_pd();
    for (const Band& band : bands) zeroWhileFinite = _mm_add_pd(zeroWhileFinite, _mm_sub_pd(band.y1, band.y1));
    return _mm_movemask_pd(_mm_cmpneq_pd(zeroWhileFinite, _mm_setzero_pd())) != 0;  // also true for NaN
}

}  // namespace biquad_pair

#endif
