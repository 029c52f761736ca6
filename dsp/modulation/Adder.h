// A switchable sum of up to 16 signals: out = the selected inputs + three
// offsets. Input k (port k) takes part while its selector (port 20 + k) equals
// its expected value (port 40 + k); both are 0 until set, so inputs without a
// selector always count. The offsets are event values on ports 56..58. Port 61
// switches the sum off (zeros). Connecting port 59 or 60 limits every output
// sample to [minimum, maximum] (-1000 and 1000 until events set them). An
// event on port 62 naming input k makes it count as live whatever its status
// events say (-1: none).
//
// Static inputs and the offsets fold into one constant; the live ones are
// kept as a compact list, and the renderer is picked by its length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "dsp/modulation/Level_ABxC.h"

class Vx_DSP_Adder : public Vx_LevelStage {
public:
    static constexpr int kInputs = 16;
    static constexpr int kOffsets = 3;
    static constexpr int kNoForcedInput = -1;
    enum InputPort : int {
        kFirstInputPort = 0,
        kFirstSelectorPort = 20,
        kFirstExpectedPort = 40,
        kFirstOffsetPort = 56,
        kLimitMinimumPort = 59,
        kLimitMaximumPort = 60,
        kEnablePort = 61,
        kForcedLivePort = 62,
    };

    Vx_DSP_Adder(Vx_Engine& engine, bool inVoiceBlock);

private:
    using Renderer = void (Vx_DSP_Adder::*)(int, int);

    bool applyControl(const Vx_Event& event) override;
    void chooseRenderer() override;
    bool selected(int inputIndex) const;

    template <bool kLimited, std::size_t... kIndices>
    static constexpr std::array<Renderer, kInputs> sumRenderers(std::index_sequence<kIndices...>);
    template <int kStreams, bool kLimited>
    void renderSum(int position, int count);

    std::array<int32_t, kInputs> selectors_{};
    std::array<int32_t, kInputs> expected_{};
    std::array<float, kOffsets> offsets_{};
    int forcedLive_ = kNoForcedInput;
    // What the renderers read: the live selected inputs, in input order, and the rest folded.
    std::array<const float*, kInputs> streams_{};
    float constantPart_ = 0.0f;
};
