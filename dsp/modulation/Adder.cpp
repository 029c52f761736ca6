/*
 * Sums the selected inputs and the offsets into one output, choosing its routine whenever
 * chooseRenderer runs. Selector and expected controls decide which inputs count; a selected input
 * that is not live folds its held value into one constant with the offsets, while live inputs, and
 * the one forced live, become streams. With no streams the constant is held through holdConstant;
 * otherwise goLive installs renderSum for that stream count and for whether the output limit is
 * active.
 */
#include "dsp/modulation/Adder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>

#include "dsp/wide_path.h"
#if defined(ORVALIS_HAS_WIDE_PATH)
#include <immintrin.h>
#endif

namespace {
// Handed to the base as the default limit range, -1000 to 1000.
constexpr float kDefaultLimit = 1000.0f;

#if defined(ORVALIS_HAS_WIDE_PATH)
// renderSum's unlimited loop eight samples at a time, summed in the same
// order. Returns where it stopped.
template <int kStreams>
ORVALIS_AVX2 int sumEights(const std::array<const float*, kStreams>& lanes, float constant, float* out, int n,
                           int end) {
    // Each lane starts at the constant and adds the streams in order, the same order as the scalar
    // loop.
    const __m256 start = _mm256_set1_ps(constant);
    for (; n + 8 <= end; n += 8) {
        __m256 sum = start;
        for (const float* lane : lanes) sum = _mm256_add_ps(sum, _mm256_loadu_ps(lane + n));
        // The ordered compare is false only for NaN, so those lanes are stored as 0.
        _mm256_storeu_ps(out + n, _mm256_and_ps(sum, _mm256_cmp_ps(sum, sum, _CMP_ORD_Q)));
    }
    return n;
}
#endif
}  // namespace

// The first value is a mask with one bit set per input, (1 << kInputs) - 1.
Vx_DSP_Adder::Vx_DSP_Adder(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_LevelStage(engine, inVoiceBlock,
                    {(1u << kInputs) - 1u, 1, kEnablePort, kLimitMinimumPort, kLimitMaximumPort, -kDefaultLimit,
                     kDefaultLimit}) {}

// Handles the adder's own ports and returns false for every other port.
bool Vx_DSP_Adder::applyControl(const Vx_Event& event) {
    const int port = event.port;
    if (port >= kFirstSelectorPort && port < kFirstSelectorPort + kInputs) {
        selectors_[static_cast<std::size_t>(port - kFirstSelectorPort)] = event.integer;
    } else if (port >= kFirstExpectedPort && port < kFirstExpectedPort + kInputs) {
        expected_[static_cast<std::size_t>(port - kFirstExpectedPort)] = event.integer;
    } else if (port >= kFirstOffsetPort && port < kFirstOffsetPort + kOffsets) {
        // Non-finite offsets are ignored and the previous value stays.
        if (std::isfinite(event.value)) offsets_[static_cast<std::size_t>(port - kFirstOffsetPort)] = event.value;
    } else if (port == kForcedLivePort) {
        // Clamped to kNoForcedInput .. kInputs - 1.
        forcedLive_ = std::clamp<int32_t>(event.integer, kNoForcedInput, kInputs - 1);
    } else {
        return false;
    }
    return true;
}

bool Vx_DSP_Adder::selected(int inputIndex) const {
    const auto k = static_cast<std::size_t>(inputIndex);
    // An input takes part only while its selector equals its expected value.
    return selectors_[k] == expected_[k];
}

template <bool kLimited, std::size_t... kIndices>
constexpr std::array<Vx_DSP_Adder::Renderer, Vx_DSP_Adder::kInputs> Vx_DSP_Adder::sumRenderers(
    std::index_sequence<kIndices...>) {
    // Entry k handles k + 1 streams, so chooseRenderer indexes the array with streamCount - 1.
    return {&Vx_DSP_Adder::renderSum<static_cast<int>(kIndices) + 1, kLimited>...};
}

void Vx_DSP_Adder::chooseRenderer() {
    // [limited][live inputs - 1]
    static constexpr std::array<Renderer, kInputs> kRenderers[2] = {
        sumRenderers<false>(std::make_index_sequence<kInputs>{}),
        sumRenderers<true>(std::make_index_sequence<kInputs>{}),
    };
    float constant = 0.0f;
    for (float offset : offsets_) constant += offset;
    int streamCount = 0;
    for (int k = 0; k < kInputs; ++k) {
        if (!selected(k)) continue;
        const Vx_HeldInput& in = held(kFirstInputPort + k);
        // The forced input is read as a stream even while held static; a live or forced input with
        // a null buffer adds nothing.
        if (!in.live && k != forcedLive_) {
            constant += in.value;
        } else if (const float* buffer = input(kFirstInputPort + k); buffer != nullptr) {
            streams_[static_cast<std::size_t>(streamCount++)] = buffer;
        }
    }
    if (streamCount == 0) {
        holdConstant(constantOutput(constant));
        return;
    }
    // With offsets 0.5 and 0.25, input 0 held at 1 and input 2 live, the constant is 1.75 with one
    // stream, so renderSum<1, ...> runs.
    constantPart_ = constant;
    goLive(kRenderers[limit().active ? 1 : 0][static_cast<std::size_t>(streamCount - 1)]);
}

template <int kStreams, bool kLimited>
void Vx_DSP_Adder::renderSum(int position, int count) {
    announceLive();
    std::array<const float*, kStreams> lanes{};
    // Copied into a fixed-size array so the per-sample loops run over a count known at compile
    // time.
    std::copy_n(streams_.begin(), kStreams, lanes.begin());
    const float constant = constantPart_;
    const Vx_OutputLimit bounds = limit();
    float* out = outputBuffer(0);
    int n = position;
    const int end = position + count;
#if defined(ORVALIS_HAS_WIDE_PATH)
    // Only the unlimited sum has vector paths; the limited one goes through outputSample sample by
    // sample.
    if constexpr (!kLimited) {
        // n carries on from one path to the next: 13 samples with AVX2 take 8 here, 4 in the SSE
        // loop and 1 in the scalar tail.
        if (wide_path::enabled()) n = sumEights<kStreams>(lanes, constant, out, n, end);
    }
#endif
#if defined(__SSE2__)
    if constexpr (!kLimited) {
        // Four samples at a time, summed in the same order; a NaN becomes 0.
        const __m128 start = _mm_set1_ps(constant);
        for (; n + 4 <= end; n += 4) {
            __m128 sum = start;
            for (const float* lane : lanes) sum = _mm_add_ps(sum, _mm_loadu_ps(lane + n));
            _mm_storeu_ps(out + n, _mm_and_ps(sum, _mm_cmpord_ps(sum, sum)));
        }
    }
#endif
    for (; n < end; ++n) {
        float sum = constant;
        for (const float* lane : lanes) sum += lane[n];
        // Vector remainders and every limited sample end up here.
        out[n] = outputSample<kLimited>(sum, bounds);
    }
}
