// The stereo width mixer of the reverb and the ensemble. Four wet inputs form
// a left sum P = wa + (1 − x) · wb + x · wd and a right sum
// Q = wc + (1 − x) · wd + x · wb (x the cross-feed); with W the width and L the
// squared level, output 0 = h · P + k · Q and output 1 = h · Q + k · P, where
// h = (1 + W) / 2 · L and k = (1 − W) / 2 · L. The balance β scales output 0
// by 1 − 2β (β ≥ 0) or output 1 by 1 + 2β (β < 0); port 8 swaps the outputs.
//
// Connecting the dry inputs 19 and 20 makes it a wet/dry mixer: the wet gains
// are multiplied by the wet factor and the squared output gain, and the dry
// signals are added with the dry gain times the squared output gain. With a
// shape mode the wet factor is 1 and the dry gain the squared shape value;
// without, the wet factor is the squared shape value and the dry gain
// min(1, 2 · (1 − shape value)). Switched off (port 9) or disabled (port 24)
// the mixer copies the dry inputs, or is silent without them.
#pragma once

#include <array>

#include "dsp/effects/Level_FX_BUS.h"

class Vx_DSP_Rvb_Mix : public Vx_EffectStage {
public:
    enum InputPort : int {
        kWetAPort = 0,
        kWetBPort = 1,
        kWetCPort = 2,
        kWetDPort = 3,
        kBalancePort = 4,
        kCrossFeedPort = 5,
        kWidthPort = 6,
        kLevelPort = 7,
        kSwapPort = 8,
        kOnPort = 9,
        kDryLeftPort = 19,
        kDryRightPort = 20,
        kShapeValuePort = 21,
        kOutputGainPort = 22,
        kShapeModePort = 23,
        kEnablePort = 24,
    };

    Vx_DSP_Rvb_Mix(Vx_Engine& engine, bool inVoiceBlock);

    void setInput(int port, float* pointer) override;
    void start() override;

private:
    static constexpr int kWetInputs = 4;
    static constexpr std::array<int, kWetInputs> kWetPorts = {kWetAPort, kWetBPort, kWetCPort, kWetDPort};

    // How much of each wet input and of each dry input reaches one output.
    struct OutputMix {
        std::array<float, kWetInputs> wet{};
        float dryLeft = 0.0f;
        float dryRight = 0.0f;
    };

    bool applyControl(const Vx_Event& event) override;
    bool chooseRenderer() override;
    void computeMix();

    template <bool kDry>
    void renderMix(int position, int count);
    void renderDryCopy(int position, int count);

    bool dryConnected_ = false;
    // Controls as the mixer uses them (event values scaled on arrival).
    float balance_ = 0.0f;
    float crossFeed_ = 0.0f;
    float width_ = 1.0f;
    float level_ = 1.0f;
    float shapeValue_ = 1.0f;
    float outputGain_ = 1.0f;
    bool shapeMode_ = true;
    bool swap_ = false;
    bool on_ = true;
    bool enabled_ = true;
    std::array<OutputMix, 2> mix_{};
};
