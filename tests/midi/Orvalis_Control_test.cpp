// The global control hub: which tempo it uses and how tapping sets one, the
// values it derives for level, pitch, LFOs, filter, echo and reverb, the
// ensemble drifts, the write-backs to the plug-in, and the inputs it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "midi/Orvalis_Control.h"
#include "support/probe_module.h"

namespace {

using Hub = Vx_DSP_Orvalis_Control;

// The id handed to the hub as its setting 0 in the bench; every editor refresh the tests expect
// carries this id.
constexpr int kTempoDisplayId = 400;
constexpr int kHostBlock = 64;  // 256 internal samples
// Internal samples run at four times the 44100 Hz host rate the engine is built with, which is why
// one 64-frame host block spans 256 engine samples.
constexpr double kInternalRate = 4 * 44100.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Converts seconds to engine samples at the internal rate, truncating toward zero: seconds(0.5) is
// 88200 and seconds(3.0) is 529200.
EngineTime seconds(double s) { return static_cast<EngineTime>(s * kInternalRate); }

// Stands in for the plug-in side, keeping each parameter write-back and each editor refresh in
// arrival order so tests can compare them afterwards.
class HubClient : public TestClient {
public:
    struct Write {
        int id;
        float value;
        bool notify;
        // The defaulted comparison lets EXPECT_EQ compare whole vectors of writes member by
        // member, the notify flag included.
        bool operator==(const Write&) const = default;
    };
    struct Refresh {
        int id;
        float value;
    };
    void setEngineValue(int id, float value, bool notify) override { writes.push_back({id, value, notify}); }
    void refreshEditorControl(int id, float value) override { refreshes.push_back({id, value}); }

    std::vector<Write> writes;
    std::vector<Refresh> refreshes;
};

// The hub with every output port recorded under its own number, started and
// run for one block, so that its initial values are out.
class HubBench {
public:
    // The build callback creates the hub and a recorder, then links each hub output to the
    // recorder input with the same number, so a recorded event's port is the hub port that sent
    // it. Returning false when either module is missing lets the engine refuse the build. The
    // final runBlock makes the hub emit its start values before any test looks.
    HubBench() {
        client.build = [this](Vx_Engine& built) {
            hub = built.create<Hub>(false);
            recorder = built.create<RecorderModule>(false);
            if (hub == nullptr || recorder == nullptr) return false;
            // Tells the hub which editor control shows the tempo; the refresh checks below expect
            // this id back.
            hub->setSetting(0, kTempoDisplayId, 0);
            for (int port = 0; port < Vx_ModuleBase::kMaxPorts; ++port) {
                hub->connect(*recorder, recorder->index(), port, port, 0, 0, 0);
            }
            return true;
        };
        engine = std::make_unique<Vx_Engine>(client, 44100.0);
        engine->setBlockSize(kHostBlock);
        engine->resume();
        runBlock();
    }

    // Engine time at the start of the next block, so an event sent at now() is handled by the next
    // runBlock.
    EngineTime now() const { return engine->clock(); }
    // Reads the hub's bit in the engine state word; the tests use it to check that the hub sleeps
    // when it has nothing pending.
    bool asleep() const { return (engine->stateWord(hub->index()) & Vx_Engine::kAsleep) != 0; }

    // Only schedules the event; the caller must run blocks for the hub to handle it.
    void sendAt(EngineTime time, int port, int32_t integer, float value) {
        hub->schedule(time, port, 0, integer, value, nullptr);
    }
    // A parameter event as the plug-in sends it: the value and ten times it, rounded.
    void param(int port, float value) {
        // The integer is value times ten rounded half up, so 0.5 sends 5, 0.1 sends 1 and 14.0
        // sends 140.
        sendAt(now(), port, static_cast<int32_t>(std::floor(value * 10.0f + 0.5f)), value);
        runBlock();
    }
    // A menu choice: the index as the integer and a tenth of it as the value, so item 4 sends (4,
    // 0.4) and item -3 sends (-3, -0.3).
    void item(int port, int index) { raw(port, index, static_cast<float>(index) * 0.1f); }
    // Sends an event exactly as given and runs one block; the tests use it for mismatched or
    // non-finite pairs that param would never build.
    void raw(int port, int32_t integer, float value) {
        sendAt(now(), port, integer, value);
        runBlock();
    }
    // A press is integer 10 with value 1.0; the tap test sends (0, 0.0) as a release.
    void pressAt(EngineTime time, int port) { sendAt(time, port, 10, 1.0f); }

    // The audio goes into buffers that are thrown away; only the recorded events and the client's
    // records matter.
    void runBlock() {
        std::vector<float> left(kHostBlock), right(kHostBlock);
        float* outputs[] = {left.data(), right.data()};
        engine->processBlock(outputs, kHostBlock);
    }
    // Runs whole blocks until the clock has passed the given time, so an event at exactly that
    // time is handled.
    void runUntil(EngineTime time) {
        while (now() <= time) runBlock();
    }

    // Keeps the recorder's arrival order, which the value and timing checks depend on.
    std::vector<ReceivedEvent> eventsOn(int port) const {
        std::vector<ReceivedEvent> events;
        for (const ReceivedEvent& event : recorder->received) {
            if (event.port == port) events.push_back(event);
        }
        return events;
    }
    std::vector<float> valuesOn(int port) const {
        std::vector<float> values;
        for (const ReceivedEvent& event : eventsOn(port)) values.push_back(event.value);
        return values;
    }
    // The latest value sent on a port; NaN when nothing was.
    float last(int port) const {
        const std::vector<ReceivedEvent> events = eventsOn(port);
        return events.empty() ? kNaN : events.back().value;
    }
    // Lists one port per recorded event, repeats included, so a port emitted twice would show
    // twice.
    std::vector<int> portsEmitted() const {
        std::vector<int> ports;
        for (const ReceivedEvent& event : recorder->received) ports.push_back(event.port);
        return ports;
    }
    // Clears only what was recorded; the hub keeps every input it has seen, so later checks see
    // just the effect of what follows.
    void forget() {
        recorder->received.clear();
        client.writes.clear();
        client.refreshes.clear();
    }

    HubClient client;
    std::unique_ptr<Vx_Engine> engine;
    Hub* hub = nullptr;
    RecorderModule* recorder = nullptr;
};

// ---------------------------------------------------------------------------
// Start and emission

TEST(OrvalisControl, StartsWithItsDefaultsOnEveryOutputThenSleeps) {
    HubBench b;
    // Each output is emitted once at start in ascending port order; ports missing from the list,
    // such as 11 and 14 to 18, get no start value.
    const std::vector<int> expectedPorts = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 12, 13, 19, 20, 23, 24,
                                            26, 30, 31, 32, 44, 45, 46, 49, 50, 51, 52, 53, 54, 55, 56, 57};
    EXPECT_EQ(b.portsEmitted(), expectedPorts);
    // Tempo outputs carry BPM divided by ten, so 12.0 here is 120 BPM.
    EXPECT_FLOAT_EQ(b.last(Hub::kTempoOut), 12.0f);
    EXPECT_FLOAT_EQ(b.last(Hub::kBendFactorOut), 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(b.last(Hub::kAmpReleaseOut), 0.05f);
    EXPECT_FLOAT_EQ(b.last(Hub::kFilterReleaseOut), 0.05f);
    ASSERT_EQ(b.client.refreshes.size(), 1u);
    EXPECT_EQ(b.client.refreshes[0].id, kTempoDisplayId);
    EXPECT_FLOAT_EQ(b.client.refreshes[0].value, 11.0f / 31.0f);
    // After sending its start values the hub has nothing pending and goes to sleep.
    EXPECT_TRUE(b.asleep());
}

TEST(OrvalisControl, AnInputEmitsOnlyTheOutputsThatDependOnItAtItsTime) {
    HubBench b;
    b.forget();
    // Sending 37 samples into the next block checks that the output is stamped with the input's
    // own time, not the block start.
    const EngineTime time = b.now() + 37;
    b.sendAt(time, Hub::kMasterVolumeIn, 5, 0.5f);
    b.runBlock();
    const std::vector<ReceivedEvent> events = b.recorder->received;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].port, Hub::kLevelOut);
    EXPECT_EQ(events[0].time, time);
    EXPECT_TRUE(b.asleep());

    b.forget();
    b.param(Hub::kBenderIn, 0.5f);
    // The bender changes only the two oscillator pitches.
    EXPECT_EQ(b.portsEmitted(), (std::vector<int>{Hub::kOscAPitchOut, Hub::kOscBPitchOut}));
}

// ---------------------------------------------------------------------------
// Tempo

TEST(OrvalisControl, UsesTheHostTempoOnlyWithTempoSync) {
    HubBench b;
    b.forget();
    // Sync is off by default, so the manual tempo is the one in use and emits 9.
    b.param(Hub::kManualTempoIn, 9.0f);
    b.param(Hub::kHostTempoIn, 14.0f);  // not in use: nothing changes
    // Turning sync on switches to the host tempo already stored, 14, and emits it; a later manual
    // change is stored but not emitted.
    b.param(Hub::kTempoSyncIn, 0.1f);
    b.param(Hub::kManualTempoIn, 10.0f);  // not in use now
    b.param(Hub::kHostTempoIn, 15.5f);
    // Turning sync off switches back to the manual tempo stored while sync was on.
    b.param(Hub::kTempoSyncIn, 0.0f);
    EXPECT_EQ(b.valuesOn(Hub::kTempoOut), (std::vector<float>{9.0f, 14.0f, 15.5f, 10.0f}));
    EXPECT_EQ(b.eventsOn(Hub::kTempoOut).back().integer, 10);
    // Each of the four tempo changes also refreshes the tempo display once; refreshes[1] belongs
    // to the host tempo of 14.
    ASSERT_EQ(b.client.refreshes.size(), 4u);
    EXPECT_EQ(b.client.refreshes[1].id, kTempoDisplayId);
    EXPECT_FLOAT_EQ(b.client.refreshes[1].value, 13.0f / 31.0f);
}

TEST(OrvalisControl, TappedTempoIsTheAverageOfTheLastFourTaps) {
    HubBench b;
    // A manual tempo of 9 first makes the first tapped value, 12, a change that is emitted.
    b.param(Hub::kManualTempoIn, 9.0f);
    b.forget();
    const EngineTime t0 = b.now() + 100;
    // Two half-second intervals (120 BPM), then three quarter-second ones (240 BPM).
    const double pressSeconds[] = {0.0, 0.5, 1.0, 1.25, 1.5, 1.75};
    // Presses are scheduled ahead of time and handled as the blocks reach them.
    for (double s : pressSeconds) b.pressAt(t0 + seconds(s), Hub::kTempoTapIn);
    b.runUntil(t0 + seconds(2.0));
    // 12; (12 + 12 + 24) / 3; then four taps; then the fifth replaces the first.
    EXPECT_EQ(b.valuesOn(Hub::kTempoOut), (std::vector<float>{12.0f, 16.0f, 18.0f, 21.0f}));
}

// Intervals up to three seconds continue a series; one sample longer starts a new one, and the
// averaged tempo is capped at 32 (320 BPM).
TEST(OrvalisControl, ATapSeriesRestartsAfterAPauseAndIsLimitedTo320Bpm) {
    HubBench b;
    b.forget();
    const EngineTime t0 = b.now() + 100;
    b.pressAt(t0, Hub::kTempoTapIn);
    b.pressAt(t0 + seconds(3.0), Hub::kTempoTapIn);      // the longest interval: 20 BPM
    // This interval is seconds(3.0) plus one sample, so it only restarts the series and emits
    // nothing.
    b.pressAt(t0 + seconds(6.0) + 1, Hub::kTempoTapIn);   // too long: a new series
    b.pressAt(t0 + seconds(7.0) + 1, Hub::kTempoTapIn);   // 60 BPM, alone in the ring
    // The 0.05 s interval counts as 120; with 6 the average is 63, above the cap, so 32 is
    // emitted.
    b.pressAt(t0 + seconds(7.05) + 1, Hub::kTempoTapIn);  // 1200 BPM: the average 630 is limited
    b.runUntil(t0 + seconds(7.1));
    EXPECT_EQ(b.valuesOn(Hub::kTempoOut), (std::vector<float>{2.0f, 6.0f, 32.0f}));
}

// A second press at the same sample is dropped rather than giving a zero interval, which would
// give an infinite tempo.
TEST(OrvalisControl, TwoPressesAtOneSampleAreOneTap) {
    HubBench b;
    b.forget();
    const EngineTime t0 = b.now() + 100;
    b.pressAt(t0, Hub::kTempoTapIn);
    b.pressAt(t0, Hub::kTempoTapIn);
    b.runUntil(t0 + 1);
    // A lone first press only starts a series, so nothing is emitted yet.
    EXPECT_TRUE(b.recorder->received.empty());
    b.pressAt(t0 + seconds(0.4), Hub::kTempoTapIn);
    b.pressAt(t0 + seconds(0.4), Hub::kTempoTapIn);         // neither a tap nor a new series
    b.sendAt(t0 + seconds(0.5), Hub::kTempoTapIn, 0, 0.0f);  // a release is no press
    b.pressAt(t0 + seconds(0.6), Hub::kTempoTapIn);
    b.runUntil(t0 + seconds(0.7));
    // 150 BPM, then the average of 150 and 300.
    EXPECT_EQ(b.valuesOn(Hub::kTempoOut), (std::vector<float>{15.0f, 22.5f}));
    // A zero interval must not reach any output as an infinite or NaN value.
    for (const ReceivedEvent& event : b.recorder->received) EXPECT_TRUE(std::isfinite(event.value));
}

// With host sync on, taps still update the stored manual tempo but emit nothing until sync goes
// off.
TEST(OrvalisControl, TappingSetsTheManualTempoWhichTheHostTempoHides) {
    HubBench b;
    b.param(Hub::kHostTempoIn, 14.0f);
    b.param(Hub::kTempoSyncIn, 0.1f);
    b.forget();
    const EngineTime t0 = b.now() + 100;
    b.pressAt(t0, Hub::kTempoTapIn);
    b.pressAt(t0 + seconds(0.6), Hub::kTempoTapIn);
    b.runUntil(t0 + seconds(0.7));
    EXPECT_TRUE(b.eventsOn(Hub::kTempoOut).empty());
    b.param(Hub::kTempoSyncIn, 0.0f);
    // A 0.6 s interval is 100 BPM, so the manual tempo becomes 10.
    EXPECT_EQ(b.valuesOn(Hub::kTempoOut), std::vector<float>{10.0f});
}

TEST(OrvalisControl, RefusesATempoThatIsNotPositiveAndFinite) {
    struct Case {
        const char* name;
        float tempo;
    };
    const Case cases[] = {{"zero", 0.0f}, {"negative", -6.0f}, {"not a number", kNaN},
                          {"infinite", kInfinity}, {"minus infinity", -kInfinity}};
    // Each bad value is tried on both tempo inputs, on a fresh bench each time.
    for (const int port : {Hub::kHostTempoIn, Hub::kManualTempoIn}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "port " << port << ", " << c.name);
            HubBench b;
            // Sync is set so the port under test is the tempo in use; otherwise a refused value
            // could never show on the output.
            b.param(Hub::kTempoSyncIn, port == Hub::kHostTempoIn ? 0.1f : 0.0f);
            // These syncs make the oscillator B pitch, the delay and LFO 1 depend on the tempo, so
            // a tempo accepted by mistake would show on them too.
            b.param(Hub::kOscBSyncIn, 0.1f);
            b.param(Hub::kDelaySyncIn, 1.0f);
            b.param(Hub::kLfo1SyncIn, 0.1f);
            b.param(port, 14.0f);
            b.forget();
            // The integer is 0 because param would compute an integer from the bad value.
            b.raw(port, 0, c.tempo);
            EXPECT_TRUE(b.recorder->received.empty());
            // Only a kept last good value of 14 makes 15 a change that is emitted.
            b.param(port, 15.0f);  // the last good tempo was kept: this is a change
            EXPECT_EQ(b.valuesOn(Hub::kTempoOut), std::vector<float>{15.0f});
            for (const ReceivedEvent& event : b.recorder->received) EXPECT_TRUE(std::isfinite(event.value));
        }
    }
}

TEST(OrvalisControl, AHostTempoBelow10BpmCountsAs10) {
    HubBench b;
    b.param(Hub::kTempoSyncIn, 0.1f);
    // 0.25 is 2.5 BPM, below the 10 BPM floor, so 1.0 is emitted.
    b.param(Hub::kHostTempoIn, 0.25f);
    EXPECT_FLOAT_EQ(b.last(Hub::kTempoOut), 1.0f);
}

// ---------------------------------------------------------------------------
// Level and pitch

TEST(OrvalisControl, MasterLevelIsVolumeTimes1Point3AndThreeQuartersWithUnison) {
    // 0.5 times 1.3 gives 0.65, and with unison on it is scaled by 0.75 to 0.4875.
    HubBench b;
    b.param(Hub::kMasterVolumeIn, 0.5f);
    EXPECT_FLOAT_EQ(b.last(Hub::kLevelOut), 0.65f);
    b.param(Hub::kUnisonIn, 0.5f);  // 5 voices
    EXPECT_FLOAT_EQ(b.last(Hub::kLevelOut), 0.4875f);
    // Unison value 0.1 sends integer 1, which the test treats as off.
    b.param(Hub::kUnisonIn, 0.1f);  // off
    EXPECT_FLOAT_EQ(b.last(Hub::kLevelOut), 0.65f);
}

TEST(OrvalisControl, BendRangeSetsTheFactorAndHowFarTheBenderMovesOscillatorA) {
    struct Case {
        int range;
        float factor;
    };
    // Menu items 0 to 4 map to these factors; -3 and 9 lie outside the menu and count as items 0
    // and 4.
    const Case cases[] = {{0, 1.0f / 60}, {1, 1.0f / 24}, {2, 0.1f}, {3, 0.2f}, {4, 0.3f},
                          {-3, 1.0f / 60}, {9, 0.3f}};  // out of the menu: its nearest item
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        HubBench b;
        // With the bender at -1 and no other pitch inputs, oscillator A's pitch is exactly minus
        // the bend factor.
        b.param(Hub::kBenderIn, -1.0f);
        b.item(Hub::kBendRangeIn, c.range);
        EXPECT_FLOAT_EQ(b.last(Hub::kBendFactorOut), c.factor);
        EXPECT_FLOAT_EQ(b.last(Hub::kOscAPitchOut), -c.factor);
    }
}

TEST(OrvalisControl, OscillatorAPitchCountsWholeSemitonesPlusTuneAndBend) {
    struct Case {
        float knob;
        int semitones;
    };
    // Each knob value is paired with the whole semitone count the output must show; 0.29999 must
    // count as 3 and 0.35 must not reach 4.
    const Case cases[] = {{0.35f, 3}, {-0.35f, -3}, {0.29999f, 3}, {4.8f, 48}, {-1.2f, -12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knob);
        HubBench b;
        b.param(Hub::kMasterTuneIn, 0.01f);
        b.item(Hub::kBendRangeIn, 2);
        b.param(Hub::kBenderIn, 0.5f);
        b.param(Hub::kOscAPitchIn, c.knob);
        // Range item 2 has factor 0.1, so a bender at 0.5 adds 0.05 and the master tune adds 0.01;
        // for 4.8 that is 48/120 + 0.06 = 0.46.
        EXPECT_NEAR(b.last(Hub::kOscAPitchOut), c.semitones / 120.0 + 0.01 + 0.05, 1e-6);
    }
}

TEST(OrvalisControl, OscillatorBAddsItsOffsetsAndFollowsTheBendWithKey) {
    HubBench b;
    b.param(Hub::kOscBPitchIn, 0.7f);
    b.param(Hub::kOscBTuneIn, 0.002f);
    b.param(Hub::kMasterTuneIn, 0.01f);
    b.param(Hub::kOscBLowIn, 0.1f);
    b.param(Hub::kWheelOscBPitchIn, 0.0416667f);
    b.item(Hub::kBendRangeIn, 2);
    b.param(Hub::kBenderIn, 0.5f);
    // Tune 0.002, seven semitones in 120ths and master tune 0.01, minus 0.4 with the low switch on
    // and 1/24 for the wheel amount; the bend is left out while key tracking is off.
    const double unbent = 0.002 + 7 / 120.0 + 0.01 - 0.4 - 1 / 24.0;
    EXPECT_NEAR(b.last(Hub::kOscBPitchOut), unbent, 1e-6);
    EXPECT_EQ(b.eventsOn(Hub::kOscBKeyTrackOut).back().integer, 0);
    b.param(Hub::kOscBKeyIn, 0.1f);
    // With key tracking on, the bend of 0.5 times 0.1 is added and the key track output becomes 1.
    EXPECT_NEAR(b.last(Hub::kOscBPitchOut), unbent + 0.05, 1e-6);
    EXPECT_EQ(b.eventsOn(Hub::kOscBKeyTrackOut).back().integer, 1);
}

TEST(OrvalisControl, SynchronisedOscillatorBPlaysTheNoteValueFrequency) {
    HubBench b;
    b.param(Hub::kOscBKeyIn, 0.1f);
    b.item(Hub::kOscBSyncRateIn, 4);  // 1/4
    // Sync on overrides key tracking: the key track output goes back to 0 although the key switch
    // is still on.
    b.param(Hub::kOscBSyncIn, 0.1f);
    // 2 Hz at 120 BPM: (log10(2) - log10(440)) / (10 log10(2)) + 0.5
    EXPECT_NEAR(b.last(Hub::kOscBPitchOut), -0.278136, 1e-5);
    EXPECT_EQ(b.eventsOn(Hub::kOscBKeyTrackOut).back().integer, 0);
    // Doubling the tempo doubles the frequency, and an octave is 12/120 = 0.1 on the pitch scale.
    b.param(Hub::kManualTempoIn, 24.0f);
    EXPECT_NEAR(b.last(Hub::kOscBPitchOut), -0.178136, 1e-5);  // an octave up
}

TEST(OrvalisControl, TuneResetWritesTheMasterTuneBackAndClearsIt) {
    HubBench b;
    b.param(Hub::kMasterTuneIn, 0.0125f);
    b.forget();
    // Integer 1 is the button press; it writes 0 back to the master tune parameter without notify
    // and re-emits both pitches without the tune.
    b.raw(Hub::kTuneResetIn, 1, 0.1f);
    EXPECT_EQ(b.client.writes, (std::vector<HubClient::Write>{{Hub::kMasterTuneParameter, 0.0f, false}}));
    EXPECT_FLOAT_EQ(b.last(Hub::kOscAPitchOut), 0.0f);
    EXPECT_FLOAT_EQ(b.last(Hub::kOscBPitchOut), 0.0f);
    b.forget();
    // The release leaves both the write-backs and the outputs untouched.
    b.raw(Hub::kTuneResetIn, 0, 0.0f);  // the button's release
    EXPECT_TRUE(b.client.writes.empty());
    EXPECT_TRUE(b.recorder->received.empty());
}

// ---------------------------------------------------------------------------
// LFOs, filter and the smaller switches

TEST(OrvalisControl, LfoRatesFollowTheTempoWhenSynchronisedAndShapesMapToWaves) {
    const int syncPorts[] = {Hub::kLfo1SyncIn, Hub::kLfo2SyncIn, Hub::kLfo3SyncIn, Hub::kLfo4SyncIn};
    const int ratePorts[] = {Hub::kLfo1SyncRateIn, Hub::kLfo2SyncRateIn, Hub::kLfo3SyncRateIn, Hub::kLfo4SyncRateIn};
    const int freePorts[] = {Hub::kLfo1RateIn, Hub::kLfo2RateIn, Hub::kLfo3RateIn, Hub::kLfo4RateIn};
    const int shapePorts[] = {Hub::kLfo1ShapeIn, Hub::kLfo2ShapeIn, Hub::kLfo3ShapeIn, Hub::kLfo4ShapeIn};
    // The wave codes expected for shape items 0 to 4, in menu order.
    const int32_t waves[] = {0, 1, 6, 5, 2};  // Sin, Ramp, Tri, Sqr, Saw
    for (int lfo = 0; lfo < Hub::kLfoCount; ++lfo) {
        SCOPED_TRACE(lfo);
        HubBench b;
        const int rateOut = Hub::kFirstLfoRateOut + lfo;
        b.param(freePorts[lfo], 0.37f);
        // Unsynchronised, the free rate is passed through unchanged.
        EXPECT_FLOAT_EQ(b.last(rateOut), 0.37f);
        b.item(ratePorts[lfo], 4);  // 1/4
        b.param(syncPorts[lfo], 0.1f);
        // Synchronised rates are in Hz divided by ten: a quarter at 120 BPM is 2 Hz, so 0.2.
        EXPECT_FLOAT_EQ(b.last(rateOut), 0.2f);  // 2 Hz at 120 BPM
        b.item(ratePorts[lfo], 9);               // 1/32
        // A thirty-second at 120 BPM is 16 Hz, so 1.6.
        EXPECT_FLOAT_EQ(b.last(rateOut), 1.6f);
        b.item(ratePorts[lfo], 6);  // 1/4T
        b.param(Hub::kManualTempoIn, 6.0f);
        // At 60 BPM a quarter triplet is 1.5 Hz, so 0.15; the tempo change alone re-emits the LFO
        // rate.
        EXPECT_FLOAT_EQ(b.last(rateOut), 0.15f);
        for (int shape = 0; shape < 5; ++shape) {
            b.item(shapePorts[lfo], shape);
            EXPECT_EQ(b.eventsOn(Hub::kFirstLfoShapeOut + lfo).back().integer, waves[shape]) << shape;
        }
        // Item 12 lies beyond the five shapes and gets the last one's code, 2.
        b.item(shapePorts[lfo], 12);
        EXPECT_EQ(b.eventsOn(Hub::kFirstLfoShapeOut + lfo).back().integer, 2);
    }
}

TEST(OrvalisControl, FilterTypeMenuMapsToFilterModes) {
    // The codes expected for the 19 filter menu items, in menu order.
    const int32_t codes[] = {18, 19, 20, 21, 22, 1, 5, 9, 10, 24, 27, 30, 32, 33, 34, 44, 46, 45, 0};
    HubBench b;
    for (int type = 0; type < 19; ++type) {
        b.item(Hub::kFilterTypeIn, type);
        EXPECT_EQ(b.eventsOn(Hub::kFilterCodeOut).back().integer, codes[type]) << type;
    }
    // The lowest possible integer counts as the first item and index 19 as the last, so
    // out-of-menu choices are clamped at both ends.
    b.raw(Hub::kFilterTypeIn, std::numeric_limits<int32_t>::min(), 0.0f);
    EXPECT_EQ(b.eventsOn(Hub::kFilterCodeOut).back().integer, 18);
    b.raw(Hub::kFilterTypeIn, 19, 1.9f);
    EXPECT_EQ(b.eventsOn(Hub::kFilterCodeOut).back().integer, 0);
}

TEST(OrvalisControl, WheelGainsReleasesPickUpAndDrive) {
    struct Input {
        int port;
        int32_t integer;
        float value;
    };
    struct Case {
        const char* name;
        std::vector<Input> inputs;
        int output;
        float expected;
    };
    // Each case runs its inputs in order on a fresh bench and checks only the latest value of one
    // output.
    const Case cases[] = {
        {"wheel to LFO depth", {{Hub::kWheelTargetIn, 0, 0.0f}}, Hub::kLfoWheelGainOut, 0.5f},
        {"wheel to LFO: no chorus", {{Hub::kWheelTargetIn, 0, 0.0f}}, Hub::kChorusWheelGainOut, 0.0f},
        {"wheel to filter", {{Hub::kWheelTargetIn, 1, 0.1f}}, Hub::kLfoWheelGainOut, 0.0f},
        {"wheel to chorus", {{Hub::kWheelTargetIn, 2, 0.2f}}, Hub::kChorusWheelGainOut, 3.0f},
        {"wheel beyond the menu", {{Hub::kWheelTargetIn, 7, 0.7f}}, Hub::kChorusWheelGainOut, 3.0f},
        {"amp release with the switch on", {{Hub::kAmpReleaseIn, 12, 1.2f}}, Hub::kAmpReleaseOut, 1.2f},
        {"filter release with the switch on", {{Hub::kFilterReleaseIn, 3, 0.3f}}, Hub::kFilterReleaseOut, 0.3f},
        {"amp release with the switch off",
         {{Hub::kAmpReleaseIn, 12, 1.2f}, {Hub::kEnvReleaseIn, 0, 0.0f}}, Hub::kAmpReleaseOut, 0.003f},
        {"filter release with the switch off",
         {{Hub::kFilterReleaseIn, 3, 0.3f}, {Hub::kEnvReleaseIn, 0, 0.0f}}, Hub::kFilterReleaseOut, 0.003f},
        {"pick-up from its switch", {{Hub::kEnvPickUpIn, 10, 1.0f}}, Hub::kPickUpOut, 1.0f},
        {"pick-up taken by the pitch sequencer",
         {{Hub::kEnvPickUpIn, 10, 1.0f}, {Hub::kPitchSeqOnIn, 1, 0.1f}}, Hub::kPickUpOut, 0.1f},
        {"drive of D1", {{Hub::kDistTypeIn, 20, 2.0f}, {Hub::kDistGainIn, 5, 0.5f}}, Hub::kDriveOut, 0.5f},
        {"drive of D2", {{Hub::kDistTypeIn, 21, 2.1f}, {Hub::kDistGainIn, 5, 0.5f}}, Hub::kDriveOut, 2.0f},
        {"drive of D3", {{Hub::kDistTypeIn, 22, 2.2f}, {Hub::kDistGainIn, 5, 0.5f}}, Hub::kDriveOut, 2.0f},
        {"drive of D4", {{Hub::kDistTypeIn, 23, 2.3f}, {Hub::kDistGainIn, 5, 0.5f}}, Hub::kDriveOut, 0.5f},
    };
    for (const Case& c : cases) {
        HubBench b;
        for (const Input& in : c.inputs) b.raw(in.port, in.integer, in.value);
        EXPECT_FLOAT_EQ(b.last(c.output), c.expected) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Echo and reverb

TEST(OrvalisControl, DelayTapTimes) {
    struct Case {
        const char* name;
        bool sync;
        int hostSync;
        float speed;
        bool rx2;
        int echoes;
        float left, right, feedback;
    };
    // Times are in seconds divided by ten, as for tempo: an eighth at 120 BPM is 0.25 s, so 0.025,
    // and 100 ms is 0.01.
    const Case cases[] = {
        {"1/8 at 120 BPM", true, 5, 0.0f, false, 0, 0.025f, 0.025f, 0.025f},
        {"1/8T at 120 BPM", true, 7, 0.0f, false, 0, 0.016666667f, 0.016666667f, 0.016666667f},
        {"sync beyond the menu: 1/4.", true, 40, 0.0f, false, 0, 0.075f, 0.075f, 0.075f},
        {"100 ms, Rx2 off", false, 5, 0.01f, false, 14, 0.01f, 0.01f, 0.01f},
        {"100 ms, E8", false, 5, 0.01f, true, 14, 0.01f, 0.02f, 0.08f},
        {"100 ms, T4", false, 5, 0.01f, true, 3, 0.01f, 0.0166666f, 0.01f},
        {"100 ms, S3", false, 5, 0.01f, true, 7, 0.01f, 0.015f, 0.02f},
        {"echoes beyond the menu: 2x", false, 5, 0.01f, true, 99, 0.01f, 0.02f, 0.02f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HubBench b;
        b.raw(Hub::kDelayHostSyncIn, c.hostSync, 0.0f);
        b.param(Hub::kDelaySpeedIn, c.speed);
        b.raw(Hub::kDelayEchoesIn, c.echoes, 0.0f);
        b.param(Hub::kDelayRx2In, c.rx2 ? 1.0f : 0.0f);
        // Sync is sent last, so the expected values must come from every earlier input stored
        // before it.
        b.param(Hub::kDelaySyncIn, c.sync ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(b.last(Hub::kDelayLeftOut), c.left);
        EXPECT_FLOAT_EQ(b.last(Hub::kDelayRightOut), c.right);
        EXPECT_FLOAT_EQ(b.last(Hub::kDelayFeedbackOut), c.feedback);
    }
}

TEST(OrvalisControl, ReverbValuesForATypeAndFilter) {
    struct Expected {
        int port;
        float value;
    };
    struct Case {
        const char* name;
        int type, filter;
        bool active;
        std::vector<Expected> expected;
    };
    // Each case lists only the outputs it checks; the inputs above are the same in every case
    // apart from type, filter and active.
    const Case cases[] = {
        {"R2 through the band-pass",
         1,
         1,
         true,
         {{Hub::kReverbOnOut, 1.0f},
          {Hub::kReverbLevelOut, 0.6f},
          {Hub::kReverbGroupOut, 4.0f},
          {Hub::kReverbRowOut, 2.0f},
          {Hub::kReverbDecayOut, 0.4f},
          {Hub::kReverbFlutterOut, 0.5f},
          {Hub::kReverbFilterCodeOut, 9.0f},
          {Hub::kReverbFilterFrequencyOut, 188.1170f},  // (1.02 - 0.3)^4 x 700
          {Hub::kReverbResonanceOut, 0.75f}}},
        {"Std through the low-pass",
         7,
         0,
         true,
         {{Hub::kReverbGroupOut, 0.0f},
          {Hub::kReverbRowOut, 0.0f},
          {Hub::kReverbDecayOut, 1.0f},
          {Hub::kReverbFlutterOut, 2.0f},
          {Hub::kReverbFilterCodeOut, 3.0f},
          {Hub::kReverbFilterFrequencyOut, 380.25f},  // (1 - 0.35)^2 x 900
          {Hub::kReverbResonanceOut, 0.0f}}},
        {"R5 through the notch, inactive",
         4,
         2,
         false,
         {{Hub::kReverbOnOut, 0.0f},
          {Hub::kReverbLevelOut, 0.0f},
          {Hub::kReverbGroupOut, 10.0f},
          {Hub::kReverbDecayOut, 0.3f},
          {Hub::kReverbFlutterOut, 4.0f},
          {Hub::kReverbFilterCodeOut, 10.0f},
          {Hub::kReverbResonanceOut, 0.5f}}},
        {"type and filter beyond their menus: Std, HPF", 30, 8, true, {{Hub::kReverbRowOut, 0.0f},
                                                                      {Hub::kReverbFilterCodeOut, 7.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HubBench b;
        b.param(Hub::kReverbDecayIn, 1.0f);
        b.param(Hub::kReverbFlutterIn, 2.0f);
        b.param(Hub::kReverbDampIn, 0.5f);
        b.param(Hub::kReverbLevelIn, 0.6f);
        b.param(Hub::kReverbActiveIn, c.active ? 1.0f : 0.0f);
        b.raw(Hub::kReverbTypeIn, c.type, 0.0f);
        b.raw(Hub::kReverbFilterIn, c.filter, 0.0f);
        // The 1e-4 tolerance covers the rounding of the power-law filter frequencies.
        for (const Expected& e : c.expected) EXPECT_NEAR(b.last(e.port), e.value, 1e-4) << e.port;
    }
}

TEST(OrvalisControl, ReverbIsOffAtLevelZero) {
    HubBench b;
    b.param(Hub::kReverbActiveIn, 1.0f);
    b.param(Hub::kReverbLevelIn, 0.3f);
    EXPECT_FLOAT_EQ(b.last(Hub::kReverbOnOut), 1.0f);
    // Level 0 turns the reverb off even while it is active.
    b.param(Hub::kReverbLevelIn, 0.0f);
    EXPECT_FLOAT_EQ(b.last(Hub::kReverbOnOut), 0.0f);
    EXPECT_FLOAT_EQ(b.last(Hub::kReverbLevelOut), 0.0f);
}

// ---------------------------------------------------------------------------
// Ensemble drifts

TEST(OrvalisControl, EnsembleDriftsKeepTheirDistanceAndPeriods) {
    constexpr float kDepth = 0.02f;
    HubBench b;
    b.param(Hub::kEnsembleDepthIn, kDepth);
    b.forget();
    const EngineTime on = b.now();
    b.param(Hub::kEnsembleOnIn, 1.0f);
    b.runUntil(on + seconds(14.0));

    // Each drift keeps its own period, so its events come no sooner than that period apart.
    const double periods[] = {2.0, 6.0606, 4.6189375};
    // Each drift's magnitude stays at or above the depth and below its own limit: twice the depth
    // for the first, one and a half times it for the others.
    const float widest[] = {2.0f * kDepth, 1.5f * kDepth, 1.5f * kDepth};
    for (int drift = 0; drift < Hub::kDriftCount; ++drift) {
        SCOPED_TRACE(drift);
        const std::vector<ReceivedEvent> events = b.eventsOn(Hub::kFirstDriftOut + drift);
        ASSERT_GE(events.size(), 3u);
        // Switching the ensemble on draws each drift at once, at the switch's time.
        EXPECT_EQ(events[0].time, on);
        for (std::size_t k = 0; k < events.size(); ++k) {
            EXPECT_GE(std::fabs(events[k].value), kDepth) << k;
            EXPECT_LT(std::fabs(events[k].value), widest[drift]) << k;
            if (k == 0) continue;
            // A period ends in the chunk that reaches it.
            const EngineTime interval = events[k].time - events[k - 1].time;
            EXPECT_GE(interval, seconds(periods[drift])) << k;
            // 4 times kHostBlock is 256 engine samples, one block, so a draw may come at most one
            // block after its period ends.
            EXPECT_LE(interval, seconds(periods[drift]) + 4 * kHostBlock) << k;
        }
    }
    // The third drift leans against the second one drawn before it.
    const std::vector<ReceivedEvent> second = b.eventsOn(Hub::kFirstDriftOut + 1);
    for (const ReceivedEvent& third : b.eventsOn(Hub::kFirstDriftOut + 2)) {
        float latestSecond = 0.0f;
        for (const ReceivedEvent& s : second) {
            if (s.time <= third.time) latestSecond = s.value;
        }
        // At each of its draws, the third drift's sign is the opposite of the second drift's
        // latest value.
        EXPECT_EQ(third.value > 0.0f, latestSecond < 0.0f) << third.time;
    }
}

TEST(OrvalisControl, EnsembleOffDrawsNothingAndSleeps) {
    HubBench b;
    b.param(Hub::kEnsembleDepthIn, 0.02f);
    b.param(Hub::kEnsembleOnIn, 1.0f);
    // Switching off within the same short run must cancel any pending draws.
    b.param(Hub::kEnsembleOnIn, 0.0f);
    b.forget();
    // Seven seconds cover more than three of the longest drift periods, so a draw left pending
    // would show.
    b.runUntil(b.now() + seconds(7.0));
    EXPECT_TRUE(b.recorder->received.empty());
    EXPECT_TRUE(b.asleep());
}

// ---------------------------------------------------------------------------
// Inputs it refuses

TEST(OrvalisControl, ValuesThatAreNotFiniteNumbersAreRefused) {
    const int valuePorts[] = {Hub::kMasterVolumeIn, Hub::kLfo1RateIn,      Hub::kLfo4RateIn,      Hub::kEnsembleDepthIn,
                              Hub::kAmpReleaseIn,   Hub::kDistGainIn,      Hub::kMasterTuneIn,    Hub::kOscAPitchIn,
                              Hub::kOscBPitchIn,    Hub::kOscBTuneIn,      Hub::kWheelOscBPitchIn, Hub::kBenderIn,
                              Hub::kReverbDecayIn,  Hub::kReverbFlutterIn, Hub::kDelaySpeedIn,    Hub::kReverbLevelIn,
                              Hub::kReverbDampIn};
    for (float bad : {kNaN, kInfinity, -kInfinity}) {
        HubBench b;
        // The ensemble is on so the drift draws keep coming; any event other than a finite drift
        // draw means a bad value got through.
        b.param(Hub::kEnsembleOnIn, 1.0f);
        b.param(Hub::kEnsembleDepthIn, 0.02f);
        b.forget();
        // Every listed port gets the bad value as raw, with integer 0, so param's rounding cannot
        // act on it.
        for (int port : valuePorts) b.raw(port, 0, bad);
        for (const ReceivedEvent& event : b.recorder->received) {
            EXPECT_TRUE(std::isfinite(event.value)) << "output " << event.port << " after " << bad;
            EXPECT_GE(event.port, Hub::kFirstDriftOut);  // only the drifts' own draws
            EXPECT_LT(event.port, Hub::kFirstDriftOut + Hub::kDriftCount);
        }
    }
}

TEST(OrvalisControl, EventsOnPortsItDoesNotHaveAreIgnored) {
    HubBench b;
    b.forget();
    // Port numbers outside the hub's inputs, including the lowest and highest 16-bit values tried
    // here, must produce nothing and must not wake it.
    for (int port : {13, 16, 27, 38, 62, 63, 64, 200, 65535}) b.raw(port, 5, 0.5f);
    EXPECT_TRUE(b.recorder->received.empty());
    EXPECT_TRUE(b.asleep());
}

}  // namespace
