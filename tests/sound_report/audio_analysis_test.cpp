// The report's measurements on signals whose answers are known.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tools/sound_report/audio_analysis.h"
#include "tools/sound_report/bank_rules.h"

namespace {

using namespace sound_report;

constexpr int kRate = 44100;

// The same signal on both channels, from a function of time in seconds.
StereoAudio signal(double seconds, const std::function<double(double)>& at) {
    StereoAudio audio;
    audio.sampleRate = kRate;
    const auto frames = static_cast<size_t>(seconds * kRate);
    for (size_t i = 0; i < frames; ++i) {
        const auto x = static_cast<float>(at(double(i) / kRate));
        audio.left.push_back(x);
        audio.right.push_back(x);
    }
    return audio;
}

double sine(double hz, double t) { return std::sin(2.0 * M_PI * hz * t); }
double saw(double hz, double t) { return 2.0 * (hz * t - std::floor(hz * t + 0.5)); }

TEST(AudioAnalysis, LoudnessAndPeaksFollowTheEbuReference) {
    // A 1 kHz sine reads its level in LUFS on two channels (-3.01 on one).
    const Loudness sine20 = measureLoudness(signal(3.0, [](double t) { return 0.1 * sine(1000, t); }));
    EXPECT_NEAR(sine20.integratedLufs, -20.0, 0.1);
    EXPECT_NEAR(sine20.truePeakDbtp, -20.0, 0.2);
    EXPECT_NEAR(sine20.samplePeak, 0.1, 1e-3);

    // Samples below full scale whose reconstruction overshoots it: a sine at a
    // quarter of the rate, sampled 45 degrees off its peaks.
    const Loudness overshoot = measureLoudness(signal(1.0, [](double t) { return 0.9 * sine(kRate / 4.0, t + 0.5 / kRate); }));
    EXPECT_NEAR(overshoot.samplePeak, 0.9 * std::sqrt(0.5), 1e-3);
    EXPECT_GT(overshoot.truePeakDbtp, 20.0 * std::log10(0.9 * std::sqrt(0.5)) + 2.0);

    EXPECT_LE(measureLoudness(signal(1.0, [](double) { return 0.0; })).integratedLufs, -199.0) << "silence";
}

TEST(AudioAnalysis, NonFiniteSamplesAreCountedAndCleared) {
    StereoAudio audio = signal(0.01, [](double) { return 0.5; });
    audio.left[3] = NAN;
    audio.right[7] = INFINITY;
    EXPECT_EQ(countAndClearNonFinite(audio), 2);
    EXPECT_EQ(audio.left[3], 0.0f);
    EXPECT_EQ(audio.right[7], 0.0f);
    EXPECT_EQ(countAndClearNonFinite(audio), 0);
}

TEST(AudioAnalysis, CentroidSitsBetweenTheSounds) {
    EXPECT_NEAR(spectralCentroidHz(signal(1.0, [](double t) { return 0.5 * sine(1000, t); })), 1000.0, 15.0);
    EXPECT_NEAR(spectralCentroidHz(signal(1.0, [](double t) { return 0.3 * sine(1000, t) + 0.3 * sine(3000, t); })),
                2000.0, 30.0);
}

// A 1 kHz tone: silent until 0.5 s, a linear 100 ms rise, held to 1.5 s,
// then falling 120 dB per second; the file ends at 3 s.
double shapedTone(double t) {
    double gain = 0.0;
    if (t >= 0.5 && t < 0.6) gain = (t - 0.5) / 0.1;
    else if (t >= 0.6 && t < 1.5) gain = 1.0;
    else if (t >= 1.5) gain = std::pow(10.0, -6.0 * (t - 1.5));
    return 0.5 * gain * sine(1000, t);
}

TEST(AudioAnalysis, AttackAndReleaseAreTimedFromTheNotes) {
    const StereoAudio audio = signal(3.0, shapedTone);
    const Envelope envelope = levelEnvelope(audio);
    // -3 dB of the held level is 0.708 of the way up the rise.
    EXPECT_NEAR(attackSeconds(envelope, 0.5, 1.5), 0.0708, 0.008);
    // 60 dB below the peak after 0.5 s of the fall.
    EXPECT_NEAR(releaseSeconds(envelope, 1.5), 0.5, 0.01);
    EXPECT_FALSE(endsInSilence(signal(2.0, shapedTone), 0.25)) << "at 2 s the tone is only 30 dB down";
    EXPECT_TRUE(endsInSilence(audio, 0.25));

    const Envelope endless = levelEnvelope(signal(2.0, [](double t) { return 0.5 * sine(1000, t); }));
    EXPECT_EQ(releaseSeconds(endless, 1.0), -1.0) << "still sounding when the render ends";
    EXPECT_EQ(attackSeconds(levelEnvelope(signal(1.0, [](double) { return 0.0; })), 0.0, 1.0), -1.0);
}

TEST(AudioAnalysis, SpectralDistanceIgnoresLevelButHearsTimbre) {
    const auto envelopeOf = [](const std::function<double(double)>& at) {
        const StereoAudio audio = signal(2.0, at);
        return spectralEnvelope(audio, measureLoudness(audio).integratedLufs, 2.0);
    };
    const auto loudSaw = envelopeOf([](double t) { return 0.5 * saw(220, t); });
    const auto quietSaw = envelopeOf([](double t) { return 0.05 * saw(220, t); });
    const auto sineTone = envelopeOf([](double t) { return 0.5 * sine(220, t); });
    const auto shortSaw = envelopeOf([](double t) { return t < 1.0 ? 0.5 * saw(220, t) : 0.0; });

    EXPECT_NEAR(spectralDistanceDb(loudSaw, loudSaw), 0.0, 1e-9);
    EXPECT_LT(spectralDistanceDb(loudSaw, quietSaw), 0.2) << "a level change alone";
    EXPECT_GT(spectralDistanceDb(loudSaw, sineTone), 3 * kAlikeBelowDb) << "another wave";
    EXPECT_GT(spectralDistanceDb(loudSaw, shortSaw), 3 * kAlikeBelowDb) << "another length";
    EXPECT_DOUBLE_EQ(spectralDistanceDb(loudSaw, sineTone), spectralDistanceDb(sineTone, loudSaw));
}

}  // namespace
