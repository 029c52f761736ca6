// The MIDI merger: the host's MIDI stream and the on-screen keyboard become
// one stream of packed words (status | data1 << 8 | data2 << 16). A note that
// is already sounding is not started twice and a note-off for a silent note
// goes nowhere, so everything downstream sees balanced notes. The "Note Hold"
// button becomes a sustain pedal, and note-offs the voice allocator postponed
// come back here to be delivered again at their new time.
#pragma once

#include <array>
#include <cstdint>

#include "engine/module_base.h"

class Vx_DSP_Midi_Adder : public Vx_ModuleBase {
public:
    enum InputPort : int {
        kHostMidiIn = 0,        // packed words from the host
        kKeyboardIn = 1,        // packed words from the on-screen keyboard
        kTransposeIn = 17,      // semitones added to every note (integer)
        kPanicNoteIn = 18,      // a note whose note-on silences everything; outside 0...127: none
        kRedeliveryIn = 19,     // words handed back through receiveNotice
        kPassControllersIn = 29,
        kNoteHoldIn = 39,       // on: sustain pedal down
    };
    enum OutputPort : int {
        kMergedOut = 0,
        kRedeliveredOut = 1,  // to the voice allocator's re-delivery input
    };

    static constexpr int kMaxTranspose = 127;

    Vx_DSP_Midi_Adder(Vx_Engine& engine, bool inVoiceBlock);

    // A `const Vx_RedeliveryNotice*`: the word comes out on output 1 at the notice's time.
    void receiveNotice(const void* notice) override;
    void start() override;
    // Notes held across a suspend lose their note-offs, so the table is forgotten.
    void suspend() override;
    void handleEvent(const Vx_Event& event, int position) override;

private:
    void mergeWord(int32_t word);
    void noteOn(int32_t word, int note);
    void noteOff(int32_t word, int note);
    void controlChange(int32_t word, int controller);
    void silenceAll();
    void setHold(bool on);
    void emitMerged(int32_t word);

    // Per incoming note number: 0 when not sounding, else the note it sounds as + 1.
    std::array<uint8_t, 128> soundingAs_{};
    int transpose_ = 0;
    int panicNote_ = -1;
    bool passControllers_ = true;
};
