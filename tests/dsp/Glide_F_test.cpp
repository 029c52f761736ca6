// Portamento: exponential and linear glide curves and which time governs
// which direction, the permissions and the enable switch, jumps while the
// engine loads or has not started, announcements and sleep, the input
// mappings, and targets or times that must never send the pitch astray.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/modulation/Glide_F.h"
#include "dsp/sources/wave_tables.h"
#include "support/smoothers_and_glides_rig.h"

namespace {

using Glide = Vx_DSP_Glide_F;
using Rig = GlideRig<Glide>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// kSettled is the distance from the target within which the exponential glide may already have
// switched to the constant target.
constexpr int kLinear = 9;  // any non-zero law is linear
constexpr double kSettled = 0.00001;

float inputCell = 0.0f;

// No block count is passed to the rig here, unlike in the smoother tests. A mapping port of -1
// leaves every input unconnected.
std::unique_ptr<Rig> runningRig(int mappingPort = -1) {
    auto rig = std::make_unique<Rig>([mappingPort](Glide& glide) {
        if (mappingPort >= 0) glide.setInput(mappingPort, &inputCell);
    });
    rig->run();  // past the first block, the engine no longer asks for jumps
    return rig;
}

// What the voice allocator sends at a gliding note-on: the new pitch as a jump,
// the previous pitch as the start value, then the gate as a permission.
void startGlide(Rig& rig, EngineTime time, float from, float to) {
    rig.sendValue(time, Glide::kJumpPort, to);
    rig.sendValue(time, Glide::kStartPort, from);
    rig.send(time, Glide::kPermission2Port, 10, 10.0f);
}

// The law and the step rule travel in the integer part of their events; the glide times travel in
// the float part.
void setTimes(Rig& rig, EngineTime time, int law, int rule, float time1, float time2) {
    rig.sendValue(time, Glide::kGlideTime1Port, time1);
    rig.sendValue(time, Glide::kGlideTime2Port, time2);
    rig.send(time, Glide::kLawPort, law, 0.0f);
    rig.send(time, Glide::kStepRulePort, rule, 0.0f);
}

// At least one block is always captured. Capturing then continues while the module is awake, so
// the last block is the one after which it sleeps, up to maxBlocks.
std::vector<float> captureUntilAsleep(Rig& rig, int maxBlocks = 400) {
    std::vector<float> out;
    for (int b = 0; b < maxBlocks && (out.empty() || !rig.asleep()); ++b) {
        const std::vector<float> block = rig.capture(0, 1);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// Sample j of a glide, from the per-sample laws with the coefficient or step computed from the displayed time.
double exponentialSample(double from, double to, float tenthsOfMs, double rate, int64_t j) {
    // Each sample keeps a factor k of the remaining distance. After rate·0.01·t samples the factor
    // is exp(-6) ≈ 0.0025. The 0.0001 floor keeps zero or negative times from dividing by zero.
    const double k = std::exp(-600.0 / (std::max<double>(tenthsOfMs, 0.0001) * rate));
    return to + (from - to) * std::pow(k, static_cast<double>(j + 1));
}

double linearStep(int rule, float tenthsOfMs, double rate, double from, double to) {
    const double samples = rate * 0.01 * tenthsOfMs;
    const double distance = std::fabs(to - from);
    // The arrival takes distance/step = samples+distance+1e-6 samples, almost independent of
    // distance. At rate·0.01 = 1764 and t = 1, a distance of 0.2 arrives after about 1764.2
    // samples.
    if (rule == Glide::kConstantTime) return distance / (samples + distance + 0.000001);
    // The proportional step depends only on the target. A target at or below zero makes it
    // negative or zero, and a target of −samples makes it infinite.
    if (rule == Glide::kProportional) return to / (samples + to);
    // A constant-rate step covers a distance of 0.1 in about `samples` samples, whatever the
    // glide's distance.
    return 0.1 / (samples + 0.1);
}

double linearSample(double from, double to, double step, int64_t j) {
    const double moved = step * static_cast<double>(j + 1);
    // The step is clamped, so the expected curve stops exactly on the target and never passes it.
    return to > from ? std::min(from + moved, to) : std::max(from - moved, to);
}

struct CurveCase {
    const char* name;
    int law;
    int rule;
    float time1;
    float time2;
    float from;
    float to;
};

TEST(GlideFTest, GlidesAlongTheLawWithTheTimeOfItsDirection) {
    const CurveCase cases[] = {
        {"exponential rise follows time 2", 0, 0, 5.0f, 1.0f, 0.3f, 0.5f},
        {"exponential fall follows time 1", 0, 0, 1.0f, 5.0f, 0.5f, 0.3f},
        {"constant-time rise follows time 1", kLinear, Glide::kConstantTime, 1.0f, 5.0f, 0.3f, 0.5f},
        {"constant-time fall follows time 2", kLinear, Glide::kConstantTime, 5.0f, 1.0f, 0.5f, 0.3f},
        {"constant rate", kLinear, Glide::kConstantRate, 2.0f, 2.0f, 0.3f, 0.45f},
        {"proportional", kLinear, Glide::kProportional, 1.0f, 1.0f, 0.6f, 0.35f},
    };
    for (const CurveCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = runningRig();
        setTimes(*rig, rig->now(), c.law, c.rule, c.time1, c.time2);
        const EngineTime start = rig->now();
        const EngineTime glideStart = start + 30;
        startGlide(*rig, glideStart, c.from, c.to);
        const std::vector<float> out = captureUntilAsleep(*rig);
        ASSERT_TRUE(rig->asleep());

        const bool rising = c.to > c.from;
        // The exponential law uses time 2 when rising and time 1 when falling, and the linear law
        // does the opposite.
        const float time = (c.law == 0) == rising ? c.time2 : c.time1;
        const double step = linearStep(c.rule, time, rig->rate(), c.from, c.to);
        // Samples before the glide event are not checked; from sample 30 on, j counts samples
        // since the glide started.
        for (std::size_t i = 30; i < out.size(); ++i) {
            const auto j = static_cast<int64_t>(start + i - glideStart);
            const double expected = c.law == 0 ? exponentialSample(c.from, c.to, time, rig->rate(), j)
                                               : linearSample(c.from, c.to, step, j);
            // Close to the target the exponential glide hands over to the constant target.
            ASSERT_NEAR(out[i], expected, std::fabs(expected - c.to) > kSettled ? 1e-6 : kSettled) << "sample " << i;
            // Never beyond the target, never back.
            ASSERT_GE((out[i] - c.to) * (c.from - c.to), 0.0f) << "sample " << i;
            if (i > 30) {
                // Each sample must move toward the target or stay put, never back toward the
                // start.
                ASSERT_GE((out[i - 1] - out[i]) * (c.from - c.to), 0.0f) << "sample " << i;
            }
        }
        EXPECT_EQ(out.back(), c.to);
    }
}

TEST(GlideFTest, ConstantTimeGlidesTakeTheSameTimeOverAnyDistance) {
    // From 0.4, these targets lie 0.05 to 1.2 away, rising and falling.
    const float targets[] = {0.45f, 0.7f, 1.6f, -0.4f};
    for (float to : targets) {
        SCOPED_TRACE(to);
        auto rig = runningRig();
        setTimes(*rig, rig->now(), kLinear, Glide::kConstantTime, 1.0f, 1.0f);
        const EngineTime glideStart = rig->now() + 7;
        startGlide(*rig, glideStart, 0.4f, to);
        const std::vector<float> out = captureUntilAsleep(*rig);
        // Arrival is counted from the glide event to the first sample that equals the target. It
        // should be about rate·0.01 samples, give or take the small distance term.
        const auto arrival = std::find(out.begin() + 7, out.end(), to) - (out.begin() + 7);
        EXPECT_NEAR(static_cast<double>(arrival), rig->rate() * 0.01, 3.0);
    }
}

TEST(GlideFTest, WithoutPermissionTheOutputHoldsTheCurrentValue) {
    auto rig = runningRig();
    const EngineTime start = rig->now();
    rig->send(start, Glide::kPermission1Port, 0, 0.0f);
    rig->sendValue(start, Glide::kJumpPort, 0.5f);
    rig->sendValue(start, Glide::kStartPort, 0.3f);
    rig->run();
    rig->sendValue(rig->now() + 10, Glide::kTargetPort, 0.7f);
    // With permission 1 withdrawn, the output sits on the start value 0.3, not the jump value, and
    // a new target does not move it.
    for (float sample : rig->capture(0, 2)) ASSERT_EQ(sample, 0.3f);

    // The gate grants permission: the glide starts from the held value.
    rig->send(rig->now() + 10, Glide::kPermission2Port, 10, 10.0f);
    const std::vector<float> out = rig->capture(0, 1);
    EXPECT_EQ(out[9], 0.3f);
    // No glide time was set in this test, yet the expected curve uses 0.5 as the glide time.
    EXPECT_NEAR(out[10], exponentialSample(0.3f, 0.7f, 0.5f, rig->rate(), 0), 1e-6);
}

TEST(GlideFTest, DisabledItOutputsTheTargetAndEnablingGlidesFromTheStartValue) {
    auto rig = runningRig();
    rig->send(rig->now(), Glide::kEnablePort, 0, 0.0f);
    startGlide(*rig, rig->now() + 10, 0.3f, 0.5f);
    std::vector<float> out = rig->capture(0, 1);
    EXPECT_EQ(out[10], 0.5f);
    rig->sendValue(rig->now() + 10, Glide::kTargetPort, 0.6f);
    out = rig->capture(0, 1);
    EXPECT_EQ(out[10], 0.6f);

    rig->send(rig->now() + 10, Glide::kEnablePort, 1, 0.0f);
    out = rig->capture(0, 1);
    // Enabling does not continue from the shown 0.6. The glide restarts from the start value 0.3
    // sent earlier, toward the current target 0.6.
    EXPECT_EQ(out[9], 0.6f);
    for (int j = 0; j < 20; ++j) {
        ASSERT_NEAR(out[10 + j], exponentialSample(0.3f, 0.6f, 0.5f, rig->rate(), j), 1e-6) << j;
    }
}

TEST(GlideFTest, JumpsToTheTargetWhileTheEngineSaysSo) {
    for (JumpCause cause : kJumpCauses) {
        SCOPED_TRACE(describe(cause));
        // This rig is neither run nor configured, so the engine is still before its first block
        // when the marker is raised.
        auto rig = std::make_unique<Rig>();
        rig->raiseJumpMarker(cause);
        ASSERT_TRUE(rig->engine().jumpMarker() != 0 || rig->engine().hostIdleMarker() != 0);
        setTimes(*rig, rig->now(), 0, 0, 5.0f, 5.0f);
        startGlide(*rig, rig->now() + 40, 0.3f, 0.5f);
        const std::vector<float> out = rig->capture(0, 1);
        // Despite glide times of 5, every sample from the event on is already the target.
        for (std::size_t i = 40; i < out.size(); ++i) ASSERT_EQ(out[i], 0.5f) << "sample " << i;

        // Once a block has run, notes glide again.
        startGlide(*rig, rig->now() + 40, 0.3f, 0.5f);
        // The first capture ran a block, so the same glide now follows the exponential curve with
        // time 5.
        EXPECT_NEAR(rig->capture(0, 1)[40], exponentialSample(0.3f, 0.5f, 5.0f, rig->rate(), 0), 1e-6);
    }
}

TEST(GlideFTest, AnnouncesTheGlideThenHoldsItsTargetForABufferAndSleeps) {
    auto rig = runningRig();
    setTimes(*rig, rig->now(), kLinear, Glide::kConstantTime, 0.3f, 0.3f);
    const EngineTime glideStart = rig->now() + 20;
    startGlide(*rig, glideStart, 0.3f, 0.5f);
    EngineTime sleptAfterBlockAt = 0;
    // This records the start time of the first block after which the module is asleep, trying at
    // most 20 blocks.
    for (int guard = 0; guard < 20 && sleptAfterBlockAt == 0; ++guard) {
        const EngineTime blockStart = rig->now();
        rig->run();
        if (rig->asleep()) sleptAfterBlockAt = blockStart;
    }
    ASSERT_NE(sleptAfterBlockAt, 0u);

    const std::vector<ReceivedEvent> announced = rig->announcements(0);
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[0].time, glideStart);
    EXPECT_EQ(announced[0].tag, kSignalActive);
    EXPECT_EQ(announced[1].tag, kSignalStatic);
    // With a linear time of 0.3 the glide needs about rate·0.003 samples, so the static
    // announcement comes after that.
    EXPECT_GT(announced[1].time, glideStart + static_cast<EngineTime>(rig->rate() * 0.003));
    // The constant target is written for one buffer length (one block here), then the module sleeps.
    EXPECT_EQ(announced[1].time, sleptAfterBlockAt);
    for (float sample : rig->buffer(0)) ASSERT_EQ(sample, 0.5f);

    // A setting that leaves the output as it is does not wake it for long.
    rig->forgetAnnouncements();
    // A new glide time alone leaves the output unchanged, so no announcement is made and the
    // module sleeps again.
    rig->sendValue(rig->now() + 5, Glide::kGlideTime1Port, 2.0f);
    rig->run();
    EXPECT_TRUE(rig->asleep());
    EXPECT_TRUE(rig->announcements(0).empty());

    rig->sendValue(rig->now() + 5, Glide::kTargetPort, 0.4f);
    rig->run();
    EXPECT_FALSE(rig->asleep());
    // A new target wakes the module, and so far only the active announcement is made; the static
    // one waits for the glide's end.
    ASSERT_EQ(rig->announcements(0).size(), 1u);
    EXPECT_EQ(rig->announcements(0)[0].tag, kSignalActive);
}

struct MappingCase {
    const char* name;
    int mappingPort;  // -1: none connected
    float scale;      // event value on the scale port (times 10)
    float x;
    double expected;
};

TEST(GlideFTest, MapsItsInputsByTheConnectedMappingPort) {
    // 13.75 Hz * 2^(10 p): the Hz of a pitch value.
    const auto hz = [](double pitch) { return 13.75 * std::exp2(10.0 * pitch); };
    // Unmapped: 10·0.2·0.4+10·0.03 = 1.1. With a mapping port connected, the expected values carry
    // no offset, and a scale of 0.1 multiplies by one. So 4 on the inverted range gives 1−3/9, and
    // pitch 0.5 gives 440 Hz, i.e. 0.044.
    const double x4 = static_cast<double>(4.0f);
    const MappingCase cases[] = {
        {"scale and offset", -1, 0.2f, 0.4f, 10.0 * double{0.2f} * double{0.4f} + 10.0 * double{0.03f}},
        {"inverted 1 to 10 range", Glide::kFirstMappingPort, 0.1f, 4.0f, 1.0 - (x4 - 1.0) / 9.0},
        {"pitch to Hz / 10000", Glide::kFirstMappingPort + 1, 0.1f, 0.5f, 440.0 * 0.0001},
        {"pitch to tenths of Hz", Glide::kFirstMappingPort + 2, 0.1f, 0.25f, hz(0.25) * 0.1},
        {"pitches above the tables are held at the top", Glide::kFirstMappingPort + 2, 0.1f, 5.0f,
         hz(wave_tables::kHighestPitch) * 0.1},
        {"pitches below the tables are held at the bottom", Glide::kFirstMappingPort + 2, 0.1f, -10.0f,
         hz(-3.0) * 0.1},
        {"positive values scaled plus 1", Glide::kLastMappingPort, 0.5f, 0.2f, 5.0 * double{0.2f} + 1.0},
        {"other values times 10 plus 1", Glide::kLastMappingPort, 0.5f, -0.05f, 10.0 * double{-0.05f} + 1.0},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = runningRig(c.mappingPort);
        const EngineTime time = rig->now() + 10;
        rig->sendValue(time, Glide::kMapScalePort, c.scale);
        rig->sendValue(time, Glide::kMapOffsetPort, 0.03f);
        rig->sendValue(time, Glide::kJumpPort, c.x);
        rig->run();
        // The tolerance is relative, since the expected values range from about 0.04 to several
        // hundred.
        EXPECT_NEAR(rig->buffer(0).back(), c.expected, std::fabs(c.expected) * 1e-5);
    }
}

TEST(GlideFTest, ProportionalStepsKeepGlidingTowardsTargetsAtOrBelowZero) {
    // Such targets give steps that are negative, zero or infinite; the last good step carries on.
    const float targets[] = {-0.075f, 0.0f, -1764.0f};
    for (float to : targets) {
        SCOPED_TRACE(to);
        auto rig = runningRig();
        ASSERT_EQ(rig->rate() * 0.01, 1764.0);  // the last target makes the divisor exactly zero
        setTimes(*rig, rig->now(), kLinear, Glide::kProportional, 1.0f, 1.0f);
        const EngineTime glideStart = rig->now();
        startGlide(*rig, glideStart, 0.4f, 0.3f);
        // The step for target 0.3 is 0.3/(1764+0.3). The later, unusable targets must keep using
        // it.
        const double goodStep = linearStep(Glide::kProportional, 1.0f, rig->rate(), 0.4f, 0.3f);
        rig->run();
        // This is where the first glide stands after one block of kChunk samples, i.e. after j =
        // kChunk−1.
        const double reached = linearSample(0.4f, 0.3f, goodStep, Rig::kChunk - 1);

        const EngineTime start = rig->now();
        rig->sendValue(start, Glide::kTargetPort, to);
        // Toward −1764 the glide would take far longer than the capture cap allows, so only 8
        // blocks are checked, and arrival is not expected.
        const std::vector<float> out = to > -1.0f ? captureUntilAsleep(*rig) : rig->capture(0, 8);
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_NEAR(out[i], linearSample(reached, to, goodStep, static_cast<int64_t>(i)), 1e-5) << i;
        }
        if (to > -1.0f) {
            EXPECT_EQ(out.back(), to);
        }
    }
}

struct BadInputCase {
    const char* name;
    int port;
    float value;
};

TEST(GlideFTest, NonFiniteInputsKeepTheLastGoodValues) {
    const BadInputCase cases[] = {
        {"target", Glide::kTargetPort, kNaN},
        {"jump", Glide::kJumpPort, kInfinity},
        {"start value", Glide::kStartPort, kNaN},
        {"glide time 1", Glide::kGlideTime1Port, kNaN},
        {"glide time 2", Glide::kGlideTime2Port, kInfinity},
        {"mapping scale", Glide::kMapScalePort, kNaN},
    };
    for (const BadInputCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = runningRig();
        setTimes(*rig, rig->now(), 0, 0, 1.0f, 1.0f);
        rig->sendValue(rig->now(), Glide::kJumpPort, 0.5f);
        rig->run();
        // The bad value lands 10 samples into the next block, and the output must stay at 0.5 for
        // two whole blocks.
        rig->sendValue(rig->now() + 10, c.port, c.value);
        for (float sample : rig->capture(0, 2)) ASSERT_EQ(sample, 0.5f);

        // Later glides still use the good times and mapping.
        startGlide(*rig, rig->now() + 10, 0.5f, 0.3f);
        const std::vector<float> out = rig->capture(0, 1);
        for (int j = 0; j < 100; ++j) {
            ASSERT_NEAR(out[10 + j], exponentialSample(0.5f, 0.3f, 1.0f, rig->rate(), j), 1e-6) << j;
        }
    }
}

TEST(GlideFTest, NegativeGlideTimesArriveAtOnce) {
    for (int law : {0, kLinear}) {
        SCOPED_TRACE(law);
        auto rig = runningRig();
        setTimes(*rig, rig->now(), law, Glide::kConstantTime, -3.0f, -3.0f);
        startGlide(*rig, rig->now() + 10, 0.3f, 0.5f);
        const std::vector<float> out = rig->capture(0, 1);
        for (std::size_t i = 10; i < out.size(); ++i) {
            // With negative times the first sample after the event has already left 0.3 without
            // passing 0.5. From the next sample on, it is within kSettled of the target.
            ASSERT_TRUE(out[i] > 0.3f && out[i] <= 0.5f) << i;
            if (i >= 11) {
                ASSERT_NEAR(out[i], 0.5f, kSettled) << i;
            }
        }
    }
}

}  // namespace
