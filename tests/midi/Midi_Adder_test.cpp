// The MIDI merger: balanced notes from two sources, transposition that never
// leaves the note range, panic messages, the hold button as a sustain pedal,
// and the re-delivery of postponed words.
#include <gtest/gtest.h>

#include "midi/Midi_Adder.h"
#include "support/midi_merge_tempo_harness.h"

namespace {

using Adder = Vx_DSP_Midi_Adder;
using Harness = ModuleHarness<Adder>;

// Control change 123 on channel 1, in the packing the cases below use: status in the low byte,
// first data byte next, second data byte above it.
constexpr int32_t kAllNotesOffWord = 0x7BB0;

// Records both the merged output and the output for re-delivered words.
Harness::Options recordingBothOutputs() { return {.recordedOutputs = {Adder::kMergedOut, Adder::kRedeliveredOut}}; }

struct Input {
    int port;
    int32_t integer;
};
Input host(int32_t word) { return {Adder::kHostMidiIn, word}; }
Input keyboard(int32_t word) { return {Adder::kKeyboardIn, word}; }

struct MergeCase {
    const char* name;
    std::vector<Input> inputs;
    std::vector<int32_t> merged;
};

// Each case gets a fresh harness, sends all its inputs at the same sample and runs one block. In
// the masking case 0xBC & 0x7F is 60 and 0xE4 & 0x7F is 100. In the clamping case the transpose
// acts as +127, so note 0 becomes 127 and note 1 would be 128 and is dropped.
TEST(MidiAdder, MergesWordsIntoBalancedNotes) {
    const MergeCase cases[] = {
        {"a second note-on of a sounding note is dropped; the note-off ends it",
         {host(noteOn(60)), host(noteOn(60)), host(noteOff(60))},
         {noteOn(60), noteOff(60)}},
        {"a note-off for a note that never sounded is dropped",
         {host(noteOff(61)), host(noteOn(62, 0))},
         {}},
        {"a note-on with velocity 0 ends the note",
         {host(noteOn(60)), host(noteOn(60, 0))},
         {noteOn(60), noteOn(60, 0)}},
        {"host and keyboard share one note table",
         {keyboard(noteOn(60)), host(noteOn(60)), host(noteOff(60)), keyboard(noteOff(60))},
         {noteOn(60), noteOff(60)}},
        {"data bytes are masked to seven bits before the note is looked up",
         {host(0x90 | 0xBC << 8 | 0xE4 << 16), host(0x80 | 0xBC << 8 | 0xC0 << 16)},
         {noteOn(60, 100), noteOff(60)}},
        {"all-notes-off on any channel forgets every note and goes out on channel 1",
         {host(noteOn(60)), host(controller(123, 0, 4)), host(noteOff(60)), host(noteOn(60))},
         {noteOn(60), kAllNotesOffWord, noteOn(60)}},
        {"all-sound-off does the same",
         {host(noteOn(60)), host(controller(120, 0, 9)), host(noteOff(60))},
         {noteOn(60), kAllNotesOffWord}},
        {"other messages pass unchanged",
         {host(controller(7, 100, 2)), host(midiWord(0xC3, 5, 0)), host(midiWord(0xD0, 40, 0))},
         {controller(7, 100, 2), midiWord(0xC3, 5, 0), midiWord(0xD0, 40, 0)}},
        {"a word without a status byte is no message",
         {host(midiWord(0x3C, 0x40, 0))},
         {}},
        {"a transposed note ends as it started, even after the transpose changed",
         {{Adder::kTransposeIn, 12}, host(noteOn(60)), {Adder::kTransposeIn, 0}, host(noteOff(60))},
         {noteOn(72), noteOff(72)}},
        {"a note transposed above 127 is dropped and its note-off too",
         {{Adder::kTransposeIn, 12}, host(noteOn(120)), host(noteOff(120))},
         {}},
        {"a note dropped above 127 is not remembered as sounding",
         {{Adder::kTransposeIn, 12}, host(noteOn(120)), {Adder::kTransposeIn, 0}, host(noteOn(120))},
         {noteOn(120)}},
        {"a note transposed below 0 is dropped",
         {{Adder::kTransposeIn, -12}, host(noteOn(5)), host(noteOff(5))},
         {}},
        {"a transpose beyond the note range is clamped on arrival",
         {{Adder::kTransposeIn, 1 << 30}, host(noteOn(0)), host(noteOn(1))},
         {noteOn(127)}},
        {"without controller pass-through only the panic controllers go on",
         {{Adder::kPassControllersIn, 0}, host(controller(7, 100)), host(controller(123, 0))},
         {kAllNotesOffWord}},
        {"the panic note silences everything",
         {{Adder::kPanicNoteIn, 21}, host(noteOn(60)), host(noteOn(21)), host(noteOff(60))},
         {noteOn(60), kAllNotesOffWord}},
        {"a panic note outside the note range means none",
         {{Adder::kPanicNoteIn, 300}, host(noteOn(127))},
         {noteOn(127)}},
        {"Note Hold presses and releases the sustain pedal",
         {{Adder::kNoteHoldIn, 10}, {Adder::kNoteHoldIn, 0}},
         {controller(64, 127), controller(64, 0)}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness(recordingBothOutputs());
        for (const Input& input : c.inputs) harness.send(input.port, input.integer);
        harness.runBlock();
        EXPECT_EQ(harness.integersOn(Adder::kMergedOut), c.merged);
        // No case here may produce a re-delivered word.
        EXPECT_TRUE(harness.eventsOn(Adder::kRedeliveredOut).empty());
    }
}

// The note-on lands 37 samples into the first block and the note-off in the second; both come out
// with their arrival times.
TEST(MidiAdder, EmitsEachWordAtTheSampleItArrived) {
    Harness harness(recordingBothOutputs());
    const EngineTime noteTime = harness.now() + 37;
    const EngineTime offTime = noteTime + 300;  // in the next block
    harness.sendAt(noteTime, Adder::kHostMidiIn, noteOn(60));
    harness.sendAt(offTime, Adder::kKeyboardIn, noteOff(60));
    harness.runBlock();
    harness.runBlock();
    const std::vector<EngineTime> times = {noteTime, offTime};
    std::vector<EngineTime> emitted;
    for (const ReceivedEvent& event : harness.eventsOn(Adder::kMergedOut)) emitted.push_back(event.time);
    EXPECT_EQ(emitted, times);
}

// Note-on then note-off first empties the note table, so the later note-off can only come out
// through the redelivery path.
TEST(MidiAdder, DeliversAPostponedWordAgainOnItsOwnOutputAtItsTime) {
    Harness harness(recordingBothOutputs());
    harness.send(Adder::kHostMidiIn, noteOn(60));
    harness.send(Adder::kHostMidiIn, noteOff(60));
    harness.runBlock();
    harness.forgetRecorded();

    // The allocator postpones the note-off; the merger's table no longer holds the note.
    const EngineTime later = harness.now() + 7000;
    const Vx_RedeliveryNotice notice{later, noteOff(60)};
    // The notice asks for noteOff(60) 7000 samples ahead; a null notice follows it.
    harness.module().receiveNotice(&notice);
    harness.module().receiveNotice(nullptr);
    harness.send(Adder::kRedeliveryIn, 1, 1.0f);  // the constant the netlist wires to this input
    // 8000 samples cover the notice's time; the word appears once, at exactly that time, on the
    // redelivered output only.
    harness.runSamples(8000);

    const std::vector<ReceivedEvent> redelivered = harness.eventsOn(Adder::kRedeliveredOut);
    ASSERT_EQ(redelivered.size(), 1u);
    EXPECT_EQ(redelivered[0].time, later);
    EXPECT_EQ(redelivered[0].integer, noteOff(60));
    EXPECT_TRUE(harness.eventsOn(Adder::kMergedOut).empty());
}

// After suspend and resume the note table is empty, so a second note-on of 60 passes instead of
// being dropped as a duplicate.
TEST(MidiAdder, ForgetsSoundingNotesAcrossASuspend) {
    Harness harness(recordingBothOutputs());
    harness.send(Adder::kHostMidiIn, noteOn(60));
    harness.runBlock();
    harness.engine->suspend();  // the key's note-off is lost while the host holds processing
    harness.engine->resume();
    harness.send(Adder::kHostMidiIn, noteOn(60));
    harness.runBlock();
    EXPECT_EQ(harness.integersOn(Adder::kMergedOut), (std::vector<int32_t>{noteOn(60), noteOn(60)}));
}

}  // namespace
