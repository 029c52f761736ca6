// Flush-to-zero and denormals-are-zero for the duration of a scope, restoring
// the caller's floating-point mode afterwards. Denormal arithmetic in
// recursive filters can cost a hundred times a normal operation.
#pragma once

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>

class ScopedDenormalFlush {
public:
    ScopedDenormalFlush() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
    ~ScopedDenormalFlush() { _mm_setcsr(saved_); }
    ScopedDenormalFlush(const ScopedDenormalFlush&) = delete;
    ScopedDenormalFlush& operator=(const ScopedDenormalFlush&) = delete;

private:
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned saved_;
};
#else
class ScopedDenormalFlush {};
#endif
