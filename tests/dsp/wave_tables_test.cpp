// The shared band-limited waves: shapes and levels, band limits by pitch,
// the pitch helpers, and the set's lifetime across plug-in instances.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

#include "dsp/sources/wave_tables.h"
#include "engine/lookup_tables.h"

namespace {

using namespace wave_tables;

class WaveTables : public ::testing::Test {
protected:
    // Each test holds the shared set for its duration: acquired before, released after.
    void SetUp() override { WaveTableSet::acquire(); }
    void TearDown() override { WaveTableSet::release(); }
    const WaveTableSet& set() { return WaveTableSet::shared(); }
};

// Amplitude of harmonic h in one stored cycle.
double harmonicAmplitude(const float* table, int h) {
    std::complex<double> sum = 0.0;
    for (int i = 0; i < kCycle; ++i) {
        // One bin of a discrete Fourier transform over a single cycle; twice its magnitude over
        // kCycle is the peak amplitude of a real sine, so a sine of peak 0.5 reads 0.5.
        sum += static_cast<double>(table[i]) * std::polar(1.0, -2.0 * std::numbers::pi * h * i / kCycle);
    }
    return 2.0 * std::abs(sum) / kCycle;
}

TEST_F(WaveTables, SineAndSawHaveTheirLevels) {
    const float* sine = set().levelTable(kSine, 500);
    // The sine has no harmonics to cut, so every level returns the one table.
    EXPECT_EQ(sine, set().levelTable(kSine, 1));  // one version at every pitch
    EXPECT_NEAR(*std::max_element(sine, sine + kCycle), 0.5f, 1e-6f);
    // The guard sample after the cycle is 0 for the sine.
    EXPECT_EQ(sine[kCycle], 0.0f);
    const float* saw = set().levelTable(kSaw, kLevels);
    // The full saw's harmonics fall as 1/h: 0.304 at h = 1, half that at h = 2.
    EXPECT_NEAR(harmonicAmplitude(saw, 1), 0.304, 0.001);
    EXPECT_NEAR(harmonicAmplitude(saw, 2), 0.152, 0.001);
}

TEST_F(WaveTables, LevelHoldsExactlyItsHarmonics) {
    for (int wave : {1, 5, 6, 13}) {
        const float* table = set().levelTable(wave, 50);
        // A level's number is its highest harmonic: at level 50 nothing from harmonic 51 up may
        // remain.
        for (int h : {51, 60, 200, 1000}) EXPECT_LT(harmonicAmplitude(table, h), 1e-6) << wave << " " << h;
    }
    const float* saw = set().levelTable(kSaw, 50);
    for (int h : {1, 25, 50}) EXPECT_GT(harmonicAmplitude(saw, h), 1e-3) << h;
    // A square has odd harmonics only; a triangle's alternate in sign.
    EXPECT_LT(harmonicAmplitude(set().levelTable(5, kLevels), 2), 1e-6);
    EXPECT_GT(harmonicAmplitude(set().levelTable(5, kLevels), 3), 1e-3);
}

TEST_F(WaveTables, EveryLevelRepeatsItsFirstSampleAtTheEnd) {
    for (int wave = 1; wave < kWaveCount; ++wave) {
        for (int level : {1, 2, 77, kLevels}) {
            const float* table = set().levelTable(wave, level);
            // Each level's entry at kCycle repeats its first sample, except level 1, where it is
            // 0.
            EXPECT_EQ(table[kCycle], level == 1 ? 0.0f : table[0]) << wave << " " << level;
        }
    }
    // At level 300 the pulse's cycle is byte for byte the saw's.
    EXPECT_EQ(std::memcmp(set().levelTable(kPulse, 300), set().levelTable(kSaw, 300), kCycle * sizeof(float)), 0);
}

TEST_F(WaveTables, EmptySlotsAndOddLevelsFallBackSafely) {
    // A wave index outside the set falls back to the sine table.
    EXPECT_EQ(set().levelTable(200, 10), set().sine());
    EXPECT_EQ(set().levelTable(-3, 10), set().sine());
    // Levels clamp to the range 1 to kLevels.
    EXPECT_EQ(set().levelTable(kSaw, 0), set().levelTable(kSaw, 1));
    EXPECT_EQ(set().levelTable(kSaw, 5000), set().levelTable(kSaw, kLevels));
}

TEST(BandLimit, LevelFollowsPitchCeilingAndLimit) {
    const struct {
        float f0;
        int limit;
        int level;
    } cases[] = {
        {440.0f, kNoLimit, 50}, {20.0f, kNoLimit, 1024}, {11000.0f, kNoLimit, 2}, {22001.0f, kNoLimit, 1},
        {440.0f, 1, 1},         {0.0f, kNoLimit, kNoLimit}, {-5.0f, 12, 12},    {NAN, 12, 12},
        {1e-30f, 64, 64},
    };
    // Higher pitch means fewer harmonics: 440 Hz allows 50, 11000 Hz 2, 22001 Hz just 1, and 20 Hz
    // reaches the cap of 1024. A limit of 1 caps at 1; a pitch of 0, below 0, NaN or vanishingly
    // small gives the limit itself.
    for (const auto& c : cases) EXPECT_EQ(WaveTableSet::bandLimitLevel(c.f0, kDefaultCeiling, c.limit), c.level) << c.f0;
    EXPECT_EQ(WaveTableSet::harmonicLimit(0), 1);
    // harmonicLimit maps a setting to a harmonic count: 0 gives 1, 32 gives 48, and 38 and above
    // all give 1024.
    EXPECT_EQ(WaveTableSet::harmonicLimit(32), 48);
    EXPECT_EQ(WaveTableSet::harmonicLimit(38), 1024);
    EXPECT_EQ(WaveTableSet::harmonicLimit(99), 1024);
}

TEST_F(WaveTables, PitchesBecomeFrequenciesAndIncrements) {
    Vx_LookupTables tables;
    const int rate = 176400;
    tables.build(rate);
    for (int note : {9, 21, 60, 69, 100, 127}) {
        // Note 9 is pitch 0, 13.75 Hz, and note 69 is 0.5, 440 Hz; each 120th of a unit is a
        // semitone.
        const float pitch = static_cast<float>(note - 9) / 120.0f;
        const double expected = 13.75 * std::exp2((note - 9) / 12.0);
        // expConv gives frequency over the sample rate, so multiplying by rate and comparing with
        // the expected Hz must agree within 0.05 cents.
        const double cents = 1200.0 * std::log2(static_cast<double>(expConv(tables, pitch)) * rate / expected);
        EXPECT_LT(std::fabs(cents), 0.05) << note;
        EXPECT_NEAR(set().pitchToHz(pitch) / expected, 1.0, 0.0006) << note;
    }
    // Outside the tables: NaN counts as 0, the rest is clamped.
    EXPECT_EQ(expConv(tables, NAN), expConv(tables, 0.0f));
    EXPECT_EQ(expConv(tables, 50.0f), expConv(tables, 2.9999f));
    EXPECT_EQ(set().pitchToHz(-INFINITY), set().pitchToHz(-3.0f));
    EXPECT_TRUE(std::isfinite(set().pitchToHz(INFINITY)));
}

TEST(WaveTableLifetime, AcquiringAgainAfterTheLastReleaseRebuildsTheSameWaves) {
    WaveTableSet::acquire();
    const float* level = WaveTableSet::shared().levelTable(7, 300);
    // Copies kCycle + 1 samples, the guard included.
    const std::vector<float> before(level, level + kCycle + 1);
    WaveTableSet::release();
    // After the last release, acquiring again rebuilds the set, which must come out identical.
    WaveTableSet::acquire();
    const float* again = WaveTableSet::shared().levelTable(7, 300);
    EXPECT_EQ(std::vector<float>(again, again + kCycle + 1), before);
    WaveTableSet::release();
}

}  // namespace
