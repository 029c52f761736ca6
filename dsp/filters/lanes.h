// Four voices side by side, one per lane of an SSE register (SSE2 is the
// x86-64 baseline, so every machine the plug-in loads on has it). Each
// operation is the IEEE single operation of the scalar code, lane by lane, so
// a kernel written once for `float` and for `Lanes4` gives every lane exactly
// what the scalar kernel gives that voice. minOf and clampOf keep std::min's
// and std::clamp's choice for NaN (the first argument).
//
// Four lanes rather than eight in two registers: a two-section cascade of
// four voices, four samples in flight, fits the sixteen SSE registers, and
// eight did not (the spills cost more than the wider step saved). Where the
// processor has AVX2, Lanes8 holds eight voices in one register instead: the
// same register count, so a recursion runs eight voices in the time four take.
#pragma once

#include <algorithm>

#include "dsp/wide_path.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define ORVALIS_HAS_LANES 1
#endif
#if defined(ORVALIS_HAS_LANES) && defined(ORVALIS_HAS_WIDE_PATH)
#include <immintrin.h>
#define ORVALIS_HAS_WIDE_LANES 1
#endif

namespace lanes {

inline float minOf(float a, float b) { return std::min(a, b); }
inline float clampOf(float v, float lo, float hi) { return std::clamp(v, lo, hi); }

#if defined(ORVALIS_HAS_LANES)

constexpr int kWidth = 4;

struct Lanes4 {
    static constexpr int kWidth = 4;
    __m128 v;

    static Lanes4 all(float value) { return {_mm_set1_ps(value)}; }
    static Lanes4 load(const float* from) { return {_mm_loadu_ps(from)}; }
    void store(float* to) const { _mm_storeu_ps(to, v); }

    // The column helpers below, for code written once for either width.
    static void loadColumns(const float* const* rows, int i, Lanes4* columns);
    static void storeColumns(const Lanes4* columns, float* const* rows, int i);
    static Lanes4 loadColumn(const float* const* rows, int i);
    static void storeColumn(Lanes4 value, float* const* rows, int i);
};

inline Lanes4 operator+(Lanes4 a, Lanes4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline Lanes4 operator-(Lanes4 a, Lanes4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline Lanes4 operator*(Lanes4 a, Lanes4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline Lanes4 operator+(Lanes4 a, float b) { return a + Lanes4::all(b); }
inline Lanes4 operator-(Lanes4 a, float b) { return a - Lanes4::all(b); }
inline Lanes4 operator*(Lanes4 a, float b) { return a * Lanes4::all(b); }
inline Lanes4 operator*(float a, Lanes4 b) { return Lanes4::all(a) * b; }
inline Lanes4& operator+=(Lanes4& a, Lanes4 b) { return a = a + b; }

// ifSet in the lanes where a < b, otherwise the other.
inline Lanes4 selectLess(Lanes4 a, Lanes4 b, Lanes4 ifSet, Lanes4 otherwise) {
    const __m128 mask = _mm_cmplt_ps(a.v, b.v);
    return {_mm_or_ps(_mm_and_ps(mask, ifSet.v), _mm_andnot_ps(mask, otherwise.v))};
}

// std::min(a, b): b when b < a, else a.
inline Lanes4 minOf(Lanes4 a, float b) {
    const Lanes4 bound = Lanes4::all(b);
    return selectLess(bound, a, bound, a);
}
// std::clamp(v, lo, hi): lo when v < lo, else hi when hi < v, else v.
inline Lanes4 clampOf(Lanes4 v, float lo, float hi) {
    const Lanes4 low = Lanes4::all(lo);
    const Lanes4 high = Lanes4::all(hi);
    const Lanes4 raised = selectLess(v, low, low, v);
    return selectLess(high, raised, high, raised);
}

// Samples i .. i + 3 of four voices' rows as four columns of four lanes.
[[gnu::always_inline]] inline void loadColumns(const float* const* rows, int i, Lanes4* columns) {
    __m128 a = _mm_loadu_ps(rows[0] + i), b = _mm_loadu_ps(rows[1] + i);
    __m128 c = _mm_loadu_ps(rows[2] + i), d = _mm_loadu_ps(rows[3] + i);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    columns[0].v = a, columns[1].v = b, columns[2].v = c, columns[3].v = d;
}

// Four columns back into samples i .. i + 3 of four rows.
[[gnu::always_inline]] inline void storeColumns(const Lanes4* columns, float* const* rows, int i) {
    __m128 a = columns[0].v, b = columns[1].v, c = columns[2].v, d = columns[3].v;
    _MM_TRANSPOSE4_PS(a, b, c, d);
    _mm_storeu_ps(rows[0] + i, a);
    _mm_storeu_ps(rows[1] + i, b);
    _mm_storeu_ps(rows[2] + i, c);
    _mm_storeu_ps(rows[3] + i, d);
}

// One sample of four rows as one column, and back.
inline Lanes4 loadColumn(const float* const* rows, int i) {
    return {_mm_setr_ps(rows[0][i], rows[1][i], rows[2][i], rows[3][i])};
}
inline void storeColumn(Lanes4 value, float* const* rows, int i) {
    alignas(16) float column[4];
    value.store(column);
    for (int k = 0; k < 4; ++k) rows[k][i] = column[k];
}

inline void Lanes4::loadColumns(const float* const* rows, int i, Lanes4* columns) {
    lanes::loadColumns(rows, i, columns);
}
inline void Lanes4::storeColumns(const Lanes4* columns, float* const* rows, int i) {
    lanes::storeColumns(columns, rows, i);
}
inline Lanes4 Lanes4::loadColumn(const float* const* rows, int i) { return lanes::loadColumn(rows, i); }
inline void Lanes4::storeColumn(Lanes4 value, float* const* rows, int i) { lanes::storeColumn(value, rows, i); }

#endif

#if defined(ORVALIS_HAS_WIDE_LANES)

// Eight voices, lane k for voice k. Only code compiled for AVX2 (a function
// marked ORVALIS_AVX2, or code flattened into one) may use it, and only when
// wide_path::enabled(). Its functions are inline but not forced inline, so a
// kernel template written for any width compiles for the baseline too and
// takes them in once it is flattened into an AVX2 function.
struct Lanes8 {
    static constexpr int kWidth = 8;
    __m256 v;

    ORVALIS_AVX2 static Lanes8 all(float value) { return {_mm256_set1_ps(value)}; }
    ORVALIS_AVX2 static Lanes8 load(const float* from) { return {_mm256_loadu_ps(from)}; }
    ORVALIS_AVX2 void store(float* to) const { _mm256_storeu_ps(to, v); }

    // Samples i .. i + 3 of eight rows as four columns: the two halves of a
    // register each turn four rows, as loadColumns does for Lanes4.
    ORVALIS_AVX2 static void loadColumns(const float* const* rows, int i, Lanes8* columns) {
        transpose(rowPair(rows, 0, i), rowPair(rows, 1, i), rowPair(rows, 2, i), rowPair(rows, 3, i), columns);
    }
    ORVALIS_AVX2 static void storeColumns(const Lanes8* columns, float* const* rows, int i) {
        Lanes8 turned[4];
        transpose(columns[0].v, columns[1].v, columns[2].v, columns[3].v, turned);
        for (int k = 0; k < 4; ++k) {
            _mm_storeu_ps(rows[k] + i, _mm256_castps256_ps128(turned[k].v));
            _mm_storeu_ps(rows[k + 4] + i, _mm256_extractf128_ps(turned[k].v, 1));
        }
    }
    ORVALIS_AVX2 static Lanes8 loadColumn(const float* const* rows, int i) {
        return {_mm256_setr_ps(rows[0][i], rows[1][i], rows[2][i], rows[3][i], rows[4][i], rows[5][i], rows[6][i],
                               rows[7][i])};
    }
    ORVALIS_AVX2 static void storeColumn(Lanes8 value, float* const* rows, int i) {
        alignas(32) float column[8];
        _mm256_store_ps(column, value.v);
        for (int k = 0; k < 8; ++k) rows[k][i] = column[k];
    }

private:
    // Samples i .. i + 3 of rows k and k + 4 in the two halves of one register.
    ORVALIS_AVX2 static __m256 rowPair(const float* const* rows, int k, int i) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(rows[k] + i)), _mm_loadu_ps(rows[k + 4] + i), 1);
    }
    // A 4 x 4 transpose within each half of the registers.
    ORVALIS_AVX2 static void transpose(__m256 a, __m256 b, __m256 c, __m256 d, Lanes8* out) {
        const __m256 ab0 = _mm256_unpacklo_ps(a, b), ab1 = _mm256_unpackhi_ps(a, b);
        const __m256 cd0 = _mm256_unpacklo_ps(c, d), cd1 = _mm256_unpackhi_ps(c, d);
        out[0].v = _mm256_shuffle_ps(ab0, cd0, _MM_SHUFFLE(1, 0, 1, 0));
        out[1].v = _mm256_shuffle_ps(ab0, cd0, _MM_SHUFFLE(3, 2, 3, 2));
        out[2].v = _mm256_shuffle_ps(ab1, cd1, _MM_SHUFFLE(1, 0, 1, 0));
        out[3].v = _mm256_shuffle_ps(ab1, cd1, _MM_SHUFFLE(3, 2, 3, 2));
    }
};

ORVALIS_AVX2 inline Lanes8 operator+(Lanes8 a, Lanes8 b) { return {_mm256_add_ps(a.v, b.v)}; }
ORVALIS_AVX2 inline Lanes8 operator-(Lanes8 a, Lanes8 b) { return {_mm256_sub_ps(a.v, b.v)}; }
ORVALIS_AVX2 inline Lanes8 operator*(Lanes8 a, Lanes8 b) { return {_mm256_mul_ps(a.v, b.v)}; }
ORVALIS_AVX2 inline Lanes8 operator+(Lanes8 a, float b) { return a + Lanes8::all(b); }
ORVALIS_AVX2 inline Lanes8 operator-(Lanes8 a, float b) { return a - Lanes8::all(b); }
ORVALIS_AVX2 inline Lanes8 operator*(Lanes8 a, float b) { return a * Lanes8::all(b); }
ORVALIS_AVX2 inline Lanes8 operator*(float a, Lanes8 b) { return Lanes8::all(a) * b; }
ORVALIS_AVX2 inline Lanes8& operator+=(Lanes8& a, Lanes8 b) { return a = a + b; }

// ifSet in the lanes where a < b, otherwise the other.
ORVALIS_AVX2 inline Lanes8 selectLess(Lanes8 a, Lanes8 b, Lanes8 ifSet, Lanes8 otherwise) {
    return {_mm256_blendv_ps(otherwise.v, ifSet.v, _mm256_cmp_ps(a.v, b.v, _CMP_LT_OS))};
}
ORVALIS_AVX2 inline Lanes8 minOf(Lanes8 a, float b) {
    const Lanes8 bound = Lanes8::all(b);
    return selectLess(bound, a, bound, a);
}
ORVALIS_AVX2 inline Lanes8 clampOf(Lanes8 v, float lo, float hi) {
    const Lanes8 low = Lanes8::all(lo);
    const Lanes8 high = Lanes8::all(hi);
    const Lanes8 raised = selectLess(v, low, low, v);
    return selectLess(high, raised, high, raised);
}

#endif

}  // namespace lanes
