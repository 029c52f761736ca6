// The stereo gain stage: the gain law, copying at unity and in pass mode,
// silence when off or when nothing can come out, the running event on output
// 2, the sleep protocol and non-finite samples.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/effects/ST_Level.h"
#include "dsp/wide_path.h"
#include "support/level_mix_pan_bench.h"

namespace {

using Level = Vx_DSP_ST_Level;
using Bench = LevelBench<Level>;

// Quiet NaN fed as the left input constant in the non-finite test, where the left output must come
// out as all zeros.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Wraps the bench's ramp in a local function, so its address fits the left and right fields of
// GainCase and the live-input slots.
float ramp(EngineTime t) { return rampSignal(t); }

// One control event. Port, integer and value are handed unchanged to Bench::control at the case's
// start time.
struct Control {
    int port;
    int32_t integer;
    float value;
};

// One gain case: inputs, controls, the expected left and right sample functions, and whether the
// output should stay live. When live is false, both outputs must carry one static tag and the
// bench must fall asleep.
struct GainCase {
    const char* name;
    LevelBenchInputs inputs;
    std::vector<Control> controls;
    float (*left)(EngineTime);
    float (*right)(EngineTime);
    bool live;
};

// Checks sample n against expected(start + n) with a tolerance relative to the wanted value. For
// example, want 1.04 allows 1e-5 × 2.04 ≈ 2.04e-5. The message carries the case name and the
// sample index.
void expectSamples(const std::vector<float>& actual, EngineTime start, float (*expected)(EngineTime),
                   const char* what) {
    for (std::size_t n = 0; n < actual.size(); ++n) {
        const float want = expected(start + n);
        EXPECT_NEAR(actual[n], want, 1e-5f * (1.0f + std::fabs(want))) << what << " at " << n;
    }
}

TEST(StLevelTest, AppliesTheGainLawOrCopiesOrFallsSilent) {
    // Port 0 is left, port 1 is right and port 2 is the gain. Squared law example: gain 0.5
    // squares to 0.25, so 2.0 becomes 0.5 and -4.0 becomes -1.0.
    const GainCase cases[] = {
        // The master stage: "Master Volume" 0.8 × 1.3, linear.
        {"linear gain", {{{1, -0.5f}, {2, 1.04f}}, {{0, ramp}}}, {}, [](EngineTime t) { return ramp(t) * 1.04f; },
         [](EngineTime) { return -0.5f * 1.04f; }, true},
        {"squared gain", {{{0, 2.0f}, {1, -4.0f}, {2, 0.5f}}}, {{Level::kLawPort, 1, 0.1f}},
         [](EngineTime) { return 0.5f; }, [](EngineTime) { return -1.0f; }, false},
        {"streaming gain", {{{0, 2.0f}, {1, 0.0f}}, {{2, ramp}}}, {}, [](EngineTime t) { return 2.0f * ramp(t); },
         [](EngineTime) { return 0.0f; }, true},
        {"streaming gain squared", {{{0, 1.0f}, {1, 1.0f}}, {{2, ramp}}}, {{Level::kLawPort, 1, 0.1f}},
         [](EngineTime t) { return ramp(t) * ramp(t); }, [](EngineTime t) { return ramp(t) * ramp(t); }, true},
        {"unity gain copies", {{{1, 3.0f}, {2, 1.0f}}, {{0, ramp}}}, {}, ramp, [](EngineTime) { return 3.0f; }, true},
        {"pass ignores the gain", {{{1, 3.0f}, {2, 0.0f}}, {{0, ramp}}}, {{Level::kPassPort, 1, 0.1f}}, ramp,
         [](EngineTime) { return 3.0f; }, true},
        {"off is silent", {{{1, 3.0f}, {2, 0.5f}}, {{0, ramp}}}, {{Level::kOnPort, 0, 0.0f}},
         [](EngineTime) { return 0.0f; }, [](EngineTime) { return 0.0f; }, false},
        {"gain 0 is silent", {{{1, 3.0f}, {2, 0.0f}}, {{0, ramp}}}, {}, [](EngineTime) { return 0.0f; },
         [](EngineTime) { return 0.0f; }, false},
        {"gain unconnected is silent", {{{1, 3.0f}}, {{0, ramp}}}, {}, [](EngineTime) { return 0.0f; },
         [](EngineTime) { return 0.0f; }, false},
        {"zero inputs are silent", {{{0, 0.0f}, {1, 0.0f}}, {{2, ramp}}}, {}, [](EngineTime) { return 0.0f; },
         [](EngineTime) { return 0.0f; }, false},
    };
    for (const GainCase& c : cases) {
        Bench b(c.inputs, 3);
        const EngineTime start = b.now();
        // Controls share the start time of the input announcement, so they hold for the whole
        // buffer that is checked.
        for (const Control& control : c.controls) b.control(start, control.port, control.integer, control.value);
        b.announceInputs(start);
        b.run();
        expectSamples(b.output(0), start, c.left, c.name);
        expectSamples(b.output(1), start, c.right, c.name);
        // A live case expects exactly one active tag per output. Any other case expects exactly
        // one static tag and sleep.
        const int activity = c.live ? kSignalActive : kSignalStatic;
        EXPECT_EQ(b.tags(0), std::vector<int>{activity}) << c.name;
        EXPECT_EQ(b.tags(1), std::vector<int>{activity}) << c.name;
        EXPECT_EQ(b.asleep(), !c.live) << c.name;

        // The baseline path (where a wider one ran above) gives the same bits.
        wide_path::allow(false);
        Bench baseline(c.inputs, 3);
        for (const Control& control : c.controls) baseline.control(start, control.port, control.integer, control.value);
        baseline.announceInputs(start);
        baseline.run();
        // Re-enabled right after the baseline run, so the next case again runs the wide path
        // first. The vector EXPECT_EQ below demands identical bits, not nearness.
        wide_path::allow(true);
        EXPECT_EQ(baseline.output(0), b.output(0)) << c.name;
        EXPECT_EQ(baseline.output(1), b.output(1)) << c.name;
    }
}

TEST(StLevelTest, TellsOnOutputTwoWhenItAnnouncesAndWhenItStops) {
    Bench b({{{1, 1.0f}, {2, 0.5f}}, {{0, ramp}}}, 3);
    b.announceInputs(b.now());
    b.run(2);
    std::vector<ReceivedEvent> running;
    for (const ReceivedEvent& event : b.announcements()) {
        if (event.port == Level::kRunningOut) running.push_back(event);
    }
    // announcements() keeps every event since the bench started. So the later scan finds this same
    // event again as its first entry, and running is cleared before that scan.
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].integer, 1);
    EXPECT_EQ(running[0].value, 1.0f);

    const EngineTime settle = b.now();
    // Integer 0 on the on port switches the stage off, which makes the output silent and static.
    b.send(settle, Level::kOnPort, kSignalStatic, 0, 0.0f);
    b.run(2);
    EXPECT_TRUE(b.asleep());
    running.clear();
    for (const ReceivedEvent& event : b.announcements()) {
        if (event.port == Level::kRunningOut) running.push_back(event);
    }
    // The static announcement of the silence, then the stop one buffer length later.
    ASSERT_EQ(running.size(), 3u);
    EXPECT_EQ(running[1].integer, 1);
    EXPECT_EQ(running[1].time, settle);
    EXPECT_EQ(running[2].integer, 0);
    EXPECT_EQ(running[2].value, 0.0f);
    // The stop event comes exactly one buffer length after the switch-off.
    EXPECT_EQ(running[2].time, settle + Bench::kBufferLength);
    EXPECT_EQ(b.output(0), Bench::filled(0.0f));
}

TEST(StLevelTest, NonFiniteSamplesNeverLeave) {
    // Left input is NaN, right input is 1.0, and the gain on port 2 follows the ramp.
    Bench b({{{0, kNaN}, {1, 1.0f}}, {{2, ramp}}}, 2);
    b.announceInputs(b.now());
    b.run();
    EXPECT_EQ(b.output(0), Bench::filled(0.0f));
    // run() advanced now by one buffer, so the start of the checked buffer is one buffer length
    // back.
    const EngineTime start = b.now() - Bench::kBufferLength;
    // The right input 1.0 times the ramp gain is the ramp itself, which shows the NaN does not
    // reach the other channel.
    expectSamples(b.output(1), start, ramp, "right");
}

}  // namespace
