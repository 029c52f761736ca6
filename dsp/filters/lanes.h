// Four voices side by side, one per lane of an SSE register (SSE2 is the
// x86-64 baseline, so every machine the plug-in loads on has it). Each
// operation is the IEEE single operation of the scalar code, lane by lane, so
// a kernel written once for `float` and for `Lanes4` gives every lane exactly
// what the scalar kernel gives that voice. minOf and clampOf keep std::min's
// and std::clamp's choice for NaN (the first argument).
//
// Four lanes rather than eight in two registers: a two-section cascade of
// four voices, four samples in flight, fits the sixteen SSE registers, and
// eight did not (the spills cost more than the wider step saved).
#pragma once

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#define ORVALIS_HAS_LANES 1
#endif

namespace lanes {

inline float minOf(float a, float b) { return std::min(a, b); }
inline float clampOf(float v, float lo, float hi) { return std::clamp(v, lo, hi); }

#if defined(ORVALIS_HAS_LANES)

constexpr int kWidth = 4;

struct Lanes4 {
    __m128 v;

    static Lanes4 all(float value) { return {_mm_set1_ps(value)}; }
    static Lanes4 load(const float* from) { return {_mm_loadu_ps(from)}; }
    void store(float* to) const { _mm_storeu_ps(to, v); }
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

#endif

}  // namespace lanes
