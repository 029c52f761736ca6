// Inline forms of std::fmax and std::fmin for the common case of a limit that
// is never NaN: a NaN value gives the limit, as with the std:: forms, which
// without -ffinite-math-only are calls into libm on every sample.
#pragma once

namespace limits {

inline float atLeast(float x, float limit) { return x > limit ? x : limit; }
inline float atMost(float x, float limit) { return x < limit ? x : limit; }

}  // namespace limits
