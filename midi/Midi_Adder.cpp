/*
 * Merges host and keyboard MIDI words into one output stream, keeping a per-note table so note-ons
 * and note-offs come out balanced. Each word must have a status byte, and its data bytes are
 * masked to 0...127. Note-ons, note-offs and control changes then get their own handling, and any
 * other message passes through unchanged. A note-on records the transposed note it sounds as, and
 * its note-off sends that recorded note. Redelivered words arrive through receiveNotice, are
 * scheduled back onto this module's own input, and leave on the redelivery output.
 */
#include "midi/Midi_Adder.h"

#include <algorithm>

#include "engine/engine.h"

namespace {

constexpr int kNoteOff = 0x80;
constexpr int kNoteOn = 0x90;
constexpr int kControlChange = 0xB0;
constexpr int kAllSoundOff = 120;
constexpr int kAllNotesOff = 123;
constexpr int kSustain = 64;
// Controller 123 on a status with no channel bits, so it goes out on channel 0.
constexpr int32_t kAllNotesOffWord = kControlChange | kAllNotesOff << 8;
constexpr int kDataMask = 0x7F;
constexpr int kHighestNote = 127;

int statusOf(int32_t word) { return word & 0xFF; }
int typeOf(int32_t word) { return word & 0xF0; }
int data1Of(int32_t word) { return (word >> 8) & kDataMask; }
int data2Of(int32_t word) { return (word >> 16) & kDataMask; }
bool hasStatus(int32_t word) { return (statusOf(word) & 0x80) != 0; }

// Data bytes outside 0...127 would index past the note table and mean nothing to the voices.
int32_t maskDataBytes(int32_t word) {
    const auto bytes = static_cast<uint32_t>(word);
    // Keeps the status byte, clears the top bit of both data bytes and drops the top byte.
    return static_cast<int32_t>(bytes & 0x7F7F7FFFu);
}

// Replaces data1 only; status and velocity stay.
int32_t withNote(int32_t word, int note) { return (word & ~(0xFF << 8)) | note << 8; }

}  // namespace

Vx_DSP_Midi_Adder::Vx_DSP_Midi_Adder(Vx_Engine& engine, bool inVoiceBlock) : Vx_ModuleBase(engine, inVoiceBlock) {
    setRender(&Vx_ModuleBase::sleep);
}

void Vx_DSP_Midi_Adder::receiveNotice(const void* notice) {
    if (notice == nullptr) return;
    const auto& redelivery = *static_cast<const Vx_RedeliveryNotice*>(notice);
    // Scheduled at the notice's time onto this module's own input, where handleEvent forwards it.
    schedule(redelivery.time, kRedeliveryIn, 0, redelivery.word, 0.0f, nullptr);
}

void Vx_DSP_Midi_Adder::start() {
    soundingAs_.fill(0);
    setRender(&Vx_ModuleBase::sleep);
}

void Vx_DSP_Midi_Adder::suspend() { soundingAs_.fill(0); }

void Vx_DSP_Midi_Adder::handleEvent(const Vx_Event& event, int /*position*/) {
    switch (event.port) {
        case kHostMidiIn:
        case kKeyboardIn: mergeWord(event.integer); break;
        case kRedeliveryIn:
            // The netlist also feeds this input a constant; only MIDI words go on.
            if (hasStatus(event.integer)) emit(cursor(), kRedeliveredOut, 0, event.integer, 0.0f, nullptr);
            break;
        case kTransposeIn: transpose_ = std::clamp(event.integer, -kMaxTranspose, kMaxTranspose); break;
        case kPanicNoteIn:
            panicNote_ = event.integer >= 0 && event.integer <= kHighestNote ? event.integer : -1;
            break;
        case kPassControllersIn: passControllers_ = event.integer != 0; break;
        case kNoteHoldIn: setHold(event.integer != 0); break;
        default: break;
    }
}

void Vx_DSP_Midi_Adder::mergeWord(int32_t received) {
    if (!hasStatus(received)) return;
    const int32_t word = maskDataBytes(received);
    const int note = data1Of(word);
    switch (typeOf(word)) {
        case kNoteOn:
            // A note-on with velocity 0 is treated as a note-off.
            if (data2Of(word) > 0) {
                noteOn(word, note);
            } else {
                noteOff(word, note);
            }
            break;
        case kNoteOff: noteOff(word, note); break;
        case kControlChange: controlChange(word, note); break;
        default: emitMerged(word); break;
    }
}

void Vx_DSP_Midi_Adder::noteOn(int32_t word, int note) {
    if (note == panicNote_) {
        silenceAll();
        return;
    }
    // The table is indexed by note number alone, whatever the channel, so a second note-on for a
    // sounding note is dropped.
    if (soundingAs_[note] != 0) return;
    const int transposed = note + transpose_;
    // A note transposed past 0...127 is dropped and left out of the table, so its note-off is
    // dropped too.
    if (transposed < 0 || transposed > kHighestNote) return;
    // Stored + 1 so that 0 can mean silent: note 60 with transpose 12 sounds as 72 and stores 73.
    soundingAs_[note] = static_cast<uint8_t>(transposed + 1);
    emitMerged(withNote(word, transposed));
}

void Vx_DSP_Midi_Adder::noteOff(int32_t word, int note) {
    const int sounding = soundingAs_[note];
    if (sounding == 0) return;
    soundingAs_[note] = 0;
    // The remembered note, so a transpose changed meanwhile still ends the right one.
    emitMerged(withNote(word, sounding - 1));
}

void Vx_DSP_Midi_Adder::controlChange(int32_t word, int controller) {
    if (controller == kAllSoundOff || controller == kAllNotesOff) {
        silenceAll();
    } else if (passControllers_) {
        emitMerged(word);
    }
}

void Vx_DSP_Midi_Adder::silenceAll() {
    soundingAs_.fill(0);
    // Either request becomes one All Notes Off on channel 0.
    emitMerged(kAllNotesOffWord);
}

void Vx_DSP_Midi_Adder::setHold(bool on) {
    // Sustain value 127 for on, 0 for off.
    const int pedal = on ? kDataMask : 0;
    emitMerged(kControlChange | kSustain << 8 | pedal << 16);
}

void Vx_DSP_Midi_Adder::emitMerged(int32_t word) { emit(cursor(), kMergedOut, 0, word, 0.0f, nullptr); }
