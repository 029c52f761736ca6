// The arpeggiator: pass-through while off, the walk through held keys and
// octaves in every mode, step timing from the tempo clock, hold, legato and
// the note-offs that must never be lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "midi/Midi_Phrase_Arp.h"
#include "support/probe_module.h"

namespace {

using Arp = Vx_DSP_Midi_Phrase_Arp;

// Worked out from the rate: 176400 internal samples per second at 120 BPM give 88200 samples per
// beat, and a sixteenth is a quarter of that, 22050.
constexpr EngineTime kStep = 22050;  // 1/16 at 120 BPM and 176.4 kHz internal rate
// Speed is sent as a rate index with an engine value of a tenth of it (8 and 0.8 in play); index 4
// is the one-step-per-beat speed used further down.
constexpr int kSpeed16th = 8;
constexpr int kSpeedQuarter = 4;

// Packs a MIDI message into one word: status and channel in the low byte, note in bits 8 to 15,
// velocity in bits 16 to 23. For example, noteOn(60, 100) is 0x90 | 60 << 8 | 100 << 16. These
// note-offs always carry release velocity 64, so expected words must be built with the same helper
// to compare equal.
int32_t noteOn(int note, int velocity, int channel = 0) { return 0x90 | channel | note << 8 | velocity << 16; }
int32_t noteOff(int note, int channel = 0) { return 0x80 | channel | note << 8 | 64 << 16; }
int32_t controller(int number, int value) { return 0xB0 | number << 8 | value << 16; }

// One MIDI word the arpeggiator put out, with its engine time; the defaulted equality lets whole
// vectors be compared with EXPECT_EQ.
struct Sent {
    EngineTime time;
    int32_t word;
    bool operator==(const Sent&) const = default;
};

// gtest calls this to print a Sent when an expectation fails, so mismatched words show in hex.
void PrintTo(const Sent& sent, std::ostream* os) { *os << "{" << sent.time << ", 0x" << std::hex << sent.word << "}"; }

class ArpTest : public ::testing::Test {
protected:
    // SetUp is also called again inside single tests to start from scratch: each call builds a new
    // engine through the same build lambda and replaces arp and out, so earlier recordings are
    // gone.
    void SetUp() override {
        client.build = [this](Vx_Engine& e) {
            arp = e.create<Arp>(false);
            out = e.create<RecorderModule>(false);
            // The MIDI and legato outputs go to the recorder's ports of the same number, which is
            // how sentMidi and legatoFlags tell them apart.
            arp->connect(*out, out->index(), Arp::kMidiOut, Arp::kMidiOut, 0, 0, 0);
            arp->connect(*out, out->index(), Arp::kLegatoOut, Arp::kLegatoOut, 0, 0, 0);
            return true;
        };
        engine = std::make_unique<Vx_Engine>(client, 44100.0);
        engine->setBlockSize(128);
        engine->resume();
        // Start is 1000 internal samples after the clock, so parameters scheduled now at the clock
        // are in place before the first note and tick.
        start = engine->clock() + 1000;
    }

    // Parameters as the plug-in sends them: integer = display value, value = engine value.
    void set(int port, int32_t integer, float value) {
        // Scheduled at the current clock, which is before start, so the setting applies before any
        // note the test sends.
        arp->schedule(engine->clock(), port, 0, integer, value, nullptr);
    }
    // On/off is sent last, so the arpeggiator comes on with the tempo, speed, mode, range, note
    // length and hold already set. Note length goes out as a percentage integer (0.5 gives 50) and
    // hold as 10 or 0.
    void play(int mode, int range, float noteLength = 1.0f, bool hold = false) {
        set(Arp::kTempo, 12, 12.0f);  // from the control hub: tenths of BPM
        set(Arp::kSpeed, kSpeed16th, 0.8f);
        set(Arp::kMode, mode, 0.1f * static_cast<float>(mode));
        set(Arp::kRange, range, 0.1f * static_cast<float>(range));
        set(Arp::kNoteLength, static_cast<int32_t>(noteLength * 100.0f), noteLength);
        set(Arp::kHold, hold ? 10 : 0, hold ? 1.0f : 0.0f);
        set(Arp::kOnOff, 1, 0.1f);
    }
    void midi(EngineTime time, int32_t word) { arp->schedule(time, Arp::kMidiIn, 0, word, 0.0f, nullptr); }
    // The tempo clock's ticks: integer 1 at the step, integer 0 one sample later.
    void ticks(EngineTime first, int count, EngineTime spacing = kStep) {
        // Each step is a pair: integer 1 at the step time and integer 0 one sample later, so step
        // k falls at first + k × spacing.
        for (int k = 0; k < count; ++k) {
            const EngineTime t = first + static_cast<EngineTime>(k) * spacing;
            arp->schedule(t, Arp::kClock, 0, 1, 1.0f, nullptr);
            arp->schedule(t + 1, Arp::kClock, 0, 0, 0.0f, nullptr);
        }
    }
    // Whole blocks of 128 host frames are processed until the clock has passed the given time, so
    // the run can end up to one block beyond it.
    void runUntil(EngineTime time) {
        float left[128];
        float right[128];
        float* outputs[] = {left, right};
        while (engine->clock() <= time) engine->processBlock(outputs, 128);
    }

    // Only events on the MIDI output port are kept; the legato flags arriving on the same recorder
    // are left out.
    std::vector<Sent> sentMidi() const {
        std::vector<Sent> sent;
        for (const ReceivedEvent& e : out->received) {
            if (e.port == Arp::kMidiOut) sent.push_back({e.time, e.integer});
        }
        return sent;
    }
    // Only words whose status nibble is 0x90 are kept, and the note number is read from bits 8 to
    // 14. A note-on with velocity 0 would be counted too.
    std::vector<int> playedNotes() const {
        std::vector<int> notes;
        for (const Sent& s : sentMidi()) {
            if ((s.word & 0xF0) == 0x90) notes.push_back(s.word >> 8 & 0x7F);
        }
        return notes;
    }
    std::vector<int> legatoFlags() const {
        std::vector<int> flags;
        for (const ReceivedEvent& e : out->received) {
            if (e.port == Arp::kLegatoOut) flags.push_back(e.integer);
        }
        return flags;
    }

    TestClient client;
    std::unique_ptr<Vx_Engine> engine;
    Arp* arp = nullptr;
    RecorderModule* out = nullptr;
    EngineTime start = 0;
};

// With full note length each note-off falls one sample before the next step's note-on. Velocity
// and channel go with the key across octaves: 79, the octave of 67, still goes out on channel 2
// with velocity 80.
TEST_F(ArpTest, UpPlaysKeysInPressOrderThenAnOctaveHigherOneStepApart) {
    play(Arp::kUp, 1);
    midi(start, noteOn(64, 100));
    ticks(start, 7);  // the clock restarts on the first key of the phrase
    // The second and third keys arrive 40 and 80 samples after the first step, before the second
    // step at kStep, so they join the list in press order.
    midi(start + 40, noteOn(60, 90));
    midi(start + 80, noteOn(67, 80, 2));
    runUntil(start + 7 * kStep);

    // Range 1 adds one octave: the three keys, the same keys 12 higher, then the walk starts again
    // at 64.
    const int notes[] = {64, 60, 67, 76, 72, 79, 64};
    const int velocities[] = {100, 90, 80};
    const int channels[] = {0, 0, 2};
    std::vector<Sent> expected;
    for (int k = 0; k < 7; ++k) {
        const EngineTime t = start + static_cast<EngineTime>(k) * kStep;
        // The note-off for step k-1 is expected one sample before step k, on the channel of the
        // key that note came from.
        if (k > 0) expected.push_back({t - 1, noteOff(notes[k - 1], channels[(k - 1) % 3])});
        expected.push_back({t, noteOn(notes[k], velocities[k % 3], channels[k % 3])});
    }
    EXPECT_EQ(sentMidi(), expected);
}

struct WalkCase {
    const char* name;
    int mode;
    int range;
    std::vector<int> keys;
    std::vector<int> played;
};

class ArpWalkTest : public ArpTest, public ::testing::WithParamInterface<WalkCase> {};

// Every key is pressed at start, so the list order is the press order given in keys; half note
// length keeps each step a separate note-on.
TEST_P(ArpWalkTest, PlaysTheModesOrder) {
    const WalkCase& c = GetParam();
    play(c.mode, c.range, 0.5f);
    for (int key : c.keys) midi(start, noteOn(key, 100));
    // One tick per expected note, and the run stops at the last step's end, so playedNotes must
    // match the list exactly rather than just begin with it.
    ticks(start, static_cast<int>(c.played.size()));
    runUntil(start + c.played.size() * kStep);
    EXPECT_EQ(playedNotes(), c.played);
}

// In the bouncing modes the expected lists show the difference between the pairs: UpDown and
// DownUp play the turning note twice (79, 79 and 64, 64), while UpDown2 and DownUp2 play it once.
// In the edge cases, a key pressed twice is listed once, and 120 + 12 = 132 is left out while 112
// stays. A range of 99 gives only 60, 72, 84 and 96 before the walk starts over.
INSTANTIATE_TEST_SUITE_P(
    Modes, ArpWalkTest,
    ::testing::Values(
        WalkCase{"Up", Arp::kUp, 1, {64, 60, 67}, {64, 60, 67, 76, 72, 79, 64, 60, 67, 76, 72, 79, 64}},
        WalkCase{"Down", Arp::kDown, 1, {64, 60, 67}, {79, 72, 76, 67, 60, 64, 79, 72, 76, 67, 60, 64, 79}},
        WalkCase{"UpDown", Arp::kUpDown, 1, {64, 60, 67}, {64, 60, 67, 76, 72, 79, 79, 72, 76, 67, 60, 64, 64}},
        WalkCase{"DownUp", Arp::kDownUp, 1, {64, 60, 67}, {79, 72, 76, 67, 60, 64, 64, 60, 67, 76, 72, 79, 79}},
        WalkCase{"UpDown2", Arp::kUpDown2, 1, {64, 60, 67}, {64, 60, 67, 76, 72, 79, 72, 76, 67, 60, 64, 60, 67}},
        WalkCase{"DownUp2", Arp::kDownUp2, 1, {64, 60, 67}, {79, 72, 76, 67, 60, 64, 60, 67, 76, 72, 79, 72, 76}},
        WalkCase{"SingleNoteTurnsInPlace", Arp::kUpDown2, 0, {60}, {60, 60, 60}},
        WalkCase{"RepeatedKeyIsHeldOnce", Arp::kUp, 1, {60, 64, 60}, {60, 64, 72, 76, 60}},
        WalkCase{"NotesAbove127AreSkipped", Arp::kUp, 1, {120, 100}, {120, 100, 112, 120, 100, 112}},
        WalkCase{"RangeIsClampedToFourOctaves", Arp::kUp, 99, {60}, {60, 72, 84, 96, 60}}),
    [](const ::testing::TestParamInfo<WalkCase>& walk) { return std::string(walk.param.name); });

// The check is loose: each of the 40 notes must be a held key or its octave, and more than three
// distinct pitches must appear. The spread of the draws is not measured.
TEST_F(ArpTest, RandomDrawsHeldNotesWithinTheRange) {
    play(Arp::kRandom, 1, 0.5f);
    for (int key : {64, 60, 67}) midi(start, noteOn(key, 100));
    ticks(start, 40);
    runUntil(start + 40 * kStep);
    const std::vector<int> played = playedNotes();
    ASSERT_EQ(played.size(), 40u);
    const std::set<int> allowed = {60, 64, 67, 72, 76, 79};
    for (int note : played) EXPECT_TRUE(allowed.count(note)) << note;
    EXPECT_GT(std::set<int>(played.begin(), played.end()).size(), 3u);
}

// Three ways to be inactive: switched off with mode Up, switched on in pass-through mode, and
// switched on with an out-of-range mode index of -5. In each case every word, including a
// controller, a note-on of velocity 0 and a word of another status, must come out unchanged at its
// own time, while the ticks produce nothing.
TEST_F(ArpTest, OffOrModeZeroPassesEverythingThroughAndIgnoresTheClock) {
    struct Case {
        int mode;
        bool on;
    };
    for (const Case& c : {Case{Arp::kUp, false}, Case{Arp::kPassThrough, true}, Case{-5, true}}) {
        // Each case rebuilds the engine, so sentMidi holds only this case's output.
        SetUp();
        play(c.mode, 1);
        set(Arp::kOnOff, c.on ? 1 : 0, c.on ? 0.1f : 0.0f);
        const std::vector<Sent> input = {{start, noteOn(60, 100)},
                                         {start + 5, controller(1, 33)},
                                         {start + 9, 0x2000E3},
                                         {start + 700, noteOff(60)},
                                         {start + 900, noteOn(62, 0)}};
        for (const Sent& s : input) midi(s.time, s.word);
        ticks(start, 3);
        runUntil(start + 3 * kStep);
        EXPECT_EQ(sentMidi(), input) << "mode " << c.mode << " on " << c.on;
    }
}

// While off, the pedal comes out as controller 64 at 127 or 0. After the arpeggiator switches on
// at +15, the pedal-down at +20 produces no output at all.
TEST_F(ArpTest, NoteHoldPedalBecomesSustainOnlyWhileOff) {
    play(Arp::kUp, 0);
    set(Arp::kOnOff, 0, 0.0f);
    arp->schedule(start, Arp::kHoldPedal, 0, 10, 1.0f, nullptr);
    arp->schedule(start + 10, Arp::kHoldPedal, 0, 0, 0.0f, nullptr);
    arp->schedule(start + 15, Arp::kOnOff, 0, 1, 0.1f, nullptr);
    arp->schedule(start + 20, Arp::kHoldPedal, 0, 10, 1.0f, nullptr);
    runUntil(start + 20);
    EXPECT_EQ(sentMidi(), (std::vector<Sent>{{start, controller(64, 127)}, {start + 10, controller(64, 0)}}));
}

// Both keys are up after the first step, yet hold keeps 60 and 64 cycling for steps 0 to 3. The
// key pressed during step 3 replaces the whole list, so steps 4 and 5 play only 67.
TEST_F(ArpTest, HoldKeepsPlayingAfterReleaseAndTheNextKeyStartsANewList) {
    play(Arp::kUp, 0, 0.5f, true);
    midi(start, noteOn(60, 100));
    midi(start + 10, noteOn(64, 100));
    midi(start + kStep + 100, noteOff(60));
    midi(start + kStep + 200, noteOff(64));
    ticks(start, 6);
    // At half length, step 3's note 64 starts at 3 × kStep and lasts 11025 samples, so it is still
    // sounding 500 samples later.
    const EngineTime newChord = start + 3 * kStep + 500;  // while 64 still sounds
    midi(newChord, noteOn(67, 100));
    runUntil(start + 6 * kStep);

    EXPECT_EQ(playedNotes(), (std::vector<int>{60, 64, 60, 64, 67, 67}));
    const std::vector<Sent> sent = sentMidi();
    // The note-off for 64 must carry exactly the new chord's time, not the end of its note length.
    const auto stopped = std::find(sent.begin(), sent.end(), Sent{newChord, noteOff(64)});
    EXPECT_NE(stopped, sent.end()) << "the sounding arpeggio note stops at the new chord";
}

// Hold is switched off between steps 2 and 3. Key 60 was released at +20, so from then on the list
// holds only 64, which plays once at step 3 and is released 100 samples later, leaving steps 4 and
// 5 silent.
TEST_F(ArpTest, ReleasingHoldWithNoKeyDownStopsTheArpeggio) {
    play(Arp::kUp, 0, 0.5f, true);
    midi(start, noteOn(60, 100));
    midi(start + 10, noteOn(64, 100));
    midi(start + 20, noteOff(60));  // 64 stays down
    ticks(start, 6);
    arp->schedule(start + 2 * kStep + 100, Arp::kHold, 0, 0, 0.0f, nullptr);
    midi(start + 3 * kStep + 100, noteOff(64));
    runUntil(start + 6 * kStep);
    // Without hold only the key still down plays on, until it is released too.
    EXPECT_EQ(playedNotes(), (std::vector<int>{60, 64, 60, 64}));
}

// A single key at full length repeats the same pitch on every step, and legato turns that into one
// note-on, with the only note-off at the key's release. The second half shows that at half length
// the note ends inside its step: 88200 × 0.5 = 44100.
TEST_F(ArpTest, LegatoSustainsARepeatedPitchAndShortNotesEndWithinTheStep) {
    play(Arp::kUp, 0, 1.0f);
    midi(start, noteOn(60, 100));
    ticks(start, 3);
    midi(start + 2 * kStep + 100, noteOff(60));
    runUntil(start + 4 * kStep);
    EXPECT_EQ(sentMidi(), (std::vector<Sent>{{start, noteOn(60, 100)}, {start + 2 * kStep + 100, noteOff(60)}}));

    SetUp();
    play(Arp::kUp, 0, 0.5f);
    set(Arp::kSpeed, kSpeedQuarter, 0.4f);  // one step per beat: 88200 samples
    midi(start, noteOn(60, 100));
    ticks(start, 1);
    // The run reaches one full quarter step, so a note-off any later than 44100 would also have
    // been caught.
    runUntil(start + 88200);
    EXPECT_EQ(sentMidi(), (std::vector<Sent>{{start, noteOn(60, 100)}, {start + 44100, noteOff(60)}}));
}

// With two keys, 60 ends one sample before 64 starts at kStep. No tick follows, so 64's note-off
// falls at kStep × 1.05 = 23152.5, rounded down to 23152 samples after its start.
TEST_F(ArpTest, LastLegatoNoteOverlapsTheStepByFivePercent) {
    play(Arp::kUp, 0, 1.0f);
    midi(start, noteOn(60, 100));
    midi(start, noteOn(64, 100));
    ticks(start, 2);
    runUntil(start + 3 * kStep);
    ASSERT_EQ(sentMidi().size(), 4u);
    EXPECT_EQ(sentMidi().back(), (Sent{start + kStep + 23152, noteOff(64)}));
}

// Four flags are expected for five changes, because turning off a second time while the flag is
// already 1 sends nothing new.
TEST_F(ArpTest, LegatoFlagFollowsOnOffAndNoteLength) {
    play(Arp::kUp, 0, 1.0f);  // 1 while still off, then 0 when it comes on at full length
    arp->schedule(start, Arp::kNoteLength, 0, 50, 0.5f, nullptr);        // shorter: 1
    arp->schedule(start + 100, Arp::kOnOff, 0, 0, 0.0f, nullptr);        // still 1: nothing new
    arp->schedule(start + 200, Arp::kNoteLength, 0, 100, 1.0f, nullptr);  // off: still 1
    arp->schedule(start + 300, Arp::kOnOff, 0, 1, 0.1f, nullptr);        // 0 again
    runUntil(start + 300);
    EXPECT_EQ(legatoFlags(), (std::vector<int>{1, 0, 1, 0}));
}

// The all-notes-off controller arrives while 60 is sounding. Its note-off goes out first, at the
// same time, followed by the controller itself, and the two remaining ticks play nothing because
// the list is empty.
TEST_F(ArpTest, AllNotesOffClearsTheListAndStopsTheSoundingNote) {
    play(Arp::kUp, 0, 1.0f);
    midi(start, noteOn(60, 100));
    ticks(start, 4);
    const EngineTime panic = start + kStep + 300;
    midi(panic, controller(123, 0));
    runUntil(start + 4 * kStep);
    EXPECT_EQ(sentMidi(),
              (std::vector<Sent>{{start, noteOn(60, 100)}, {panic, noteOff(60)}, {panic, controller(123, 0)}}));
}

// The key was pressed while off and passed straight through, so its note-off must still reach that
// voice after the arpeggiator is switched on.
TEST_F(ArpTest, KeysThatSoundedBeforeTheArpeggiatorRanStillGetTheirNoteOff) {
    play(Arp::kUp, 0);
    set(Arp::kOnOff, 0, 0.0f);
    midi(start, noteOn(60, 100));  // passes through to its own voice
    arp->schedule(start + 50, Arp::kOnOff, 0, 1, 0.1f, nullptr);
    midi(start + 100, noteOff(60));
    runUntil(start + 200);
    EXPECT_EQ(sentMidi(), (std::vector<Sent>{{start, noteOn(60, 100)}, {start + 100, noteOff(60)}}));
}

// Switching off at +500 ends the arpeggio's own 60 right then. The key's real note-off at +600 is
// then passed through as well, so 60 gets two note-offs.
TEST_F(ArpTest, SwitchingOffEndsTheSoundingNote) {
    play(Arp::kUp, 0, 1.0f);
    midi(start, noteOn(60, 100));
    ticks(start, 3);
    arp->schedule(start + 500, Arp::kOnOff, 0, 0, 0.0f, nullptr);
    midi(start + 600, noteOff(60));
    runUntil(start + 3 * kStep);
    EXPECT_EQ(sentMidi(),
              (std::vector<Sent>{{start, noteOn(60, 100)}, {start + 500, noteOff(60)}, {start + 600, noteOff(60)}}));
}

}  // namespace
