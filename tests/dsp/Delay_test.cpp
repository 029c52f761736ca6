// The plain fractional delay: interpolated delays of an impulse, feedback,
// line sizes, a streaming time, and non-finite input or times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dsp/effects/Delay.h"
#include "support/engine_rig.h"
#include "support/probe_module.h"
#include "support/function_source.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
using D = Vx_DSP_Delay;

// Audio on output 0 and a delay time on output 1, as functions of engine time.
struct DelaySource : FunctionSource {
    DelaySource(Vx_Engine& engine, bool inVoiceBlock) : FunctionSource(engine, inVoiceBlock, 2) {
    }
    Signal& audio = signal(0);
    Signal& time = signal(1);
};

class DelayRig : public EngineRig {
public:
    DelayRig() {
        start([this](Vx_Engine& built) -> Vx_ModuleBase* {
            source = built.create<DelaySource>(false);
            delay = built.create<Vx_DSP_Delay>(false);
            if (source == nullptr || delay == nullptr) return nullptr;
            source->connect(*delay, delay->index(), 0, D::kAudioPort, 0, 0, 0);
            source->connect(*delay, delay->index(), 1, D::kTimePort, 0, 0, 0);
            return delay;
        });
        send(D::kSizePort, 6);
        send(D::kAudioPort, 0, 0.0f, kSignalActive);
    }
    void send(int port, int32_t integer, float value = 0.0f, int tag = 0) {
        delay->schedule(engine->clock(), port, tag, integer, value, nullptr);
    }

    DelaySource* source = nullptr;
    Vx_DSP_Delay* delay = nullptr;
};

struct ImpulseCase {
    std::string name;
    float delay;     // samples, sent in units of ten samples
    float feedback;
    std::vector<std::pair<int, float>> hits;  // offset from the impulse, height
};

class DelayImpulse : public ::testing::TestWithParam<ImpulseCase> {};

// An impulse lands on the two samples around a fractional delay, split by the
// fraction; with feedback it comes back, scaled, one delay later.
TEST_P(DelayImpulse, SplitsAcrossTheNeighbouringSamples) {
    const ImpulseCase& c = GetParam();
    DelayRig rig;
    rig.send(D::kUnitsPort, 2);
    rig.send(D::kFeedbackPort, 0, c.feedback);
    const float units = c.delay / 10.0f;
    rig.source->time = [units](EngineTime) { return units; };
    rig.send(D::kTimePort, 0, 0.0f, kSignalStatic);
    const EngineTime impulse = rig.engine->clock() + 40;
    rig.source->audio = [impulse](EngineTime t) { return t == impulse ? 1.0f : 0.0f; };
    EngineTime start = 0;
    const std::vector<float> out = rig.run(1, &start);
    std::vector<float> expected(out.size(), 0.0f);
    for (const auto& [offset, height] : c.hits) expected[static_cast<std::size_t>(impulse - start) + offset] = height;
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], expected[i], 2e-6f) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Delays, DelayImpulse,
    ::testing::Values(ImpulseCase{"Zero", 0.0f, 0.0f, {{0, 1.0f}}},
                      ImpulseCase{"Whole", 3.0f, 0.0f, {{3, 1.0f}}},
                      ImpulseCase{"Quarter", 10.25f, 0.0f, {{10, 0.75f}, {11, 0.25f}}},
                      ImpulseCase{"Half", 10.5f, 0.0f, {{10, 0.5f}, {11, 0.5f}}},
                      ImpulseCase{"Feedback", 150.0f, 0.5f, {{150, 1.0f}, {300, 0.5f}, {450, 0.25f}}},
                      ImpulseCase{"Negative", -7.0f, 0.0f, {{0, 1.0f}}}),
    [](const ::testing::TestParamInfo<ImpulseCase>& test) { return test.param.name; });

// The delay sample by sample, as a line works: write the input, read the
// two samples around the delay, feed the result back into what was written.
class DelayModel {
public:
    DelayModel(float delay, float feedback) : delay_(delay), feedback_(feedback) {}
    float step(float input) {
        const auto flushTiny = [](float v) { return std::fabs(v) < FLT_MIN ? 0.0f : v; };
        w_ = (w_ - 1) & kMask;
        line_[w_] = flushTiny(input);
        const float whole = std::trunc(delay_);
        const uint32_t at = (static_cast<uint32_t>(whole) + w_) & kMask;
        const float y = line_[at] + (line_[(at + 1) & kMask] - line_[at]) * (delay_ - whole);
        if (feedback_ != 0.0f) {
            line_[w_] = flushTiny(std::clamp(line_[w_] + feedback_ * y, -D::kLineLimit, D::kLineLimit));
        }
        return y;
    }

private:
    static constexpr uint32_t kMask = (1u << 16) - 1;
    std::vector<float> line_ = std::vector<float>(kMask + 1, 0.0f);
    float delay_;
    float feedback_;
    uint32_t w_ = 0;
};

// Short and long delays, with and without feedback, on the smallest line (so
// the ring wraps often), against the model: the same bits.
TEST(DelayLine, FixedDelaysGiveWhatTheSampleBySampleLineGives) {
    const struct {
        float delay;  // samples
        float feedback;
    } cases[] = {{0.0f, 0.0f},    {0.5f, 0.0f},    {1.75f, 0.0f},    {2.5f, 0.0f},   {3.0f, 0.0f},
                 {3.25f, 0.5f},   {4.75f, -0.6f},  {150.3f, 0.9f},   {700.25f, 0.0f}, {1000.5f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.delay << " samples, feedback " << c.feedback);
        DelayRig rig;
        rig.send(D::kSizePort, 11);
        rig.send(D::kUnitsPort, 2);
        rig.send(D::kFeedbackPort, 0, c.feedback);
        const float units = c.delay / 10.0f;
        rig.source->time = [units](EngineTime) { return units; };
        rig.send(D::kTimePort, 0, 0.0f, kSignalStatic);
        // Noise with stretches around the smallest normal value, some too small to keep.
        const auto audio = [](EngineTime t) {
            const float noise = static_cast<float>((t * 2654435761u) >> 8 & 0xFFFF) / 32768.0f - 1.0f;
            return t % 900 < 40 ? noise * 3e-38f : noise;
        };
        rig.source->audio = audio;
        EngineTime start = 0;
        const std::vector<float> out = rig.run(12, &start);
        DelayModel model(units * 10.0f, c.feedback);
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_EQ(out[i], model.step(audio(start + i))) << "sample " << i;
        }
    }
}

// While the time input streams it is read at every sample.
TEST(DelayTime, StreamingTimeIsFollowedPerSample) {
    DelayRig rig;
    rig.send(D::kUnitsPort, 2);
    rig.source->audio = [](EngineTime t) { return static_cast<float>(t % 1000); };
    rig.source->time = [](EngineTime t) { return (t % 2 == 0) ? 0.3f : 0.5f; };  // 3 or 5 samples
    rig.send(D::kTimePort, 0, 0.0f, kSignalActive);
    rig.run(1);
    EngineTime start = 0;
    const std::vector<float> out = rig.run(1, &start);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const EngineTime t = start + i;
        ASSERT_NEAR(out[i], static_cast<float>((t - (t % 2 == 0 ? 3 : 5)) % 1000), 1e-3f) << i;
    }
}

// A time that grows while the audio plays still reads what went in that far
// back: the line's written part widens with the delay and keeps its past.
TEST(DelayTime, GrowingTimeFindsWhatTheLineHeld) {
    DelayRig rig;
    rig.send(D::kUnitsPort, 2);
    const auto audio = [](EngineTime t) { return static_cast<float>(t % 50000 + 1); };
    rig.source->audio = audio;
    EngineTime glideStart = std::numeric_limits<EngineTime>::max();
    // 200 samples, then 0.9 samples longer per sample: up to about 18600 samples.
    const auto delayAt = [&glideStart](EngineTime t) {
        return t < glideStart ? 200 : 200 + static_cast<int>((t - glideStart) * 9 / 10);
    };
    rig.source->time = [&delayAt](EngineTime t) { return static_cast<float>(delayAt(t)) / 10.0f; };
    rig.send(D::kTimePort, 0, 0.0f, kSignalActive);
    EngineTime first = 0;
    const std::vector<float> before = rig.run(2, &first);
    glideStart = first + static_cast<EngineTime>(before.size());
    EngineTime start = 0;
    const std::vector<float> out = rig.run(40, &start);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const EngineTime t = start + static_cast<EngineTime>(i);
        const EngineTime from = t - delayAt(t);
        ASSERT_NEAR(out[i], from >= first ? audio(from) : 0.0f, 1e-2f) << "sample " << i;
    }
}

// The line-size index, at the engine's internal rate of 176.4 kHz (four times doubled sizes
// need a rate above 192 kHz).
TEST(DelayLine, SizeFollowsTheIndexAndRate) {
    DelayRig rig;
    rig.run(1);
    EXPECT_EQ(rig.delay->lineSize(), 32768);
    EXPECT_EQ(D::lineSizeFor(6, 192000), 32768);
    EXPECT_EQ(D::lineSizeFor(6, 192001), 65536);
    EXPECT_EQ(D::lineSizeFor(0, 48000), 524288);
    EXPECT_EQ(D::lineSizeFor(11, 44100), 256);
    EXPECT_EQ(D::lineSizeFor(-3, 44100), 524288);  // clamped to the largest
    EXPECT_EQ(D::lineSizeFor(99, 44100), 256);     // and to the smallest
}

// Non-finite input and times never reach the output; a bad sample clears the
// line and the delay goes on with what comes after it.
TEST(DelayStability, NonFiniteInputAndTimesNeverLeave) {
    DelayRig rig;
    rig.send(D::kUnitsPort, 2);
    rig.send(D::kFeedbackPort, 0, 0.7f);
    const EngineTime hit = rig.engine->clock() + 1000;
    rig.source->audio = [hit](EngineTime t) { return t == hit ? kNaN : 0.25f; };
    rig.source->time = [hit](EngineTime t) { return t < hit + 2000 ? 2.0f : kNaN; };
    rig.send(D::kTimePort, 0, 0.0f, kSignalActive);
    const std::vector<float> out = rig.run(10);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    EXPECT_NE(out.back(), 0.0f);  // a NaN time is no delay at all

    rig.send(D::kFeedbackPort, 0, 1.0f);  // full feedback on a constant stays bounded
    for (float v : rig.run(40)) ASSERT_LE(std::fabs(v), D::kLineLimit);
}

}  // namespace
