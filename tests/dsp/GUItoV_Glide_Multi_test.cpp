// The parameter smoother: linear ramps over the ramp time, the value
// mappings, jumps while the engine loads or has not started yet, the activity
// announcements and sleep, and inputs that must never reach the outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/modulation/GUItoV_Glide_Multi.h"
#include "support/smoothers_and_glides_rig.h"

namespace {

using Multi = Vx_DSP_GUItoV_Glide_Multi;
using Rig = GlideRig<Multi>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Connected inputs point here; the smoother itself only reads events.
float inputCell = 0.0f;

// Channels 0 and 1 connected and recorded; port 61 connected for the Hz-to-pitch mapping.
// A built smoother; the starting values it told at the build are forgotten.
std::unique_ptr<Rig> makeRig(bool hzToPitch = false) {
    // The lambda wires the inputs before the smoother is built, and the trailing 2 is passed
    // through to the rig unchanged. The start values told at the build are then forgotten, so each
    // test counts only the announcements that its own events cause.
    auto rig = std::make_unique<Rig>(
        [hzToPitch](Multi& multi) {
            multi.setInput(0, &inputCell);
            multi.setInput(1, &inputCell);
            if (hzToPitch) multi.setInput(Multi::kHzToPitchPort, &inputCell);
        },
        2);
    rig->forgetAnnouncements();
    return rig;
}

// Receivers that gate on a channel (effect switches, bus levels) must hear a
// value that never moves from its start.
TEST(GlideMultiTest, EveryChannelTellsItsStartingValueOnce) {
    // Unlike makeRig, this rig connects only channel 0 and keeps the build's announcements,
    // because they are what this test checks.
    auto rig = std::make_unique<Rig>([](Multi& multi) { multi.setInput(0, &inputCell); }, 2);
    rig->run();
    const std::vector<ReceivedEvent> told = rig->announcements(0);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].tag, kSignalStatic);
    EXPECT_EQ(told[0].value, 0.0f);
    EXPECT_TRUE(rig->announcements(1).empty());  // not connected: nothing to tell
}

// Ramp length in samples for a ramp time in tenths of ms.
int64_t rampSamples(double rate, float tenthsOfMs) {
    // The +1 is added before truncation, so the length is floor(x)+1 for x = time·10·rate·0.001.
    // Time 0 therefore gives 1 sample, and 0.3 at a rate r gives floor(0.003·r)+1. A negative
    // time, such as -5, truncates to a negative count that the max lifts to 0.
    return std::max<int64_t>(0, static_cast<int64_t>(tenthsOfMs * 10.0 * rate * 0.001 + 1.0));
}

// A ramp of `length` samples from `from` to `to`, sample j after its start.
double rampValue(double from, double to, int64_t length, int64_t j) {
    // Sample j covers (j+1)/length of the distance, so the last sample, j = length-1, lands
    // exactly on the target. A one-sample ramp reaches it at j = 0, and a zero length is a jump.
    if (length <= 0) return to;
    return from + (to - from) * std::min(1.0, static_cast<double>(j + 1) / static_cast<double>(length));
}

// Some ports read the integer part and others the float part, so a setting carries both (for
// example, the exponential port gets integer 1, and enable gets 0).
struct PortEvent {
    int port;
    int32_t integer;
    float value;
};

// Every event goes out at the same time and in vector order, so later settings in the list follow
// earlier ones.
void sendAll(Rig& rig, EngineTime time, const std::vector<PortEvent>& events) {
    for (const PortEvent& e : events) rig.send(time, e.port, e.integer, e.value);
}

// Once the first block has run, the engine no longer asks for jumps.
std::unique_ptr<Rig> runningRig(bool hzToPitch = false) {
    // Nothing is sent before this run, so it only moves the engine past its first block.
    auto rig = makeRig(hzToPitch);
    rig->run();
    return rig;
}

struct RampCase {
    const char* name;
    std::vector<float> rampTimes;  // sent in order before the ramp; empty keeps the default 30 ms
    float from;
    float to;
};

TEST(GlideMultiTest, RampsLinearlyToEachNewValueOverTheRampTime) {
    const RampCase cases[] = {
        {"default 30 ms, rising", {}, 0.0f, 0.8f},
        {"3 ms, falling below zero", {0.3f}, 0.8f, -0.2f},
        {"17 ms, rising", {1.7f}, -0.5f, 0.25f},
        {"a non-finite ramp time keeps the last good one", {0.3f, kNaN}, 0.1f, 0.6f},
        {"a 0 ms ramp reaches the value at the first sample", {0.0f}, 0.2f, 0.9f},
        {"a negative ramp time jumps", {-5.0f}, 0.2f, 0.9f},
    };
    for (const RampCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = makeRig();
        rig->sendValue(rig->now(), 0, c.from);  // lands at once: the graph was just built
        rig->run();
        // The default ramp is taken as rate·0.03 truncated, without the extra sample that
        // rampSamples adds. It is only replaced when the case sends a finite time.
        int64_t length = static_cast<int64_t>(rig->rate() * 0.03);
        for (float time : c.rampTimes) {
            rig->sendValue(rig->now(), Multi::kRampTimePort, time);
            // A non-finite time leaves the expected length at the previous good value. This
            // matches a smoother that ignores it.
            if (std::isfinite(time)) length = rampSamples(rig->rate(), time);
        }
        const EngineTime start = rig->now();
        // The new value lands 100 samples into the block, so the samples before it check that
        // `from` is held until then.
        const EngineTime rampStart = start + 100;
        rig->sendValue(rampStart, 0, c.to);
        // Dividing by the chunk size and adding 3 blocks covers the whole ramp plus flat samples
        // after it. That is why out.back() must be the target.
        const std::vector<float> out = rig->capture(0, static_cast<int>(length / Rig::kChunk) + 3);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const EngineTime time = start + i;
            const double expected = time < rampStart ? c.from : rampValue(c.from, c.to, length, time - rampStart);
            ASSERT_NEAR(out[i], expected, 1e-6) << "sample " << i;
        }
        // Exact equality: the ramp's end is the target value itself, with no rounding left over.
        EXPECT_EQ(out.back(), c.to);
    }
}

TEST(GlideMultiTest, ANewValueMidRampRampsOnFromWhereTheRampWas) {
    auto rig = runningRig();
    rig->sendValue(rig->now(), Multi::kRampTimePort, 1.7f);
    const int64_t length = rampSamples(rig->rate(), 1.7f);
    const EngineTime start = rig->now();
    const EngineTime first = start + 10;
    const EngineTime second = first + 1000;  // well inside the first ramp, in the middle of a chunk
    rig->sendValue(first, 0, 0.6f);
    rig->sendValue(second, 0, -0.4f);
    const std::vector<float> out = rig->capture(0, static_cast<int>(length / Rig::kChunk) + 8);
    // This is the first ramp's value at the sample just before the second event. That is j = 999,
    // i.e. 0.6·1000/length while 1000 < length.
    const double reached = rampValue(0.0, 0.6, length, static_cast<int64_t>(second - first) - 1);
    // Only samples from the second event on are checked. The new ramp keeps the same length and
    // starts from `reached`.
    for (std::size_t i = static_cast<std::size_t>(second - start); i < out.size(); ++i) {
        const int64_t j = static_cast<int64_t>(start + i - second);
        ASSERT_NEAR(out[i], rampValue(reached, -0.4f, length, j), 1e-6) << "sample " << i;
    }
}

struct MappingCase {
    const char* name;
    bool hzToPitch;
    std::vector<PortEvent> settings;
    float value;
    double expected;
};

TEST(GlideMultiTest, MapsValuesBeforeRamping) {
    // Scale and offset event values count ten times their float. So 0.2, 0.3 and 0.05 become 2, 3
    // and 0.5, and 0.7 maps to 2·3·0.7+0.5 = 4.7.
    const double scaleA = 10.0 * static_cast<double>(0.2f);
    const double scaleB = 10.0 * static_cast<double>(0.3f);
    const double offset = 10.0 * static_cast<double>(0.05f);
    // The exponential case adds the offset before exponentiating: exp2((0.3+0.5)·1.6666666) ≈
    // 2.52. In the Hz cases one octave is 0.1 of pitch and input 88 stands for 880 Hz. Input 4.4
    // is therefore 20 times lower, giving 0.6−(1+log2 10)/10.
    const MappingCase cases[] = {
        {"unmapped", false, {}, 0.7f, static_cast<double>(0.7f)},
        {"two scales and an offset",
         false,
         {{Multi::kScaleAPort, 2, 0.2f}, {Multi::kScaleBPort, 3, 0.3f}, {Multi::kOffsetPort, 0, 0.05f}},
         0.7f,
         scaleA * scaleB * static_cast<double>(0.7f) + offset},
        {"exponential",
         false,
         {{Multi::kExponentialPort, 1, 0.1f}, {Multi::kOffsetPort, 0, 0.05f}},
         0.3f,
         std::exp2((static_cast<double>(0.3f) + offset) * 1.6666666)},
        {"disabled: only the offset remains",
         false,
         {{Multi::kEnablePort, 0, 0.0f}, {Multi::kOffsetPort, 0, 0.05f}},
         0.7f,
         offset},
        {"880 Hz is pitch value 0.6", true, {}, 88.0f, 0.6},
        {"44 Hz is 0.5 less log2(10)/10", true, {}, 4.4f, 0.5 - std::log2(10.0) / 10.0},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = runningRig(c.hzToPitch);
        // A zero ramp time makes every change a one-sample ramp. So the last sample of the block
        // already holds the mapped value.
        const EngineTime time = rig->now() + 10;
        sendAll(*rig, time, c.settings);
        rig->sendValue(time, Multi::kRampTimePort, 0.0f);  // one-sample ramps
        rig->sendValue(time, 0, c.value);
        rig->run();
        EXPECT_NEAR(rig->buffer(0).back(), c.expected, 1e-5);
    }
}

TEST(GlideMultiTest, JumpsToNewValuesWhileTheEngineSaysSo) {
    for (JumpCause cause : kJumpCauses) {
        SCOPED_TRACE(describe(cause));
        auto rig = makeRig();
        rig->raiseJumpMarker(cause);
        // This guards that the rig's cause really raised one of the engine markers the smoother
        // looks at.
        ASSERT_TRUE(rig->engine().jumpMarker() != 0 || rig->engine().hostIdleMarker() != 0);
        rig->sendValue(rig->now() + 40, 0, 0.7f);
        const std::vector<float> out = rig->capture(0, 1);
        // Before the event the output is still the start value 0, and from sample 40 on it is the
        // new value with no ramp.
        EXPECT_EQ(out[39], 0.0f);
        for (std::size_t i = 40; i < out.size(); ++i) ASSERT_EQ(out[i], 0.7f) << "sample " << i;

        // A jump still streams for a buffer, then announces the value and sleeps.
        rig->run(3);
        const std::vector<ReceivedEvent> announced = rig->announcements(0);
        ASSERT_EQ(announced.size(), 2u);
        EXPECT_EQ(announced[0].tag, kSignalActive);
        EXPECT_EQ(announced[1].tag, kSignalStatic);
        EXPECT_TRUE(rig->asleep());

        // Once a block has run, changes ramp again.
        rig->sendValue(rig->now() + 40, 0, 0.2f);
        // The earlier runs took the engine past its jump phase, so the value ramps and sample 40
        // has not reached 0.2 yet.
        EXPECT_NE(rig->capture(0, 1)[40], 0.2f);
    }
}

struct AnnouncementCase {
    const char* name;
    float rampTime;
    float to;
};

TEST(GlideMultiTest, AnnouncesTheStreamThenItsValueAndSleeps) {
    const AnnouncementCase cases[] = {
        {"a ramp shorter than the minimum hold", 0.3f, 0.45f},
        {"a 0 ms ramp is still announced for 100 ms", 0.0f, 0.45f},
        {"a negative ramp time too", -5.0f, 0.45f},
        {"a ramp longer than the minimum hold", 20.0f, 0.45f},
        {"a value at or below zero is announced with integer 0", 0.3f, -0.3f},
    };
    for (const AnnouncementCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = runningRig();
        rig->sendValue(rig->now(), Multi::kRampTimePort, c.rampTime);
        rig->run();
        // Changing only the ramp time wakes nothing and announces nothing, so it must not break
        // the later counts.
        ASSERT_TRUE(rig->asleep());  // a ramp time alone changes no channel
        const EngineTime rampStart = rig->now() + 40;
        rig->sendValue(rampStart, 0, c.to);
        rig->run();
        EXPECT_FALSE(rig->asleep());
        // The run stops once the smoother sleeps, with a cap of 1000 blocks in case it never does.
        for (int guard = 0; !rig->asleep() && guard < 1000; ++guard) rig->run();

        const int64_t length = rampSamples(rig->rate(), c.rampTime);
        const auto minimumHold = static_cast<int64_t>(rig->rate() * 0.1);
        // A positive ramp is held for the buffer length plus the ramp plus one sample, but never
        // less than 0.1 s. Ramp time 20 (0.2·rate+1 samples) beats the 0.1 s floor. A negative
        // time gives length 0 and gets just the floor.
        const int64_t announcedFor =
            length > 0 ? std::max<int64_t>(rig->engine().bufferLength() + length + 1, minimumHold) : minimumHold;
        // Static announcements come at the first render at or after the stop time: the start of a chunk.
        const EngineTime stop = rampStart + static_cast<EngineTime>(announcedFor);
        // This rounds the stop up to the next time of the form 1+n·kChunk. A stop of 1+n·kChunk
        // stays put, while 2+n·kChunk moves to 1+(n+1)·kChunk.
        const EngineTime chunkStart = 1 + (stop - 1 + Rig::kChunk - 1) / Rig::kChunk * Rig::kChunk;

        const std::vector<ReceivedEvent> announced = rig->announcements(0);
        ASSERT_EQ(announced.size(), 2u);
        EXPECT_EQ(announced[0].time, rampStart);
        EXPECT_EQ(announced[0].tag, kSignalActive);
        EXPECT_EQ(announced[1].time, chunkStart);
        EXPECT_EQ(announced[1].tag, kSignalStatic);
        // Only a value above zero carries integer 1, which is why -0.3 is announced with 0.
        EXPECT_EQ(announced[1].integer, c.to > 0.0f ? 1 : 0);
        EXPECT_EQ(announced[1].value, c.to);
        EXPECT_TRUE(rig->announcements(1).empty());
        for (float sample : rig->buffer(0)) ASSERT_EQ(sample, c.to);
    }
}

TEST(GlideMultiTest, TheSameValueAgainStartsNoNewRamp) {
    auto rig = runningRig();
    rig->sendValue(rig->now(), 0, 0.6f);
    rig->run();
    for (int guard = 0; !rig->asleep() && guard < 1000; ++guard) rig->run();
    ASSERT_EQ(rig->announcements(0).size(), 2u);
    rig->forgetAnnouncements();

    // The same value as the current one must not wake the smoother, so the following run still
    // finds it asleep with nothing announced.
    rig->sendValue(rig->now() + 5, 0, 0.6f);
    rig->run();
    EXPECT_TRUE(rig->asleep());
    EXPECT_TRUE(rig->announcements(0).empty());
    for (float sample : rig->buffer(0)) ASSERT_EQ(sample, 0.6f);
}

struct GuardCase {
    const char* name;
    bool hzToPitch;
    std::vector<PortEvent> setup;
    float good;
    std::vector<PortEvent> bad;
};

TEST(GlideMultiTest, KeepsTheLastGoodValueWhenAMappingCannotBeComputed) {
    // The exponential case has no offset, so 1e30 overflows exp2 on its own. The two 1e30 scales
    // become 1e31 each, and their product leaves the float range before x is applied.
    const GuardCase cases[] = {
        {"a NaN value", false, {}, 0.4f, {{0, 0, kNaN}}},
        {"an infinite value", false, {}, 0.4f, {{0, 0, kInfinity}}},
        {"a NaN scale", false, {}, 0.4f, {{Multi::kScaleAPort, 0, kNaN}}},
        {"scales whose product leaves the float range",
         false,
         {},
         0.4f,
         {{Multi::kScaleAPort, 0, 1e30f}, {Multi::kScaleBPort, 0, 1e30f}}},
        {"an exponential that overflows", false, {{Multi::kExponentialPort, 1, 0.1f}}, 0.3f, {{0, 0, 1e30f}}},
        {"zero Hz has no pitch", true, {}, 88.0f, {{0, 0, 0.0f}}},
        {"negative Hz have no pitch", true, {}, 88.0f, {{0, 0, -44.0f}}},
        {"disabling a Hz-to-pitch bank", true, {}, 88.0f, {{Multi::kEnablePort, 0, 0.0f}}},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = runningRig(c.hzToPitch);
        sendAll(*rig, rig->now(), c.setup);
        rig->sendValue(rig->now(), Multi::kRampTimePort, 0.0f);
        rig->sendValue(rig->now(), 0, c.good);
        // With one-sample ramps, two blocks leave the good value settled at the block's last
        // sample.
        rig->run(2);
        const float settled = rig->buffer(0).back();
        ASSERT_TRUE(std::isfinite(settled));

        // The bad events land 3 samples into the next block. Every sample of both blocks must
        // still be the settled value.
        sendAll(*rig, rig->now() + 3, c.bad);
        const std::vector<float> out = rig->capture(0, 2);
        for (float sample : out) ASSERT_EQ(sample, settled);
    }
}

}  // namespace
