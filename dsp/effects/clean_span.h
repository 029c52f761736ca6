// What the effects hand on unchanged still passes one test: a value stays
// only when it is finite and not denormal (FLT_MIN <= |v| <= FLT_MAX);
// anything else becomes 0. Four samples at a time where SSE2 is there.
#pragma once

#include <cfloat>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/wide_path.h"

#if defined(ORVALIS_HAS_WIDE_PATH)
#include <immintrin.h>
#endif

namespace clean_span {

inline float cleanSample(float value) {
    const float magnitude = std::fabs(value);
    return magnitude >= FLT_MIN && magnitude <= FLT_MAX ? value : 0.0f;
}

#if defined(__SSE2__)
// A NaN fails both comparisons.
inline __m128 cleanFour(__m128 value) {
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), value);
    const __m128 keep = _mm_and_ps(_mm_cmpge_ps(magnitude, _mm_set1_ps(FLT_MIN)),
                                   _mm_cmple_ps(magnitude, _mm_set1_ps(FLT_MAX)));
    return _mm_and_ps(value, keep);
}
#endif

#if defined(ORVALIS_HAS_WIDE_PATH)
// cleanFour's test, eight at a time; for kernels built with ORVALIS_AVX2.
ORVALIS_AVX2 inline __m256 cleanEight(__m256 value) {
    const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), value);
    const __m256 keep = _mm256_and_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(FLT_MIN), _CMP_GE_OQ),
                                      _mm256_cmp_ps(magnitude, _mm256_set1_ps(FLT_MAX), _CMP_LE_OQ));
    return _mm256_and_ps(value, keep);
}
#endif

#if defined(ORVALIS_HAS_WIDE_PATH)
ORVALIS_AVX2 inline int copyEights(const float* in, float* out, int count) {
    int n = 0;
    for (; n + 8 <= count; n += 8) _mm256_storeu_ps(out + n, cleanEight(_mm256_loadu_ps(in + n)));
    return n;
}
#endif

inline void copy(const float* in, float* out, int count) {
    int n = 0;
#if defined(ORVALIS_HAS_WIDE_PATH)
    if (wide_path::enabled()) n = copyEights(in, out, count);
#endif
#if defined(__SSE2__)
    for (; n + 4 <= count; n += 4) _mm_storeu_ps(out + n, cleanFour(_mm_loadu_ps(in + n)));
#endif
    for (; n < count; ++n) out[n] = cleanSample(in[n]);
}

// Milder copies for the stages that only ever promised less: every finite
// value stays (denormals too), or every number stays (infinities too).
inline void copyFinite(const float* in, float* out, int count) {
    int n = 0;
#if defined(__SSE2__)
    for (; n + 4 <= count; n += 4) {
        const __m128 value = _mm_loadu_ps(in + n);
        const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), value);
        _mm_storeu_ps(out + n, _mm_and_ps(value, _mm_cmple_ps(magnitude, _mm_set1_ps(FLT_MAX))));
    }
#endif
    for (; n < count; ++n) out[n] = std::isfinite(in[n]) ? in[n] : 0.0f;
}

inline void copyNumbers(const float* in, float* out, int count) {
    int n = 0;
#if defined(__SSE2__)
    for (; n + 4 <= count; n += 4) {
        const __m128 value = _mm_loadu_ps(in + n);
        _mm_storeu_ps(out + n, _mm_and_ps(value, _mm_cmpord_ps(value, value)));
    }
#endif
    for (; n < count; ++n) out[n] = std::isnan(in[n]) ? 0.0f : in[n];
}

}  // namespace clean_span
