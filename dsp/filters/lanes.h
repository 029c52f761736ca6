// Eight floats side by side, one voice per lane, in two SSE registers (SSE2
// is the x86-64 baseline, so every machine the plug-in loads on has it).
// Each operation is the IEEE single operation of the scalar code, lane by
// lane, so a kernel written once for `float` and for `Lanes8` gives every
// lane exactly what the scalar kernel gives that voice. minOf and clampOf
// keep std::min's and std::clamp's choice for NaN (the first argument).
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

constexpr int kWidth = 8;

struct Lanes8 {
    __m128 lo, hi;

    static Lanes8 all(float v) { return {_mm_set1_ps(v), _mm_set1_ps(v)}; }
    static Lanes8 zero() { return {_mm_setzero_ps(), _mm_setzero_ps()}; }
    static Lanes8 load(const float* from) { return {_mm_loadu_ps(from), _mm_loadu_ps(from + 4)}; }
    void store(float* to) const {
        _mm_storeu_ps(to, lo);
        _mm_storeu_ps(to + 4, hi);
    }
};

inline Lanes8 operator+(Lanes8 a, Lanes8 b) { return {_mm_add_ps(a.lo, b.lo), _mm_add_ps(a.hi, b.hi)}; }
inline Lanes8 operator-(Lanes8 a, Lanes8 b) { return {_mm_sub_ps(a.lo, b.lo), _mm_sub_ps(a.hi, b.hi)}; }
inline Lanes8 operator*(Lanes8 a, Lanes8 b) { return {_mm_mul_ps(a.lo, b.lo), _mm_mul_ps(a.hi, b.hi)}; }
inline Lanes8 operator+(Lanes8 a, float b) { return a + Lanes8::all(b); }
inline Lanes8 operator-(Lanes8 a, float b) { return a - Lanes8::all(b); }
inline Lanes8 operator*(Lanes8 a, float b) { return a * Lanes8::all(b); }
inline Lanes8 operator*(float a, Lanes8 b) { return Lanes8::all(a) * b; }
inline Lanes8& operator+=(Lanes8& a, Lanes8 b) { return a = a + b; }

// b where a < b lane by lane, else a (the mask is all ones or all zeros).
inline Lanes8 lessMask(Lanes8 a, Lanes8 b) { return {_mm_cmplt_ps(a.lo, b.lo), _mm_cmplt_ps(a.hi, b.hi)}; }
inline Lanes8 select(Lanes8 mask, Lanes8 ifSet, Lanes8 otherwise) {
    return {_mm_or_ps(_mm_and_ps(mask.lo, ifSet.lo), _mm_andnot_ps(mask.lo, otherwise.lo)),
            _mm_or_ps(_mm_and_ps(mask.hi, ifSet.hi), _mm_andnot_ps(mask.hi, otherwise.hi))};
}

// std::min(a, b): b when b < a, else a.
inline Lanes8 minOf(Lanes8 a, float b) {
    const Lanes8 bound = Lanes8::all(b);
    return select(lessMask(bound, a), bound, a);
}
// std::clamp(v, lo, hi): lo when v < lo, else hi when hi < v, else v.
inline Lanes8 clampOf(Lanes8 v, float lo, float hi) {
    const Lanes8 low = Lanes8::all(lo);
    const Lanes8 high = Lanes8::all(hi);
    const Lanes8 raised = select(lessMask(v, low), low, v);
    return select(lessMask(high, raised), high, raised);
}

// Four samples of four voices, turned from per-voice rows into per-sample
// columns (and back: the operation is its own inverse).
inline void transpose4(__m128& r0, __m128& r1, __m128& r2, __m128& r3) { _MM_TRANSPOSE4_PS(r0, r1, r2, r3); }

#endif

}  // namespace lanes
