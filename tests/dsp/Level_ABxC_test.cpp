// The gain stage (A + B) · C, and through it the core that every level, mix,
// pan and sum module shares: live and static inputs, outputs that are known to
// be constant from the inputs' activity (never from trial values a static
// input can cancel), the square flag, limits, switching off, the sleep
// protocol, stray events and NaN inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "dsp/modulation/Level_ABxC.h"
#include "support/level_mix_pan_bench.h"

namespace {

using Level = Vx_DSP_Level_ABxC;
using Bench = LevelBench<Level>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

float ramp(EngineTime t) { return rampSignal(t); }

struct FormulaCase {
    const char* name;
    LevelBenchInputs inputs;
    bool squared;
    float (*expected)(EngineTime);
    bool live;
};

TEST(LevelABxCTest, FollowsTheFormulaAndIsConstantExactlyWhenNoLiveInputCounts) {
    const FormulaCase cases[] = {
        {"all static", {{{0, 2.0f}, {1, 1.0f}, {2, 0.5f}}}, false, [](EngineTime) { return 1.5f; }, false},
        {"A live", {{{1, 1.0f}, {2, 0.5f}}, {{0, ramp}}}, false,
         [](EngineTime t) { return (ramp(t) + 1.0f) * 0.5f; }, true},
        {"C live", {{{0, 2.0f}, {1, -1.5f}}, {{2, ramp}}}, false,
         [](EngineTime t) { return (2.0f - 1.5f) * ramp(t); }, true},
        {"A and C live, B unconnected", {{}, {{0, ramp}, {2, ramp}}}, false,
         [](EngineTime t) { return (ramp(t) + 0.0f) * ramp(t); }, true},
        {"static C squared", {{{0, 1.0f}, {1, 0.0f}, {2, 3.0f}}}, true, [](EngineTime) { return 9.0f; }, false},
        {"live C squared", {{{0, 0.5f}}, {{2, ramp}}}, true,
         [](EngineTime t) { return (0.5f + 0.0f) * (ramp(t) * ramp(t)); }, true},
        // A trial value of 100 for the live A would cancel against B and call the output a constant 0.
        {"B cancels a trial value for A", {{{1, -100.0f}, {2, 1.0f}}, {{0, ramp}}}, false,
         [](EngineTime t) { return (ramp(t) - 100.0f) * 1.0f; }, true},
        {"static zero gain, A live", {{{1, 1.0f}, {2, 0.0f}}, {{0, ramp}}}, false, [](EngineTime) { return 0.0f; },
         false},
        {"static zero sum, C live", {{{0, 2.0f}, {1, -2.0f}}, {{2, ramp}}}, false, [](EngineTime) { return 0.0f; },
         false},
        {"C unconnected, A live", {{{1, 1.0f}}, {{0, ramp}}}, false, [](EngineTime) { return 0.0f; }, false},
    };
    for (const FormulaCase& c : cases) {
        Bench b(c.inputs);
        const EngineTime start = b.now();
        if (c.squared) b.control(start, Level::kSquarePort, 1);
        b.announceInputs(start);
        b.run();
        EXPECT_EQ(b.output(), Bench::expected(start, c.expected)) << c.name;
        EXPECT_EQ(b.tags(), std::vector<int>{c.live ? kSignalActive : kSignalStatic}) << c.name;
        // Static from the start: a full buffer is written in this block, so it sleeps already.
        EXPECT_EQ(b.asleep(), !c.live) << c.name;
    }
}

TEST(LevelABxCTest, StaticOutputIsWrittenForOneBufferLengthAnnouncedOnceThenSleeps) {
    Bench b({{{1, 0.0f}, {2, 0.5f}}, {{0, ramp}}});
    b.announceInputs(b.now());
    b.run(2);
    ASSERT_EQ(b.tags(), std::vector<int>{kSignalActive});

    // A settles a quarter into a block, holding the probe's sample there.
    const EngineTime settled = b.now() + 16;
    const float constant = ramp(settled) * 0.5f;
    b.send(settled, Level::kAPort);
    b.run();
    EXPECT_FALSE(b.asleep());
    b.run();
    EXPECT_TRUE(b.asleep());
    EXPECT_EQ(b.output(), Bench::filled(constant));  // every position of the circular buffer
    EXPECT_EQ(b.tags(), (std::vector<int>{kSignalActive, kSignalStatic}));
    EXPECT_EQ(b.announcements().back().time, settled);

    // Events that leave the constant as it is: no new announcement, one more buffer, sleep again.
    b.send(b.now() + 8, Level::kBPort);
    b.send(b.now() + 40, Level::kCPort);
    b.run(2);
    EXPECT_TRUE(b.asleep());
    EXPECT_EQ(b.tags().size(), 2u);

    // A new constant is told again, so that receivers read it.
    b.setConstant(Level::kBPort, 1.0f);
    b.send(b.now(), Level::kBPort);
    b.run(3);
    EXPECT_EQ(b.output(), Bench::filled((ramp(settled) + 1.0f) * 0.5f));
    EXPECT_EQ(b.tags(), (std::vector<int>{kSignalActive, kSignalStatic, kSignalStatic}));
    EXPECT_TRUE(b.asleep());
}

TEST(LevelABxCTest, ChangesTakeEffectAtTheirExactSample) {
    Bench b({{{0, 1.0f}, {1, 0.0f}, {2, 1.0f}}});
    b.announceInputs(b.now());
    b.run();
    const EngineTime blockStart = b.now();
    b.setConstant(Level::kCPort, 3.0f);
    b.send(blockStart + 6, Level::kCPort);
    b.run();
    std::vector<float> expected = Bench::filled(3.0f);
    std::fill(expected.begin(), expected.begin() + 6, 1.0f);
    EXPECT_EQ(b.output(), expected);
}

TEST(LevelABxCTest, LimitsApplyOnlyOnceABoundPortIsConnected) {
    struct Case {
        bool connected;
        int boundPort;  // -1: no bound event
        float bound;
        float value;
        float expected;
    };
    const Case cases[] = {
        {false, -1, 0.0f, 3.0f, 3.0f},
        {false, -1, 0.0f, -2.0f, -2.0f},
        {true, -1, 0.0f, 3.0f, 1.0f},  // the default bounds are 0 and 1
        {true, -1, 0.0f, -2.0f, 0.0f},
        {true, -1, 0.0f, 0.5f, 0.5f},
        {true, Level::kLimitMaximumPort, 2.5f, 3.0f, 2.5f},
        {true, Level::kLimitMinimumPort, -1.0f, -2.0f, -1.0f},
        {true, Level::kLimitMaximumPort, kNaN, 3.0f, 1.0f},  // a bound that is not a number is ignored
        {false, Level::kLimitMaximumPort, 2.5f, 3.0f, 3.0f},  // a bound event alone does not limit
    };
    for (const Case& c : cases) {
        LevelBenchInputs inputs{{{0, c.value}, {1, 0.0f}, {2, 1.0f}}};
        if (c.connected) inputs.connected = {Level::kLimitMaximumPort};
        Bench b(inputs);
        if (c.boundPort >= 0) b.control(b.now(), c.boundPort, 0, c.bound);
        b.announceInputs(b.now());
        b.run();
        EXPECT_EQ(b.output(), Bench::filled(c.expected))
            << "connected " << c.connected << " port " << c.boundPort << " value " << c.value;
    }

    // The live renderer limits every sample as well.
    Bench b({{{1, 0.0f}, {2, 1.0f}}, {{0, ramp}}, {Level::kLimitMinimumPort}});
    const EngineTime start = b.now();
    b.control(start, Level::kLimitMinimumPort, 0, 1.5f);
    b.control(start, Level::kLimitMaximumPort, 0, 2.0f);
    b.announceInputs(start);
    b.run();
    EXPECT_EQ(b.output(), Bench::expected(start, [](EngineTime t) { return std::max(1.5f, std::min(2.0f, ramp(t))); }));
}

TEST(LevelABxCTest, SwitchedOffItWritesZerosWhateverItsLimitsAndComesBackWhenSwitchedOn) {
    Bench b({{{1, 1.0f}, {2, 0.5f}}, {{0, ramp}}, {Level::kLimitMinimumPort}});
    b.control(b.now(), Level::kLimitMinimumPort, 0, 0.25f);
    b.control(b.now(), Level::kLimitMaximumPort, 0, 10.0f);
    b.control(b.now(), Level::kEnablePort, 0);
    b.announceInputs(b.now());
    b.run();
    EXPECT_EQ(b.output(), Bench::filled(0.0f));
    EXPECT_EQ(b.tags(), std::vector<int>{kSignalStatic});
    EXPECT_TRUE(b.asleep());

    const EngineTime on = b.now();
    b.control(on, Level::kEnablePort, 1);
    b.run();
    EXPECT_EQ(b.output(), Bench::expected(on, [](EngineTime t) { return (ramp(t) + 1.0f) * 0.5f; }));
    EXPECT_EQ(b.tags(), (std::vector<int>{kSignalStatic, kSignalActive}));
}

TEST(LevelABxCTest, EventsOnPortsItDoesNotHaveAndLiveInputsWithoutBuffersChangeNothing) {
    Bench b({{{0, 2.0f}, {2, 0.5f}}});
    b.announceInputs(b.now());
    b.run();
    ASSERT_TRUE(b.asleep());
    const EngineTime later = b.now() + 12;
    for (int port : {3, 11, 21, 63, 64, 1000}) b.send(later, port, kSignalActive, 1, 5.0f);
    b.send(later, Level::kBPort, kSignalActive);  // nothing is connected to B
    b.run(2);
    EXPECT_EQ(b.output(), Bench::filled(1.0f));
    EXPECT_EQ(b.tags(), std::vector<int>{kSignalStatic});
    EXPECT_TRUE(b.asleep());
}

TEST(LevelABxCTest, NaNInputsNeverReachTheOutput) {
    // Live: the samples that are not a number come out as 0, the others as usual.
    Bench live({{{1, 1.0f}, {2, 2.0f}}, {{0, [](EngineTime t) { return t % 4 == 0 ? kNaN : 0.5f; }}}});
    const EngineTime start = live.now();
    live.announceInputs(start);
    live.run();
    EXPECT_EQ(live.output(), Bench::expected(start, [](EngineTime t) { return t % 4 == 0 ? 0.0f : 3.0f; }));

    // Static: an input holding NaN counts as 0; infinities that cancel make no NaN either.
    Bench held({{{0, kNaN}, {1, 1.0f}, {2, 2.0f}}});
    held.announceInputs(held.now());
    held.run();
    EXPECT_EQ(held.output(), Bench::filled(2.0f));

    Bench cancelling({{{0, kInfinity}, {1, -kInfinity}, {2, 2.0f}}, {}, {Level::kLimitMaximumPort}});
    cancelling.control(cancelling.now(), Level::kLimitMinimumPort, 0, -1.0f);
    cancelling.announceInputs(cancelling.now());
    cancelling.run();
    EXPECT_EQ(cancelling.output(), Bench::filled(0.0f));
}

}  // namespace
