// A step counter for the sequencers: every tick of its tempo clock moves the
// current step within first ... last and sends it to the switches that pick
// the step's value, and to the editor's step displays.
#pragma once

#include <array>
#include <cstdint>

#include "engine/module_base.h"

class Vx_DSP_Counter_Indexing : public Vx_ModuleBase {
public:
    enum InputPort : int {
        kFirst = 0,
        kLast = 1,  // "Seq Steps": the last index, 1 ... 15
        kMode = 2,  // not wired in the shipped patch: every counter runs forward
        kEnable = 5,
        kReset = 6,  // note-start trigger: a non-zero integer restarts
        kClock = 7,  // tempo clock: a tick has a non-zero integer, its end integer 0
    };
    enum OutputPort : int { kIndexOut = 0 };
    // Modes 2, 3, 5 and 6 all go back and forth.
    enum Mode : int { kForward = 0, kBackward = 1, kBounce = 2, kRandom = 4, kModeCount = 7 };

    static constexpr int kMaxIndex = 15;
    static constexpr int kBeforeFirst = -1;
    static constexpr int kOff = -2;
    static constexpr int kMaxDisplays = kMaxSettings;

    Vx_DSP_Counter_Indexing(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void handleEvent(const Vx_Event& event, int position) override;

private:
    // The counter's own generator, so that random sequences repeat on their own.
    struct Generator {
        uint32_t a;
        uint32_t b;
        uint32_t step();
        int32_t nextInt(int32_t count) { return static_cast<int32_t>(step() * 0x1p-32 * count); }
    };

    int low() const { return first_ < last_ ? first_ : last_; }
    int high() const { return first_ < last_ ? last_ : first_; }

    void setRange(int port, int32_t index);
    void setEnabled(bool enabled);
    void restart();
    void tick();
    int nextIndex();
    int bounce();
    void refreshDisplays() const;

    int first_ = 0;
    int last_ = kMaxIndex;
    int mode_ = kForward;
    int direction_ = 1;
    int index_ = kBeforeFirst;
    bool enabled_ = true;
    Generator random_{};
    std::array<int16_t, kMaxDisplays> displayIds_{};
    int displayCount_ = 0;
};
