#include "dsp/effects/Dly_Bank8.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>

#include "dsp/wide_path.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(ORVALIS_HAS_WIDE_PATH)
#include <immintrin.h>
#endif

#include "dsp/effects/Level_FX_BUS.h"
#include "dsp/effects/all_finite.h"
#include "dsp/filters/filter_design.h"
#include "engine/engine.h"


static_assert(Vx_DSP_Dly_Bank8::kMaxBlock >= Vx_Engine::kMaxChunk, "the input staging must hold a whole chunk");

namespace {

constexpr float kInputScale = 0.125f;
constexpr double kFilterOffset = 1e-11;  // keeps the filter's recursion out of denormals
constexpr float kInputOffset = 1e-11f;
constexpr float kUndampedOffset = 1e-11f;
constexpr float kSmallestMultiplier = 0.01f;
constexpr double kReferenceRate = 44100.0;
constexpr int kLastTimeUnits = 2;
constexpr int kSplitComb = 4;  // combs from here on feed output 1 when it is connected
// The comb lengths jump only when the reverb's type changes (size and flutter
// move them in small steps): room for them to double would cost megabytes.
constexpr int kLineHeadroom = 1;

// Feedback values below this are flushed: a decaying tail would turn denormal.
[[maybe_unused]] float flushed(float value) { return std::fabs(value) < FLT_MIN ? 0.0f : value; }

// The input filter's recursion over the staged input, in place. The comb
// loop runs it ahead of its own samples, one step per comb step, so that
// the two dependency chains overlap instead of following one another.
class FilterAhead {
public:
    // Without a filter every sample counts as done.
    FilterAhead(Vx_DSP_Dly_Bank8::InputFilter* filter, float* u, int count)
        : filter_(filter), u_(u), count_(count), done_(filter == nullptr ? count : 0) {
        if (filter == nullptr) return;
        const Vx_DSP_Dly_Bank8::InputFilter& f = *filter;
        b0_ = f.b0, b1_ = f.b1, b2_ = f.b2, a1_ = f.a1, a2_ = f.a2;
        x1_ = f.x1, x2_ = f.x2;
        y1_ = f.y1, y2_ = f.y2;
    }
    // One more sample, if any is left.
    void step() {
        if (done_ < count_) next();
    }
#if defined(ORVALIS_HAS_WIDE_PATH)
    // Eight more samples, or as many as are left. The inputs' terms take
    // four samples at once, and the outputs are rounded to floats four at
    // once; per sample the operations and their order stay those of next().
    [[gnu::always_inline]] ORVALIS_AVX2 void stepEight() {
        if (done_ + 8 > count_) {
            upTo(count_);
            return;
        }
        float* u = u_ + done_;
        const float last = u[7], beforeLast = u[6];
        const __m256d lo = _mm256_cvtps_pd(_mm_loadu_ps(u));
        const __m256d hi = _mm256_cvtps_pd(_mm_loadu_ps(u + 4));
        // Per sample: the input one back and two back.
        const __m256d loBack1 = _mm256_blend_pd(_mm256_permute4x64_pd(lo, _MM_SHUFFLE(2, 1, 0, 0)), _mm256_set1_pd(x1_), 0x1);
        const __m256d loBack2 = _mm256_blend_pd(_mm256_permute4x64_pd(lo, _MM_SHUFFLE(1, 0, 0, 0)),
                                                _mm256_setr_pd(x2_, x1_, 0.0, 0.0), 0x3);
        const __m256d hiBack1 = _mm256_blend_pd(_mm256_permute4x64_pd(hi, _MM_SHUFFLE(2, 1, 0, 0)),
                                                _mm256_permute4x64_pd(lo, _MM_SHUFFLE(3, 3, 3, 3)), 0x1);
        const __m256d hiBack2 = _mm256_blend_pd(_mm256_permute4x64_pd(hi, _MM_SHUFFLE(1, 0, 0, 0)),
                                                _mm256_permute4x64_pd(lo, _MM_SHUFFLE(3, 2, 3, 2)), 0x3);
        const __m256d b0 = _mm256_set1_pd(b0_), b1 = _mm256_set1_pd(b1_), b2 = _mm256_set1_pd(b2_);
        alignas(32) double terms[8];
        _mm256_store_pd(terms, _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(b0, lo), _mm256_mul_pd(b1, loBack1)),
                                             _mm256_mul_pd(b2, loBack2)));
        _mm256_store_pd(terms + 4, _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(b0, hi), _mm256_mul_pd(b1, hiBack1)),
                                                 _mm256_mul_pd(b2, hiBack2)));
        alignas(32) double out[8];
        double y1 = y1_, y2 = y2_;
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            const double y = terms[j] - a1_ * y1 - a2_ * y2 + kFilterOffset;
            out[j] = y;
            y2 = y1;
            y1 = y;
        }
        _mm_storeu_ps(u, _mm256_cvtpd_ps(_mm256_load_pd(out)));
        _mm_storeu_ps(u + 4, _mm256_cvtpd_ps(_mm256_load_pd(out + 4)));
        y1_ = y1, y2_ = y2;
        x1_ = last, x2_ = beforeLast;
        done_ += 8;
    }
#endif
    // Every sample before `end`.
    void upTo(int end) {
        while (done_ < end) next();
    }
    void finish() {
        upTo(count_);
        if (filter_ == nullptr) return;
        filter_->x1 = static_cast<float>(x1_), filter_->x2 = static_cast<float>(x2_);
        filter_->y1 = y1_, filter_->y2 = y2_;
    }

private:
    void next() {
        float& u = u_[done_++];
        const double x = u;
        const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_ + kFilterOffset;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        u = static_cast<float>(y);
    }

    Vx_DSP_Dly_Bank8::InputFilter* filter_;
    float* u_;
    int count_;
    int done_;
    double b0_ = 1.0, b1_ = 0.0, b2_ = 0.0, a1_ = 0.0, a2_ = 0.0;
    // The recent inputs were floats; held as doubles (exactly) they need no
    // conversion per step.
    double x1_ = 0.0, x2_ = 0.0;
    double y1_ = 0.0, y2_ = 0.0;
};

// The eight combs side by side, one per lane, over a block. Per sample, comb
// k reads t_k at its delay behind the write index, feeds back through its
// damping state s_k and writes below the reads; the outputs add the t_k in
// comb order, as the one-comb-at-a-time loop did. `peak` rises to the
// largest |t| when asked.
//
// Each comb has a line of its own, so its reads over a stretch are one run of
// memory. While no delay is shorter than the stretch, no read finds what the
// stretch writes: a group of samples then reads each comb's run with one load,
// turns the runs into per-sample columns for the recursion and turns the
// written columns back into runs.
struct CombBlock {
    float* lines;        // line k starts at lines + k · stride
    std::size_t stride;
    uint32_t mask;
    uint32_t write;      // write index at the block start
    const int* delays;
    const float* gains;
    float* states;       // the damping one-poles, in and out
    float delta;
    float* input;        // u per sample, filtered (in place) as the combs go
    float* left;
    float* right;        // written by combs 4..7 when split, left alone otherwise
    int count;
};

constexpr int kLanes = Vx_DSP_Dly_Bank8::kCombs;

// Where a stretch of one block stands: the write position of its first sample
// and each comb's read position for it.
struct StretchStart {
    uint32_t write;
    std::array<uint32_t, kLanes> read;
};

#if defined(__SSE2__)
// What `flushed` does, four lanes at once: a NaN stays (it fails the test).
inline __m128 flushedFour(__m128 value) {
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), value);
    return _mm_andnot_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(FLT_MIN)), value);
}

inline __m128 reversedFour(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

// The recursion and the value written, for four combs at one sample.
template <bool kDamped>
inline __m128 combStep(__m128 read, __m128& state, __m128 gain, __m128 delta, __m128 u) {
    if constexpr (kDamped) {
        state = flushedFour(_mm_sub_ps(read, _mm_mul_ps(_mm_sub_ps(read, state), delta)));
        return flushedFour(_mm_add_ps(_mm_mul_ps(state, gain), u));
    } else {
        return flushedFour(_mm_sub_ps(_mm_add_ps(_mm_mul_ps(read, gain), u), _mm_set1_ps(kUndampedOffset)));
    }
}

// The damping states, the peak and the constants of the SSE2 path.
struct FourLanes {
    __m128 gainLow, gainHigh, stateLow, stateHigh, peakLow, peakHigh, delta;

    FourLanes(const CombBlock& block, float peak)
        : gainLow(_mm_loadu_ps(block.gains)),
          gainHigh(_mm_loadu_ps(block.gains + 4)),
          stateLow(_mm_loadu_ps(block.states)),
          stateHigh(_mm_loadu_ps(block.states + 4)),
          peakLow(_mm_set1_ps(peak)),
          peakHigh(_mm_set1_ps(peak)),
          delta(_mm_set1_ps(block.delta)) {}

    // Operand order as std::max(largest, |t|): a NaN read leaves the peak.
    static __m128 raise(__m128 peak, __m128 read) { return _mm_max_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), read), peak); }

    template <bool kDamped>
    void finish(const CombBlock& block, float& peak) const {
        if constexpr (kDamped) {
            _mm_storeu_ps(block.states, stateLow);
            _mm_storeu_ps(block.states + 4, stateHigh);
        }
        std::array<float, kLanes> peaks;
        _mm_storeu_ps(peaks.data(), peakLow);
        _mm_storeu_ps(peaks.data() + 4, peakHigh);
        peak = *std::max_element(peaks.begin(), peaks.end());
    }
};

// One sample of every comb: sample i of the block, at the positions `at`.
template <bool kDamped, bool kSplit, bool kTrackPeak>
inline void combSample(const CombBlock& block, const StretchStart& at, int i, FourLanes& lanes,
                       FilterAhead& filter) {
    filter.upTo(i + 1);
    std::array<float, kLanes> t;
    for (std::size_t k = 0; k < kLanes; ++k) t[k] = block.lines[k * block.stride + at.read[k]];
    if constexpr (kSplit) {
        block.left[i] = 0.0f + t[0] + t[1] + t[2] + t[3];
        block.right[i] = 0.0f + t[4] + t[5] + t[6] + t[7];
    } else {
        block.left[i] = 0.0f + t[0] + t[1] + t[2] + t[3] + t[4] + t[5] + t[6] + t[7];
    }
    const __m128 readLow = _mm_loadu_ps(t.data());
    const __m128 readHigh = _mm_loadu_ps(t.data() + 4);
    if constexpr (kTrackPeak) {
        lanes.peakLow = FourLanes::raise(lanes.peakLow, readLow);
        lanes.peakHigh = FourLanes::raise(lanes.peakHigh, readHigh);
    }
    const __m128 u = _mm_set1_ps(block.input[i]);
    std::array<float, kLanes> x;
    _mm_storeu_ps(x.data(), combStep<kDamped>(readLow, lanes.stateLow, lanes.gainLow, lanes.delta, u));
    _mm_storeu_ps(x.data() + 4, combStep<kDamped>(readHigh, lanes.stateHigh, lanes.gainHigh, lanes.delta, u));
    for (std::size_t k = 0; k < kLanes; ++k) block.lines[k * block.stride + at.write] = x[k];
}

// Four samples of every comb from sample i on; no read may reach what they write.
template <bool kDamped, bool kSplit, bool kTrackPeak>
inline void combFour(const CombBlock& block, const StretchStart& at, int i, FourLanes& lanes, FilterAhead& filter) {
    filter.upTo(i + 4);
    // runs[k]: comb k's reads for samples i + 3 down to i, as the line holds them.
    __m128 runs[kLanes];
    for (std::size_t k = 0; k < kLanes; ++k) runs[k] = _mm_loadu_ps(block.lines + k * block.stride + at.read[k] - 3);
    // The sums lane by lane, turned into time order once.
    const __m128 zero = _mm_setzero_ps();
    if constexpr (kSplit) {
        const __m128 left = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(zero, runs[0]), runs[1]), runs[2]), runs[3]);
        const __m128 right = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(zero, runs[4]), runs[5]), runs[6]), runs[7]);
        _mm_storeu_ps(block.left + i, reversedFour(left));
        _mm_storeu_ps(block.right + i, reversedFour(right));
    } else {
        __m128 sum = zero;
        for (const __m128& run : runs) sum = _mm_add_ps(sum, run);
        _mm_storeu_ps(block.left + i, reversedFour(sum));
    }
    if constexpr (kTrackPeak) {
        for (std::size_t k = 0; k < 4; ++k) {
            lanes.peakLow = FourLanes::raise(lanes.peakLow, runs[k]);
            lanes.peakHigh = FourLanes::raise(lanes.peakHigh, runs[k + 4]);
        }
    }
    // Runs into columns: low[3 - j] holds combs 0..3 at sample i + j.
    __m128 low[4] = {runs[0], runs[1], runs[2], runs[3]};
    __m128 high[4] = {runs[4], runs[5], runs[6], runs[7]};
    _MM_TRANSPOSE4_PS(low[0], low[1], low[2], low[3]);
    _MM_TRANSPOSE4_PS(high[0], high[1], high[2], high[3]);
    for (std::size_t j = 0; j < 4; ++j) {
        filter.step();
        const __m128 u = _mm_set1_ps(block.input[i + static_cast<int>(j)]);
        low[3 - j] = combStep<kDamped>(low[3 - j], lanes.stateLow, lanes.gainLow, lanes.delta, u);
        high[3 - j] = combStep<kDamped>(high[3 - j], lanes.stateHigh, lanes.gainHigh, lanes.delta, u);
    }
    // And back: each comb's writes in the line's order.
    _MM_TRANSPOSE4_PS(low[0], low[1], low[2], low[3]);
    _MM_TRANSPOSE4_PS(high[0], high[1], high[2], high[3]);
    for (std::size_t k = 0; k < 4; ++k) {
        _mm_storeu_ps(block.lines + k * block.stride + at.write - 3, low[k]);
        _mm_storeu_ps(block.lines + (k + 4) * block.stride + at.write - 3, high[k]);
    }
}
#endif

#if defined(ORVALIS_HAS_WIDE_PATH)
ORVALIS_AVX2 inline __m256 reversedEight(__m256 v) {
    return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

// Rows into columns: afterwards r[j] holds lane j of every former row.
ORVALIS_AVX2 inline void transposeEight(__m256 (&r)[8]) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44), s1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44), s3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44), s5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44), s7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
    r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
    r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
    r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
    r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
    r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
    r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
    r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// The eight combs in one register: the same operations as combStep, lane by lane.
template <bool kDamped>
ORVALIS_AVX2 inline __m256 combStepWide(__m256 read, __m256& state, __m256 gain, __m256 delta, __m256 u) {
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 smallest = _mm256_set1_ps(FLT_MIN);
    const auto flushed = [&](__m256 v) ORVALIS_AVX2 {
        return _mm256_andnot_ps(_mm256_cmp_ps(_mm256_andnot_ps(sign, v), smallest, _CMP_LT_OQ), v);
    };
    if constexpr (kDamped) {
        state = flushed(_mm256_sub_ps(read, _mm256_mul_ps(_mm256_sub_ps(read, state), delta)));
        return flushed(_mm256_add_ps(_mm256_mul_ps(state, gain), u));
    } else {
        return flushed(_mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(read, gain), u), _mm256_set1_ps(kUndampedOffset)));
    }
}

struct EightLanes {
    __m256 gain, state, peak, delta;
};

// Where the groups of one stretch read and write: each comb's first run, and
// the first written run of comb 0 (comb k's lies k strides further). Group g
// lies 8 · g floats below.
struct EightRuns {
    std::array<const float*, kLanes> reads;
    float* write;
    std::size_t stride;

    EightRuns(const CombBlock& block, const StretchStart& at)
        : write(block.lines + at.write - 7), stride(block.stride) {
        for (std::size_t k = 0; k < kLanes; ++k) reads[k] = block.lines + k * block.stride + at.read[k] - 7;
    }
};

// Eight samples of every comb from sample i on; no read may reach what they write.
//
// Speculating, the damping recursion leaves out its flush of tiny values,
// which shortens its dependency chain by half. The flush changes nothing as
// long as no state turns tiny (or negative zero), and that is checked off the
// chain: if one did, nothing has been written to the lines yet, and the
// caller runs the group again exactly from the state it started with.
// Returns false then.
template <bool kDamped, bool kSplit, bool kTrackPeak, bool kSpeculate>
ORVALIS_AVX2 inline bool combEight(const CombBlock& block, const EightRuns& where, std::ptrdiff_t below, int i,
                                   EightLanes& lanes, FilterAhead& filter) {
    filter.upTo(i + 8);
    // runs[k]: comb k's reads for samples i + 7 down to i, as the line holds them.
    __m256 runs[kLanes];
#pragma GCC unroll 8
    for (std::size_t k = 0; k < kLanes; ++k) runs[k] = _mm256_loadu_ps(where.reads[k] - below);
    const __m256 zero = _mm256_setzero_ps();
    if constexpr (kSplit) {
        const __m256 left = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_add_ps(zero, runs[0]), runs[1]), runs[2]),
                                          runs[3]);
        const __m256 right = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_add_ps(zero, runs[4]), runs[5]), runs[6]),
                                           runs[7]);
        _mm256_storeu_ps(block.left + i, reversedEight(left));
        _mm256_storeu_ps(block.right + i, reversedEight(right));
    } else {
        __m256 sum = zero;
        for (const __m256& run : runs) sum = _mm256_add_ps(sum, run);
        _mm256_storeu_ps(block.left + i, reversedEight(sum));
    }
    if constexpr (kTrackPeak) {
        const __m256 sign = _mm256_set1_ps(-0.0f);
        for (const __m256& run : runs) lanes.peak = _mm256_max_ps(_mm256_andnot_ps(sign, run), lanes.peak);
    }
    // Runs into columns: runs[7 - j] holds every comb at sample i + j.
    transposeEight(runs);
    if constexpr (kDamped && kSpeculate) {
        const __m256 sign = _mm256_set1_ps(-0.0f);
        const __m256 smallest = _mm256_set1_ps(FLT_MIN);
        __m256 strays = _mm256_setzero_ps();  // the bits the flush would have cleared
        filter.stepEight();
#pragma GCC unroll 8
        for (std::size_t j = 0; j < 8; ++j) {
            const __m256 u = _mm256_set1_ps(block.input[i + static_cast<int>(j)]);
            const __m256 read = runs[7 - j];
            lanes.state = _mm256_sub_ps(read, _mm256_mul_ps(_mm256_sub_ps(read, lanes.state), lanes.delta));
            const __m256 tiny = _mm256_cmp_ps(_mm256_andnot_ps(sign, lanes.state), smallest, _CMP_LT_OQ);
            strays = _mm256_or_ps(strays, _mm256_and_ps(tiny, lanes.state));
            const __m256 written = _mm256_add_ps(_mm256_mul_ps(lanes.state, lanes.gain), u);
            const __m256 flush = _mm256_cmp_ps(_mm256_andnot_ps(sign, written), smallest, _CMP_LT_OQ);
            runs[7 - j] = _mm256_andnot_ps(flush, written);
        }
        if (!_mm256_testz_si256(_mm256_castps_si256(strays), _mm256_castps_si256(strays))) return false;
    } else {
        filter.stepEight();
#pragma GCC unroll 8
        for (std::size_t j = 0; j < 8; ++j) {
            const __m256 u = _mm256_set1_ps(block.input[i + static_cast<int>(j)]);
            runs[7 - j] = combStepWide<kDamped>(runs[7 - j], lanes.state, lanes.gain, lanes.delta, u);
        }
    }
    // And back: each comb's writes in the line's order.
    transposeEight(runs);
    float* written = where.write - below;
#pragma GCC unroll 8
    for (const __m256& run : runs) {
        _mm256_storeu_ps(written, run);
        written += where.stride;
    }
    return true;
}

// The stretches of eight samples; the rest is left to the SSE2 path.
template <bool kDamped, bool kSplit, bool kTrackPeak>
ORVALIS_AVX2 int combEights(const CombBlock& block, StretchStart& at, int i, int end, FourLanes& four,
                            FilterAhead& outerFilter) {
    FilterAhead filter = outerFilter;  // a copy of its own keeps the state in registers
    EightLanes lanes{_mm256_set_m128(four.gainHigh, four.gainLow), _mm256_set_m128(four.stateHigh, four.stateLow),
                     _mm256_set_m128(four.peakHigh, four.peakLow), _mm256_set1_ps(_mm_cvtss_f32(four.delta))};
    const EightRuns where(block, at);
    const int first = i;
    for (; i + 8 <= end; i += 8) {
        const std::ptrdiff_t below = i - first;
        const __m256 state = lanes.state;
        if (!combEight<kDamped, kSplit, kTrackPeak, true>(block, where, below, i, lanes, filter)) {
            lanes.state = state;
            combEight<kDamped, kSplit, kTrackPeak, false>(block, where, below, i, lanes, filter);
        }
    }
    const auto done = static_cast<uint32_t>(i - first);
    at.write -= done;
    for (uint32_t& read : at.read) read -= done;
    four.stateLow = _mm256_castps256_ps128(lanes.state);
    four.stateHigh = _mm256_extractf128_ps(lanes.state, 1);
    four.peakLow = _mm256_castps256_ps128(lanes.peak);
    four.peakHigh = _mm256_extractf128_ps(lanes.peak, 1);
    outerFilter = filter;
    return i;
}
#endif

#if !defined(__SSE2__)
// One comb after another, sample by sample, where SSE2 is missing.
template <bool kDamped, bool kSplit, bool kTrackPeak>
void runCombs(const CombBlock& block, FilterAhead& filter, float& peak) {
    filter.finish();
    for (int i = 0; i < block.count; ++i) {
        const uint32_t w = (block.write - static_cast<uint32_t>(i)) & block.mask;
        std::array<float, kLanes> t;
        for (std::size_t k = 0; k < kLanes; ++k) {
            t[k] = block.lines[k * block.stride + ((w + static_cast<uint32_t>(block.delays[k])) & block.mask)];
        }
        if constexpr (kSplit) {
            block.left[i] = 0.0f + t[0] + t[1] + t[2] + t[3];
            block.right[i] = 0.0f + t[4] + t[5] + t[6] + t[7];
        } else {
            block.left[i] = 0.0f + t[0] + t[1] + t[2] + t[3] + t[4] + t[5] + t[6] + t[7];
        }
        for (std::size_t k = 0; k < kLanes; ++k) {
            if constexpr (kTrackPeak) peak = std::max(peak, std::fabs(t[k]));
            float& written = block.lines[k * block.stride + w];
            if constexpr (kDamped) {
                block.states[k] = flushed(t[k] - (t[k] - block.states[k]) * block.delta);
                written = flushed(block.states[k] * block.gains[k] + block.input[i]);
            } else {
                written = flushed(t[k] * block.gains[k] + block.input[i] - kUndampedOffset);
            }
        }
    }
}
#else
template <bool kDamped, bool kSplit, bool kTrackPeak>
void runCombs(const CombBlock& block, FilterAhead& filter, float& peak) {
    const int shortest = *std::min_element(block.delays, block.delays + kLanes);
#if defined(ORVALIS_HAS_WIDE_PATH)
    const bool wide = wide_path::enabled();
#endif
    FourLanes lanes(block, peak);
    uint32_t w = block.write;
    int i = 0;
    while (i < block.count) {
        // A stretch in which neither the write index nor any read wraps, and
        // which no read of its own reaches back into.
        int stretch = std::min({block.count - i, static_cast<int>(w) + 1, shortest});
        StretchStart at{w, {}};
        for (std::size_t k = 0; k < kLanes; ++k) {
            at.read[k] = (w + static_cast<uint32_t>(block.delays[k])) & block.mask;
            stretch = std::min(stretch, static_cast<int>(at.read[k]) + 1);
        }
        const int end = i + stretch;
#if defined(ORVALIS_HAS_WIDE_PATH)
        if (wide) i = combEights<kDamped, kSplit, kTrackPeak>(block, at, i, end, lanes, filter);
#endif
        for (; i + 4 <= end; i += 4) {
            combFour<kDamped, kSplit, kTrackPeak>(block, at, i, lanes, filter);
            at.write -= 4;
            for (uint32_t& read : at.read) read -= 4;
        }
        for (; i < end; ++i) {
            combSample<kDamped, kSplit, kTrackPeak>(block, at, i, lanes, filter);
            at.write -= 1;
            for (uint32_t& read : at.read) read -= 1;
        }
        w = (w - static_cast<uint32_t>(stretch)) & block.mask;
    }
    lanes.finish<kDamped>(block, peak);
    filter.finish();
}
#endif

}  // namespace

Vx_DSP_Dly_Bank8::Vx_DSP_Dly_Bank8(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock),
      lines_(kCombs, Vx_DelayLines::sizeFor(kDefaultSizeIndex, engine.internalRate()), kLineHeadroom) {
    allocateOutput(0);
    allocateOutput(1);
    start();
}

void Vx_DSP_Dly_Bank8::start() {
    lengths_.fill(0.0f);
    gains_.fill(0.0f);
    inputGain_ = 1.0f;
    lengthMultiplier_ = 1.0f;
    gainMultiplier_ = 1.0f;
    damping_ = 0.0f;
    filterCode_ = kNoFilter;
    timeUnits_ = 1;
    on_ = true;
    told_ = -1;
    inputHeard_ = false;
    inputLive_ = false;
    heldInput_ = 0.0f;
    quiet_ = false;
    tail_.restart();
    delaysDirty_ = true;
    filterDirty_ = true;
    lines_.setSize(lines_.capacity());
    resetState();
    chooseRoutine();
}

void Vx_DSP_Dly_Bank8::resetState() {
    lines_.clear();
    damped_.fill(0.0f);
    filter_.x1 = filter_.x2 = 0.0f;
    filter_.y1 = filter_.y2 = 0.0;
}

void Vx_DSP_Dly_Bank8::clear() {
    resetState();
    for (int port = 0; port < 2; ++port) {
        float* out = outputBuffer(port);
        std::fill(out, out + bufferLength() + kBufferPadding, 0.0f);
    }
}

void Vx_DSP_Dly_Bank8::onConnect(int outPort, int /*targetIndex*/) {
    if (outPort == 1) split_ = true;
}

// --- events

void Vx_DSP_Dly_Bank8::handleEvent(const Vx_Event& event, int position) {
    if (applyEvent(event, position)) chooseRoutine();
}

bool Vx_DSP_Dly_Bank8::applyEvent(const Vx_Event& event, int position) {
    const int port = event.port;
    const bool finite = std::isfinite(event.value);
    if (port >= kFirstLengthPort && port < kFirstLengthPort + kCombs) {
        if (finite) lengths_[static_cast<std::size_t>(port - kFirstLengthPort)] = event.value;
        delaysDirty_ = true;
        return false;
    }
    if (port >= kFirstGainPort && port < kFirstGainPort + kCombs) {
        if (finite) gains_[static_cast<std::size_t>(port - kFirstGainPort)] = event.value;
        delaysDirty_ = true;
        return false;
    }
    switch (port) {
        case kAudioPort:
            if (const float* in = input(kAudioPort)) {
                inputHeard_ = true;
                inputLive_ = event.tag != kSignalStatic;
                heldInput_ = in[position];
            }
            return true;  // a streaming input wakes the combs
        case kInputGainPort:
            if (finite) inputGain_ = event.value;
            return false;
        case kLengthMultiplierPort:
            if (finite) lengthMultiplier_ = event.value * 10.0f;
            delaysDirty_ = true;
            return false;
        case kGainMultiplierPort:
            if (finite) gainMultiplier_ = event.value;
            delaysDirty_ = true;
            return false;
        case kDampingPort:
            if (finite) damping_ = event.value;
            return true;  // zero damping has its own routine
        case kTimeUnitsPort:
            timeUnits_ = std::clamp(static_cast<int>(event.integer), 0, kLastTimeUnits);
            delaysDirty_ = true;
            return false;
        case kLineSizePort:
            // The lines were allocated for the default index; larger sizes cannot be had here.
            lines_.setSize(Vx_DelayLines::sizeFor(std::max(static_cast<int>(event.integer), kDefaultSizeIndex),
                                                   engine().internalRate()));
            resetState();
            delaysDirty_ = true;
            return false;
        case kOnPort: {
            const bool on = Vx_EffectStage::eventFlag(event);
            if (on && !on_) resetState();  // switching on starts from rest
            on_ = on;
            return true;
        }
        case kClearPort:
            if (event.integer > 0) resetState();
            return false;
        default:
            return applyFilterEvent(event);
    }
}

bool Vx_DSP_Dly_Bank8::applyFilterEvent(const Vx_Event& event) {
    switch (event.port) {
        case kFilterFrequencyPort:
            if (std::isfinite(event.value)) filterFrequency_ = event.value;
            break;
        case kFilterResonancePort:
            if (std::isfinite(event.value)) filterResonance_ = event.value;
            break;
        case kFilterCodePort: {
            const int code = event.integer;
            const bool known = code == kLowPass || code == kHighPass || code == kResonator || code == kNotch;
            filterCode_ = known ? code : kNoFilter;
            break;
        }
        default:  // the spare value and the netlist's constant inputs change nothing
            return false;
    }
    filterDirty_ = true;
    return false;
}

bool Vx_DSP_Dly_Bank8::inputSilent() const { return inputHeard_ && !inputLive_ && heldInput_ == 0.0f; }

void Vx_DSP_Dly_Bank8::chooseRoutine() {
    countdown_ = bufferLength();
    // Off, or died away while the input is still silent (a control that changes does not wake it).
    if (!on_ || (quiet_ && inputSilent())) {
        setRender(&Vx_DSP_Dly_Bank8::renderOff);
        return;
    }
    quiet_ = false;
    const bool damped = damping_ != 0.0f;
    if (damped && split_) {
        setRender(&Vx_DSP_Dly_Bank8::renderCombs<true, true>);
    } else if (damped) {
        setRender(&Vx_DSP_Dly_Bank8::renderCombs<true, false>);
    } else if (split_) {
        setRender(&Vx_DSP_Dly_Bank8::renderCombs<false, true>);
    } else {
        setRender(&Vx_DSP_Dly_Bank8::renderCombs<false, false>);
    }
}

// --- values computed at the start of a render call

void Vx_DSP_Dly_Bank8::updateDelays() {
    const auto rate = static_cast<float>(engine().internalRate());
    const std::array<float, kLastTimeUnits + 1> samplesPerUnit = {rate * 10.0f, rate * 0.01f, 10.0f};
    const float unit = samplesPerUnit[static_cast<std::size_t>(timeUnits_)] *
                       std::max(lengthMultiplier_, kSmallestMultiplier);
    const auto longest = static_cast<float>(std::max(lines_.size() - 1, 1));
    for (std::size_t k = 0; k < kCombs; ++k) {
        // Clamped as a float first: the conversion of an out-of-range value is undefined.
        delays_[k] = static_cast<int>(std::clamp(lengths_[k] * unit, 1.0f, longest));
        feedback_[k] = gains_[k] * gainMultiplier_;
    }
    delaysDirty_ = false;
}

void Vx_DSP_Dly_Bank8::updateFilter() {
    filterDirty_ = false;
    InputFilter& f = filter_;
    if (filterCode_ == kNoFilter) return;
    const Vx_FrequencyTables& tables = engine().tables().frequency;
    const int rate = engine().internalRate();
    const double hz = 10.0 * static_cast<double>(filterFrequency_);
    const double si = lookupLinear(tables.linearSin, static_cast<float>(hz), rate);
    const double co = lookupLinear(tables.linearCos, static_cast<float>(hz), rate);
    const double r = filterResonance_;
    switch (filterCode_) {
        case kLowPass:
        case kHighPass: {
            const double norm = 1.0 / (1.0 + si);
            const double edge = filterCode_ == kLowPass ? (1.0 - co) : -(1.0 + co);
            f.b0 = f.b2 = edge / 2.0 * norm;
            f.b1 = (filterCode_ == kLowPass ? (1.0 - co) : (1.0 + co)) * norm;
            f.a1 = -2.0 * co * norm;
            f.a2 = (1.0 - si) * norm;
            break;
        }
        case kResonator: {
            const double radius = 1.0 - (1.0 - r) * (1.0 - r);
            f.b0 = 1.0 - radius;
            f.b1 = 0.0;
            f.b2 = -radius * (1.0 - radius);
            f.a1 = -2.0 * radius * co;
            f.a2 = radius * radius;
            break;
        }
        default: {  // notch
            const double alpha = si / (std::pow(2.0 * r, 6.0) + 0.001);
            const double norm = 1.0 / (1.0 + alpha);
            f.b0 = f.b2 = norm;
            f.b1 = f.a1 = -2.0 * co * norm;
            f.a2 = (1.0 - alpha) * norm;
            break;
        }
    }
}

// The scaled input in one pass (plus the anti-denormal offset that the
// filter, when on, adds itself inside the comb loop).
void Vx_DSP_Dly_Bank8::prepareInput(int position, int count) {
    const float* in = input(kAudioPort);
    const float scale = kInputScale * inputGain_;
    const float offset = filterCode_ == kNoFilter ? kInputOffset : 0.0f;
    float* u = input_.data();
    if (in == nullptr) {
        std::fill(u, u + count, 0.0f + offset);
    } else if (offset != 0.0f) {
        std::transform(in + position, in + position + count, u, [scale](float x) { return x * scale + kInputOffset; });
    } else {
        std::transform(in + position, in + position + count, u, [scale](float x) { return x * scale; });
    }
}

// --- rendering

void Vx_DSP_Dly_Bank8::announce(SignalActivity activity) {
    told_ = activity;
    announceActivity(0, activity);
    if (split_) announceActivity(1, activity);
}

template <bool kDamped, bool kSplit>
void Vx_DSP_Dly_Bank8::renderCombs(int position, int count) {
    if (told_ != kSignalActive) announce(kSignalActive);
    if (delaysDirty_) updateDelays();
    if (filterDirty_) updateFilter();
    prepareInput(position, count);
    lines_.prepare(*std::max_element(delays_.begin(), delays_.end()));

    float* left = outputBuffer(0) + position;
    float* right = outputBuffer(1) + position;
    if (!kSplit) std::fill(right, right + count, 0.0f);
    const float delta = std::min(1.0f, static_cast<float>(kReferenceRate / engine().internalRate())) * damping_;
    const CombBlock block{lines_.line(0),  lines_.lineStride(), lines_.mask(), lines_.write(), delays_.data(),
                          feedback_.data(), damped_.data(),      delta,         input_.data(),  left,
                          right,            count};
    FilterAhead filter(filterCode_ == kNoFilter ? nullptr : &filter_, input_.data(), count);
    float peak = 0.0f;  // of what the combs read: nothing larger circulates in their lines
    const bool silent = inputSilent();
    // The peak only counts while the input is silent (the tail watch ignores it otherwise).
    if (silent) {
        runCombs<kDamped, kSplit, true>(block, filter, peak);
    } else {
        runCombs<kDamped, kSplit, false>(block, filter, peak);
    }
    lines_.setWrite(lines_.write() - static_cast<uint32_t>(count));
    lines_.advance(count);
    recoverIfNonFinite(left, right, count);
    const int memory = *std::max_element(delays_.begin(), delays_.end());
    if (tail_.settled(silent, peak, count, memory)) {
        quiet_ = true;
        countdown_ = bufferLength();
        setRender(&Vx_DSP_Dly_Bank8::renderOff);
    }
}

void Vx_DSP_Dly_Bank8::recoverIfNonFinite(float* left, float* right, int count) {
    const bool clean = allFinite(left, count) && allFinite(right, count) && std::isfinite(filter_.y1) &&
                       std::isfinite(filter_.y2);
    if (clean) return;
    // The lines and the filter hold the bad sample and what it fed; start again from rest.
    resetState();
    std::fill(left, left + count, 0.0f);
    std::fill(right, right + count, 0.0f);
}

void Vx_DSP_Dly_Bank8::renderOff(int position, int count) {
    if (told_ != kSignalStatic) announce(kSignalStatic);
    std::fill(outputBuffer(0) + position, outputBuffer(0) + position + count, 0.0f);
    std::fill(outputBuffer(1) + position, outputBuffer(1) + position + count, 0.0f);
    countdown_ -= count;
    // Every position of the circular output buffers holds zero by now.
    if (countdown_ < 0) setRender(&Vx_ModuleBase::sleep);
}
