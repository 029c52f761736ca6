// Per voice, picks the voice's own MPE member channel out of the per-channel
// signals: four groups of 15 inputs (bend, pressure, controller 74, pressure
// for the LFO), one per member channel 2...16, each copied to its group's
// output with an optional offset signal added. It renders while a selected
// input changes and for one buffer length after, so every position of the
// circular output buffers holds the final value, then sleeps.
#pragma once

#include <array>
#include <cstdint>

#include "engine/module_base.h"

class Vx_DSP_MPE_Switch : public Vx_ModuleBase {
public:
    static constexpr int kGroups = 4;
    static constexpr int kChannels = 15;  // member channels 2...16
    enum InputPort : int {
        kFirstChannelInput = 0,  // group g, channel k: port 15g + k
        kOffset0In = 60,
        kChannelIn = 61,  // the voice's channel index k (integer), from the voice allocator
        kOffset1In = 62,
        kOffset2In = 63,
    };

    Vx_DSP_MPE_Switch(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void handleEvent(const Vx_Event& event, int position) override;

private:
    static constexpr int kUndetermined = -1;
    static constexpr int kNoOffset = -1;
    static constexpr std::array<int, kGroups> kOffsetPorts = {kOffset0In, kOffset1In, kOffset2In, kNoOffset};

    struct Group {
        int announced = kUndetermined;  // activity last announced on the group's output
        int countdown = 0;              // samples still to render once the group is static
    };

    void renderSelected(int position, int count);
    // False once the group has nothing more to render.
    bool renderGroup(int group, int position, int count);
    void selectChannel(int channel);
    void noteActivity(int port, bool live);
    void restartGroup(int group);
    int selectedPort(int group) const { return kChannels * group + channel_; }
    const float* offsetOf(int group) const;
    bool offsetLive(int group) const;

    std::array<bool, kMaxPorts> live_{};  // last activity tag of each input
    std::array<Group, kGroups> groups_{};
    int channel_ = 0;
};
