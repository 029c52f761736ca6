// Spot values of the shared tables, including the ones that follow the rate.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/lookup_tables.h"
#include "engine/random.h"

namespace {

TEST(LookupTables, SpotValues) {
    Vx_LookupTables tables;
    // The argument is four times 44100. The spot values below assume a 512-entry sine period at
    // amplitude 0.5, and fine tables spanning one octave over 257 entries.
    tables.build(4 * 44100);
    const struct {
        const char* what;
        float actual;
        double expected;
    } cases[] = {
        {"sine quarter", tables.sine[128], 0.5},
        {"sine three quarters", tables.sine[384], -0.5},
        {"sine step at zero", tables.sineSteps[0].step, 0.5 * std::sin(2 * M_PI / 512)},
        {"octave ratio -30", tables.octaveRatio(-30), std::ldexp(1.0, -30)},
        {"octave pitch 5", tables.octavePitch(5), 44.0},
        {"octave pitch per ms 0", tables.octavePitchPerMs(0), 0.001375},
        {"fine ratio end", tables.fineRatios[256].value, 2.0},
        {"fine ratio half step", tables.fineRatios[128].step, std::exp2(129 / 256.0) - std::exp2(0.5)},
        {"fine increment start", tables.fineIncrements[0].value, 13.75 / (4 * 44100)},
        {"semitone +12", tables.semitoneRatios[12], 0.2},
        {"semitone -12", tables.semitoneRatios[244], 0.05},
        {"semitone -128", tables.semitoneRatios[128], 0.1 * std::exp2(-128 / 12.0)},
    };
    // The relative tolerance of 1e-6 is padded by 1e-9 so that expectations near zero still
    // compare.
    for (const auto& c : cases) EXPECT_NEAR(c.actual, c.expected, 1e-6 * std::fabs(c.expected) + 1e-9) << c.what;
}

TEST(LookupTables, RateDependentTablesFollowTheRate) {
    Vx_LookupTables tables;
    tables.build(4 * 44100);
    const float at44 = tables.fineIncrements[100].value;
    tables.build(4 * 88200);
    // Doubling the rate halves each fine increment, and builtForRate records the argument of the
    // last build.
    EXPECT_FLOAT_EQ(tables.fineIncrements[100].value, at44 / 2);
    EXPECT_EQ(tables.builtForRate, 4 * 88200);
}

TEST(Random, DrawsStayInRangeAndRepeat) {
    Vx_Random a, b;
    for (int n = 0; n < 10000; ++n) {
        const int32_t i = a.nextInt(7);
        const float f = a.nextFloat(2.0f);
        ASSERT_GE(i, 0);
        ASSERT_LT(i, 7);
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 2.0f);
        // `a` draws twice per pass while `b` steps twice, so equal states show that each draw
        // advances the generator by exactly one step.
        b.step();
        b.step();
    }
    EXPECT_EQ(a.stateA(), b.stateA());
    EXPECT_EQ(a.stateB(), b.stateB());
}

}  // namespace
