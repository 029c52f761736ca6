// The host's tempo and transport: emitted on change only, asked once per host
// block, and a tempo the engine cannot compute with never gets through.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "midi/Host_Tempo.h"
#include "support/midi_merge_tempo_harness.h"

namespace {

using HostTempo = Vx_DSP_Host_Tempo;
using Harness = ModuleHarness<HostTempo>;

// Records all four outputs; hostBlock sets the harness's host block length, which the queries test
// counts at 1200 internal samples for 300.
Harness::Options recordingEveryOutput(int hostBlock = 64) {
    return {.recordedOutputs = {HostTempo::kTransportOut, HostTempo::kTempoOut, HostTempo::kSecondsPerBeatOut,
                                HostTempo::kBeatsPerSecondOut},
            .hostBlock = hostBlock};
}

// Makes the host answer queries with this tempo and validity flag.
void reportTempo(Harness& harness, double bpm, bool valid = true) {
    harness.client.answers = true;
    harness.client.reported.tempo = bpm;
    harness.client.reported.tempoValid = valid;
}

// 120 bpm goes out once at the first block's start: integer 120, value 120 / 10 = 12, seconds per
// beat 60 / 120 = 0.5, beats per second 2. The second block, unchanged, sends nothing.
TEST(HostTempo, EmitsTheTempoWhenItChangesAndNotOtherwise) {
    Harness harness(recordingEveryOutput());
    reportTempo(harness, 120.0);
    const EngineTime firstBlock = harness.now();
    harness.runBlock();
    harness.runBlock();

    const std::vector<ReceivedEvent> tempo = harness.eventsOn(HostTempo::kTempoOut);
    ASSERT_EQ(tempo.size(), 1u);
    EXPECT_EQ(tempo[0].time, firstBlock);
    EXPECT_EQ(tempo[0].integer, 120);
    EXPECT_FLOAT_EQ(tempo[0].value, 12.0f);
    ASSERT_EQ(harness.eventsOn(HostTempo::kSecondsPerBeatOut).size(), 1u);
    EXPECT_FLOAT_EQ(harness.eventsOn(HostTempo::kSecondsPerBeatOut)[0].value, 0.5f);
    ASSERT_EQ(harness.eventsOn(HostTempo::kBeatsPerSecondOut).size(), 1u);
    EXPECT_FLOAT_EQ(harness.eventsOn(HostTempo::kBeatsPerSecondOut)[0].value, 2.0f);

    harness.forgetRecorded();
    // 93.5 bpm gives the integer 93 by truncation, value 9.35 and seconds per beat 60 / 93.5,
    // written as 6 / 9.35.
    reportTempo(harness, 93.5);
    harness.runBlock();
    ASSERT_EQ(harness.eventsOn(HostTempo::kTempoOut).size(), 1u);
    EXPECT_EQ(harness.eventsOn(HostTempo::kTempoOut)[0].integer, 93);
    EXPECT_FLOAT_EQ(harness.eventsOn(HostTempo::kTempoOut)[0].value, 9.35f);
    EXPECT_FLOAT_EQ(harness.eventsOn(HostTempo::kSecondsPerBeatOut)[0].value, 6.0f / 9.35f);
}

struct UnusableTempo {
    const char* name;
    double bpm;
    bool valid;
};

// With 1e-300, 60 divided by the tempo is about 6e301, far beyond the float range.
const UnusableTempo kUnusableTempos[] = {
    {"zero", 0.0, true},
    {"negative", -90.0, true},
    {"not a number", std::numeric_limits<double>::quiet_NaN(), true},
    {"infinite", std::numeric_limits<double>::infinity(), true},
    {"too small to invert", 1e-300, true},
    {"marked invalid by the host", 140.0, false},
};

// Good, unusable, then the same good tempo: only one tempo event, because the refused value left
// 100 as the last tempo and the repeat is no change.
TEST(HostTempo, RefusesAnUnusableTempoAndKeepsTheLastGoodOne) {
    for (const UnusableTempo& c : kUnusableTempos) {
        SCOPED_TRACE(c.name);
        Harness harness(recordingEveryOutput());
        reportTempo(harness, 100.0);
        harness.runBlock();
        reportTempo(harness, c.bpm, c.valid);
        harness.runBlock();
        reportTempo(harness, 100.0);
        harness.runBlock();
        EXPECT_EQ(harness.integersOn(HostTempo::kTempoOut), std::vector<int32_t>{100});
        EXPECT_EQ(harness.eventsOn(HostTempo::kSecondsPerBeatOut).size(), 1u);
    }
}

// With no usable tempo on the first block the outputs fall back to 120 bpm, and no recorded value
// on any output is infinite or NaN.
TEST(HostTempo, AHostWithoutAUsableTempoFromTheStartGets120) {
    for (const UnusableTempo& c : kUnusableTempos) {
        SCOPED_TRACE(c.name);
        Harness harness(recordingEveryOutput());
        reportTempo(harness, c.bpm, c.valid);
        harness.runBlock();
        const std::vector<ReceivedEvent> tempo = harness.eventsOn(HostTempo::kTempoOut);
        ASSERT_EQ(tempo.size(), 1u);
        EXPECT_EQ(tempo[0].integer, 120);
        EXPECT_FLOAT_EQ(tempo[0].value, 12.0f);
        for (const ReceivedEvent& event : harness.recorder().received) EXPECT_TRUE(std::isfinite(event.value));
    }
}

// 1e12 is far past int32, so the whole number is held at its maximum instead of wrapping.
TEST(HostTempo, AHugeTempoSaturatesItsWholeNumber) {
    Harness harness(recordingEveryOutput());
    reportTempo(harness, 1e12);
    harness.runBlock();
    ASSERT_EQ(harness.eventsOn(HostTempo::kTempoOut).size(), 1u);
    EXPECT_EQ(harness.eventsOn(HostTempo::kTempoOut)[0].integer, std::numeric_limits<int32_t>::max());
}

// Expected transport: stopped (0, 0) on the first block, playing (10, 1.0) once for two playing
// blocks, stopped again, and stopped once more after suspend and resume although unchanged. Tempo
// is sent only once throughout.
TEST(HostTempo, FollowsTheTransportAndSendsItAgainAfterASuspend) {
    Harness harness(recordingEveryOutput());
    reportTempo(harness, 120.0);
    harness.runBlock();  // stopped: sent once, as nothing was sent before
    harness.client.reported.playing = true;
    harness.runBlock();
    harness.runBlock();
    harness.client.reported.playing = false;
    harness.runBlock();
    harness.engine->suspend();
    harness.engine->resume();
    harness.runBlock();

    const std::vector<ReceivedEvent> transport = harness.eventsOn(HostTempo::kTransportOut);
    ASSERT_EQ(transport.size(), 4u);
    const int32_t integers[] = {0, 10, 0, 0};
    const float values[] = {0.0f, 1.0f, 0.0f, 0.0f};
    for (std::size_t k = 0; k < transport.size(); ++k) {
        EXPECT_EQ(transport[k].integer, integers[k]) << k;
        EXPECT_EQ(transport[k].value, values[k]) << k;
    }
    EXPECT_EQ(harness.eventsOn(HostTempo::kTempoOut).size(), 1u);
}

TEST(HostTempo, AsksTheHostOncePerBlockAndDoesNothingWithoutAnAnswer) {
    // Five unanswered blocks cost five queries, one per host block rather than one per chunk, and
    // produce no output.
    Harness harness(recordingEveryOutput(300));  // 1200 internal samples: three chunks a block
    for (int block = 0; block < 5; ++block) harness.runBlock();
    EXPECT_EQ(harness.client.queries, 5);
    EXPECT_TRUE(harness.recorder().received.empty());

    reportTempo(harness, 120.0);
    harness.runBlock();
    EXPECT_EQ(harness.client.queries, 6);
    EXPECT_EQ(harness.eventsOn(HostTempo::kTempoOut).size(), 1u);
}

}  // namespace
