/*
 * Filters each channel through a cascade of up to kMaxSections identical sections, using a kernel
 * chosen by type code: biquad, state-variable, a chain of four one-pole stages, a ladder or a
 * resonant pair. Events update the settings, and handleEvent then picks a render routine: a
 * kernel, pass-through, silence, or the countdown to sleep. A kernel render first runs prologue,
 * which redesigns the coefficients into coefficients_ while the budget lasts, then runs each
 * channel's cascade, recovers from divergence, and checks for silence. Compile-time tables map the
 * type code and the per-position flag to template instances. A bank groups voices that render the
 * same kernel with the same shape and runs them side by side in SIMD lanes.
 */
#include "dsp/filters/Multi_Filter.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#include "dsp/filters/lanes.h"
#include "engine/engine.h"

// kSilence and the coefficient and scratch arrays are sized by kMaxBufferLength, so every chunk
// the engine hands in must fit within it.
static_assert(Vx_DSP_Multi_Filter::kMaxBufferLength == Vx_Engine::kMaxChunk);

namespace {

using SectionState = Vx_DSP_Multi_Filter::SectionState;

// What an unconnected input reads.
constexpr std::array<float, Vx_DSP_Multi_Filter::kMaxBufferLength + Vx_ModuleBase::kBufferPadding> kSilence{};

// checkForSilence switches to renderSilence once every output sample's magnitude is at or below
// this value.
constexpr float kSilenceThreshold = 1e-6f;
// Used both inside Biquad::tick and by settle, so the double history never leaves ±40.
constexpr double kHistoryLimit = 40.0;  // biquad output history
constexpr float kTinyState = 1e-15f;    // state below this is flushed so it never decays into denormals
// A slope event's step 0..kMaxSlopeStep becomes sections_ = step + 1.
constexpr int kMaxSlopeStep = Vx_DSP_Multi_Filter::kMaxSections - 1;

using KernelControls = Vx_DSP_Multi_Filter::KernelControls;

// What a kernel reads per position: coefficient arrays of one voice (float)
// or of four or eight side by side (Lanes4, Lanes8).
template <class F>
struct CoefficientView {
    // A kernel reads only its first kCoefficients arrays; the biquad reads all five. Index j is
    // the sample position for per-position coefficients, otherwise it is 0.
    const F* c0;
    const F* c1;
    const F* c2;
    const F* c3;
    const F* c4;
};

#if defined(ORVALIS_HAS_LANES)
using lanes::Lanes4;
#if defined(ORVALIS_HAS_WIDE_LANES)
using lanes::Lanes8;
#endif
// One section's state and the kernel settings of four or eight voices, lane k for voice k.
template <class L>
struct LaneState {
    // Has the same five values per section as SectionState::s, so lane state copies in and out
    // index by index.
    std::array<L, 5> s;
};
template <class L>
struct LaneControls {
    // damping feeds the state-variable kernels and feedback feeds MiniA; the other kernels ignore
    // both.
    L damping, feedback;
};
#endif

// Maps a kernel's float type to the state and control types it is built from; plain float uses the
// per-voice structs directly.
template <class F>
struct KernelTypes {
    using State = SectionState;
    using Controls = KernelControls;
};
#if defined(ORVALIS_HAS_LANES)
template <>
struct KernelTypes<Lanes4> {
    using State = LaneState<Lanes4>;
    using Controls = LaneControls<Lanes4>;
};
#endif
#if defined(ORVALIS_HAS_WIDE_LANES)
template <>
struct KernelTypes<Lanes8> {
    using State = LaneState<Lanes8>;
    using Controls = LaneControls<Lanes8>;
};
#endif
template <class F>
using StateOf = typename KernelTypes<F>::State;
template <class F>
using ControlsOf = typename KernelTypes<F>::Controls;

// --- kernels: each loads its state into locals, runs, and stores it back.
// All but the biquad are written once for one voice (float) and for four
// voices in lanes (Lanes4), with the same operations in the same order.

struct Biquad {
    using Float = float;
    // The input history stays float as stored in SectionState::s, while the output history is
    // double for the recursion.
    float x1, x2;
    double y1, y2;
    Biquad(const SectionState& st, const KernelControls&) : x1(st.s[0]), x2(st.s[1]), y1(st.y1), y2(st.y2) {}
    float tick(float x, const CoefficientView<float>& c, int j) {
        // Direct form I: y = c0·x + c1·x1 + c2·x2 − c3·y1 − c4·y2, so c3 and c4 hold the feedback
        // coefficients with their sign as subtracted here.
        const double raw = static_cast<double>(c.c0[j]) * x + static_cast<double>(c.c1[j]) * x1 +
                         static_cast<double>(c.c2[j]) * x2 - static_cast<double>(c.c3[j]) * y1 -
                         static_cast<double>(c.c4[j]) * y2 + 1e-18;
        // Fast cutoff sweeps can pump a resonant section far past any frozen
        // response; its history is held where every steady setting stays.
        const double y = std::clamp(raw, -kHistoryLimit, kHistoryLimit);
        // The histories shift only after y is known, so the next call sees this sample as x1 and
        // y1.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return static_cast<float>(y);
    }
    void store(SectionState& st) const {
        st.s[0] = x1;
        st.s[1] = x2;
        st.y1 = y1;
        st.y2 = y2;
    }
};

enum class SvOutput { kLow, kHigh, kBand, kNotch, kPeak };

template <SvOutput kOutput, class F>
struct StateVariable {
    using Float = F;
    static constexpr int kCoefficients = 1;
    // low and band are the two integrators; damping is 1 − resonance·slope_, taken from the
    // controls for the whole chunk.
    F low, band, damping;
    StateVariable(const StateOf<F>& st, const ControlsOf<F>& controls)
        : low(st.s[0]), band(st.s[1]), damping(controls.damping) {}
    F tick(F x, const CoefficientView<F>& c, int j) {
        const F f = c.c0[j];
        // The order matters: low integrates the band of the previous sample, while band integrates
        // the high just computed from the new low.
        low += f * band;
        const F high = x - low - (damping * band + 1e-18f);
        band += f * high;
        if constexpr (kOutput == SvOutput::kLow) return low;
        if constexpr (kOutput == SvOutput::kHigh) return high;
        if constexpr (kOutput == SvOutput::kBand) return band;
        // Notch is high + low and peak is low − high; both come from the same three values without
        // another state.
        if constexpr (kOutput == SvOutput::kNotch) return high + low;
        return low - high;
    }
    void store(StateOf<F>& st) const {
        st.s[0] = low;
        st.s[1] = band;
    }
};

template <class F>
struct MiniA {
    using Float = F;
    static constexpr int kCoefficients = 2;
    // Four one-pole stages in series, with the last stage's output fed back into the first.
    F s0, s1, s2, s3, feedback;
    MiniA(const StateOf<F>& st, const ControlsOf<F>& controls)
        : s0(st.s[0]), s1(st.s[1]), s2(st.s[2]), s3(st.s[3]), feedback(controls.feedback) {}
    F tick(F x, const CoefficientView<F>& c, int j) {
        const F g = c.c0[j];
        // Only the upward side of the fed-back value is bounded, at 1; a negative s3 passes
        // unchanged.
        const F fb = lanes::minOf(s3, 1.0f);
        // Each stage moves the fraction g of the way toward its input; c1 scales the output of the
        // last stage.
        s0 += (x - fb * feedback - s0) * g;
        s1 += (s0 - s1) * g;
        s2 += (s1 - s2) * g;
        s3 += (s2 - s3) * g;
        return s3 * c.c1[j];
    }
    void store(StateOf<F>& st) const {
        st.s[0] = s0;
        st.s[1] = s1;
        st.s[2] = s2;
        st.s[3] = s3;
        // The fifth state value is unused by this kernel and is stored as zero.
        st.s[4] = F{};
    }
};

enum class LadderOutput { kLow, kHigh, kBand };

// w - w^3/6 folds back above sqrt(2) and changes sign above sqrt(6); with the
// ladder's feedback the sign change runs away, so the input stops at sqrt(6).
template <class F>
F ladderLimit(F w) {
    // At the clamp edge the polynomial gives 2.449 − 2.449³/6 ≈ 2.449 − 2.449 = 0, so the output
    // reaches zero instead of changing sign.
    constexpr float kLimit = 2.44948974f;  // sqrt(6)
    w = lanes::clampOf(w, -kLimit, kLimit);
    return w - 0.1666666f * w * w * w;
}

template <LadderOutput kOutput, class F>
struct Ladder {
    using Float = F;
    static constexpr int kCoefficients = 3;
    // u holds the previous clamped input; y1..y4 are the stage outputs of the previous sample.
    F u, y1, y2, y3, y4;
    Ladder(const StateOf<F>& st, const ControlsOf<F>&)
        : u(st.s[0]), y1(st.s[1]), y2(st.s[2]), y3(st.s[3]), y4(st.s[4]) {}
    F tick(F x, const CoefficientView<F>& c, int j) {
        const F p = c.c0[j];
        const F k = c.c1[j];
        // The input is clamped to ±1 before y4 times c2 is subtracted, so only the feedback can
        // push a stage's input past ±1.
        const F in = lanes::clampOf(x, -1.0f, 1.0f) - y4 * c.c2[j];
        // Each stage averages its input with that input's previous value through p, and subtracts
        // k times its own previous output; the last stage alone passes through ladderLimit.
        const F w1 = (in + u) * p - k * y1;
        const F w2 = (y1 + w1) * p - k * y2;
        const F w3 = (y2 + w2) * p - k * y3;
        const F w4 = ladderLimit((y3 + w3) * p - k * y4);
        u = in;
        y1 = w1;
        y2 = w2;
        y3 = w3;
        y4 = w4;
        if constexpr (kOutput == LadderOutput::kLow) return y4;
        // High subtracts y4 from the unclamped input x, so input beyond ±1 shows up in it.
        if constexpr (kOutput == LadderOutput::kHigh) return x - y4;
        // Band is the difference of the last two stages, scaled by 3.
        return (y3 - y4) * 3.0f;
    }
    void store(StateOf<F>& st) const { st.s = {u, y1, y2, y3, y4}; }
};

template <bool kHigh, class F>
struct ResonantPair {
    using Float = F;
    static constexpr int kCoefficients = 2;
    F p0, p1;
    ResonantPair(const StateOf<F>& st, const ControlsOf<F>&) : p0(st.s[0]), p1(st.s[1]) {}
    F tick(F x, const CoefficientView<F>& c, int j) {
        const F f = c.c0[j];
        // p0 follows the input with added feedback c1·(p0 − p1), which sets the resonance; p1 then
        // follows the new p0.
        p0 += ((p0 - p1) * c.c1[j] + (x - p0)) * f + 1e-16f;
        p1 += (p0 - p1) * f;
        if constexpr (kHigh) return x - p1;
        return p1;
    }
    void store(StateOf<F>& st) const {
        st.s[0] = p0;
        st.s[1] = p1;
    }
};

// The kernels by their float type alone, as the routine tables name them.
template <class F> using SvLow = StateVariable<SvOutput::kLow, F>;
template <class F> using SvHigh = StateVariable<SvOutput::kHigh, F>;
template <class F> using SvBand = StateVariable<SvOutput::kBand, F>;
template <class F> using SvNotch = StateVariable<SvOutput::kNotch, F>;
template <class F> using SvPeak = StateVariable<SvOutput::kPeak, F>;
template <class F> using LadderLow = Ladder<LadderOutput::kLow, F>;
template <class F> using LadderHigh = Ladder<LadderOutput::kHigh, F>;
template <class F> using LadderBand = Ladder<LadderOutput::kBand, F>;
template <class F> using PairLow = ResonantPair<false, F>;
template <class F> using PairHigh = ResonantPair<true, F>;

// Every section of the cascade in one pass: each sample goes through all of
// them at once, so the sections' dependency chains overlap in time. Each
// section computes exactly what it computed in a pass of its own.
template <class Kernel, bool kPerPosition, std::size_t... kSection>
void runCascade(StateOf<typename Kernel::Float>* states, const CoefficientView<typename Kernel::Float>& c,
                const typename Kernel::Float* in, typename Kernel::Float* out, int count,
                const ControlsOf<typename Kernel::Float>& controls, std::index_sequence<kSection...>) {
    // Every section's state is copied into a local kernel once per call and written back after the
    // loop, so the per-sample loop touches no SectionState.
    std::array<Kernel, sizeof...(kSection)> kernels{Kernel(states[kSection], controls)...};
    for (int i = 0; i < count; ++i) {
        // The comma fold that follows ticks sections 0, 1, … in order, each feeding the next; with
        // kPerPosition the coefficient index follows i, otherwise index 0 is held for the chunk.
        auto x = in[i];
        ((x = kernels[kSection].tick(x, c, kPerPosition ? i : 0)), ...);
        out[i] = x;
    }
    (kernels[kSection].store(states[kSection]), ...);
}

template <class F>
using CascadeRoutine = void (*)(StateOf<F>*, const CoefficientView<F>&, const F*, F*, int, const ControlsOf<F>&);

template <class Kernel, bool kPerPosition, std::size_t kSections>
void runSections(StateOf<typename Kernel::Float>* states, const CoefficientView<typename Kernel::Float>& c,
                 const typename Kernel::Float* in, typename Kernel::Float* out, int count,
                 const ControlsOf<typename Kernel::Float>& controls) {
    // Fixing the section count as a template argument gives each count its own fully unrolled
    // instance.
    runCascade<Kernel, kPerPosition>(states, c, in, out, count, controls, std::make_index_sequence<kSections>{});
}

// The cascade routine for 1 .. kMaxSections sections.
template <class Kernel, bool kPerPosition>
CascadeRoutine<typename Kernel::Float> cascadeFor(int sections) {
    using F = typename Kernel::Float;
    // Entry n holds the routine for n + 1 sections, built once at compile time.
    static constexpr auto kRoutines = []<std::size_t... kCount>(std::index_sequence<kCount...>) {
        return std::array<CascadeRoutine<F>, sizeof...(kCount)>{&runSections<Kernel, kPerPosition, kCount + 1>...};
    }(std::make_index_sequence<Vx_DSP_Multi_Filter::kMaxSections>{});
    // The clamp maps 0 or fewer sections to the one-section routine and anything above
    // kMaxSections to the longest one.
    return kRoutines[static_cast<std::size_t>(std::clamp(sections, 1, Vx_DSP_Multi_Filter::kMaxSections) - 1)];
}

#if defined(ORVALIS_HAS_LANES)
// What a lane cascade keeps in memory between chunks, as plain floats so that
// code built for the baseline can fill it for either width: state v of
// section s in lane k at [(s * 5 + v) * width + k]; damping in the first
// width entries of the controls, feedback in the next.
struct LaneArguments {
    // The states follow the layout above; in and out point to kWidth row pointers, one per lane,
    // already offset to the chunk position.
    float* states;
    const float* controls;
    const float* const* in;
    float* const* out;
    int count;
};

// The cascade over four or eight voices' rows: four samples at a time are
// turned into columns, run through every section and turned back, so the
// columns never pass through memory in between.
template <class Kernel, bool kPerPosition, std::size_t... kSection>
void runLaneCascade(const CoefficientView<typename Kernel::Float>& c, const LaneArguments& a,
                    std::index_sequence<kSection...>) {
    using L = typename Kernel::Float;
    constexpr int kWidth = L::kWidth;
    // kValues is 5, the size of SectionState::s, so every kernel's lane state has the same layout.
    constexpr std::size_t kValues = SectionState{}.s.size();
    std::array<LaneState<L>, sizeof...(kSection)> states;
    for (std::size_t s = 0; s < states.size(); ++s) {
        // For width 4, value 2 of section 1 in lane k sits at (1·5 + 2)·4 + k = 28 + k.
        for (std::size_t v = 0; v < kValues; ++v) states[s].s[v] = L::load(a.states + (s * kValues + v) * kWidth);
    }
    // Damping is loaded from the first kWidth floats and feedback from the next kWidth, matching
    // how renderLanes fills them.
    const LaneControls<L> controls{L::load(a.controls), L::load(a.controls + kWidth)};
    std::array<Kernel, sizeof...(kSection)> kernels{Kernel(states[kSection], controls)...};
    int i = 0;
    // Each step transposes four samples of every lane row into four column vectors, runs them
    // through all sections, and transposes them back.
    for (; i + 4 <= a.count; i += 4) {
        std::array<L, 4> x;
        L::loadColumns(a.in, i, x.data());
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            ((x[static_cast<std::size_t>(j)] = kernels[kSection].tick(x[static_cast<std::size_t>(j)], c, kPerPosition ? i + j : 0)), ...);
        }
        L::storeColumns(x.data(), a.out, i);
    }
    // The samples left over after the blocks of four go one column at a time; a count of 10 runs 8
    // samples in blocks and 2 singly.
    for (; i < a.count; ++i) {
        L x = L::loadColumn(a.in, i);
        ((x = kernels[kSection].tick(x, c, kPerPosition ? i : 0)), ...);
        L::storeColumn(x, a.out, i);
    }
    (kernels[kSection].store(states[kSection]), ...);
    // The updated lane states go back to the float array, where renderLanes scatters them into
    // each voice's state_.
    for (std::size_t s = 0; s < states.size(); ++s) {
        for (std::size_t v = 0; v < kValues; ++v) states[s].s[v].store(a.states + (s * kValues + v) * kWidth);
    }
}

template <class L>
using LaneCascadeRoutine = void (*)(const CoefficientView<L>&, const LaneArguments&);

template <class Kernel, bool kPerPosition, std::size_t kSections>
void runLaneSections(const CoefficientView<Lanes4>& c, const LaneArguments& a) {
    // This is the baseline instance for four lanes.
    runLaneCascade<Kernel, kPerPosition>(c, a, std::make_index_sequence<kSections>{});
}

#if defined(ORVALIS_HAS_WIDE_LANES)
// The same cascade built for AVX2, everything it calls taken in.
template <class Kernel, bool kPerPosition, std::size_t kSections>
ORVALIS_AVX2 __attribute__((flatten)) void runWideLaneSections(const CoefficientView<Lanes8>& c,
                                                                const LaneArguments& a) {
    // Through flatten, everything the cascade calls is compiled inline with the AVX2 target, so
    // the eight-lane operations never leave that code.
    runLaneCascade<Kernel, kPerPosition>(c, a, std::make_index_sequence<kSections>{});
}
#endif

template <class Kernel, bool kPerPosition, std::size_t kSections>
constexpr LaneCascadeRoutine<typename Kernel::Float> laneSections() {
#if defined(ORVALIS_HAS_WIDE_LANES)
    // The lane type alone decides whether the AVX2 instance or the baseline instance goes into the
    // table.
    if constexpr (std::is_same_v<typename Kernel::Float, Lanes8>) {
        return &runWideLaneSections<Kernel, kPerPosition, kSections>;
    } else
#endif
    {
        return &runLaneSections<Kernel, kPerPosition, kSections>;
    }
}

template <class Kernel, bool kPerPosition>
LaneCascadeRoutine<typename Kernel::Float> laneCascadeFor(int sections) {
    // This table has the same layout as the one in cascadeFor: entry n is the routine for n + 1
    // sections.
    static constexpr auto kRoutines = []<std::size_t... kCount>(std::index_sequence<kCount...>) {
        return std::array<LaneCascadeRoutine<typename Kernel::Float>, sizeof...(kCount)>{
            laneSections<Kernel, kPerPosition, kCount + 1>()...};
    }(std::make_index_sequence<Vx_DSP_Multi_Filter::kMaxSections>{});
    return kRoutines[static_cast<std::size_t>(std::clamp(sections, 1, Vx_DSP_Multi_Filter::kMaxSections) - 1)];
}
#endif

// False when the section's state is no longer finite. Fast cutoff modulation
// can make a recursion diverge although every frozen coefficient set is stable.
bool settle(SectionState& st) {
    // Every value is checked first, so a non-finite state is left untouched and reported;
    // recoverIfDiverged then clears the whole cascade.
    bool finite = std::isfinite(st.y1) && std::isfinite(st.y2);
    for (float v : st.s) finite = finite && std::isfinite(v);
    if (!finite) return false;
    // A finite state is clamped and has tiny values flushed, so the state carried into the next
    // chunk stays within bounds.
    st.y1 = std::clamp(st.y1, -kHistoryLimit, kHistoryLimit);
    st.y2 = std::clamp(st.y2, -kHistoryLimit, kHistoryLimit);
    for (float& v : st.s) {
        if (std::fabs(v) < kTinyState) v = 0.0f;
    }
    return true;
}

// A non-finite resonance reads as 0, which gives damping 1 and feedback 0.
float finiteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

}  // namespace

// --- routine tables: [type code][coefficients per position]

struct Vx_DSP_Multi_Filter_Routines {
    using Routine = Vx_DSP_Multi_Filter::Routine;
    using Filter = Vx_DSP_Multi_Filter;

    // Index 0 is the routine with coefficients held for the chunk; index 1 is the routine with
    // per-position coefficients.
    template <class Kernel>
    static constexpr std::array<Routine, 2> single() {
        return {&Filter::renderKernel<Kernel, false>, &Filter::renderKernel<Kernel, true>};
    }

    template <class Maker>
    static constexpr auto make() {
        using Pair = decltype(Maker::template of<SvLow>());
        // Codes not listed below keep null entries; chooseRoutine turns a null into pass-through,
        // and bankRoutineOf turns it into no lane routine.
        std::array<Pair, kFilterCodeCount> table{};
        // The four biquad codes share one kernel, so they differ only in the coefficients the
        // design writes.
        for (int code : {kFilterBqLowPass, kFilterBqHighPass, kFilterBqBandPass, kFilterBqNotch}) {
            table[static_cast<std::size_t>(code)] = Maker::biquad();
        }
        table[kFilterSvLow] = Maker::template of<SvLow>();
        table[kFilterSvHigh] = Maker::template of<SvHigh>();
        table[kFilterSvBand] = Maker::template of<SvBand>();
        table[kFilterSvNotch] = Maker::template of<SvNotch>();
        table[kFilterSvPeak] = Maker::template of<SvPeak>();
        table[kFilterMiniA] = Maker::template of<MiniA>();
        table[kFilterMiniBLow] = Maker::template of<LadderLow>();
        table[kFilterMiniBHigh] = Maker::template of<LadderHigh>();
        table[kFilterMiniBBand] = Maker::template of<LadderBand>();
        // The P5 codes run the same ladder kernels as the MiniB codes.
        table[kFilterP5Low] = Maker::template of<LadderLow>();
        table[kFilterP5High] = Maker::template of<LadderHigh>();
        table[kFilterP5Band] = Maker::template of<LadderBand>();
        table[kFilterFunkyLow] = Maker::template of<PairLow>();
        table[kFilterFunkyHigh] = Maker::template of<PairHigh>();
        return table;
    }

    struct Single {
        template <template <class> class K>
        static constexpr std::array<Routine, 2> of() {
            return single<K<float>>();
        }
        static constexpr std::array<Routine, 2> biquad() { return single<Biquad>(); }
    };

    // The code is used as an index unchecked; applyEvent keeps typeCode_ within
    // 0..kFilterCodeCount − 1.
    static Routine singleRoutine(int code, bool perPosition) {
        static constexpr auto kRoutines = make<Single>();
        return kRoutines[static_cast<std::size_t>(code)][perPosition ? 1 : 0];
    }

#if defined(ORVALIS_HAS_LANES)
    static constexpr int kLanes = lanes::kWidth;
#if defined(ORVALIS_HAS_WIDE_LANES)
    static constexpr int kMostLanes = Lanes8::kWidth;
#else
    static constexpr int kMostLanes = kLanes;
#endif
    static constexpr int kLength = Filter::kMaxBufferLength;
    // This is the largest kCoefficients among the lane kernels (the ladder's 3); the static_assert
    // in Banked holds every kernel to it.
    static constexpr int kMaxLaneCoefficients = 3;

    // Room for one chunk of four (or eight) voices side by side, made with the bank.
    struct Scratch {
        std::array<std::array<Lanes4, kLength>, kMaxLaneCoefficients> coefficients;
#if defined(ORVALIS_HAS_WIDE_LANES)
        std::array<std::array<Lanes8, kLength>, kMaxLaneCoefficients> wideCoefficients;
#endif
        // Unused lanes write here so the cascade never needs a null check for its outputs.
        std::array<float, kLength> discard;  // what lanes without a voice write

        // The unused pointer argument only selects between the four-lane and eight-lane arrays by
        // overload.
        Lanes4* columns(int c, Lanes4*) { return coefficients[static_cast<std::size_t>(c)].data(); }
#if defined(ORVALIS_HAS_WIDE_LANES)
        Lanes8* columns(int c, Lanes8*) { return wideCoefficients[static_cast<std::size_t>(c)].data(); }
#endif
    };
    using BankRoutine = void (*)(std::span<Filter* const>, int, int, Scratch&);
    // A kernel's routine for up to four voices, and for up to eight where AVX2 runs.
    struct LaneRoutines {
        BankRoutine narrow;
        // This is null when the eight-lane path is not built; processChunk reaches it only with
        // groups larger than kLanes.
        BankRoutine wide;
    };

    struct Banked {
        template <template <class> class K>
        static constexpr std::array<LaneRoutines, 2> of() {
            static_assert(K<Lanes4>::kCoefficients <= kMaxLaneCoefficients);
#if defined(ORVALIS_HAS_WIDE_LANES)
            return {LaneRoutines{&renderLanes<K, false, Lanes4>, &renderLanes<K, false, Lanes8>},
                    LaneRoutines{&renderLanes<K, true, Lanes4>, &renderLanes<K, true, Lanes8>}};
#else
            return {LaneRoutines{&renderLanes<K, false, Lanes4>, nullptr},
                    LaneRoutines{&renderLanes<K, true, Lanes4>, nullptr}};
#endif
        }
        // The biquad's history is double; it runs one voice at a time.
        static constexpr std::array<LaneRoutines, 2> biquad() { return {}; }
    };

    // This must match kernelRoutine's choice, or bankRoutineOf would compare against a different
    // instance than the one the filter renders with.
    static bool perPosition(const Filter& f) { return f.perSample_ != 0 && f.streamingAny_; }
    // Voices in one group must share the section count and channel count, because renderLanes
    // takes both from the first voice.
    static bool sameShape(const Filter& a, const Filter& b) {
        return a.sections_ == b.sections_ && a.channels() == b.channels();
    }

    // The lane routines of a filter that renders a kernel now, else none.
    static LaneRoutines bankRoutineOf(const Filter& f) {
        static constexpr auto kBanked = make<Banked>();
        const bool pp = perPosition(f);
        const Routine kernel = singleRoutine(f.typeCode_, pp);
        // No lane routine is returned unless the filter's current render routine is exactly this
        // kernel, so voices in pass-through, silence or sleep render alone.
        if (kernel == nullptr || f.renderRoutine() != static_cast<Vx_ModuleBase::RenderRoutine>(kernel)) return {};
        return kBanked[static_cast<std::size_t>(f.typeCode_)][pp ? 1 : 0];
    }

    // Per-voice rows of `count` samples into per-sample columns of four lanes.
    static void gather(const float* const* rows, Lanes4* columns, int count) {
        int i = 0;
        // Four samples at a time are transposed; the rest are taken one column at a time.
        for (; i + 4 <= count; i += 4) lanes::loadColumns(rows, i, columns + i);
        for (; i < count; ++i) columns[i] = lanes::loadColumn(rows, i);
    }
#if defined(ORVALIS_HAS_WIDE_LANES)
    // The same into columns of eight lanes, written four lanes at a time so
    // that code built for the baseline can do it.
    static void gather(const float* const* rows, Lanes8* columns, int count) {
        // The Lanes8 storage is written as floats: lane 4h + j of column i sits at i·8 + 4h + j,
        // filled half by half from two groups of four rows.
        auto* half = reinterpret_cast<float*>(columns);
        int i = 0;
        for (; i + 4 <= count; i += 4) {
            for (int h = 0; h < 2; ++h) {
                std::array<Lanes4, 4> four;
                lanes::loadColumns(rows + 4 * h, i, four.data());
                for (int j = 0; j < 4; ++j) _mm_storeu_ps(half + (i + j) * 8 + 4 * h, four[static_cast<std::size_t>(j)].v);
            }
        }
        for (; i < count; ++i) {
            for (int h = 0; h < 2; ++h) _mm_storeu_ps(half + i * 8 + 4 * h, lanes::loadColumn(rows + 4 * h, i).v);
        }
    }
#endif

    // What renderKernel does for each filter, with the kernel run for all of
    // them at once: every lane computes exactly what its filter alone would.
    // Lanes past the group's size run on silence and are thrown away. This
    // part is built for the baseline and touches the lanes only as floats;
    // the cascade is built for the lane type.
    template <template <class> class K, bool kPerPosition, class L>
    static void renderLanes(std::span<Filter* const> filters, int position, int count, Scratch& scratch) {
        using Kernel = K<L>;
        constexpr int kWidth = L::kWidth;
        constexpr std::size_t kValues = SectionState{}.s.size();
        const int n = static_cast<int>(filters.size());
        const auto filter = [&](int k) -> Filter& { return *filters[static_cast<std::size_t>(k)]; };
        // Lanes past the group's size keep zero controls.
        alignas(32) std::array<float, 2 * kWidth> controls{};  // damping, then feedback
        for (int k = 0; k < n; ++k) {
            Filter& f = filter(k);
            // Each voice redesigns its coefficients and applies any pending clear exactly as
            // renderKernel would.
            f.prologue(position, count);
            const float r = finiteOrZero(f.signal(Filter::kResonancePort)[position]);
            // With r = 0.5 and slope_ = 1, damping is 0.5 and feedback is 2.25.
            controls[static_cast<std::size_t>(k)] = 1.0f - r * f.slope_;
            controls[static_cast<std::size_t>(kWidth + k)] = 4.5f * r * f.slope_;
        }

        // Entries past the kernel's coefficient count stay null; the kernels never read them.
        std::array<const L*, Vx_FilterCoefficients::kCount> views{};
        for (int c = 0; c < Kernel::kCoefficients; ++c) {
            std::array<const float*, kWidth> rows{};
            // Lanes without a voice read the zeros of kSilence as their coefficients.
            rows.fill(kSilence.data());
            for (int k = 0; k < n; ++k) {
                const Filter& f = filter(k);
                // With perSample_ off, the design wrote only index 0, so the row starts there
                // instead of at position.
                rows[static_cast<std::size_t>(k)] =
                    f.coefficients_[static_cast<std::size_t>(c)].data() + (f.perSample_ != 0 ? position : 0);
            }
            L* columns = scratch.columns(c, static_cast<L*>(nullptr));
            // Held coefficients need only one column; per-position ones need a column for each
            // sample of the chunk.
            gather(rows.data(), columns, kPerPosition ? count : 1);
            views[static_cast<std::size_t>(c)] = columns;
        }
        const CoefficientView<L> view{views[0], views[1], views[2], views[3], views[4]};

        // Taking the section and channel counts from the first voice is correct because sameShape
        // admitted only voices that match it.
        const int sections = filter(0).sections_;
        for (int channel = 0; channel < filter(0).channels(); ++channel) {
            const auto ch = static_cast<std::size_t>(channel);
            std::array<const float*, kWidth> in{};
            std::array<float*, kWidth> out{};
            in.fill(kSilence.data());
            // Before the voices are filled in, every lane reads silence and writes the discard
            // buffer.
            out.fill(scratch.discard.data());
            for (int k = 0; k < n; ++k) {
                in[static_cast<std::size_t>(k)] = filter(k).signal(channel == 0 ? Filter::kLeftPort : Filter::kRightPort) + position;
                out[static_cast<std::size_t>(k)] = filter(k).outputs_[ch] + position;
            }

            // State is rebuilt from each voice for every channel, so channels never share lanes'
            // state.
            alignas(32) std::array<float, Filter::kMaxSections * kValues * kWidth> states{};
            const auto at = [](int s, std::size_t v, int k) {
                return (static_cast<std::size_t>(s) * kValues + v) * kWidth + static_cast<std::size_t>(k);
            };
            for (int s = 0; s < sections; ++s) {
                for (std::size_t v = 0; v < kValues; ++v) {
                    // The voices' states are copied into the lane layout that runLaneCascade
                    // loads.
                    for (int k = 0; k < n; ++k) states[at(s, v, k)] = filter(k).state_[ch][static_cast<std::size_t>(s)].s[v];
                }
            }
            const LaneArguments arguments{states.data(), controls.data(), in.data(), out.data(), count};
            laneCascadeFor<Kernel, kPerPosition>(sections)(view, arguments);
            for (int s = 0; s < sections; ++s) {
                for (std::size_t v = 0; v < kValues; ++v) {
                    for (int k = 0; k < n; ++k) filter(k).state_[ch][static_cast<std::size_t>(s)].s[v] = states[at(s, v, k)];
                }
            }

            // Divergence is checked voice by voice, so one voice's reset leaves the others' output
            // alone.
            for (int k = 0; k < n; ++k) filter(k).recoverIfDiverged(channel, position, count);
        }
        // This runs after both channels, once per voice, as at the end of renderKernel.
        for (int k = 0; k < n; ++k) filter(k).checkForSilence(position);
    }
#endif
};

namespace {

#if defined(ORVALIS_HAS_LANES)
// makeBank returns no bank for more copies than this, since the fixed arrays hold this many.
constexpr int kMaxCopies = 16;  // voices a bank takes

// Every voice's filter: those that render the same kernel over the whole
// chunk run side by side; the others (an event inside the chunk, the biquad,
// pass-through, silence) run as they would alone. Parked and sleeping voices
// are not due, so nothing is rendered for them.

class FilterBank final : public Vx_ModuleBank {
public:
    using Routines = Vx_DSP_Multi_Filter_Routines;
    using Filter = Vx_DSP_Multi_Filter;

    FilterBank(std::span<Filter* const> filters, std::unique_ptr<Routines::Scratch> scratch, bool wide)
        : count_(static_cast<int>(filters.size())), groupSize_(wide ? Routines::kMostLanes : Routines::kLanes),
          scratch_(std::move(scratch)) {
        std::copy(filters.begin(), filters.end(), filters_.begin());
    }

    // Voices not due are skipped; due voices that cannot join a lane group render at once through
    // process, and the rest are queued with their lane routines.
    void processChunk(int position, int count) override {
        // Only the first `pending` entries are ever read.
        std::array<Filter*, kMaxCopies> waiting;
        std::array<Routines::LaneRoutines, kMaxCopies> routines;
        int pending = 0;
        for (int k = 0; k < count_; ++k) {
            Filter* f = filters_[static_cast<std::size_t>(k)];
            if (!f->due()) continue;
            const Routines::LaneRoutines routine =
                f->beginPlainChunk(count) ? Routines::bankRoutineOf(*f) : Routines::LaneRoutines{};
            if (routine.narrow == nullptr) {
                f->process(position, count);
                continue;
            }
            waiting[static_cast<std::size_t>(pending)] = f;
            routines[static_cast<std::size_t>(pending++)] = routine;
        }
        // Groups of up to four (eight) of one routine, cascade length and channel count.
        while (pending > 0) {
            // Each pass takes the first waiting voice as the leader, gathers up to groupSize_
            // voices that match its routine and shape, and compacts the rest to the front in
            // order; with waiting A, B, C where only B differs, the group is {A, C} and B is left.
            // The leader always matches itself, so every pass removes at least one voice.
            std::array<Filter*, Routines::kMostLanes> group{};
            int members = 0;
            int rest = 0;
            const Filter& leader = *waiting[0];
            const Routines::LaneRoutines routine = routines[0];
            for (int k = 0; k < pending; ++k) {
                Filter* f = waiting[static_cast<std::size_t>(k)];
                // Voices are matched by their narrow routine, which stands for kernel and
                // per-position choice together.
                if (members < groupSize_ && routines[static_cast<std::size_t>(k)].narrow == routine.narrow &&
                    Routines::sameShape(*f, leader)) {
                    group[static_cast<std::size_t>(members++)] = f;
                } else {
                    waiting[static_cast<std::size_t>(rest)] = f;
                    routines[static_cast<std::size_t>(rest++)] = routines[static_cast<std::size_t>(k)];
                }
            }
            pending = rest;
            const std::span<Filter* const> chosen(group.data(), static_cast<std::size_t>(members));
            // A lone voice renders through its own routine, skipping the cost of transposing it.
            if (members == 1) {
                group[0]->process(position, count);
            } else if (members <= Routines::kLanes) {
                routine.narrow(chosen, position, count, *scratch_);
            } else {
                routine.wide(chosen, position, count, *scratch_);
            }
        }
    }

private:
    std::array<Filter*, kMaxCopies> filters_{};
    int count_;
    // groupSize_ caps how many voices one lane routine receives.
    int groupSize_;  // eight where the AVX2 path runs, else four
    std::unique_ptr<Routines::Scratch> scratch_;
};
#endif

}  // namespace

std::unique_ptr<Vx_ModuleBank> Vx_DSP_Multi_Filter::makeBank(std::span<Vx_ModuleBase* const> copies) {
#if defined(ORVALIS_HAS_LANES)
    using Routines = Vx_DSP_Multi_Filter_Routines;
    // A bank needs at least two copies and no more than the fixed arrays hold; otherwise each copy
    // renders on its own.
    if (copies.size() < 2 || copies.size() > static_cast<std::size_t>(kMaxCopies)) return nullptr;
    std::array<Vx_DSP_Multi_Filter*, kMaxCopies> filters{};
    for (std::size_t k = 0; k < copies.size(); ++k) {
        filters[k] = dynamic_cast<Vx_DSP_Multi_Filter*>(copies[k]);
        if (filters[k] == nullptr) return nullptr;
    }
    // The scratch holds several chunk-long column arrays, so it lives on the heap; a failed
    // allocation just means no bank.
    std::unique_ptr<Routines::Scratch> scratch(new (std::nothrow) Routines::Scratch);
    if (scratch == nullptr) return nullptr;
    return std::unique_ptr<Vx_ModuleBank>(
        new (std::nothrow) FilterBank({filters.data(), copies.size()}, std::move(scratch), wide_path::enabled()));
#else
    (void)copies;
    return nullptr;
#endif
}

Vx_DSP_Multi_Filter::Vx_DSP_Multi_Filter(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock) {
    allocateOutput(0);
    allocateOutput(1);
    // outputs_ holds both buffers in channel order until a swap event on a stereo filter reverses
    // them.
    outputs_ = {outputBuffer(0), outputBuffer(1)};
    start();
}

// Resets to a one-section bypass at slope 1, with per-sample design, asleep until an event picks a
// routine.
void Vx_DSP_Multi_Filter::start() {
    outputTag_ = kUndetermined;
    inputTag_ = 0;
    heldInput_ = 0.0f;
    streaming_ = {};
    streamingAny_ = false;
    budget_ = 0;
    enableA_ = 1;
    enableB_ = 0;
    on_ = 1;
    typeCode_ = kFilterBypass;
    sections_ = 1;
    // This matches slope step 0: (10 − 0)·0.1 = 1, squared is 1.
    slope_ = 1.0f;
    frequencyMode_ = 1;
    perSample_ = 1;
    keepAwake_ = false;
    swapped_ = false;
    outputs_ = {outputBuffer(0), outputBuffer(1)};
    countdown_ = 0;
    silentInput_ = false;
    // The state is cleared right away here, whereas suspend, clear and park defer it through
    // requestClear.
    clearState();
    setRender(&Vx_ModuleBase::sleep);
}

// Deferred: the next prologue or render routine clears state_ when clearPending_ is set.
void Vx_DSP_Multi_Filter::suspend() { requestClear(); }

void Vx_DSP_Multi_Filter::clear() { requestClear(); }

void Vx_DSP_Multi_Filter::park() {
    requestClear();
    Vx_ModuleBase::park();
}

void Vx_DSP_Multi_Filter::setInput(int port, float* pointer) {
    Vx_ModuleBase::setInput(port, pointer);
    // Nothing in this file sets stereo_ back to false once a right input has been connected.
    if (port == kRightPort && pointer != nullptr) stereo_ = true;
}

void Vx_DSP_Multi_Filter::clearState() {
    state_ = {};
    clearPending_ = false;
}

const float* Vx_DSP_Multi_Filter::signal(int port) const {
    // An unconnected input reads kSilence, so every render path can index the buffer without a
    // null check.
    const float* buffer = input(port);
    return buffer != nullptr ? buffer : kSilence.data();
}

// --- events

void Vx_DSP_Multi_Filter::handleEvent(const Vx_Event& event, int position) {
    // Every event restarts the sleep countdown at one buffer length.
    countdown_ = bufferLength();
    // Events for which applyEvent returns false (reset, swap, keep-awake, unknown ports) leave the
    // render routine as it is.
    if (!applyEvent(event, position)) return;
    // When the enables cancel out, applyEvent has already switched to renderSilence, and returning
    // here keeps that routine.
    if (enableA_ + enableB_ == 0) return;
    chooseRoutine();
}

bool Vx_DSP_Multi_Filter::applyEvent(const Vx_Event& event, int position) {
    switch (event.port) {
        case kLeftPort:
            inputTag_ = event.tag != 0 ? 1 : 0;
            // A streaming input is marked by heldInput_ = 1 so that silentInput_ stays false; a
            // static input keeps its value at this position.
            heldInput_ = inputTag_ != 0 ? 1.0f : signal(kLeftPort)[position];
            return true;
        case kCutoffPort:
        case kResonancePort:
        case kAuxiliaryPort:
            // The index is the offset from kCutoffPort, so the cutoff, resonance and auxiliary
            // ports must be consecutive.
            streaming_[static_cast<std::size_t>(event.port - kCutoffPort)] = event.tag != 0 ? 1 : 0;
            touch();
            return true;
        case kTypePort: {
            const int code = std::clamp<int32_t>(event.integer, 0, kFilterCodeCount - 1);
            if (code != typeCode_) {
                typeCode_ = code;
                // The kernels read the same state slots in different ways, so a new type starts
                // from cleared state.
                requestClear();
                touch();
            }
            return true;
        }
        case kSlopePort: {
            const int step = std::clamp<int32_t>(event.integer, 0, kMaxSlopeStep);
            sections_ = step + 1;
            // Step 3 gives four sections with x = 0.7 and slope_ = 0.49, which scales the
            // resonance in both controls.
            const float x = static_cast<float>(10 - step) * 0.1f;
            slope_ = x * x;
            touch();
            return true;
        }
        case kFrequencyModePort:
            frequencyMode_ = event.integer;
            touch();
            return true;
        case kPerSamplePort:
            perSample_ = event.integer;
            touch();
            return true;
        case kEnableAPort:
        case kEnableBPort:
            (event.port == kEnableAPort ? enableA_ : enableB_) = event.integer;
            // This holds exactly when the enables sum to zero, as with 0 and 0 or 1 and −1; the
            // output then stays silent until an enable changes.
            if (enableA_ == -enableB_) {
                requestClear();
                setRender(&Vx_DSP_Multi_Filter::renderSilence);
            }
            return true;
        case kOnPort:
            on_ = event.integer;
            // Turning off clears the state, so turning back on starts the kernel from rest.
            if (on_ == 0) requestClear();
            return true;
        case kResetPort:
            if (event.integer > 0) requestClear();
            return false;
        case kSwapPort:
            // Without a right input the swap is ignored, and the output order stays as it was.
            if (stereo_) {
                swapped_ = event.integer != 0;
                outputs_ = swapped_ ? std::array<float*, 2>{outputBuffer(1), outputBuffer(0)}
                                    : std::array<float*, 2>{outputBuffer(0), outputBuffer(1)};
            }
            return false;
        case kKeepAwakePort:
            keepAwake_ = event.tag != 0;
            return false;
        default:
            return false;
    }
}

void Vx_DSP_Multi_Filter::touch() {
    // While any control streams, prologue redesigns coefficients on every chunk without spending
    // the budget.
    streamingAny_ = (streaming_[kCutoff] | streaming_[kResonance] | streaming_[kAuxiliary]) != 0;
    // With static controls, prologue redesigns until one buffer length of samples has been
    // rendered: with 128 and chunks of 64, two more designs run, then none.
    budget_ = bufferLength();
}

Vx_DSP_Multi_Filter::Routine Vx_DSP_Multi_Filter::kernelRoutine() const {
    // Per-position coefficients are used only when per-sample design is on and a control actually
    // streams.
    return Vx_DSP_Multi_Filter_Routines::singleRoutine(typeCode_, perSample_ != 0 && streamingAny_);
}

void Vx_DSP_Multi_Filter::chooseRoutine() {
    // When the filter is off, or the code has no kernel, the input passes through unchanged.
    const Routine kernel = on_ != 0 ? kernelRoutine() : nullptr;
    if (kernel != nullptr) {
        setRender(kernel);
        // Only an input held at exactly zero lets checkForSilence switch to renderSilence.
        silentInput_ = heldInput_ == 0.0f;
        return;
    }
    if (inputTag_ == 0) outputTag_ = kUndetermined;  // tell the (static) input again
    setRender(&Vx_DSP_Multi_Filter::renderPassThrough);
}

void Vx_DSP_Multi_Filter::setOutputActivity(int activity) {
    outputTag_ = activity;
    const auto tag = activity == kActive ? kSignalActive : kSignalStatic;
    // Each channel's output port is told the same activity.
    for (int port = 0; port < channels(); ++port) announceActivity(port, tag);
}

// --- rendering

void Vx_DSP_Multi_Filter::prologue(int position, int count) {
    // A kernel's output always counts as active, whatever the input is.
    if (outputTag_ != kActive) setOutputActivity(kActive);
    // A pending clear is applied before designing, so the cascade starts this chunk from rest.
    if (clearPending_) clearState();
    if (budget_ <= 0) return;
    if (!streamingAny_) budget_ -= count;
    const Vx_FilterSetup setup{typeCode_, sections_, signal(kCutoffPort), signal(kResonancePort)};
    Vx_FilterCoefficients arrays;
    for (std::size_t i = 0; i < arrays.c.size(); ++i) arrays.c[i] = coefficients_[i].data();
    // With per-sample design off, one coefficient set is written at index 0 and held for the
    // chunk.
    const int first = perSample_ != 0 ? position : 0;
    designFilter(setup, first, perSample_ != 0 ? count : 1, arrays, engine().tables(), engine().internalRate());
}

template <class Kernel, bool kPerPosition>
void Vx_DSP_Multi_Filter::renderKernel(int position, int count) {
    prologue(position, count);
    // Resonance is read once, at the chunk's first position, for both controls.
    const float r = finiteOrZero(signal(kResonancePort)[position]);
    const KernelControls controls{1.0f - r * slope_, 4.5f * r * slope_};
    for (int channel = 0; channel < channels(); ++channel) {
        runChannel<Kernel, kPerPosition>(channel, position, count, controls);
    }
    checkForSilence(position);
}

template <class Kernel, bool kPerPosition>
void Vx_DSP_Multi_Filter::runChannel(int channel, int position, int count, const KernelControls& controls) {
    const int base = perSample_ != 0 ? position : 0;
    const CoefficientView<float> c{coefficients_[0].data() + base, coefficients_[1].data() + base,
                            coefficients_[2].data() + base, coefficients_[3].data() + base,
                            coefficients_[4].data() + base};
    const float* in = signal(channel == 0 ? kLeftPort : kRightPort) + position;
    float* out = outputs_[static_cast<std::size_t>(channel)] + position;
    auto& sections = state_[static_cast<std::size_t>(channel)];
    // The routine for the current section count runs the whole cascade over the chunk in place in
    // state_.
    cascadeFor<Kernel, kPerPosition>(sections_)(sections.data(), c, in, out, count, controls);
    recoverIfDiverged(channel, position, count);
}

void Vx_DSP_Multi_Filter::recoverIfDiverged(int channel, int position, int count) {
    auto& sections = state_[static_cast<std::size_t>(channel)];
    bool finite = true;
    // settle comes first in the expression, so every section is still checked and clamped after
    // one has failed.
    for (int s = 0; s < sections_; ++s) finite = settle(sections[static_cast<std::size_t>(s)]) && finite;
    if (finite) return;
    // The whole cascade starts again from rest; what it produced in this call is lost.
    sections = {};
    float* out = outputs_[static_cast<std::size_t>(channel)] + position;
    std::fill(out, out + count, 0.0f);
}

void Vx_DSP_Multi_Filter::checkForSilence(int position) {
    // The check runs only at the start of a buffer with held-silent input, and examines
    // outputs_[0] over the whole buffer length.
    if (position != 0 || !silentInput_) return;
    const float* out = outputs_[0];
    const auto quiet = [](float v) { return std::fabs(v) <= kSilenceThreshold; };
    if (std::all_of(out, out + bufferLength(), quiet)) setRender(&Vx_DSP_Multi_Filter::renderSilence);
}

void Vx_DSP_Multi_Filter::renderPassThrough(int position, int count) {
    // Pass-through reports the input's activity as its own, so a static input lets it count down
    // to sleep.
    if (inputTag_ != outputTag_) setOutputActivity(inputTag_ != 0 ? kActive : kStatic);
    if (outputTag_ == kStatic) countDownToSleep(count);
    if (clearPending_) clearState();
    for (int channel = 0; channel < channels(); ++channel) {
        const float* in = signal(channel == 0 ? kLeftPort : kRightPort) + position;
        float* out = outputs_[static_cast<std::size_t>(channel)] + position;
        // A NaN becomes 0, while infinities pass through unchanged.
        for (int i = 0; i < count; ++i) out[i] = std::isnan(in[i]) ? 0.0f : in[i];
    }
}

void Vx_DSP_Multi_Filter::renderSilence(int position, int count) {
    if (outputTag_ != kStatic) setOutputActivity(kStatic);
    // After one buffer length of samples past the last event, the countdown hands over to
    // renderSleep.
    countDownToSleep(count);
    if (clearPending_) clearState();
    for (int channel = 0; channel < channels(); ++channel) {
        float* out = outputs_[static_cast<std::size_t>(channel)] + position;
        std::fill(out, out + count, 0.0f);
    }
}

void Vx_DSP_Multi_Filter::countDownToSleep(int count) {
    // With countdown_ = 128 and chunks of 64, the third chunk takes it below zero.
    countdown_ -= count;
    if (countdown_ < 0) setRender(&Vx_DSP_Multi_Filter::renderSleep);
}

void Vx_DSP_Multi_Filter::renderSleep(int position, int count) {
    // While keepAwake_ is set, this routine returns without writing output and remains the render
    // routine.
    if (keepAwake_) return;
    setRender(&Vx_ModuleBase::sleep);
    sleep(position, count);
}
