// The voice amplifier's stage: out = A · B · C + D (level sum, envelope and
// velocity, plus an offset). Port 9 switches it off (zeros); connecting port
// 19 or 20 limits every output sample to [minimum, maximum]. While one factor
// is a static zero the output is D itself, so the factors are not read at all.
#pragma once

#include "dsp/modulation/Level_ABxC.h"

class Vx_DSP_Level_AxBxC_D : public Vx_LevelStage {
public:
    enum InputPort : int {
        kAPort = 0,
        kBPort = 1,
        kCPort = 2,
        kDPort = 3,
        kEnablePort = 9,
        kLimitMinimumPort = 19,
        kLimitMaximumPort = 20,
    };

    Vx_DSP_Level_AxBxC_D(Vx_Engine& engine, bool inVoiceBlock);

private:
    bool applyControl(const Vx_Event& event) override;
    void chooseRenderer() override;

    template <bool kLimited>
    void renderProductPlusD(int position, int count);
    template <bool kLimited>
    void renderD(int position, int count);
};
