// The reverb matrix in an engine: the comb lengths and gains it sends for a
// type, the all-pass lengths and fixed coefficients, and what flutter does.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/effects/Dly_Verb_Matrix.h"
#include "support/midi_merge_tempo_harness.h"

namespace {

using M = Vx_DSP_Dly_Verb_Matrix;

std::vector<int> allOutputs() {
    std::vector<int> ports;
    for (int k = 0; k < 8; ++k) {
        for (int base : {M::kLeftLengthOut, M::kLeftGainOut, M::kRightLengthOut, M::kRightGainOut}) {
            ports.push_back(base + k);
        }
        ports.push_back(M::kAllPassCoefficientOut + k);
    }
    for (int k = 0; k < 4; ++k) ports.push_back(M::kAllPassLengthOut + k);
    return ports;
}

float lastValue(const ModuleHarness<M>& rig, int port) {
    const auto events = rig.eventsOn(port);
    return events.empty() ? NAN : events.back().value;
}

struct TypeCase {
    int row;
    float decay;
    float flutter;
    float leftFirst;    // table entry of left comb 0
    float rightLast;    // table entry of right comb 7 (entry 7 of group 2q + 1)
    float allPassFirst; // ms
};

TEST(DlyVerbMatrix, SendsCombsAndAllPassesForEachType) {
    const TypeCase cases[] = {
        {0, 1.2f, 0.0f, 409.0f, 547.0f, 7.506f},   // "Std"
        {1, 0.06f, 0.0f, 40.9f, 61.1f, 4.25f},     // "R1"
        {5, 1.0f, 2.5f, 102.25f, 811.5f, 2.71f},   // "R5" with flutter
        {7, 0.5f, 1.0f, 136.7f, 785.3f, 16.2f},    // "R7"
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.row);
        ModuleHarness<M> rig({allOutputs(), {}});
        rig.send(M::kStereoPort, 1, 0.1f);
        rig.send(M::kDecayPort, 0, c.decay);
        rig.send(M::kFlutterPort, 0, c.flutter);
        rig.send(M::kGroupPort, 2 * c.row, 0.2f * c.row);
        rig.send(M::kAllPassRowPort, c.row, 0.1f * c.row);
        rig.runSamples(1024);
        const float left = c.leftFirst / 44.1f * 0.666667f + c.flutter;
        const float right = c.rightLast / 44.1f * 0.666667f + c.flutter;
        EXPECT_NEAR(lastValue(rig, M::kLeftLengthOut), left, 1e-4f);
        EXPECT_NEAR(lastValue(rig, M::kRightLengthOut + 7), right, 1e-4f);
        EXPECT_NEAR(lastValue(rig, M::kLeftGainOut), -std::pow(1.0 - left / std::max(1000.0f * c.decay, left), 6.0),
                    1e-5);
        EXPECT_NEAR(lastValue(rig, M::kAllPassLengthOut), c.allPassFirst * 0.1f, 1e-6f);
        EXPECT_FLOAT_EQ(lastValue(rig, M::kAllPassCoefficientOut + 7), -0.6837f);
    }
}

TEST(DlyVerbMatrix, StdAtLongestDecayMatchesTheWorkedValue) {
    ModuleHarness<M> rig({allOutputs(), {}});
    rig.send(M::kDecayPort, 0, 1.2f);
    rig.runSamples(512);
    EXPECT_NEAR(lastValue(rig, M::kLeftLengthOut), 6.183f, 1e-3f);
    EXPECT_NEAR(lastValue(rig, M::kLeftGainOut), -0.9695f, 1e-4f);
    // Comb 1 of the left set is table entry 2 (the interleaved order).
    EXPECT_NEAR(lastValue(rig, M::kLeftLengthOut + 1), 463.0f / 44.1f * 0.666667f, 1e-4f);
    // Without the stereo flag the right set is not sent.
    EXPECT_TRUE(rig.eventsOn(M::kRightLengthOut).empty());
}

TEST(DlyVerbMatrix, FlutterLengthensEveryCombAndLowersEveryGain) {
    ModuleHarness<M> rig({allOutputs(), {}});
    rig.send(M::kDecayPort, 0, 0.3f);
    rig.runSamples(512);
    std::vector<float> lengths, gains;
    for (int k = 0; k < 8; ++k) {
        lengths.push_back(lastValue(rig, M::kLeftLengthOut + k));
        gains.push_back(lastValue(rig, M::kLeftGainOut + k));
    }
    rig.send(M::kFlutterPort, 0, 2.0f);
    rig.runSamples(512);
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(lastValue(rig, M::kLeftLengthOut + k) - lengths[static_cast<std::size_t>(k)], 2.0f, 1e-4f);
        EXPECT_LT(std::fabs(lastValue(rig, M::kLeftGainOut + k)), std::fabs(gains[static_cast<std::size_t>(k)]));
    }
}

TEST(DlyVerbMatrix, OutOfRangeIndicesAndHostileValuesStayInTheTables) {
    ModuleHarness<M> rig({allOutputs(), {}});
    rig.send(M::kStereoPort, 1, 0.1f);
    rig.send(M::kGroupPort, 1000, 100.0f);
    rig.send(M::kAllPassRowPort, -5, -0.5f);
    rig.send(M::kFlutterPort, 0, -50.0f);
    rig.send(M::kDecayPort, 0, NAN);
    rig.runSamples(512);
    // Group 15 on the left, the repeat of group 0 on the right; row 0 of the all-passes.
    EXPECT_NEAR(lastValue(rig, M::kAllPassLengthOut), 0.7506f, 1e-6f);
    for (int k = 0; k < 8; ++k) {
        for (int port : {M::kLeftGainOut + k, M::kRightGainOut + k}) {
            const float gain = lastValue(rig, port);
            EXPECT_TRUE(std::isfinite(gain));
            EXPECT_LE(std::fabs(gain), 1.0f);
        }
    }
}

}  // namespace
