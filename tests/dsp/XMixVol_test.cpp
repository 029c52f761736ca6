// The crossfader with volume: both crossfade laws at their ends and middle,
// static and live positions, the volume on the whole mix or on B alone, the
// square flag, sides that a zero weight or volume silences, the trial value a
// static input could cancel, law values it does not know, switching off and
// NaN inputs.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "dsp/modulation/XMixVol.h"
#include "support/level_mix_pan_bench.h"

namespace {

using Mix = Vx_DSP_XMixVol;
using Bench = LevelBench<Mix>;

// A quiet NaN, fed both as a live A sample and as a static position, to check that neither reaches
// the output as NaN.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

float ramp(EngineTime t) { return rampSignal(t); }
// Cycles through -2, -1, 0, 1, 2 (t = 7 gives 0), so a live B never tracks ramp and the two
// weighted shares stay apart in the sum.
float other(EngineTime t) { return static_cast<float>(t % 5) - 2.0f; }
// A live position that swings fully to A on even samples and fully to B on odd ones, so each
// output sample shows which side the position picked.
float hardLeftThenRight(EngineTime t) { return t % 2 == 0 ? -0.5f : 0.5f; }

TEST(XMixVolTest, CrossfadeLawsAtTheirEndsAndMiddle) {
    struct Case {
        crossfade::Law law;
        float position;  // x - 0.5
        float weightA;
        float weightB;
    };
    // The curved values fit weightA = 1 - x² and weightB = 1 - (1 - x)² with x = position + 0.5:
    // at position -0.25, x = 0.25 gives 0.9375 and 0.4375, and the centre gives 0.75 to each, 1.5
    // in all where the linear law gives 1.
    const Case cases[] = {
        {crossfade::kLinear, -0.5f, 1.0f, 0.0f},   {crossfade::kLinear, 0.0f, 0.5f, 0.5f},
        {crossfade::kLinear, 0.5f, 0.0f, 1.0f},    {crossfade::kLinear, -0.25f, 0.75f, 0.25f},
        {crossfade::kCurved, -0.5f, 1.0f, 0.0f},   {crossfade::kCurved, 0.0f, 0.75f, 0.75f},
        {crossfade::kCurved, 0.5f, 0.0f, 1.0f},    {crossfade::kCurved, -0.25f, 0.9375f, 0.4375f},
    };
    // A = 1 and B = 16 keep the two weights apart in one output.
    for (const Case& c : cases) {
        // For the linear centre this is 0.5 + 16 × 0.5 = 8.5; for the curved case at -0.25 it is
        // 0.9375 + 7 = 7.9375.
        const float expected = c.weightA + 16.0f * c.weightB;
        for (bool livePosition : {false, true}) {
            LevelBenchInputs inputs{{{Mix::kAPort, 1.0f}, {Mix::kBPort, 16.0f}, {Mix::kVolumePort, 1.0f}}};
            // The position stays a constant in both runs, so the live run must read the same value
            // from the buffer and give the same output as the static one.
            inputs.constants[Mix::kPositionPort] = c.position;
            Bench b(inputs);
            const EngineTime start = b.now();
            // The law is set before announceInputs so the first block already uses it.
            b.control(start, Mix::kLawPort, c.law);
            b.announceInputs(start);
            // A position that says it is live is read from its buffer at every sample.
            if (livePosition) b.send(start, Mix::kPositionPort, kSignalActive);
            b.run();
            EXPECT_EQ(b.output(), Bench::filled(expected))
                << "law " << c.law << " position " << c.position << " live " << livePosition;
            // One tag per run: only the live position makes the output active; with every input
            // static the output is declared static.
            EXPECT_EQ(b.tags(), std::vector<int>{livePosition ? kSignalActive : kSignalStatic});
        }
    }
}

// In these cases port 0 takes A, 1 takes B, 2 the position and 4 the volume, as the expected
// functions show; live marks an output tagged active and a module left awake.
struct MixCase {
    const char* name;
    LevelBenchInputs inputs;
    bool volumeOnB;
    bool squared;
    float (*expected)(EngineTime);
    bool live;
};

TEST(XMixVolTest, MixesWithTheVolumeOnTheWholeMixOrOnBAlone) {
    // The default law is linear here: position -0.25 gives A 0.75 and B 0.25. Worked static cases:
    // A = 1 and B = 3 at the centre with volume 3 squared give (0.5 + 1.5) × 9 = 18; with volume 4
    // on B alone, 0.5 + 1.5 × 4 = 6.5. With position -0.5 B's weight is 0, so a live B leaves the
    // output the constant 2 and the module asleep. The live position gives A × 2 = 2 on even
    // samples and B × 2 = 6 on odd ones.
    const MixCase cases[] = {
        {"A and B live, fixed weights", {{{2, -0.25f}, {4, 2.0f}}, {{0, ramp}, {1, other}}}, false, false,
         [](EngineTime t) { return ramp(t) * (0.75f * 2.0f) + other(t) * (0.25f * 2.0f); }, true},
        {"volume live", {{{0, 1.0f}, {1, 3.0f}, {2, 0.0f}}, {{4, ramp}}}, false, false,
         [](EngineTime t) { return (1.0f * 0.5f + 3.0f * 0.5f) * ramp(t); }, true},
        {"volume live, squared", {{{0, 1.0f}, {1, 3.0f}, {2, 0.0f}}, {{4, ramp}}}, false, true,
         [](EngineTime t) { return (1.0f * 0.5f + 3.0f * 0.5f) * (ramp(t) * ramp(t)); }, true},
        {"volume static, squared", {{{0, 1.0f}, {1, 3.0f}, {2, 0.0f}, {4, 3.0f}}}, false, true,
         [](EngineTime) { return 18.0f; }, false},
        {"volume on B, live", {{{0, 1.0f}, {1, 3.0f}, {2, 0.0f}}, {{4, ramp}}}, true, false,
         [](EngineTime t) { return 1.0f * 0.5f + 3.0f * 0.5f * ramp(t); }, true},
        {"volume on B, static", {{{0, 1.0f}, {1, 3.0f}, {2, 0.0f}, {4, 4.0f}}}, true, false,
         [](EngineTime) { return 6.5f; }, false},
        {"volume on B at zero leaves A", {{{1, 3.0f}, {2, 0.0f}, {4, 0.0f}}, {{0, ramp}}}, true, false,
         [](EngineTime t) { return ramp(t) * 0.5f + 0.0f; }, true},
        {"volume zero silences A and B", {{{2, 0.0f}, {4, 0.0f}}, {{0, ramp}, {1, ramp}}}, false, false,
         [](EngineTime) { return 0.0f; }, false},
        // A trial value of 1 for the live A would cancel against B and call the output a constant 0.
        {"B cancels a trial value for A", {{{1, -1.0f}, {2, 0.0f}, {4, 1.0f}}, {{0, ramp}}}, false, false,
         [](EngineTime t) { return ramp(t) * 0.5f + -1.0f * 0.5f; }, true},
        {"weight zero silences a live B", {{{0, 2.0f}, {2, -0.5f}, {4, 1.0f}}, {{1, ramp}}}, false, false,
         [](EngineTime) { return 2.0f; }, false},
        {"position live", {{{0, 1.0f}, {1, 3.0f}, {4, 2.0f}}, {{2, hardLeftThenRight}}}, false, false,
         [](EngineTime t) { return t % 2 == 0 ? 2.0f : 6.0f; }, true},
    };
    for (const MixCase& c : cases) {
        Bench b(c.inputs);
        const EngineTime start = b.now();
        // Both switches are set at the start time, before the inputs are announced, so the whole
        // block runs with them.
        b.control(start, Mix::kVolumeOnBPort, c.volumeOnB ? 1 : 0);
        b.control(start, Mix::kSquarePort, c.squared ? 1 : 0);
        b.announceInputs(start);
        b.run();
        // Bench::expected evaluates the case's function sample by sample from start.
        EXPECT_EQ(b.output(), Bench::expected(start, c.expected)) << c.name;
        EXPECT_EQ(b.tags(), std::vector<int>{c.live ? kSignalActive : kSignalStatic}) << c.name;
        // The module sleeps exactly when its output is static, so asleep must be the opposite of
        // live.
        EXPECT_EQ(b.asleep(), !c.live) << c.name;
    }
}

TEST(XMixVolTest, LawValuesItDoesNotKnowLeaveTheLawAsItWas) {
    Bench b({{{0, 1.0f}, {1, 16.0f}, {2, 0.0f}, {4, 1.0f}}});
    b.control(b.now(), Mix::kLawPort, crossfade::kCurved);
    // 2 and -1 lie outside the two known laws; each must be ignored rather than reset the law, so
    // curved stays in force.
    b.control(b.now(), Mix::kLawPort, 2);
    b.control(b.now(), Mix::kLawPort, -1);
    b.announceInputs(b.now());
    b.run();
    // Curved at the centre: 0.75 × 1 + 0.75 × 16 = 12.75, where the linear law would give 8.5.
    EXPECT_EQ(b.output(), Bench::filled(0.75f + 16.0f * 0.75f));
}

TEST(XMixVolTest, SwitchedOffItWritesZerosUntilSwitchedOn) {
    Bench b({{{1, 1.0f}, {2, 0.0f}, {4, 1.0f}}, {{0, ramp}}});
    // Switched off before the inputs are announced, so the very first block is already zeros.
    b.control(b.now(), Mix::kEnablePort, 0);
    b.announceInputs(b.now());
    b.run();
    EXPECT_EQ(b.output(), Bench::filled(0.0f));
    EXPECT_TRUE(b.asleep());
    // The second run starts where the first stopped, and its expected values are counted from
    // here.
    const EngineTime on = b.now();
    b.control(on, Mix::kEnablePort, 1);
    b.run();
    // A is the live ramp and B = 1 at the centre with volume 1, so each sample is ramp × 0.5 +
    // 0.5.
    EXPECT_EQ(b.output(), Bench::expected(on, [](EngineTime t) { return ramp(t) * 0.5f + 1.0f * 0.5f; }));
    // One tag per run: the silent block static, the enabled one active.
    EXPECT_EQ(b.tags(), (std::vector<int>{kSignalStatic, kSignalActive}));
}

TEST(XMixVolTest, NaNInputsNeverReachTheOutput) {
    for (bool liveVolume : {false, true}) {
        // A is 3 except every fourth sample (t % 4 == 1), which is NaN; B = 1 and the position is
        // centred.
        LevelBenchInputs inputs{{{1, 1.0f}, {2, 0.0f}}, {{0, [](EngineTime t) { return t % 4 == 1 ? kNaN : 3.0f; }}}};
        if (liveVolume) {
            inputs.live[Mix::kVolumePort] = [](EngineTime) { return 2.0f; };
        } else {
            inputs.constants[Mix::kVolumePort] = 2.0f;
        }
        Bench b(inputs);
        const EngineTime start = b.now();
        b.announceInputs(start);
        b.run();
        // Clean samples give (3 × 0.5 + 1 × 0.5) × 2 = 4; a NaN sample becomes 0 as a whole, not 1
        // from B's share alone.
        EXPECT_EQ(b.output(), Bench::expected(start, [](EngineTime t) { return t % 4 == 1 ? 0.0f : 4.0f; }))
            << "live volume " << liveVolume;
    }
    // A static position holding NaN counts as the centre.
    Bench b({{{0, 1.0f}, {1, 3.0f}, {2, kNaN}, {4, 1.0f}}});
    b.announceInputs(b.now());
    b.run();
    // Treated as the centre: (1 + 3) × 0.5 × 1 = 2.
    EXPECT_EQ(b.output(), Bench::filled(2.0f));
}

}  // namespace
