// The effect bus: dry + level · wet (linear and squared law), the send,
// switching the return off, returns that are missing or never announced, the
// output bus with the reference tone on both wet inputs, the sleep protocol
// and non-finite samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "dsp/effects/Level_FX_BUS.h"
#include "dsp/wide_path.h"
#include "support/level_mix_pan_bench.h"

namespace {

using Bus = Vx_DSP_Level_FX_BUS;
using Bench = LevelBench<Bus>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

float ramp(EngineTime t) { return rampSignal(t); }
float tone(EngineTime t) { return std::sin(static_cast<float>(t) * 0.1f); }

struct Control {
    int port;
    int32_t integer;
    float value;
};

void expectSamples(const std::vector<float>& actual, EngineTime start, float (*expected)(EngineTime),
                   const char* what) {
    ASSERT_EQ(actual.size(), static_cast<std::size_t>(Bench::kBufferLength)) << what;
    for (std::size_t n = 0; n < actual.size(); ++n) {
        const float want = expected(start + n);
        EXPECT_NEAR(actual[n], want, 1e-5f * (1.0f + std::fabs(want))) << what << " at " << n;
    }
}

struct MixCase {
    const char* name;
    LevelBenchInputs inputs;
    std::vector<Control> controls;
    std::vector<int> unannounced;  // connected inputs whose source never tells its activity
    float (*left)(EngineTime);
    float (*right)(EngineTime);
    bool live;
};

void announceExcept(Bench& b, const LevelBenchInputs& inputs, const std::vector<int>& silentPorts) {
    auto quiet = [&](int port) { return std::find(silentPorts.begin(), silentPorts.end(), port) != silentPorts.end(); };
    for (const auto& entry : inputs.constants) {
        if (!quiet(entry.first)) b.send(b.now(), entry.first, kSignalStatic);
    }
    for (const auto& entry : inputs.live) {
        if (!quiet(entry.first)) b.send(b.now(), entry.first, kSignalActive);
    }
}

TEST(LevelFxBusTest, AddsTheReturnAtTheLevelAndSendsTheMeanOfBothSides) {
    const MixCase cases[] = {
        {"static level, linear", {{{0, 1.0f}, {1, -2.0f}, {2, 4.0f}, {3, 8.0f}, {4, 0.5f}}}, {}, {},
         [](EngineTime) { return 1.0f + 4.0f * 0.5f; }, [](EngineTime) { return -2.0f + 8.0f * 0.5f; }, false},
        // The reverb bus: level 0.5 adds the return at 0.25.
        {"squared law", {{{0, 1.0f}, {1, -2.0f}, {2, 4.0f}, {3, 8.0f}, {4, 0.5f}}}, {{Bus::kLawPort, 1, 0.1f}}, {},
         [](EngineTime) { return 1.0f + 4.0f * 0.25f; }, [](EngineTime) { return -2.0f + 8.0f * 0.25f; }, false},
        {"streaming level applied per sample", {{{0, 1.0f}, {1, 0.0f}, {2, 2.0f}, {3, -1.0f}}, {{4, ramp}}}, {}, {},
         [](EngineTime t) { return 1.0f + 2.0f * ramp(t); }, [](EngineTime t) { return -ramp(t); }, true},
        {"streaming level squared", {{{0, 0.0f}, {1, 0.0f}, {2, 1.0f}, {3, 1.0f}}, {{4, ramp}}},
         {{Bus::kLawPort, 1, 0.1f}}, {}, [](EngineTime t) { return ramp(t) * ramp(t); },
         [](EngineTime t) { return ramp(t) * ramp(t); }, true},
        {"live return", {{{0, 0.5f}, {1, 0.5f}, {3, 0.0f}, {4, 0.5f}}, {{2, ramp}}}, {}, {},
         [](EngineTime t) { return 0.5f + ramp(t) * 0.5f; }, [](EngineTime) { return 0.5f; }, true},
        {"switched off", {{{0, 1.0f}, {1, 2.0f}, {2, 4.0f}, {3, 8.0f}, {4, 0.5f}}}, {{Bus::kOnPort, 0, 0.0f}}, {},
         [](EngineTime) { return 1.0f; }, [](EngineTime) { return 2.0f; }, false},
        {"level 0", {{{1, 2.0f}, {2, 4.0f}, {3, 8.0f}, {4, 0.0f}}, {{0, ramp}}}, {}, {}, ramp,
         [](EngineTime) { return 2.0f; }, true},
        {"level unconnected mixes at 1", {{{0, 1.0f}, {1, 2.0f}, {2, 4.0f}, {3, 8.0f}}}, {}, {},
         [](EngineTime) { return 5.0f; }, [](EngineTime) { return 10.0f; }, false},
        {"returns unconnected", {{{1, 2.0f}, {4, 1.0f}}, {{0, ramp}}}, {}, {}, ramp,
         [](EngineTime) { return 2.0f; }, true},
        {"returns never announced", {{{1, 2.0f}, {2, 4.0f}, {4, 1.0f}}, {{0, ramp}, {3, ramp}}}, {}, {2, 3}, ramp,
         [](EngineTime) { return 2.0f; }, true},
        // A wired level whose source never tells (a smoother that stayed at 0) is read,
        // not taken as full level: an effect that is switched off adds nothing.
        {"level never announced", {{{0, 1.0f}, {1, 2.0f}, {2, 4.0f}, {3, 8.0f}, {4, 0.0f}}}, {}, {4},
         [](EngineTime) { return 1.0f; }, [](EngineTime) { return 2.0f; }, true},
        // A dry source that never tells its activity still passes, sample by sample.
        {"dry never announced", {{{1, 2.0f}, {4, 0.0f}}, {{0, ramp}}}, {}, {0, 1}, ramp,
         [](EngineTime) { return 2.0f; }, true},
        // The output bus: the reference tone on both wet inputs at level 1, on flag 0.2.
        {"output bus with the reference tone", {{{0, 0.25f}, {1, -0.25f}, {4, 1.0f}}, {{2, tone}, {3, tone}}},
         {{Bus::kOnPort, 2, 0.2f}}, {}, [](EngineTime t) { return 0.25f + tone(t); },
         [](EngineTime t) { return -0.25f + tone(t); }, true},
    };
    for (const MixCase& c : cases) {
        Bench b(c.inputs, 3);
        const EngineTime start = b.now();
        for (const Control& control : c.controls) b.control(start, control.port, control.integer, control.value);
        announceExcept(b, c.inputs, c.unannounced);
        b.run();
        expectSamples(b.output(0), start, c.left, c.name);
        expectSamples(b.output(1), start, c.right, c.name);
        const std::vector<float> left = b.output(0);
        const std::vector<float> right = b.output(1);
        const std::vector<float> send = b.output(2);
        for (std::size_t n = 0; n < send.size(); ++n) {
            EXPECT_FLOAT_EQ(send[n], (left[n] + right[n]) * 0.5f) << c.name << " send at " << n;
        }
        const int activity = c.live ? kSignalActive : kSignalStatic;
        EXPECT_EQ(b.tags(0), std::vector<int>{activity}) << c.name;
        EXPECT_EQ(b.tags(2), std::vector<int>{activity}) << c.name;
        EXPECT_EQ(b.asleep(), !c.live) << c.name;

        // The baseline path (where a wider one ran above) gives the same bits.
        wide_path::allow(false);
        Bench baseline(c.inputs, 3);
        for (const Control& control : c.controls) baseline.control(start, control.port, control.integer, control.value);
        announceExcept(baseline, c.inputs, c.unannounced);
        baseline.run();
        wide_path::allow(true);
        EXPECT_EQ(baseline.output(0), left) << c.name;
        EXPECT_EQ(baseline.output(1), right) << c.name;
        EXPECT_EQ(baseline.output(2), send) << c.name;
    }
}

TEST(LevelFxBusTest, TheSendIsOnlyComputedWhenConnected) {
    Bench b({{{0, 1.0f}, {1, 3.0f}}}, 2);
    b.announceInputs(b.now());
    b.run();
    EXPECT_EQ(b.module().outputBuffer(Bus::kSendOut), nullptr);
    EXPECT_EQ(b.output(0), Bench::filled(1.0f));
}

// A source that streams until it settles on its last value, as the buses' sources do.
EngineTime gSettleTime = 0;
float settlingRamp(EngineTime t) { return ramp(std::min(t, gSettleTime)); }

TEST(LevelFxBusTest, SettlesForOneBufferLengthThenSleepsAndWakesOnTheNextEvent) {
    gSettleTime = ~EngineTime{0};
    Bench b({{{1, 0.0f}, {2, 1.0f}, {3, 1.0f}, {4, 0.5f}}, {{0, settlingRamp}}}, 2);
    b.announceInputs(b.now());
    b.run(3);
    EXPECT_FALSE(b.asleep());
    EXPECT_EQ(b.tags(), std::vector<int>{kSignalActive});

    // The dry input settles a quarter into a block.
    gSettleTime = b.now() + 16;
    const float constant = ramp(gSettleTime) + 0.5f;
    b.send(gSettleTime, Bus::kDryLeftPort, kSignalStatic);
    b.run();
    EXPECT_FALSE(b.asleep());
    b.run();
    EXPECT_TRUE(b.asleep());
    EXPECT_EQ(b.output(0), Bench::filled(constant));
    EXPECT_EQ(b.tags(), (std::vector<int>{kSignalActive, kSignalStatic}));
    EXPECT_EQ(b.announcements().back().time, gSettleTime);

    // Asleep, it renders nothing: what it last wrote stays.
    b.run(2);
    EXPECT_EQ(b.output(0), Bench::filled(constant));

    // The level changes: it wakes, writes the new constant for a buffer length and tells it once more.
    b.setConstant(4, 0.25f);
    b.send(b.now(), Bus::kLevelPort, kSignalStatic);
    b.run(2);
    EXPECT_TRUE(b.asleep());
    EXPECT_EQ(b.output(0), Bench::filled(ramp(gSettleTime) + 0.25f));
    EXPECT_EQ(b.tags(), (std::vector<int>{kSignalActive, kSignalStatic, kSignalStatic}));
}

TEST(LevelFxBusTest, NonFiniteSamplesNeverLeave) {
    struct Case {
        const char* name;
        LevelBenchInputs inputs;
    };
    const Case cases[] = {
        {"NaN return", {{{0, 1.0f}, {1, 1.0f}, {2, kNaN}, {3, kInfinity}, {4, 1.0f}}}},
        {"NaN dry", {{{0, kNaN}, {1, -kInfinity}, {2, 0.5f}, {3, 0.5f}, {4, 1.0f}}}},
        {"NaN level", {{{0, 1.0f}, {1, 1.0f}, {2, 0.5f}, {3, 0.5f}, {4, kNaN}}}},
        {"denormal dry", {{{0, 1e-40f}, {1, -1e-40f}}}},
    };
    for (const Case& c : cases) {
        Bench b(c.inputs, 3);
        b.announceInputs(b.now());
        b.run();
        for (int port = 0; port < 3; ++port) {
            for (float sample : b.output(port)) {
                EXPECT_TRUE(std::isfinite(sample)) << c.name << " port " << port;
                EXPECT_TRUE(sample == 0.0f || std::fabs(sample) >= 1.17549435e-38f) << c.name << " port " << port;
            }
        }
    }
}

}  // namespace
