// Four reads of a swept delay line at once. A sweep moves far slower than a
// sample a sample, so mostly the four reads share their whole part and sit
// side by side (backwards, as the line runs); unless they wrap, two plain
// loads then fetch them and their neighbours.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>

namespace swept_reads {

// True when the four reads, whole parts `wholeFour`, the first at `first` in
// a line of `mask` + 1 samples, lie side by side without wrapping.
inline bool sideBySide(__m128i wholeFour, uint32_t first, uint32_t mask) {
    const __m128i firstWhole = _mm_shuffle_epi32(wholeFour, _MM_SHUFFLE(0, 0, 0, 0));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(wholeFour, firstWhole)) == 0xFFFF && first >= 3 && first < mask;
}

// The four reads and, for each, the sample after it in the line, in time order.
inline void loadSideBySide(const float* line, uint32_t first, __m128& reads, __m128& neighbours) {
    const __m128 fromFourth = _mm_loadu_ps(line + first - 3);
    const __m128 fromThird = _mm_loadu_ps(line + first - 2);
    reads = _mm_shuffle_ps(fromFourth, fromFourth, _MM_SHUFFLE(0, 1, 2, 3));
    neighbours = _mm_shuffle_ps(fromThird, fromThird, _MM_SHUFFLE(0, 1, 2, 3));
}

}  // namespace swept_reads

#endif
