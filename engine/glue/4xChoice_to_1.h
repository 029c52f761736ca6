// A four-slot signal mixer: out = sum over the active slots of source x gain,
// in slot order. Slot k's gain is the signal on port k; its source is one of
// the candidate signals on ports 39 and up, chosen by an event on port 20 + k.
// Connecting port 37 or 38 limits every output sample to [minimum, maximum],
// set by events on those ports.
//
// The module follows its inputs' signal status events: a slot is active while
// its source and gain are not known to multiply to zero, and the render
// routine is picked by the number of active slots and by the clamping. While
// any active input is live the output is live; once they are all static the
// module renders one more buffer length and sleeps.
#pragma once

#include <array>

#include "engine/module_base.h"

class Vx_DSP_4xChoice_to_1 : public Vx_ModuleBase {
public:
    static constexpr int kSlots = 4;

    Vx_DSP_4xChoice_to_1(Vx_Engine& engine, bool inVoiceBlock);

    void setInput(int port, float* pointer) override;
    void handleEvent(const Vx_Event& event, int position) override;
    void start() override;

private:
    static constexpr int kFirstChoicePort = 20;
    static constexpr int kClampMinimumPort = 37;
    static constexpr int kClampMaximumPort = 38;
    static constexpr int kFirstCandidatePort = 39;
    static constexpr int kCandidates = kMaxPorts - kFirstCandidatePort;
    static constexpr int kUndetermined = -1;

    // What the last status event told about an input.
    struct InputState {
        float value = 0.0f;  // 1 while live, else the constant it holds
        int activity = kSignalStatic;
    };

    InputState stateAt(int port, int tag, int position) const;
    int limitedChoice(int32_t choice) const;
    bool isChosenSource(int candidate) const;
    void recompute();

    template <int kActive, bool kClamped>
    void renderSlots(int position, int count);
    void announceIfChanged();
    void countDown(int count);

    std::array<InputState, kSlots> gains_{};
    std::array<InputState, kCandidates> candidates_{};
    std::array<int, kSlots> sourceOf_{};  // candidate index of each slot's source
    // The inputs of the active slots, in slot order, as the render routines read them.
    std::array<const float*, kSlots> activeSources_{};
    std::array<const float*, kSlots> activeGains_{};
    int highestPort_ = -1;
    bool clamped_ = false;
    float clampMinimum_ = 0.0f;
    float clampMaximum_ = 1.0f;
    int liveMask_ = kUndetermined;
    int announcedMask_ = kUndetermined;
    int countdown_ = 0;
};
