// Whether a span of samples holds no infinity and no NaN: the test the
// effects with feedback run on each block before they trust their state.
// Four samples at a time where SSE2 is there.
#pragma once

#include <cfloat>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline bool allFinite(const float* samples, int count) {
    int i = 0;
    bool finite = true;
#if defined(__SSE2__)
    __m128 bad = _mm_setzero_ps();
    for (; i + 4 <= count; i += 4) {
        const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_loadu_ps(samples + i));
        bad = _mm_or_ps(bad, _mm_cmpnle_ps(magnitude, _mm_set1_ps(FLT_MAX)));  // a NaN is not <= either
    }
    finite = _mm_movemask_ps(bad) == 0;
#endif
    for (; i < count; ++i) finite = finite && std::isfinite(samples[i]);
    return finite;
}
