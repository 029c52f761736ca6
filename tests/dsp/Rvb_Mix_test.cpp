// The width mixer in its two roles: the reverb (four wet inputs, width,
// cross-feed, balance, swap, level, on) and the ensemble (dry inputs added,
// shape mode and value, output gain, enable). Missing or never-announced wet
// inputs add nothing, the dry signal always passes, the sleep protocol, and
// non-finite samples.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "dsp/effects/Rvb_Mix.h"
#include "support/level_mix_pan_bench.h"

namespace {

using Mix = Vx_DSP_Rvb_Mix;
using Bench = LevelBench<Mix>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

float ramp(EngineTime t) { return rampSignal(t); }

struct Control {
    int port;
    int32_t integer;
    float value;
};

// Wet inputs wa = 1, wb = 2, wc = 4, wd = 8: P = 3 and Q = 12 without cross-feed.
const std::map<int, float> kWet = {{0, 1.0f}, {1, 2.0f}, {2, 4.0f}, {3, 8.0f}};

LevelBenchInputs withDry(float left, float right) {
    LevelBenchInputs inputs{kWet};
    inputs.constants[Mix::kDryLeftPort] = left;
    inputs.constants[Mix::kDryRightPort] = right;
    return inputs;
}

struct StaticCase {
    const char* name;
    LevelBenchInputs inputs;
    std::vector<Control> controls;  // values as they arrive: tenths of the mixer's units
    float left;
    float right;
};

TEST(RvbMixTest, MixesWidthCrossFeedBalanceLevelAndDryAsTheFormulasSay) {
    const float ens = 0.4f * 0.4f;  // "Ens Level" 0.4, squared
    const StaticCase cases[] = {
        // Reverb role: width and level as the reverb wires them (level unconnected: 1).
        {"width 1 keeps the sides apart", {kWet}, {{Mix::kWidthPort, 100, 10.0f}}, 3.0f, 12.0f},
        {"width 0 gives both the mean", {kWet}, {{Mix::kWidthPort, 0, 0.0f}}, 7.5f, 7.5f},
        {"width 0.5", {kWet}, {{Mix::kWidthPort, 50, 5.0f}}, 0.75f * 3.0f + 0.25f * 12.0f,
         0.75f * 12.0f + 0.25f * 3.0f},
        {"level is squared", {kWet}, {{Mix::kWidthPort, 100, 10.0f}, {Mix::kLevelPort, 5, 5.0f}}, 0.75f, 3.0f},
        // x = 0.5: P = 1 + 1 + 4, Q = 4 + 4 + 1.
        {"cross-feed", {kWet}, {{Mix::kWidthPort, 100, 10.0f}, {Mix::kCrossFeedPort, 5, 5.0f}}, 6.0f, 9.0f},
        {"positive balance lowers the left", {kWet}, {{Mix::kWidthPort, 100, 10.0f}, {Mix::kBalancePort, 3, 2.5f}},
         1.5f, 12.0f},
        {"negative balance lowers the right", {kWet},
         {{Mix::kWidthPort, 100, 10.0f}, {Mix::kBalancePort, -3, -2.5f}}, 3.0f, 6.0f},
        {"swap", {kWet}, {{Mix::kWidthPort, 100, 10.0f}, {Mix::kSwapPort, 1, 0.1f}}, 12.0f, 3.0f},
        {"off without dry inputs is silent", {kWet}, {{Mix::kOnPort, 0, 0.0f}}, 0.0f, 0.0f},
        // Ensemble role: shape mode 9, shape value 1, the dry signal at unity.
        {"ensemble", withDry(0.5f, -0.5f),
         {{Mix::kWidthPort, 100, 10.0f}, {Mix::kLevelPort, 4, 4.0f}, {Mix::kShapeModePort, 9, 0.9f},
          {Mix::kEnablePort, 4, 4.0f}},
         0.5f + 3.0f * ens, -0.5f + 12.0f * ens},
        {"ensemble disabled copies the dry inputs", withDry(0.5f, -0.5f),
         {{Mix::kLevelPort, 0, 0.0f}, {Mix::kShapeModePort, 9, 0.9f}, {Mix::kEnablePort, 0, 0.0f}}, 0.5f, -0.5f},
        {"off with dry inputs copies them", withDry(0.5f, -0.5f), {{Mix::kOnPort, 0, 0.0f}}, 0.5f, -0.5f},
        // Shape mode 0, shape value 0.5: wet factor 0.25, dry gain 1; output gain 0.5 squared.
        {"shape mode 0 with output gain", withDry(1.0f, 2.0f),
         {{Mix::kWidthPort, 100, 10.0f}, {Mix::kShapeModePort, 0, 0.0f}, {Mix::kShapeValuePort, 1, 0.5f},
          {Mix::kOutputGainPort, 5, 5.0f}},
         (3.0f * 0.25f + 1.0f) * 0.25f, (12.0f * 0.25f + 2.0f) * 0.25f},
        // Shape mode 0, shape value 0.75: dry gain 2 · 0.25.
        {"shape mode 0 lowers the dry", withDry(1.0f, 2.0f),
         {{Mix::kWidthPort, 100, 10.0f}, {Mix::kShapeModePort, 0, 0.0f}, {Mix::kShapeValuePort, 1, 0.75f}},
         3.0f * 0.5625f + 0.5f, 12.0f * 0.5625f + 1.0f},
    };
    for (const StaticCase& c : cases) {
        Bench b(c.inputs, 2);
        for (const Control& control : c.controls) b.control(b.now(), control.port, control.integer, control.value);
        b.announceInputs(b.now());
        b.run();
        for (float sample : b.output(0)) ASSERT_NEAR(sample, c.left, 1e-5f) << c.name;
        for (float sample : b.output(1)) ASSERT_NEAR(sample, c.right, 1e-5f) << c.name;
        EXPECT_EQ(b.tags(0), std::vector<int>{kSignalStatic}) << c.name;
        EXPECT_TRUE(b.asleep()) << c.name;
    }
}

TEST(RvbMixTest, TheDrySignalPassesWhateverTheWetInputsDo) {
    struct Case {
        const char* name;
        bool wetConnected;  // as live probes
    };
    const Case cases[] = {
        {"wet inputs unconnected", false},
        {"wet inputs connected, never announced", true},
    };
    for (const Case& c : cases) {
        LevelBenchInputs inputs;
        inputs.live[Mix::kDryLeftPort] = ramp;
        inputs.constants[Mix::kDryRightPort] = -1.0f;
        if (c.wetConnected) {
            for (int port = 0; port < 4; ++port) inputs.live[port] = ramp;
        }
        Bench b(inputs, 2);
        const EngineTime start = b.now();
        for (const Control& control : std::vector<Control>{
                 {Mix::kWidthPort, 50, 5.0f}, {Mix::kLevelPort, 8, 8.0f}, {Mix::kShapeModePort, 9, 0.9f},
                 {Mix::kEnablePort, 8, 8.0f}}) {
            b.control(start, control.port, control.integer, control.value);
        }
        b.send(start, Mix::kDryLeftPort, kSignalActive);
        b.send(start, Mix::kDryRightPort, kSignalStatic);
        b.run();
        EXPECT_EQ(b.output(0), Bench::expected(start, ramp)) << c.name;
        EXPECT_EQ(b.output(1), Bench::filled(-1.0f)) << c.name;
        EXPECT_EQ(b.tags(0), std::vector<int>{kSignalActive}) << c.name;
    }
}

TEST(RvbMixTest, LiveWetInputsKeepItRunningUntilTheyAreStaticThenItSleeps) {
    Bench b({{{1, 0.0f}, {2, 0.0f}, {3, 0.0f}}, {{0, ramp}}}, 2);
    const EngineTime start = b.now();
    b.control(start, Mix::kWidthPort, 100, 10.0f);
    b.announceInputs(start);
    b.run(2);
    EXPECT_FALSE(b.asleep());
    EXPECT_EQ(b.output(0), Bench::expected(b.now() - Bench::kBufferLength, ramp));
    EXPECT_EQ(b.output(1), Bench::filled(0.0f));

    // A width of 1 keeps wa out of the right side; with the wet input silent the mixer stops.
    b.send(b.now(), Mix::kWetAPort, kSignalStatic);
    b.run(2);
    EXPECT_TRUE(b.asleep());
    EXPECT_EQ(b.tags(0), (std::vector<int>{kSignalActive, kSignalStatic}));
}

TEST(RvbMixTest, NonFiniteSamplesNeverLeave) {
    LevelBenchInputs inputs = withDry(kNaN, 1.0f);
    inputs.constants[0] = kNaN;
    Bench b(inputs, 2);
    b.control(b.now(), Mix::kShapeModePort, 9, 0.9f);
    b.control(b.now(), Mix::kWidthPort, 0, kNaN);
    b.announceInputs(b.now());
    b.run();
    for (int port = 0; port < 2; ++port) {
        for (float sample : b.output(port)) EXPECT_TRUE(std::isfinite(sample)) << port;
    }
}

}  // namespace
