// The reverb's diffuser: up to eight all-pass stages in series. The first
// stage takes the left input (plus the right one once it is connected); each
// stage with delay N and coefficient g computes
//   t = line[w + N],  v = x + t · g,  line[w] = v,  y = t − v · g,
// with x offset by +1 and the sum by −1 in single precision, which rounds away
// anything too small to hear and keeps denormals out of the lines.
//
// Once the inputs are silent and the output has stayed below -120 dBFS for the
// whole cascade's memory, it sleeps until an input streams again.
#pragma once

#include <array>

#include "dsp/effects/delay_lines.h"
#include "dsp/effects/tail_watch.h"
#include "engine/module_base.h"

class Vx_DSP_AllPass_Cascade : public Vx_ModuleBase {
public:
    enum InputPort : int {
        kLeftPort = 0,
        kStageCountPort = 1,   // integer 1..8
        kOnPort = 2,           // smoothed flag: streaming or non-zero means on
        kLineSizePort = 3,     // integer; sizes above the default are clamped to it
        kClearPort = 4,        // integer > 0 clears
        kRightPort = 5,        // connecting it makes stage 1 take left + right
        kFirstLengthPort = 9,  // 9..16, time units of 10 ms
        kFirstCoefficientPort = 19,  // 19..26
    };
    static constexpr int kMaxStages = 8;
    static constexpr int kDefaultStages = 4;
    static constexpr int kDefaultSizeIndex = 5;

    Vx_DSP_AllPass_Cascade(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void clear() override;
    void setInput(int port, float* pointer) override;
    void handleEvent(const Vx_Event& event, int position) override;

    // Delay of a stage in samples, as the next block will use it.
    int stageDelay(int stage) const { return delays_[static_cast<std::size_t>(stage)]; }
    int lineSize() const { return lines_.size(); }

private:
    void applyEvent(const Vx_Event& event, int position);
    void chooseRoutine();
    void updateDelays();
    bool inputsSilent() const;
    // The samples of a signal input from a position, or silence while unconnected.
    const float* signal(int port, int position) const;

    // One stage over a block; `added` joins the input (silence for all but a stereo first stage).
    void runStage(int stage, const float* in, const float* added, float* out, int count);
    template <bool kStereo>
    void renderCascade(int position, int count);
    void renderOff(int position, int count);
    void announce(SignalActivity activity);

    Vx_DelayLines lines_;
    std::array<float, kMaxStages> lengths_{};
    std::array<float, kMaxStages> coefficients_{};
    std::array<int, kMaxStages> delays_{};
    int stages_ = kDefaultStages;
    bool on_ = true;
    bool stereo_ = false;
    bool delaysDirty_ = true;
    int told_ = -1;  // last announced activity, -1 before the first
    int countdown_ = 0;
    // What the inputs' status events told (left, right): silent only once said so.
    std::array<bool, 2> inputHeard_{};
    std::array<bool, 2> inputLive_{};
    std::array<float, 2> heldInput_{};
    bool quiet_ = false;  // the cascade has died away while the inputs are silent
    Vx_TailWatch tail_;
};
