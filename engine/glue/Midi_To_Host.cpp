/*
 * Forwards each received event to the engine's MIDI-out list, timed relative to the start of the
 * current host block.
 */
#include "engine/glue/Midi_To_Host.h"

#include <cstdint>

#include "engine/engine.h"

Vx_DSP_Midi_To_Host::Vx_DSP_Midi_To_Host(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock) {}

void Vx_DSP_Midi_To_Host::handleEvent(const Vx_Event& event, int /*position*/) {
    const EngineTime blockStart = engine().blockStartClock();
    // A cursor before the block start is treated as frame 0, so the unsigned subtraction cannot
    // wrap.
    const EngineTime sinceBlockStart = cursor() > blockStart ? cursor() - blockStart : 0;
    // Engine time counts internal samples; dividing by kOversampling converts it to host frames.
    const auto deltaFrames = static_cast<int32_t>(sinceBlockStart / Vx_Engine::kOversampling);
    const auto word = static_cast<uint32_t>(event.integer);
    const Vx_MidiOutEvent message{deltaFrames,
                                  {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                                   static_cast<uint8_t>(word >> 16)}};
    engine().queueMidiOut(message);  // a full list drops the message
}
