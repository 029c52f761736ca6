// An attack-hold-decay gain stage: a trigger starts the envelope from zero; it
// rises in a straight line to 1 over the attack time, stays there for the hold
// time (for ever unless a hold time is given) and falls back to 0 over the
// decay time. One signal, or two once input 1 is connected, is multiplied by
// the level input, the level setting and the envelope through one of three
// curves. LFOs 2 and 3 fade in with it after every note start.
//
// Times arrive in hundredths of a second: t lasts int(rate x 0.01 x t + 1)
// samples. Unconnected signal and level inputs count as 1.0. Outputs carry
// signal status events: active while the envelope moves or an input is live.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/module_base.h"

class Vx_DSP_AD_Lev : public Vx_ModuleBase {
public:
    enum InputPort : int {
        kSignalAPort = 0,
        kSignalBPort = 1,  // connecting it makes the module two-channel
        kLevelInputPort = 2,
        kTriggerPort = 3,  // integer >= 1 starts the envelope
        kAttackPort = 4,
        kHoldPort = 5,
        kDecayPort = 6,
        kCurvePort = 8,  // Curve
        kLevelPort = 9,  // 0 silences the module and ignores triggers
    };
    enum Curve : int { kLinearCurve = 0, kSquareCurve = 1, kInvertedSquareCurve = 2 };

    Vx_DSP_AD_Lev(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void setInput(int port, float* pointer) override;
    void handleEvent(const Vx_Event& event, int position) override;

private:
    static constexpr int kSignalInputs = 3;  // A, B and the level input
    static constexpr int kCurveCount = 3;

    int samplesFor(float hundredths) const;
    void trigger();
    void chooseRenderer();
    void goSilent();

    // Fills envelope_ with the next `count` envelope values.
    void advanceEnvelope(int count);
    bool movesWithin(int count) const;
    void announce(bool active);

    template <int kChannels, int kCurve>
    void renderMain(int position, int count);
    void renderSilent(int position, int count);

    double value_ = 0.0;
    double rate_ = 0.0;  // per sample: positive while attacking, negative once past the peak
    int64_t hold_ = 0;   // samples left before the envelope moves on; negative: moving
    double attackStep_ = 1.0;
    double decayStep_ = -1.0;
    int64_t holdLength_ = INT32_MAX;
    int curve_ = kLinearCurve;
    float level_ = 1.0f;
    bool twoChannels_ = false;

    std::array<int, kSignalInputs> inputTags_{kSignalActive, kSignalActive, kSignalActive};
    std::array<bool, kSignalInputs> connected_{};
    int announced_ = -1;  // activity last told on the outputs, -1 none yet
    int silentCountdown_ = 0;

    std::vector<float> ones_;      // what an unconnected signal or level input reads
    std::vector<float> envelope_;  // this span's envelope values
};
