// The stereo gain stage: L = inL · g, R = inR · g, with g the gain signal on
// port 2 (squared while the law on port 3 is set). Port 7 switches the stage
// off (silence), port 9 passes the inputs unchanged. A gain of exactly 1 is a
// copy. Output 2 carries no samples, only an event: (1, 1.0) with every status
// announcement of the outputs and (0, 0) when the stage stops.
#pragma once

#include "dsp/effects/Level_FX_BUS.h"

class Vx_DSP_ST_Level : public Vx_EffectStage {
public:
    enum InputPort : int {
        kLeftPort = 0,
        kRightPort = 1,
        kGainPort = 2,
        kLawPort = 3,
        kOnPort = 7,
        kPassPort = 9,
    };
    enum OutputPort : int { kLeftOut = 0, kRightOut = 1, kRunningOut = 2 };

    Vx_DSP_ST_Level(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;

private:
    bool applyControl(const Vx_Event& event) override;
    bool chooseRenderer() override;
    void onAnnounce(SignalActivity activity) override;
    void onStop(EngineTime stopTime) override;

    void renderSilence(int position, int count);
    void renderCopy(int position, int count);
    template <bool kSquared>
    void renderGain(int position, int count);

    bool on_ = true;
    bool pass_ = false;
    bool squared_ = false;
};
