// The voice amplifier's stage A · B · C + D: live and static inputs, the
// static zero factor that hands the output to D alone, the offset that would
// cancel a trial value for a live factor, limits, switching off and NaN inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "dsp/modulation/Level_AxBxC_D.h"
#include "support/level_mix_pan_bench.h"

namespace {

using Level = Vx_DSP_Level_AxBxC_D;
using Bench = LevelBench<Level>;

// Quiet NaN, used as a static input (C in the last test) and as occasional samples of a live A.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Only used by poison, which alternates it with NaN.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Wraps the bench's ramp as a plain function, so it can be a live input and also be passed
// directly as an expected output, as in "static zero factor, D live".
float ramp(EngineTime t) { return rampSignal(t); }
// A factor that must never be read: its samples would poison any product.
float poison(EngineTime t) { return t % 2 == 0 ? kInfinity : kNaN; }

// One row of the formula table: ports 0 to 3 are A, B, C and D, given as static constants or as
// live functions.
struct FormulaCase {
    const char* name;
    LevelBenchInputs inputs;
    // A plain function pointer, so only captureless lambdas fit here.
    float (*expected)(EngineTime);
    // True means a single kSignalActive announcement and an awake module; false means a single
    // kSignalStatic and sleep.
    bool live;
};

TEST(LevelAxBxCDTest, FollowsTheFormulaAndHandsAStaticZeroProductToD) {
    // Worked example, "all static": 2 · 0.5 · 3 + 1 = 4. With both C and D unconnected, 1 · 1 and
    // nothing else give a static 0.
    const FormulaCase cases[] = {
        {"all static", {{{0, 2.0f}, {1, 0.5f}, {2, 3.0f}, {3, 1.0f}}}, [](EngineTime) { return 4.0f; }, false},
        {"A live", {{{1, 0.5f}, {2, 3.0f}, {3, 1.0f}}, {{0, ramp}}},
         [](EngineTime t) { return ramp(t) * 0.5f * 3.0f + 1.0f; }, true},
        {"B and D live", {{{0, 2.0f}, {2, 0.5f}}, {{1, ramp}, {3, ramp}}},
         [](EngineTime t) { return 2.0f * ramp(t) * 0.5f + ramp(t); }, true},
        {"only D live", {{{0, 2.0f}, {1, 0.5f}, {2, 3.0f}}, {{3, ramp}}},
         [](EngineTime t) { return 2.0f * 0.5f * 3.0f + ramp(t); }, true},
        // 100 · B · C = -D: a trial value of 100 for the live A would call this a constant 0.
        {"D cancels a trial value for A", {{{1, 0.5f}, {2, 2.0f}, {3, -100.0f}}, {{0, ramp}}},
         [](EngineTime t) { return ramp(t) * 0.5f * 2.0f - 100.0f; }, true},
        {"static zero factor, others live, D static", {{{1, 0.0f}, {3, 0.25f}}, {{0, poison}, {2, poison}}},
         [](EngineTime) { return 0.25f; }, false},
        {"static zero factor, D live", {{{2, 0.0f}}, {{0, poison}, {1, poison}, {3, ramp}}}, ramp, true},
        {"C unconnected, D unconnected", {{{0, 1.0f}, {1, 1.0f}}}, [](EngineTime) { return 0.0f; }, false},
    };
    for (const FormulaCase& c : cases) {
        // Each case gets a fresh bench, so no state carries from one row to the next.
        Bench b(c.inputs);
        const EngineTime start = b.now();
        // Announcing at the first sample makes the single run cover the whole formula from start.
        b.announceInputs(start);
        b.run();
        // Bit-exact comparison with the expected function sampled from start.
        EXPECT_EQ(b.output(), Bench::expected(start, c.expected)) << c.name;
        // Exactly one announcement per case, whatever mix of live and static inputs it has.
        EXPECT_EQ(b.tags(), std::vector<int>{c.live ? kSignalActive : kSignalStatic}) << c.name;
        EXPECT_EQ(b.asleep(), !c.live) << c.name;
    }
}

TEST(LevelAxBxCDTest, AFactorStartingToStreamWhileAnotherIsZeroLeavesTheOutputAsleep) {
    // B is a static 0, so a live C cannot change the product.
    Bench b({{{0, 1.0f}, {1, 0.0f}, {3, 0.5f}}, {{2, ramp}}});
    b.send(b.now(), Level::kAPort);
    b.send(b.now(), Level::kBPort);
    b.send(b.now(), Level::kDPort);
    b.run();
    // C's activity event lands 20 samples into the next two buffers.
    b.send(b.now() + 20, Level::kCPort, kSignalActive);
    b.run(2);
    EXPECT_EQ(b.output(), Bench::filled(0.5f));
    // C going active adds no second announcement, because the zero B still hands the output to D.
    EXPECT_EQ(b.tags(), std::vector<int>{kSignalStatic});
    EXPECT_TRUE(b.asleep());
}

TEST(LevelAxBxCDTest, LimitsBoundTheProductSumAndDAlike) {
    struct Case {
        const char* name;
        LevelBenchInputs inputs;
        float (*expected)(EngineTime);
    };
    // Example, "static": 2 · 1 · 1 + 1 = 3, held at the maximum of 2. In "D alone", A = 0 leaves D
    // = 5, which is also held at 2.
    const Case cases[] = {
        {"static", {{{0, 2.0f}, {1, 1.0f}, {2, 1.0f}, {3, 1.0f}}, {}, {Level::kLimitMaximumPort}},
         [](EngineTime) { return 2.0f; }},
        {"live product", {{{1, 1.0f}, {2, 1.0f}, {3, -1.0f}}, {{0, ramp}}, {Level::kLimitMaximumPort}},
         [](EngineTime t) { return std::max(0.5f, std::min(2.0f, ramp(t) - 1.0f)); }},
        {"D alone, static", {{{0, 0.0f}, {3, 5.0f}}, {}, {Level::kLimitMinimumPort}},
         [](EngineTime) { return 2.0f; }},
        {"D alone, live", {{{0, 0.0f}}, {{3, ramp}}, {Level::kLimitMinimumPort}},
         [](EngineTime t) { return std::max(0.5f, std::min(2.0f, ramp(t))); }},
    };
    for (const Case& c : cases) {
        Bench b(c.inputs);
        const EngineTime start = b.now();
        // Both limits are set before the inputs announce, so the first sample is already bounded
        // to [0.5, 2].
        b.control(start, Level::kLimitMinimumPort, 0, 0.5f);
        b.control(start, Level::kLimitMaximumPort, 0, 2.0f);
        b.announceInputs(start);
        b.run();
        EXPECT_EQ(b.output(), Bench::expected(start, c.expected)) << c.name;
    }
}

TEST(LevelAxBxCDTest, SwitchedOffItWritesZeros) {
    Bench b({{{1, 1.0f}, {2, 1.0f}, {3, 0.5f}}, {{0, ramp}}});
    // Enable 0 at the first sample outweighs the live A.
    b.control(b.now(), Level::kEnablePort, 0);
    b.announceInputs(b.now());
    b.run();
    EXPECT_EQ(b.output(), Bench::filled(0.0f));
    EXPECT_EQ(b.tags(), std::vector<int>{kSignalStatic});
    EXPECT_TRUE(b.asleep());
}

TEST(LevelAxBxCDTest, NaNInputsNeverReachTheOutput) {
    // A is NaN on every third sample, and C is a static NaN.
    Bench b({{{1, 1.0f}, {2, kNaN}}, {{0, [](EngineTime t) { return t % 3 == 0 ? kNaN : 2.0f; }}, {3, ramp}}});
    const EngineTime start = b.now();
    b.send(start, Level::kCPort);
    b.send(start, Level::kBPort);
    b.send(start, Level::kAPort, kSignalActive);
    b.send(start, Level::kDPort, kSignalActive);
    b.run();
    // C holds NaN: counted as a static zero, so the output is D; A's NaN samples are never read.
    EXPECT_EQ(b.output(), Bench::expected(start, ramp));

    // With C = 1 the product becomes live, and it must be announced again to take effect.
    b.setConstant(Level::kCPort, 1.0f);
    // Taken after the first run, so the expectation lines up with the second buffer.
    const EngineTime later = b.now();
    b.send(later, Level::kCPort);
    b.run();
    // Example: 2 · 1 · 1 + ramp(t), except where A is NaN (t % 3 == 0). There the whole sample is
    // 0, not D alone.
    EXPECT_EQ(b.output(), Bench::expected(later, [](EngineTime t) { return t % 3 == 0 ? 0.0f : 2.0f + ramp(t); }));
}

}  // namespace
