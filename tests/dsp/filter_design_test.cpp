// The frequency tables and the coefficient generator of the voice filter.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/filters/filter_design.h"
#include "engine/lookup_tables.h"

namespace {

// 176400 Hz; every table is built for this rate, so the expected tangents, sines and normalised
// values below are computed against it.
constexpr int kRate = 4 * 44100;
constexpr double kPi = std::numbers::pi;

// The pitch scale the tables follow: x = 0 is 13.75 Hz and each unit is ten octaves, so x = 0.5 is
// 13.75 × 32 = 440 Hz.
double pitchToHz(double x) { return 13.75 * std::exp2(10.0 * x); }

class FilterTables : public ::testing::Test {
protected:
    // Built once before the suite's first test and shared by all of them through the static
    // member.
    static void SetUpTestSuite() { tables_.build(kRate); }
    static const Vx_FrequencyTables& frequency() { return tables_.frequency; }
    static Vx_LookupTables tables_;
};
Vx_LookupTables FilterTables::tables_;

TEST_F(FilterTables, ExponentialAxisFollowsThePitchScale) {
    // Half the angular frequency of 440 Hz per sample: tan and cot take w, while sin and cos take
    // 2w, which is 2π × 440 / rate.
    const double w440 = kPi * 440.0 / kRate;
    const struct {
        const char* what;
        const Vx_FrequencyTables::Table& table;
        double expected;
    } cases[] = {
        {"tan", frequency().expTan, std::tan(w440)},
        {"cot", frequency().expCot, 1.0 / std::tan(w440)},
        {"sin", frequency().expSin, std::sin(2 * w440)},
        {"cos", frequency().expCos, std::cos(2 * w440)},
        {"normalised", frequency().expNormalised, 440.0 / (kRate / 2)},
    };
    for (const auto& c : cases) {
        // The tolerance is relative, 2e-4 of the expected value, plus 1e-6 so values near zero
        // still pass.
        EXPECT_NEAR(lookupExponential(c.table, 0.5f), c.expected, 2e-4 * std::fabs(c.expected) + 1e-6) << c.what;
    }
    for (float x : {-1.0f, 0.0f, 0.37f, 0.5f, 1.0f}) {
        // The factor is the frequency over ten: x = 0 gives 1.375 and x = 1 gives 13.75 × 1024 /
        // 10 = 1408.
        EXPECT_NEAR(exponentialFactor(tables_, x), pitchToHz(x) / 10.0, 1e-5 * pitchToHz(x)) << x;
    }
}

TEST_F(FilterTables, ExponentialEntriesStopAtTheCeiling) {
    // 0.99 of the Nyquist frequency: 0.99 × 88200 = 87318 Hz.
    const double ceiling = 0.99 * (kRate / 2);
    const float capped = frequency().expTan.back();
    EXPECT_NEAR(capped, std::tan(kPi * ceiling / kRate), 1e-3 * capped);
    int cappedEntries = 0;
    for (int j = 0; j < Vx_FrequencyTables::kSize; ++j) {
        // The test's model of entry j's frequency: 23/2048 octaves per step, starting ten octaves
        // below 13.75 Hz.
        const double hz = 13.75 * std::exp2(j * 23.0 / 2048.0 - 10.0);
        if (hz < ceiling) continue;
        ++cappedEntries;
        // Every entry at or above the ceiling holds the same capped tangent rather than growing
        // toward the pole at Nyquist.
        EXPECT_EQ(frequency().expTan[static_cast<std::size_t>(j)], capped) << j;
    }
    // Guards against a loop that never reached the ceiling and so checked nothing.
    EXPECT_GT(cappedEntries, 0);
}

// Only the cotangent has a pole at 0 Hz; the other tables must reach down to it.
TEST_F(FilterTables, LinearAxisKeepsItsZeroEntries) {
    EXPECT_EQ(frequency().linearTan[0], 0.0f);
    EXPECT_EQ(frequency().linearSin[0], 0.0f);
    EXPECT_EQ(frequency().linearCos[0], 1.0f);
    // The pole cannot be stored, so entry 0 is expected to hold the finite cot(π/4096).
    EXPECT_FLOAT_EQ(frequency().linearCot[0], static_cast<float>(1.0 / std::tan(kPi / 4096)));

    const float low = kRate / 16384.0f;  // a quarter of the first table step
    // Interpolating between entry 0 and entry 1 must still give the true sine and tangent at this
    // low frequency, which depends on entry 0 being the exact zero of each.
    EXPECT_NEAR(lookupLinear(frequency().linearSin, low, kRate), std::sin(2 * kPi * low / kRate), 1e-6);
    EXPECT_NEAR(lookupLinear(frequency().linearTan, low, kRate), std::tan(kPi * low / kRate), 1e-6);
    // A mid-table frequency, 5000 Hz, checks ordinary interpolation with a 1e-5 tolerance.
    EXPECT_NEAR(lookupLinear(frequency().linearTan, 5000.0f, kRate), std::tan(kPi * 5000 / kRate), 1e-5);
}

TEST_F(FilterTables, CutoffsOutsideTheDomainAreClamped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN, minus infinity and anything below -1 all clamp to the bottom of the domain, -1.
    EXPECT_EQ(clampCutoff(nan), -1.0f);
    EXPECT_EQ(clampCutoff(-inf), -1.0f);
    EXPECT_EQ(clampCutoff(-3.0f), -1.0f);
    EXPECT_EQ(clampCutoff(0.25f), 0.25f);
    // Infinity clamps to just under 1.3, between 1.2999 and 1.3.
    EXPECT_LT(clampCutoff(inf), 1.3f);
    EXPECT_GT(clampCutoff(inf), 1.2999f);
    for (float x : {nan, inf, -inf, 7.0f, 1.3f}) {
        // Even the cotangent table, which grows without bound toward 0 Hz, stays finite for every
        // clamped input.
        EXPECT_TRUE(std::isfinite(lookupExponential(frequency().expCot, x))) << x;
        EXPECT_TRUE(std::isfinite(exponentialFactor(tables_, x))) << x;
    }
    // Above the domain a lookup reads the same entry as the clamped 1.2999.
    EXPECT_EQ(lookupExponential(frequency().expTan, 9.0f), lookupExponential(frequency().expTan, 1.2999f));
}

// Coefficients of one position for a constant cutoff and resonance.
struct Designed {
    std::array<float, 5> c;
};

// Fills all four positions with the same cutoff and resonance, passes 1 and 2 as designFilter's
// range arguments and reads back position 1 of each of the five coefficient arrays.
Designed design(const Vx_LookupTables& tables, int code, float cutoff, float resonance, int sections = 1) {
    std::array<float, 4> cut{cutoff, cutoff, cutoff, cutoff};
    std::array<float, 4> res{resonance, resonance, resonance, resonance};
    // Zero-initialised so coefficients the design leaves unwritten read as 0.
    std::array<std::array<float, 4>, 5> out{};
    Vx_FilterCoefficients arrays;
    for (std::size_t i = 0; i < out.size(); ++i) arrays.c[i] = out[i].data();
    designFilter({code, sections, cut.data(), res.data()}, 1, 2, arrays, tables, kRate);
    return {{out[0][1], out[1][1], out[2][1], out[3][1], out[4][1]}};
}

// 1/Q of a bilinear low-pass, recovered from b0 = 1 / (M^2 + 1 + M S).
float lowPassDamping(const Designed& d, float cutoff, const Vx_FrequencyTables& frequency) {
    const float m = lookupExponential(frequency.expCot, cutoff);
    // Solves b0 = 1 / (M² + 1 + M·S) for S: S = (1/b0 - M² - 1) / M.
    return (1.0f / d.c[0] - m * m - 1.0f) / m;
}

TEST_F(FilterTables, BiquadLowPassFollowsTheResonanceLaw) {
    const struct {
        float resonance;
        int sections;
        float damping;
    } cases[] = {
        {0.0f, 1, 1.515f},
        {0.98f, 1, (1.01f - 0.902f * 0.98f) * 1.5f},
        {0.98f, 2, (1.01f - 0.812f * 0.98f) * 1.5f},  // "Steep"
    };
    // Expected damping: resonance 0 gives 1.01 × 1.5 = 1.515; 0.98 gives (1.01 - 0.88396) × 1.5 ≈
    // 0.189 with one section and (1.01 - 0.79576) × 1.5 ≈ 0.321 with two, so the two-section form
    // damps more at the same setting.
    for (const auto& c : cases) {
        const Designed d = design(tables_, kFilterBqLowPass, 0.6f, c.resonance, c.sections);
        EXPECT_NEAR(lowPassDamping(d, 0.6f, frequency()), c.damping, 2e-3) << c.resonance << " n=" << c.sections;
        // A bilinear low-pass numerator runs 1, 2, 1 times b0.
        EXPECT_FLOAT_EQ(d.c[1], 2 * d.c[0]);
        EXPECT_FLOAT_EQ(d.c[2], d.c[0]);
    }
}

TEST_F(FilterTables, FamilySpotValues) {
    const Designed wire = design(tables_, kFilterBqBandPass, 0.5f, 0.0f);
    // At resonance 0 the band-pass gives a plain pass-through: b0 = 1 and every other coefficient
    // 0.
    EXPECT_EQ(wire.c, (std::array<float, 5>{1.0f, 0.0f, 0.0f, 0.0f, 0.0f}));

    // Near the top of the domain the state-variable low-pass coefficient reaches exactly 1.
    EXPECT_EQ(design(tables_, kFilterSvLow, 1.29f, 0.5f).c[0], 1.0f);
    // At cutoff 0.5, which is 440 Hz, this is 6.125 × 440 / 176400 ≈ 0.01528.
    EXPECT_NEAR(design(tables_, kFilterSvBand, 0.5f, 0.5f).c[0], 6.125 * 440 / kRate, 1e-6);

    // At 46 fc / fs >= 4 the P5 ladder uses the last tuning entry, 0.175.
    const Designed p5 = design(tables_, kFilterP5Low, 1.2f, 0.5f);
    // Cutoff 1.2 is 13.75 × 2^12 = 56320 Hz, and 46 × 56320 / 176400 ≈ 14.7. With t = 0.175, k =
    // 0.63 - 0.049 - 1 = -0.419, so c0 = 0.2905 and c2 = 1.225^4 × 1.2 × 0.5 ≈ 1.351.
    const float k = 3.6f * 0.175f - 1.6f * 0.175f * 0.175f - 1.0f;
    EXPECT_FLOAT_EQ(p5.c[1], k);
    EXPECT_FLOAT_EQ(p5.c[0], (k + 1) * 0.5f);
    EXPECT_FLOAT_EQ(p5.c[2], std::pow(1.4f - 0.175f, 4.0f) * 1.2f * 0.5f);

    const float lowFeedback = design(tables_, kFilterMiniBLow, 0.5f, 1.0f).c[2];
    // At full resonance the low-pass feedback is 4.5/3.5 times the high-pass one for the same
    // cutoff.
    EXPECT_FLOAT_EQ(lowFeedback / design(tables_, kFilterMiniBHigh, 0.5f, 1.0f).c[2], 4.5f / 3.5f);
}

TEST_F(FilterTables, EveryFamilyGivesFiniteCoefficientsForAnyCutoff) {
    // A spread of family codes, each designed with two sections for cutoffs far outside the domain
    // and for a NaN resonance.
    const int codes[] = {1, 5, 9, 10, 18, 19, 20, 21, 22, 24, 27, 30, 32, 33, 34, 44, 45, 46};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int code : codes) {
        for (float cutoff : {nan, -40.0f, -1.0f, 0.5f, 1.3f, 40.0f}) {
            for (float resonance : {0.0f, 0.98f, nan}) {
                for (float c : design(tables_, code, cutoff, resonance, 2).c) {
                    ASSERT_TRUE(std::isfinite(c)) << code << " " << cutoff << " " << resonance;
                }
            }
        }
        // Out-of-domain cutoffs behave as the nearest edge of the domain.
        EXPECT_EQ(design(tables_, code, nan, 0.5f).c, design(tables_, code, -1.0f, 0.5f).c) << code;
        // Below the domain, -9 gives the same coefficients as -1, bit for bit.
        EXPECT_EQ(design(tables_, code, -9.0f, 0.5f).c, design(tables_, code, -1.0f, 0.5f).c) << code;
    }
}

// Biquad families are tuned once per call, the ladder-like ones per position.
TEST_F(FilterTables, ResonanceIsReadPerCallOrPerPosition) {
    std::vector<float> cut(4, 0.5f);
    // Four positions at one cutoff with different resonances, to see which resonance each family
    // reads.
    std::vector<float> res{0.0f, 0.9f, 0.2f, 0.7f};
    std::array<std::array<float, 4>, 5> out{};
    Vx_FilterCoefficients arrays;
    for (std::size_t i = 0; i < out.size(); ++i) arrays.c[i] = out[i].data();

    designFilter({kFilterBqLowPass, 1, cut.data(), res.data()}, 0, 4, arrays, tables_, kRate);
    // All four positions match position 0 even though their resonances differ.
    for (int k = 1; k < 4; ++k) EXPECT_EQ(out[0][static_cast<std::size_t>(k)], out[0][0]) << k;

    designFilter({kFilterMiniBLow, 1, cut.data(), res.data()}, 0, 4, arrays, tables_, kRate);
    // Position 0 has resonance 0, and its feedback is 0; the rest follow their resonances in
    // order, 0.9 above 0.7 above 0.2.
    EXPECT_EQ(out[2][0], 0.0f);
    EXPECT_GT(out[2][1], out[2][3]);
    EXPECT_GT(out[2][3], out[2][2]);
}

TEST_F(FilterTables, BypassWritesNothing) {
    std::vector<float> cut(4, 0.5f), res(4, 0.5f);
    std::array<std::array<float, 4>, 5> out{};
    out[0].fill(-7.0f);
    Vx_FilterCoefficients arrays;
    for (std::size_t i = 0; i < out.size(); ++i) arrays.c[i] = out[i].data();
    // Neither bypass nor the unlisted code 47 writes to the arrays, so the -7 fill survives.
    designFilter({kFilterBypass, 1, cut.data(), res.data()}, 0, 4, arrays, tables_, kRate);
    designFilter({47, 1, cut.data(), res.data()}, 0, 4, arrays, tables_, kRate);
    EXPECT_EQ(out[0], (std::array<float, 4>{-7.0f, -7.0f, -7.0f, -7.0f}));
}

TEST(FilterTablesRebuild, FollowTheEngineRate) {
    Vx_LookupTables tables;
    tables.build(4 * 44100);
    const float at44 = lookupExponential(tables.frequency.expNormalised, 0.5f);
    tables.build(4 * 88200);
    // Doubling the rate halves the normalised frequency of 440 Hz, from 440/88200 to 440/176400.
    EXPECT_NEAR(lookupExponential(tables.frequency.expNormalised, 0.5f), at44 / 2, 1e-6);
}

}  // namespace
