/*
 * For each of four groups, takes the input of the voice's selected member channel and writes it,
 * plus the group's offset signal if it has one, to that group's output. Activity tags on events
 * mark which inputs are live. A group renders while its source or offset is live, and once both
 * are static it renders for one more buffer length, counted down chunk by chunk. A channel change,
 * or a new tag on a port a group reads, restarts the affected groups and wakes the module. When no
 * group has samples left, the module switches to sleep.
 */
#include "midi/MPE_Switch.h"

#include <algorithm>

#include "engine/engine.h"

namespace {

void copySamples(float* out, const float* in, int count) { std::copy(in, in + count, out); }

void addSamples(float* out, const float* in, const float* offset, int count) {
    for (int i = 0; i < count; ++i) out[i] = in[i] + offset[i];
}

}  // namespace

Vx_DSP_MPE_Switch::Vx_DSP_MPE_Switch(Vx_Engine& engine, bool inVoiceBlock) : Vx_ModuleBase(engine, inVoiceBlock) {
    for (int group = 0; group < kGroups; ++group) allocateOutput(group);
    setRender(&Vx_DSP_MPE_Switch::renderSelected);
}

void Vx_DSP_MPE_Switch::start() {
    for (int group = 0; group < kGroups; ++group) restartGroup(group);
}

void Vx_DSP_MPE_Switch::handleEvent(const Vx_Event& event, int /*position*/) {
    if (event.port == kChannelIn) {
        selectChannel(event.integer);
    } else if (event.port < kMaxPorts) {
        // Any other input below kMaxPorts, offsets included, records whether its signal is live.
        noteActivity(event.port, event.tag != kSignalStatic);
    }
}

void Vx_DSP_MPE_Switch::selectChannel(int channel) {
    const int selected = std::clamp(channel, 0, kChannels - 1);
    if (selected == channel_) return;
    channel_ = selected;
    for (int group = 0; group < kGroups; ++group) restartGroup(group);
}

void Vx_DSP_MPE_Switch::noteActivity(int port, bool live) {
    live_[port] = live;
    for (int group = 0; group < kGroups; ++group) {
        // Only the groups that read this port restart.
        if (port == selectedPort(group) || port == kOffsetPorts[group]) restartGroup(group);
    }
}

void Vx_DSP_MPE_Switch::restartGroup(int group) {
    // The announcement is forgotten, so the next render announces the group's activity afresh.
    groups_[group] = {kUndetermined, bufferLength()};
    setRender(&Vx_DSP_MPE_Switch::renderSelected);
}

const float* Vx_DSP_MPE_Switch::offsetOf(int group) const {
    const int port = kOffsetPorts[group];
    return port == kNoOffset ? nullptr : input(port);
}

bool Vx_DSP_MPE_Switch::offsetLive(int group) const {
    const int port = kOffsetPorts[group];
    return port != kNoOffset && live_[port];
}

void Vx_DSP_MPE_Switch::renderSelected(int position, int count) {
    bool busy = false;
    // renderGroup comes first in the expression, so every group still renders after an earlier one
    // reports busy.
    for (int group = 0; group < kGroups; ++group) busy = renderGroup(group, position, count) || busy;
    if (busy) return;
    setRender(&Vx_ModuleBase::sleep);
    // After the switch, sleep also handles this chunk.
    sleep(position, count);
}

bool Vx_DSP_MPE_Switch::renderGroup(int group, int position, int count) {
    Group& state = groups_[group];
    if (state.countdown <= 0) return false;
    const float* source = input(selectedPort(group));
    if (source == nullptr) {
        // No source connected: the group stops counting down and reports nothing left.
        state.countdown = 0;
        return false;
    }
    float* out = outputBuffer(group) + position;
    const float* offset = offsetOf(group);
    if (offset == nullptr) {
        copySamples(out, source + position, count);
    } else {
        addSamples(out, source + position, offset + position, count);
    }
    const bool live = live_[selectedPort(group)] || (offset != nullptr && offsetLive(group));
    const SignalActivity activity = live ? kSignalActive : kSignalStatic;
    if (state.announced != activity) {
        announceActivity(group, activity);
        state.announced = activity;
    }
    // Live signals hold the countdown and static ones spend it; a 256-sample buffer in 64-sample
    // chunks takes four static chunks.
    if (!live) state.countdown = std::max(state.countdown - count, 0);
    return state.countdown > 0;
}
