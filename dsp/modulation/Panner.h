// Mono to stereo: out 0 (left) = A · L · wA(x), out 1 (right) = A · L · wB(x),
// where x is the pan signal on port 1 plus 0.5 (-0.5 is hard left), L the
// level on port 2 (squared while the flag on port 4 is set), and the weights
// follow the crossfade law chosen on port 3. Both outputs share one activity.
#pragma once

#include "dsp/modulation/XMixVol.h"

class Vx_DSP_Panner : public Vx_LevelStage {
public:
    enum InputPort : int {
        kAPort = 0,
        kPanPort = 1,
        kLevelPort = 2,
        kLawPort = 3,
        kSquarePort = 4,
    };
    enum OutputPort : int { kLeftPort = 0, kRightPort = 1 };

    Vx_DSP_Panner(Vx_Engine& engine, bool inVoiceBlock);

private:
    bool applyControl(const Vx_Event& event) override;
    void chooseRenderer() override;
    float heldLevel() const;

    template <crossfade::Law kLaw, bool kSquared>
    void renderLive(int position, int count);

    crossfade::Law law_ = crossfade::kLinear;
    bool squared_ = false;
};
