/*
 * Events update the held selections or the sequencer step, then switch the render routine to
 * emitLimits. emitLimits emits every limit once at the cursor and puts the module back to sleep.
 * Emission order is output 0, then output 13 (only while the sequencer runs), then outputs 9 to
 * 12.
 */
#include "midi/Orvalis_Harmonics.h"

#include <algorithm>
#include <cmath>

Vx_DSP_Orvalis_Harmonics::Vx_DSP_Orvalis_Harmonics(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock) {}

void Vx_DSP_Orvalis_Harmonics::start() {
    selections_.fill({});
    sequencerStep_ = {};
    sequencerOn_ = false;
    setRender(&Vx_DSP_Orvalis_Harmonics::sleep);
}

void Vx_DSP_Orvalis_Harmonics::handleEvent(const Vx_Event& event, int) {
    const int port = event.port;
    if (port == kSequencerOn) {
        sequencerOn_ = event.integer != 0;
    } else if (port == kSequencerValue) {
        if (!std::isfinite(event.value)) return;
        // The value is a tenth of the index, so 1.25 becomes 12.5 and truncates to index 12. Only
        // the index is clamped; the value is kept as received.
        const float index = std::clamp(event.value * 10.0f, 0.0f, static_cast<float>(kMaxLimitIndex));
        sequencerStep_ = {static_cast<int32_t>(index), event.value};
    } else if (port >= kFirstSelection && port < kFirstSelection + kWaveCount) {
        selections_[port - kFirstSelection] = {std::clamp(event.integer, 0, kMaxLimitIndex), event.value};
    } else {
        return;
    }
    // Any accepted event schedules a full emission of all outputs, even when nothing changed.
    // Ignored ports return early and schedule nothing.
    setRender(&Vx_DSP_Orvalis_Harmonics::emitLimits);
}

void Vx_DSP_Orvalis_Harmonics::emitLimits(int position, int count) {
    // With the sequencer off, output 0 carries the top index 38 with its value 3.8.
    constexpr Selection kNoLimit{kMaxLimitIndex, kMaxLimitIndex * 0.1f};
    const Selection& sequenced = sequencerOn_ ? sequencerStep_ : kNoLimit;
    emit(cursor(), kSequencedLimitOut, 0, sequenced.index, sequenced.value, nullptr);
    if (sequencerOn_) emit(cursor(), kSequencerOut, 0, sequencerStep_.index, sequencerStep_.value, nullptr);
    for (int wave = 0; wave < kWaveCount; ++wave) {
        const Selection& limit = sequencerOn_ ? sequencerStep_ : selections_[wave];
        emit(cursor(), kFirstLimitOut + wave, 0, limit.index, limit.value, nullptr);
    }
    setRender(&Vx_DSP_Orvalis_Harmonics::sleep);
    // Sleep is called directly so this block is still handled after the emissions.
    sleep(position, count);
}
