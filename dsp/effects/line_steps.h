// What the delay and the echo do to a sample before it goes into their lines,
// one at a time and four at a time. The four-wide forms make the same
// comparisons lane by lane, so both give the same bits.
#pragma once

#include <algorithm>
#include <array>
#include <cfloat>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/effects/Delay.h"
#include "dsp/effects/number_limits.h"

namespace line_steps {

// Bounds what a feedback loop writes; a NaN comes out bounded too, and the caller clears the line.
inline float bounded(float value) {
    return limits::atMost(limits::atLeast(value, -Vx_DSP_Delay::kLineLimit), Vx_DSP_Delay::kLineLimit);
}

#if defined(__SSE2__)
inline __m128 magnitudeOf(__m128 value) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), value); }
inline __m128 flushTinyFour(__m128 value) {
    return _mm_andnot_ps(_mm_cmplt_ps(magnitudeOf(value), _mm_set1_ps(FLT_MIN)), value);  // a NaN stays
}
inline __m128 boundedFour(__m128 value) {
    const __m128 limit = _mm_set1_ps(Vx_DSP_Delay::kLineLimit);
    return _mm_min_ps(_mm_max_ps(value, _mm_sub_ps(_mm_setzero_ps(), limit)), limit);  // a NaN comes out -limit
}
inline __m128 notFinite(__m128 value) { return _mm_cmpnle_ps(magnitudeOf(value), _mm_set1_ps(FLT_MAX)); }
// The line runs backwards: four samples in time order sit in it last first.
inline __m128 reversed(__m128 value) { return _mm_shuffle_ps(value, value, _MM_SHUFFLE(0, 1, 2, 3)); }
// Raises `written` to the loudest lane of `loudest`, lane by lane as std::max does.
inline void raiseToLoudest(__m128 loudest, float& written) {
    alignas(16) std::array<float, 4> lanes{};
    _mm_store_ps(lanes.data(), loudest);
    for (float lane : lanes) written = std::max(written, lane);
}
#endif

}  // namespace line_steps
