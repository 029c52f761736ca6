// Echoes MIDI words to the host's MIDI output: every event it receives joins
// the engine's MIDI-out list for the current host block (status, data 1 and
// data 2 from the low three bytes of the event's integer), timed in host
// frames from the block start. Beyond the list's 128 entries a block's
// further events are dropped.
#pragma once

#include "engine/module_base.h"

class Vx_DSP_Midi_To_Host : public Vx_ModuleBase {
public:
    Vx_DSP_Midi_To_Host(Vx_Engine& engine, bool inVoiceBlock);

    void handleEvent(const Vx_Event& event, int position) override;
};
