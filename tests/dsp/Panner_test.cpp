// The voice panner: the pan law at hard left, centre and hard right for both
// laws, live signal, pan and level with the square flag, a static zero level
// that silences both sides, one announcement on each output, and NaN inputs;
// live signals on the baseline path and on the AVX2 one.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "dsp/modulation/Panner.h"
#include "dsp/wide_path.h"
#include "support/level_mix_pan_bench.h"

namespace {

using Pan = Vx_DSP_Panner;
using Bench = LevelBench<Pan>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

float ramp(EngineTime t) { return rampSignal(t); }

TEST(PannerTest, PanLawSendsTheSignalLeftRightOrToBothSides) {
    struct Case {
        crossfade::Law law;
        float pan;
        float left;
        float right;
    };
    const Case cases[] = {
        {crossfade::kLinear, -0.5f, 1.0f, 0.0f}, {crossfade::kLinear, 0.0f, 0.5f, 0.5f},
        {crossfade::kLinear, 0.5f, 0.0f, 1.0f},  {crossfade::kCurved, -0.5f, 1.0f, 0.0f},
        {crossfade::kCurved, 0.0f, 0.75f, 0.75f}, {crossfade::kCurved, 0.5f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        // A static signal, then a live one, both at level 2.
        Bench held({{{Pan::kAPort, 4.0f}, {Pan::kPanPort, c.pan}, {Pan::kLevelPort, 2.0f}}}, 2);
        // The law is sent at the same engine time as the inputs are announced, so the whole run
        // uses it.
        held.control(held.now(), Pan::kLawPort, c.law);
        held.announceInputs(held.now());
        held.run();
        // Each side gets input times level times that side's gain: for the curved law at centre, 4
        // × 2 × 0.75 gives 6 on both outputs.
        EXPECT_EQ(held.output(Pan::kLeftPort), Bench::filled(8.0f * c.left)) << c.law << " pan " << c.pan;
        EXPECT_EQ(held.output(Pan::kRightPort), Bench::filled(8.0f * c.right)) << c.law << " pan " << c.pan;
        // With every input static, one run is enough for the panner to go to sleep.
        EXPECT_TRUE(held.asleep());

        // The first brace group holds static port values and the second holds live functions of
        // engine time, so here only the A input is live.
        Bench live({{{Pan::kPanPort, c.pan}, {Pan::kLevelPort, 2.0f}}, {{Pan::kAPort, ramp}}}, 2);
        const EngineTime start = live.now();
        live.control(start, Pan::kLawPort, c.law);
        live.announceInputs(start);
        live.run();
        const float left = c.left;
        const float right = c.right;
        std::vector<float> expectedLeft;
        std::vector<float> expectedRight;
        for (int n = 0; n < Bench::kBufferLength; ++n) {
            // The sample at offset n is ramp(start + n) times the level of 2, then scaled by the
            // side's gain from the case.
            const float gain = ramp(start + static_cast<EngineTime>(n)) * 2.0f;
            expectedLeft.push_back(gain * left);
            expectedRight.push_back(gain * right);
        }
        EXPECT_EQ(live.output(Pan::kLeftPort), expectedLeft) << c.law << " pan " << c.pan;
        EXPECT_EQ(live.output(Pan::kRightPort), expectedRight) << c.law << " pan " << c.pan;
    }
}

// With the square flag set, the level is squared. Pan is -0.5 (hard left) on even engine times and
// 0 (curved centre, 0.75 per side) on odd ones.
TEST(PannerTest, FollowsALivePanAndASquaredLiveLevel) {
    for (const bool wide : {false, true}) {
        wide_path::allow(wide);
        Bench b({{{Pan::kAPort, 0.5f}}, {{Pan::kPanPort, [](EngineTime t) { return t % 2 == 0 ? -0.5f : 0.0f; }},
                                         {Pan::kLevelPort, ramp}}},
                2);
        const EngineTime start = b.now();
        b.control(start, Pan::kLawPort, crossfade::kCurved);
        b.control(start, Pan::kSquarePort, 1);
        b.announceInputs(start);
        b.run();
        EXPECT_EQ(b.output(Pan::kLeftPort), Bench::expected(start, [](EngineTime t) {
                      // At even t the left output is 0.5 × ramp(t)² × 1. At odd t it is 0.5 ×
                      // ramp(t)² × 0.75.
                      return 0.5f * (ramp(t) * ramp(t)) * (t % 2 == 0 ? 1.0f : 0.75f);
                  }));
        EXPECT_EQ(b.output(Pan::kRightPort), Bench::expected(start, [](EngineTime t) {
                      return 0.5f * (ramp(t) * ramp(t)) * (t % 2 == 0 ? 0.0f : 0.75f);
                  }));
        // Each output announces its activity exactly once for the run, and the announcement is
        // active.
        EXPECT_EQ(b.tags(Pan::kLeftPort), std::vector<int>{kSignalActive});
        EXPECT_EQ(b.tags(Pan::kRightPort), std::vector<int>{kSignalActive});
        wide_path::allow(true);
    }
}

TEST(PannerTest, AStaticZeroLevelSilencesBothSidesOfALiveSignal) {
    Bench b({{{Pan::kPanPort, 0.0f}, {Pan::kLevelPort, 0.0f}}, {{Pan::kAPort, ramp}}}, 2);
    b.announceInputs(b.now());
    b.run();
    EXPECT_EQ(b.output(Pan::kLeftPort), Bench::filled(0.0f));
    EXPECT_EQ(b.output(Pan::kRightPort), Bench::filled(0.0f));
    // A zero level makes the outputs static even though A is live, which lets the panner sleep.
    EXPECT_EQ(b.tags(Pan::kLeftPort), std::vector<int>{kSignalStatic});
    EXPECT_EQ(b.tags(Pan::kRightPort), std::vector<int>{kSignalStatic});
    EXPECT_TRUE(b.asleep());
}

TEST(PannerTest, NaNInputsNeverReachEitherOutput) {
    for (const bool wide : {false, true}) {
        wide_path::allow(wide);
        Bench b({{{Pan::kLevelPort, 1.0f}},
                 {{Pan::kAPort, [](EngineTime t) { return t % 4 == 0 ? kNaN : 2.0f; }},
                  {Pan::kPanPort, [](EngineTime t) { return t % 4 == 2 ? kNaN : 0.0f; }}}},
                2);
        const EngineTime start = b.now();
        b.announceInputs(start);
        b.run();
        // A is NaN when t % 4 is 0 and pan is NaN when t % 4 is 2, so every even sample must come
        // out as 0. Odd samples are A = 2, level 1, pan 0, giving 2 × 0.5 = 1, the centre gain of
        // the linear law.
        const auto expected = [](EngineTime t) { return t % 2 == 0 ? 0.0f : 1.0f; };
        EXPECT_EQ(b.output(Pan::kLeftPort), Bench::expected(start, expected));
        EXPECT_EQ(b.output(Pan::kRightPort), Bench::expected(start, expected));
        wide_path::allow(true);
    }
}

}  // namespace
