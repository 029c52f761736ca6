#include "dsp/modulation/Adder.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kDefaultLimit = 1000.0f;
}  // namespace

Vx_DSP_Adder::Vx_DSP_Adder(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_LevelStage(engine, inVoiceBlock,
                    {(1u << kInputs) - 1u, 1, kEnablePort, kLimitMinimumPort, kLimitMaximumPort, -kDefaultLimit,
                     kDefaultLimit}) {}

bool Vx_DSP_Adder::applyControl(const Vx_Event& event) {
    const int port = event.port;
    if (port >= kFirstSelectorPort && port < kFirstSelectorPort + kInputs) {
        selectors_[static_cast<std::size_t>(port - kFirstSelectorPort)] = event.integer;
    } else if (port >= kFirstExpectedPort && port < kFirstExpectedPort + kInputs) {
        expected_[static_cast<std::size_t>(port - kFirstExpectedPort)] = event.integer;
    } else if (port >= kFirstOffsetPort && port < kFirstOffsetPort + kOffsets) {
        if (std::isfinite(event.value)) offsets_[static_cast<std::size_t>(port - kFirstOffsetPort)] = event.value;
    } else if (port == kForcedLivePort) {
        forcedLive_ = std::clamp<int32_t>(event.integer, kNoForcedInput, kInputs - 1);
    } else {
        return false;
    }
    return true;
}

bool Vx_DSP_Adder::selected(int inputIndex) const {
    const auto k = static_cast<std::size_t>(inputIndex);
    return selectors_[k] == expected_[k];
}

template <bool kLimited, std::size_t... kIndices>
constexpr std::array<Vx_DSP_Adder::Renderer, Vx_DSP_Adder::kInputs> Vx_DSP_Adder::sumRenderers(
    std::index_sequence<kIndices...>) {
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
    constantPart_ = constant;
    goLive(kRenderers[limit().active ? 1 : 0][static_cast<std::size_t>(streamCount - 1)]);
}

template <int kStreams, bool kLimited>
void Vx_DSP_Adder::renderSum(int position, int count) {
    announceLive();
    std::array<const float*, kStreams> lanes{};
    std::copy_n(streams_.begin(), kStreams, lanes.begin());
    const float constant = constantPart_;
    const Vx_OutputLimit bounds = limit();
    float* out = outputBuffer(0);
    for (int n = position, end = position + count; n < end; ++n) {
        float sum = constant;
        for (const float* lane : lanes) sum += lane[n];
        out[n] = outputSample<kLimited>(sum, bounds);
    }
}
