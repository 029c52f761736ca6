// The tempo clocks: step rates for every note value, alignment to the first
// note of a phrase, free-running clocks, and inputs that must not derail them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "midi/Midi_Sync_Tempo.h"
#include "support/midi_merge_tempo_harness.h"

namespace {

using SyncTempo = Vx_DSP_Midi_Sync_Tempo;
using Harness = ModuleHarness<SyncTempo>;

// Rate index 8 is the sixteenth; the tempo value 12 is what the test further down pairs with 22050
// samples per sixteenth.
constexpr int kSixteenth = 8;
constexpr float kTempo120 = 12.0f;
// Four times the 44100 host rate, since the engine runs internally at four samples per host frame.
constexpr double kInternalRate = 4 * 44100.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Clock and reset outputs are numbered from their first port by clock index.
int clockOut(int clock) { return SyncTempo::kFirstClockOut + clock; }
int resetOut(int clock) { return SyncTempo::kFirstResetOut + clock; }

// Internal samples per step at a tempo in tenths of BPM.
double stepPeriod(double tempo, int rate, double multiplier = 1.0) {
    // For tempo 12 and a sixteenth this gives 6 × 176400 / (12 × 4) = 22050, which is the value
    // ASixteenthAt120BpmIs22050InternalSamples expects, so the sixteenth's entry in kStepsPerBeat
    // is 4.
    return 6.0 * kInternalRate / (tempo * SyncTempo::kStepsPerBeat[rate] * multiplier);
}

// The steps of a phrase starting at `start`: the first on the note, then one
// at the first sample on or after each whole period.
std::vector<EngineTime> expectedSteps(EngineTime start, double period, EngineTime end) {
    std::vector<EngineTime> steps;
    for (int n = 0;; ++n) {
        // The 1e-6 keeps a product that should be exactly whole, such as 2 × 22050, from rising to
        // the next sample through rounding error. Step n therefore falls at start + ceil(n ×
        // period).
        const EngineTime step = start + static_cast<EngineTime>(std::ceil(n * period - 1e-6));
        if (step >= end) return steps;
        steps.push_back(step);
    }
}

// Drops times before start, such as steps a clock produced before the phrase's first note.
std::vector<EngineTime> from(const std::vector<EngineTime>& times, EngineTime start) {
    std::vector<EngineTime> later;
    for (EngineTime time : times) {
        if (time >= start) later.push_back(time);
    }
    return later;
}

class MidiSyncTempoTest : public ::testing::Test {
protected:
    // Options for the harness. With tempoConnected false, no tempo input is wired, which is the
    // case where the clocks stay asleep.
    Harness::Options options(bool tempoConnected = true) {
        return {.recordedOutputs = {SyncTempo::kNoteStartOut, 1, 2, 3, 4, 11, 12, 13, 14},
                .wire = [this, tempoConnected](SyncTempo& module) {
                    if (tempoConnected) module.setInput(SyncTempo::kTempoIn, &tempoCell);
                },
                .hostBlock = 128};
    }
    static void setRates(Harness& harness, std::array<int, SyncTempo::kClocks> rates) {
        for (int clock = 0; clock < SyncTempo::kClocks; ++clock) {
            // The engine value is a tenth of the rate index, matching how the arpeggiator test
            // sends its speed.
            harness.send(SyncTempo::kFirstRateIn + clock, rates[clock], 0.1f * static_cast<float>(rates[clock]));
        }
    }
    // Tempo 120 and every clock at 1/16.
    static void setSixteenthsAt120(Harness& harness) {
        harness.send(SyncTempo::kTempoIn, 12, kTempo120);
        setRates(harness, {kSixteenth, kSixteenth, kSixteenth, kSixteenth});
    }

    // The wired tempo input reads this cell, which holds 120 BPM in the tempo units used
    // throughout.
    float tempoCell = kTempo120;
};

// Covers rate indices 0 to 10 in three batches of four clocks. The fourth slot of the last batch
// repeats index 8 with multiplier 2, which must halve the sixteenth's period.
TEST_F(MidiSyncTempoTest, StepsEveryNoteValueFromTheFirstNoteAt120Bpm) {
    struct RateCase {
        int rate;
        float multiplier;
    };
    // Four clocks at a time; the last clock of the last batch doubles 1/16 with its multiplier.
    const std::array<RateCase, SyncTempo::kClocks> batches[] = {
        {{{0, 1.0f}, {1, 1.0f}, {2, 1.0f}, {3, 1.0f}}},
        {{{4, 1.0f}, {5, 1.0f}, {6, 1.0f}, {7, 1.0f}}},
        {{{8, 1.0f}, {9, 1.0f}, {10, 1.0f}, {8, 2.0f}}},
    };
    for (const auto& batch : batches) {
        Harness harness(options());
        harness.send(SyncTempo::kTempoIn, 12, kTempo120);
        for (int clock = 0; clock < SyncTempo::kClocks; ++clock) {
            harness.send(SyncTempo::kFirstRateIn + clock, batch[clock].rate);
            harness.send(SyncTempo::kFirstMultiplierIn + clock, 1, batch[clock].multiplier);
        }
        // The note comes 1001 samples after the settings, so the rate and multiplier events are in
        // place before the phrase starts.
        const EngineTime noteTime = harness.now() + 1001;
        harness.sendAt(noteTime, SyncTempo::kMidiIn, noteOn(60));
        double longest = 0.0;
        for (const RateCase& c : batch) longest = std::max(longest, stepPeriod(kTempo120, c.rate, c.multiplier));
        // Running 2.5 of the slowest period past the note gives even the slowest clock steps at 0,
        // 1 and 2 periods, while the run ends between steps rather than on one.
        harness.runSamples(static_cast<EngineTime>(2.5 * longest) + 1001);
        const EngineTime end = harness.now();

        for (int clock = 0; clock < SyncTempo::kClocks; ++clock) {
            const RateCase& c = batch[clock];
            SCOPED_TRACE(testing::Message() << "rate " << c.rate << " x" << c.multiplier);
            const double period = stepPeriod(kTempo120, c.rate, c.multiplier);
            // Only steps from the note on are compared, because a clock may step before the phrase
            // starts.
            const std::vector<EngineTime> steps = from(harness.timesOf(clockOut(clock), 1), noteTime);
            EXPECT_EQ(steps, expectedSteps(noteTime, period, end));
            std::vector<EngineTime> stepEnds;
            for (EngineTime step : steps) stepEnds.push_back(step + 1);
            // Each step must close one sample after it opens; starting the search at noteTime + 1
            // skips the closing events of steps before the phrase.
            EXPECT_EQ(from(harness.timesOf(clockOut(clock), 0), noteTime + 1), stepEnds);
        }
    }
}

// At 120 BPM the first three steps must fall exactly at 0, 22050 and 44100 samples after the note,
// with no rounding drift.
TEST_F(MidiSyncTempoTest, ASixteenthAt120BpmIs22050InternalSamples) {
    Harness harness(options());
    setSixteenthsAt120(harness);
    const EngineTime noteTime = harness.now() + 10;
    harness.sendAt(noteTime, SyncTempo::kMidiIn, noteOn(60));
    harness.runSamples(2 * 22050 + 100);
    EXPECT_EQ(from(harness.timesOf(clockOut(0), 1), noteTime),
              (std::vector<EngineTime>{noteTime, noteTime + 22050, noteTime + 44100}));
}

// The three keys of the chord arrive while others are still held, so only the first one restarts
// the clocks. The last key is released with a velocity-0 note-on at +9100. The key at chord +
// 30001 therefore starts a new phrase, and its time is not a multiple of 22050 after the chord.
TEST_F(MidiSyncTempoTest, AChordRestartsTheClocksOnceAndANewPhraseAgain) {
    Harness harness(options());
    setSixteenthsAt120(harness);
    const EngineTime chord = harness.now() + 5000;
    harness.sendAt(chord, SyncTempo::kMidiIn, noteOn(60));
    harness.sendAt(chord + 100, SyncTempo::kMidiIn, noteOn(64));
    harness.sendAt(chord + 200, SyncTempo::kMidiIn, noteOn(67));
    harness.sendAt(chord + 9000, SyncTempo::kMidiIn, noteOff(60));
    harness.sendAt(chord + 9000, SyncTempo::kMidiIn, noteOff(64));
    harness.sendAt(chord + 9100, SyncTempo::kMidiIn, noteOn(67, 0));
    const EngineTime phrase = chord + 30001;  // off the first phrase's grid
    harness.sendAt(phrase, SyncTempo::kMidiIn, noteOn(62));
    harness.runSamples(phrase - harness.now() + 22050 + 1000);

    const std::vector<EngineTime> restarts = {chord, phrase};
    const std::vector<EngineTime> restartEnds = {chord + 1, phrase + 1};
    // Each restart is itself a one-sample pulse on the note-start output: 1 at the note, 0 one
    // sample later.
    EXPECT_EQ(harness.timesOf(SyncTempo::kNoteStartOut, 1), restarts);
    EXPECT_EQ(harness.timesOf(SyncTempo::kNoteStartOut, 0), restartEnds);
    // Every clock's reset output pulses at both phrase starts, in step with the note-start output.
    for (int clock = 0; clock < SyncTempo::kClocks; ++clock) {
        EXPECT_EQ(harness.timesOf(resetOut(clock), 1), restarts) << clock;
    }
    const std::vector<EngineTime> steps = from(harness.timesOf(clockOut(2), 1), chord);
    // The grid of the first phrase is dropped at the new phrase. Its next step would have come at
    // chord + 44100, but instead the steps restart at phrase and phrase + 22050.
    EXPECT_EQ(steps, (std::vector<EngineTime>{chord, chord + 22050, phrase, phrase + 22050}));
}

// Clock 1 is made free-running before any note and runs 20000 samples first, so it is already
// stepping when the phrases come.
TEST_F(MidiSyncTempoTest, AFreeRunningClockKeepsItsOwnPace) {
    Harness harness(options());
    setSixteenthsAt120(harness);
    harness.send(SyncTempo::kFirstFreeRunningIn + 1, 1, 0.1f);
    harness.runSamples(20000);
    const EngineTime first = harness.now() + 333;
    const EngineTime second = first + 60000;
    harness.sendAt(first, SyncTempo::kMidiIn, noteOn(60));
    harness.sendAt(first + 100, SyncTempo::kMidiIn, noteOff(60));
    harness.sendAt(second, SyncTempo::kMidiIn, noteOn(60));
    harness.runSamples(second - harness.now() + 50000);

    // Its reset goes out once, for the reset the start left pending; the others reset at every phrase.
    EXPECT_EQ(harness.timesOf(resetOut(1), 1), std::vector<EngineTime>{first});
    // The clocks that are not free-running reset at both phrases, the second of which starts after
    // the first key was released.
    EXPECT_EQ(harness.timesOf(resetOut(0), 1), (std::vector<EngineTime>{first, second}));
    const std::vector<EngineTime> freeSteps = harness.timesOf(clockOut(1), 1);
    ASSERT_GE(freeSteps.size(), 5u);
    // The spacing must stay 22050 across both phrase starts, and no step may land on the first
    // note's time, showing the note did not pull this clock onto its grid.
    for (std::size_t k = 1; k < freeSteps.size(); ++k) EXPECT_EQ(freeSteps[k] - freeSteps[k - 1], 22050u) << k;
    EXPECT_EQ(std::count(freeSteps.begin(), freeSteps.end(), first), 0);
}

TEST_F(MidiSyncTempoTest, ATempoChangeMidPhraseKeepsTheStepsOnThePhraseGrid) {
    // Whether the tempo comes from the host, the manual knob or tapping, it arrives on the tempo input.
    Harness harness(options());
    // Clock 0 at 120 BPM, and the note comes 64 samples later.
    setSixteenthsAt120(harness);
    const EngineTime noteTime = harness.now() + 64;
    harness.sendAt(noteTime, SyncTempo::kMidiIn, noteOn(60));
    harness.sendAt(noteTime + 30000, SyncTempo::kTempoIn, 60, 6.0f);  // 60 BPM: a sixteenth is 44100
    harness.runSamples(200000);
    const std::vector<EngineTime> steps = from(harness.timesOf(clockOut(0), 1), noteTime);
    ASSERT_GE(steps.size(), 4u);
    // The change at +30000 falls after the step at 22050. The next step comes at 44100, which is
    // one new 44100-sample period counted from the note, not 22050 + 44100; the one after follows
    // at 88200.
    EXPECT_EQ(std::vector<EngineTime>(steps.begin(), steps.begin() + 4),
              (std::vector<EngineTime>{noteTime, noteTime + 22050, noteTime + 44100, noteTime + 88200}));
}

// Each case sends one bad value to clock 0's ports, since the rate and multiplier inputs counted
// from their first port belong to clock 0. A refused tempo or multiplier must leave the
// sixteenth's period unchanged, while an out-of-range rate index is clamped to the ends of the
// list, 10 or 0.
TEST_F(MidiSyncTempoTest, RefusesUnusableInputsAndClampsRateIndices) {
    struct Case {
        const char* name;
        int port;
        int32_t integer;
        float value;
        double period;  // of clock 1 afterwards
    };
    const double sixteenth = stepPeriod(kTempo120, kSixteenth);
    const Case cases[] = {
        {"tempo not a number", SyncTempo::kTempoIn, 0, kNaN, sixteenth},
        {"tempo zero", SyncTempo::kTempoIn, 0, 0.0f, sixteenth},
        {"tempo negative", SyncTempo::kTempoIn, -12, -12.0f, sixteenth},
        {"tempo infinite", SyncTempo::kTempoIn, 0, kInfinity, sixteenth},
        {"multiplier not a number", SyncTempo::kFirstMultiplierIn, 0, kNaN, sixteenth},
        {"multiplier negative", SyncTempo::kFirstMultiplierIn, -1, -1.0f, sixteenth},
        {"rate index above the list", SyncTempo::kFirstRateIn, 99, 9.9f, stepPeriod(kTempo120, 10)},
        {"rate index below the list", SyncTempo::kFirstRateIn, -3, -0.3f, stepPeriod(kTempo120, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness(options());
        setSixteenthsAt120(harness);
        harness.send(c.port, c.integer, c.value);
        const EngineTime noteTime = harness.now() + 3;
        harness.sendAt(noteTime, SyncTempo::kMidiIn, noteOn(60));
        // 1.5 periods gives the step on the note and exactly one more.
        harness.runSamples(static_cast<EngineTime>(1.5 * c.period));
        EXPECT_EQ(from(harness.timesOf(clockOut(0), 1), noteTime), expectedSteps(noteTime, c.period, harness.now()));
    }
}

// Phrase starts are counted on the note-start output. A new phrase needs the held-key count to be
// at zero when a note-on arrives. Each word is sent 10 samples after the last, so a whole case
// fits inside the single block run.
TEST_F(MidiSyncTempoTest, CountsHeldKeysToFindPhraseStarts) {
    struct Case {
        const char* name;
        std::vector<int32_t> words;
        std::size_t phraseStarts;
    };
    const Case cases[] = {
        {"all-notes-off on channel 1 forgets the held keys", {noteOn(60), controller(123, 0), noteOn(62)}, 2},
        {"all-sound-off on channel 1 too", {noteOn(60), controller(120, 0), noteOn(62)}, 2},
        {"all-notes-off on another channel does not", {noteOn(60), controller(123, 0, 1), noteOn(62)}, 1},
        {"velocity 0 releases a key", {noteOn(60), noteOn(60, 0), noteOn(62)}, 2},
        {"stray note-offs do not count below zero", {noteOff(60), noteOff(61), noteOn(60), noteOn(62)}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness(options());
        setSixteenthsAt120(harness);
        EngineTime time = harness.now();
        for (int32_t word : c.words) harness.sendAt(time += 10, SyncTempo::kMidiIn, word);
        harness.runBlock();
        EXPECT_EQ(harness.timesOf(SyncTempo::kNoteStartOut, 1).size(), c.phraseStarts);
    }
}

// The note-on for 60 is never released, yet after suspend and resume the note at 62 must still
// start a phrase. That shows the held-key count is reset by the suspend.
TEST_F(MidiSyncTempoTest, ForgetsHeldKeysAcrossASuspend) {
    Harness harness(options());
    setSixteenthsAt120(harness);
    harness.send(SyncTempo::kMidiIn, noteOn(60));
    harness.runBlock();
    harness.engine->suspend();  // the key's note-off is lost while the host holds processing
    harness.engine->resume();
    // Events recorded before the suspend carry times from the old clock, so they are dropped
    // before comparing.
    harness.forgetRecorded();  // the engine clock started again
    const EngineTime noteTime = harness.now() + 20;
    harness.sendAt(noteTime, SyncTempo::kMidiIn, noteOn(62));
    harness.runSamples(22050 + 100);
    EXPECT_EQ(harness.timesOf(SyncTempo::kNoteStartOut, 1), std::vector<EngineTime>{noteTime});
    EXPECT_EQ(from(harness.timesOf(clockOut(0), 1), noteTime), (std::vector<EngineTime>{noteTime, noteTime + 22050}));
}

// Without a tempo input the harness reports the module asleep, no clock output sees any event, and
// the note still produces one phrase start.
TEST_F(MidiSyncTempoTest, WithoutATempoInputTheClocksSleepButPhrasesStillStart) {
    Harness harness(options(false));
    setSixteenthsAt120(harness);
    harness.send(SyncTempo::kMidiIn, noteOn(60));
    harness.runSamples(50000);
    EXPECT_TRUE(harness.asleep());
    EXPECT_EQ(harness.timesOf(SyncTempo::kNoteStartOut, 1).size(), 1u);
    for (int clock = 0; clock < SyncTempo::kClocks; ++clock) EXPECT_TRUE(harness.eventsOn(clockOut(clock)).empty());
}

}  // namespace
