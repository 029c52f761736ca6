// Kernels that have a wider AVX2 path alongside their SSE2 one. SSE2 is the
// x86-64 baseline, so the plug-in is built for it and loads on any x86-64
// machine; a kernel compiled with ORVALIS_AVX2 may run only when
// wide_path::enabled() says the processor (and the OS) support it.
//
// Both paths do the same IEEE single or double operations in the same order,
// lane by lane, without fused multiply-add, so they give the same bits; the
// flag exists so that tests can run both and compare.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORVALIS_HAS_WIDE_PATH 1
#define ORVALIS_AVX2 __attribute__((target("avx2")))
#else
#define ORVALIS_AVX2
#endif

namespace wide_path {

namespace detail {
inline bool detect() {
#if defined(ORVALIS_HAS_WIDE_PATH)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}
// Decided once while the library loads, so the audio thread never waits on
// a guarded static.
inline const bool kSupported = detect();
inline bool gAllowed = true;
}  // namespace detail

// True when kernels may take their AVX2 path.
inline bool enabled() { return detail::kSupported && detail::gAllowed; }

// Whether the processor has the wider path at all (tests skip what it lacks).
inline bool supported() { return detail::kSupported; }

// Tests turn the wider path off to compare it with the baseline. Not for use
// while audio runs on another thread.
inline void allow(bool allowed) { detail::gAllowed = allowed; }

}  // namespace wide_path
