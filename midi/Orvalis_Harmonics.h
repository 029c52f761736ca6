// Chooses the harmonic limits of the four flexi oscillator waves: the editor's
// four selections, or, while the harmonics sequencer runs, its current step for
// all of them. The morph and unison oscillators have no selection of their
// own: output 0 gives them the sequencer's step while it runs and no limit
// while it is off. Values are indices into the harmonic-count list (0 ... 38).
#pragma once

#include <array>
#include <cstdint>

#include "engine/module_base.h"

class Vx_DSP_Orvalis_Harmonics : public Vx_ModuleBase {
public:
    enum InputPort : int {
        kSequencerOn = 0,
        kSequencerValue = 1,  // the step value, a tenth of the index
        kFirstSelection = 9,  // 9 ... 12: "F:A W:A" ... "F:B W:B Harmonics"
    };
    enum OutputPort : int {
        kSequencedLimitOut = 0,  // morph and unison oscillators
        kFirstLimitOut = 9,  // 9 ... 12, one per wave
        kSequencerOut = 13,  // the sequencer's index while it runs
    };
    static constexpr int kWaveCount = 4;
    static constexpr int kMaxLimitIndex = 38;

    Vx_DSP_Orvalis_Harmonics(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void handleEvent(const Vx_Event& event, int position) override;

private:
    struct Selection {
        int32_t index;
        float value;
    };

    void emitLimits(int position, int count);

    std::array<Selection, kWaveCount> selections_{};
    Selection sequencerStep_{};
    bool sequencerOn_ = false;
};
