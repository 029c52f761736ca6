/*
 * Each event stores an operand or a range bound and arms computeAndEmit. The next render computes
 * every channel marked in changedChannels_, limits the result, emits it on that channel's output
 * and sleeps. A range change marks no channel, so the new range only applies to channels whose
 * operands change later. The ABxC kind starts C at 1.
 */
#include "engine/glue/GUI_Multi_ABxC.h"

#include <algorithm>
#include <cmath>

#include "engine/glue/FixedValueToINT_FLOAT.h"

Vx_DSP_GUI_Multi::Vx_DSP_GUI_Multi(Vx_Engine& engine, bool inVoiceBlock, float neutralC)
    : Vx_ModuleBase(engine, inVoiceBlock) {
    operands_[kA].fill(0.0f);
    operands_[kB].fill(0.0f);
    operands_[kC].fill(neutralC);
}

void Vx_DSP_GUI_Multi::start() {
    // Nothing has changed yet: this emits nothing and puts the module to sleep.
    setRender(&Vx_DSP_GUI_Multi::computeAndEmit);
}

void Vx_DSP_GUI_Multi::handleEvent(const Vx_Event& event, int /*position*/) {
    const int port = event.port;
    if (port < kMinimumPort) {
        const int channel = port % kChannels;
        // Example: port 45 is operand 45 / 20 = 2, which is C, on channel 45 % 20 = 5.
        operands_[port / kChannels][channel] = event.value;
        changedChannels_ |= 1u << channel;
    } else if (port == kMinimumPort) {
        minimum_ = event.value;
    } else if (port == kMaximumPort) {
        maximum_ = event.value;
    } else {
        return;
    }
    setRender(&Vx_DSP_GUI_Multi::computeAndEmit);
}

float Vx_DSP_GUI_Multi::limited(float result) const {
    // A NaN (from a NaN input, or an overflowed sum met by a zero factor) goes out as 0.
    if (std::isnan(result)) result = 0.0f;
    // The minimum is tested first: with minimum 5 and maximum 1, a result of 3 gives 5 and a
    // result of 7 gives 1.
    return result < minimum_ ? minimum_ : std::min(result, maximum_);
}

void Vx_DSP_GUI_Multi::computeAndEmit(int position, int count) {
    for (int channel = 0; channel < kChannels; ++channel) {
        const uint32_t bit = 1u << channel;
        if ((changedChannels_ & bit) == 0) continue;
        // The bit is cleared as the channel is taken, so each change emits once.
        changedChannels_ &= ~bit;
        const float result = limited(combine(operands_[kA][channel], operands_[kB][channel], operands_[kC][channel]));
        const Vx_ValueEvent event = valueEventFor(result);
        emit(cursor(), channel, 0, event.integer, event.value, nullptr);
    }
    setRender(&Vx_ModuleBase::sleep);
    sleep(position, count);
}

Vx_DSP_GUI_Multi_ABxC::Vx_DSP_GUI_Multi_ABxC(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_DSP_GUI_Multi(engine, inVoiceBlock, 1.0f) {}
