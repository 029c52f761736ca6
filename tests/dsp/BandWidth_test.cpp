// The echo's band-width stage: the plain sum at full quality, the moving
// average's length following the quality knob and the on switch, non-finite
// input, and settling to a static output once the inputs hold still.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dsp/effects/BandWidth.h"
#include "dsp/wide_path.h"
#include "support/engine_rig.h"
#include "support/probe_module.h"
#include "support/function_source.h"

namespace {

using B = Vx_DSP_BandWidth;

// Left on output 0 and right on output 1, as functions of engine time.
struct StereoSource : FunctionSource {
    StereoSource(Vx_Engine& engine, bool inVoiceBlock) : FunctionSource(engine, inVoiceBlock, 2) {
    }
    Signal& left = signal(0);
    Signal& right = signal(1);
};

class BandWidthRig : public EngineRig {
public:
    BandWidthRig() {
        start([this](Vx_Engine& built) -> Vx_ModuleBase* {
            source = built.create<StereoSource>(false);
            stage = built.create<Vx_DSP_BandWidth>(false);
            recorder = built.create<RecorderModule>(false);
            if (source == nullptr || stage == nullptr || recorder == nullptr) return nullptr;
            source->connect(*stage, stage->index(), 0, B::kLeftPort, 0, 0, 0);
            source->connect(*stage, stage->index(), 1, B::kRightPort, 0, 0, 0);
            stage->connect(*recorder, recorder->index(), B::kOut, 0, 0, 0, 0);
            return stage;
        }, B::kOut);
    }
    void send(int port, int32_t integer, float value = 0.0f, int tag = 0) {
        stage->schedule(engine->clock(), port, tag, integer, value, nullptr);
    }
    void announceInputs(SignalActivity activity) {
        send(B::kLeftPort, 0, 0.0f, activity);
        send(B::kRightPort, 0, 0.0f, activity);
    }

    StereoSource* source = nullptr;
    Vx_DSP_BandWidth* stage = nullptr;
};

float noiseAt(EngineTime t, uint32_t seed) {
    uint32_t x = (static_cast<uint32_t>(t) + seed) * 2654435761u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return static_cast<float>(x) / 2147483648.0f - 1.0f;
}

// "Delay:Quality" at 100 % (engine 0): the output is exactly left + right.
// Some sums are denormal, and are flushed; on the wide path (where the
// processor has one) and on the baseline.
TEST(BandWidthFilter, FullQualityIsThePlainSum) {
    const auto left = [](EngineTime t) { return t % 37 == 5 ? FLT_MIN / 2.0f : noiseAt(t, 1); };
    const auto right = [](EngineTime t) { return t % 37 == 5 ? FLT_MIN / 4.0f : noiseAt(t, 99); };
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide path" : "baseline path");
        wide_path::allow(wide);
        BandWidthRig rig;
        rig.source->left = left;
        rig.source->right = right;
        rig.send(B::kQualityPort, 0, 0.0f);
        rig.announceInputs(kSignalActive);
        EngineTime start = 0;
        const std::vector<float> out = rig.run(8, &start);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const EngineTime t = start + i;
            const float sum = left(t) + right(t);
            ASSERT_EQ(out[i], std::fabs(sum) < FLT_MIN ? 0.0f : sum) << i;
        }
    }
    wide_path::allow(true);
}

struct WindowCase {
    std::string name;
    float quality;
    bool on;
    int window;  // expected at 176.4 kHz, where the longest window is 88 samples
};

class BandWidthWindow : public ::testing::TestWithParam<WindowCase> {};

// A step through a moving average of n samples is a ramp of n steps.
TEST_P(BandWidthWindow, StepRampsOverTheWindow) {
    const WindowCase& c = GetParam();
    BandWidthRig rig;
    rig.send(B::kQualityPort, 0, c.quality);
    rig.send(B::kOnPort, c.on ? 1 : 0, c.on ? 0.1f : 0.0f);
    rig.announceInputs(kSignalActive);
    rig.run(2);  // the window reaches its length over silence
    ASSERT_EQ(rig.stage->longestWindow(), 88);
    const EngineTime step = rig.engine->clock() + 100;
    rig.source->left = [step](EngineTime t) { return t >= step ? 0.75f : 0.0f; };
    rig.source->right = [step](EngineTime t) { return t >= step ? 0.25f : 0.0f; };
    EngineTime start = 0;
    const std::vector<float> out = rig.run(1, &start);
    for (int k = -1; k < 200; ++k) {
        const float expected = k < 0 ? 0.0f : static_cast<float>(std::min(k + 1, c.window)) / c.window;
        ASSERT_NEAR(out[static_cast<std::size_t>(step - start) + k], expected, 1e-6f) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Quality, BandWidthWindow,
                         ::testing::Values(WindowCase{"Lowest", 1.0f, true, 88}, WindowCase{"Half", 0.5f, true, 44},
                                           WindowCase{"BelowOneSample", 0.005f, true, 1},
                                           WindowCase{"Highest", 0.0f, true, 1},
                                           WindowCase{"OffIgnoresQuality", 1.0f, false, 1},
                                           WindowCase{"AboveRangeClamped", 7.0f, true, 88}),
                         [](const ::testing::TestParamInfo<WindowCase>& test) { return test.param.name; });

// Turning the quality knob moves the window one sample per sample: a constant
// input stays constant through the change instead of jumping.
TEST(BandWidthFilter, WindowChangesWithoutAJump) {
    BandWidthRig rig;
    rig.source->left = [](EngineTime) { return 0.5f; };
    rig.send(B::kQualityPort, 0, 1.0f);
    rig.announceInputs(kSignalActive);
    rig.run(2);
    for (float quality : {0.0f, 1.0f, 0.3f}) {
        rig.send(B::kQualityPort, 0, quality);
        for (float v : rig.run(1)) ASSERT_NEAR(v, 0.5f, 1e-6f);
    }
}

// Widening from the plain sum averages the sums the plain sum left behind.
TEST(BandWidthFilter, AWindowOpeningAfterThePlainSumAveragesItsHistory) {
    BandWidthRig rig;
    const auto sumAt = [](EngineTime t) { return noiseAt(t, 1) + noiseAt(t, 99); };
    rig.source->left = [](EngineTime t) { return noiseAt(t, 1); };
    rig.source->right = [](EngineTime t) { return noiseAt(t, 99); };
    rig.send(B::kQualityPort, 0, 0.0f);
    rig.announceInputs(kSignalActive);
    rig.run(3);
    rig.send(B::kQualityPort, 0, 1.0f);
    EngineTime start = 0;
    const std::vector<float> out = rig.run(1, &start);
    for (std::size_t k = 0; k < 200; ++k) {
        const int window = std::min(static_cast<int>(k) + 2, 88);  // one sample longer per sample
        double sum = 0.0;
        for (int back = 0; back < window; ++back) sum += sumAt(start + k - static_cast<EngineTime>(back));
        ASSERT_NEAR(out[k], sum / window, 1e-5) << k;
    }
}

TEST(BandWidthFilter, NonFiniteInputNeverLeavesAndTheFilterRecovers) {
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    const struct {
        float quality;  // 1: the longest window; 0: the plain sum
        float bad;
    } cases[] = {{1.0f, kNaN}, {1.0f, kInf}, {0.0f, kNaN}, {0.0f, -kInf}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        const float bad = c.bad;
        BandWidthRig rig;
        rig.send(B::kQualityPort, 0, c.quality);
        rig.announceInputs(kSignalActive);
        const EngineTime hit = rig.engine->clock() + 700;
        rig.source->left = [hit, bad](EngineTime t) { return t == hit ? bad : 0.5f; };
        const std::vector<float> out = rig.run(6);
        for (float v : out) ASSERT_TRUE(std::isfinite(v));
        EXPECT_NEAR(out.back(), 0.5f, 1e-6f);
    }
}

// Static inputs: the window runs out, the output is told static holding the
// constant sum, and the stage sleeps until an input changes.
TEST(BandWidthActivity, SettlesOnStaticInputsAndSleeps) {
    BandWidthRig rig;
    rig.send(B::kQualityPort, 0, 1.0f);
    rig.source->left = [](EngineTime) { return 0.25f; };
    rig.source->right = [](EngineTime) { return 0.5f; };
    rig.announceInputs(kSignalActive);
    rig.run(2);
    rig.announceInputs(kSignalStatic);
    const std::vector<float> out = rig.run(4);
    EXPECT_TRUE(rig.asleep());
    EXPECT_EQ(out.back(), 0.75f);
    ASSERT_FALSE(rig.recorder->received.empty());
    EXPECT_EQ(rig.recorder->received.back().tag, kSignalStatic);

    rig.announceInputs(kSignalActive);
    rig.run(1);
    EXPECT_FALSE(rig.asleep());
    EXPECT_EQ(rig.recorder->received.back().tag, kSignalActive);
}

}  // namespace
