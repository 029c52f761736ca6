// The multi-stage envelope: stage timing at 44.1 kHz, decay to and hold at the
// sustain level, release from wherever the gate closed, restarts with and
// without pick-up, the nine curves, the punch hold, the release modes, the
// status events and sleep, out-of-range stage numbers and shapes, stages of no
// length, and the amplitude envelope that ends its voice through the real
// voice allocator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/modulation/Env_8.h"
#include "midi/Midi_to_Poly_Gen2.h"
#include "support/midi_merge_tempo_harness.h"

namespace {

using Env = Vx_DSP_Env_8;
using Harness = ModuleHarness<Env>;
using Allocator = Vx_DSP_Midi_to_Poly_Gen2;

constexpr int kHostBlock = 64;
// At the internal 176400 samples per second, a host block of 64 frames at 44.1 kHz is 64 × 4 = 256
// samples, so kChunk and kBufferLength are both 256.
constexpr int kChunk = 256;  // one chunk per host block, always at buffer position 0
// The length of the module's output buffer. The sleep tests wait until a whole buffer of this many
// samples is constant or silent.
constexpr int kBufferLength = 256;
// The time ports carry seconds x 0.1; at 176400 internal samples per second a
// time value t lasts int(t x 1764000) samples.
constexpr double kSamplesPerTimeUnit = 1764000.0;
// 0.002 s × 176400 = 352.8, truncated to 352 samples.
constexpr int kMinimumRestart = 352;  // 2 ms
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Converts seconds to the ports' units. For example, 0.01 s becomes 0.001, which samplesOf turns
// into 0.001 × 1764000 = 1764 samples.
float timeValue(double seconds) { return static_cast<float>(seconds * 0.1); }
// Truncates toward zero, so a float time whose product falls just below a whole number gives one
// sample fewer. Expectations are therefore taken from this function or given a sample of
// tolerance.
int samplesOf(float time) { return static_cast<int>(static_cast<double>(time) * kSamplesPerTimeUnit); }

// Each test gets a fresh harness that records the status events of output 0 and runs host blocks
// of 64 frames. Each runBlock therefore produces one kChunk of output.
std::unique_ptr<Harness> makeEnvelope() {
    return std::make_unique<Harness>(Harness::Options{.recordedOutputs = {0}, .hostBlock = kHostBlock});
}

// Level and time are sent as float values with integer 0, and the shape is sent as the integer.
// Stage k uses offset k from each first port.
void setStage(Harness& h, int stage, float level, float time, int shape = Env::kLinear) {
    h.send(Env::kFirstLevelPort + stage, 0, level);
    h.send(Env::kFirstTimePort + stage, 0, time);
    h.send(Env::kFirstShapePort + stage, shape);
}

// Times are in seconds and are converted by timeValue when programmed. Sustain is a level.
struct Adsr {
    double attack;
    double decay;
    float sustain;
    double release;
    int attackShape = Env::kLinear;
};

// The filter envelope's wiring: attack to 1, decay to the sustain level held at stage 2, release to 0.
void programAdsr(Harness& h, const Adsr& a) {
    h.send(Env::kSustainPort, 2);
    h.send(Env::kLastStagePort, 3);
    // Stage 0 rises to 1 and stage 1 falls to the sustain level. Stage 2 falls to 0 over the
    // release time. No other stage is set.
    setStage(h, 0, 1.0f, timeValue(a.attack), a.attackShape);
    setStage(h, 1, a.sustain, timeValue(a.decay));
    setStage(h, 2, 0.0f, timeValue(a.release));
}

void gateAt(Harness& h, EngineTime time, bool on) {
    // A note on carries 10 in both the integer and the float, and a note off sends zeros.
    h.sendAt(time, Env::kGatePort, on ? 10 : 0, on ? 10.0f : 0.0f);
}

// Output 0 from the current time on, whole blocks, at least `samples` of them.
std::vector<float> capture(Harness& h, int samples) {
    // Only whole blocks are run, so the result is rounded up to a multiple of 256. Index i is the
    // sample at the capture's start time plus i, which lets out[10] line up with an event sent at
    // now() + 10.
    std::vector<float> out;
    while (static_cast<int>(out.size()) < samples) {
        h.runBlock();
        const float* buffer = h.module().outputBuffer(0);
        out.insert(out.end(), buffer, buffer + kChunk);
    }
    return out;
}

// Uses exact float comparison. It returns out.size() when the value never appears, so callers
// check the index against the size first.
std::size_t firstIndexOf(const std::vector<float>& out, float value, std::size_t from = 0) {
    return static_cast<std::size_t>(std::find(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), value) -
                                    out.begin());
}

// Checks the half-open range [from, to). An empty range counts as holding.
bool holds(const std::vector<float>& out, std::size_t from, std::size_t to, float value) {
    return std::all_of(out.begin() + static_cast<std::ptrdiff_t>(from), out.begin() + static_cast<std::ptrdiff_t>(to),
                       [value](float s) { return s == value; });
}

// Runs the blocks that end before `time`: the next block is the one that holds it.
void runBlocksBefore(Harness& h, EngineTime time) {
    while (h.now() + kChunk <= time) h.runBlock();
}

// Returns the tags in arrival order, so comparing them also checks the order of the status events.
std::vector<int> tags(const std::vector<ReceivedEvent>& events) {
    std::vector<int> result;
    for (const ReceivedEvent& e : events) result.push_back(e.tag);
    return result;
}

// ---------------------------------------------------------------------------
// Timing and levels

TEST(Env8Timing, AStageLastsItsTimeScaledByKeyAndTimeBase) {
    struct Case {
        const char* name;
        float time;
        float keyScale;
        int timeBase;
        int samples;
    };
    // At 176400 samples per second, 0.1 s is 17640 samples. A key scale of −1 halves this to 8820,
    // and +1 doubles it to 35280. With time base 1 the value 10 is read in thousandths: 10 × 0.001
    // = 0.01, the same as timeValue(0.1).
    const Case cases[] = {
        {"a linear attack of 0.1 s", timeValue(0.1), 0.0f, 0, 17640},
        {"a higher key (x = -1) halves it", timeValue(0.1), -1.0f, 0, 8820},
        {"a lower key (x = 1) doubles it", timeValue(0.1), 1.0f, 0, 35280},
        {"the fast time base counts thousandths", 10.0f, 0.0f, 1, 17640},
        {"a time of zero is one sample", 0.0f, 0.0f, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = makeEnvelope();
        h->send(Env::kKeyTimeScalePort, 0, c.keyScale);
        h->send(Env::kTimeBasePort, c.timeBase);
        programAdsr(*h, {0.0, 0.5, 0.5f, 0.5});
        // Sent after programAdsr, this replaces stage 0's zero attack with the case's time.
        h->send(Env::kFirstTimePort, 0, c.time);
        // Every event is scheduled before any block runs, so offsets from now() match indices into
        // the captured output.
        const EngineTime noteOn = h->now() + 10;
        gateAt(*h, noteOn, true);
        const std::vector<float> out = capture(*h, 40000);

        EXPECT_EQ(out[9], 0.0f);
        const std::size_t peak = firstIndexOf(out, 1.0f);
        ASSERT_LT(peak, out.size());
        // The one-sample tolerance covers the truncation in the stage length.
        EXPECT_NEAR(static_cast<double>(peak - 10), c.samples, 1.0);
        // The attack must never step down on its way up, including the peak sample.
        EXPECT_TRUE(std::is_sorted(out.begin() + 10, out.begin() + static_cast<std::ptrdiff_t>(peak) + 1));
        // A one-sample stage has no midpoint to check.
        if (c.samples > 1) {
            EXPECT_NEAR(out[10 + static_cast<std::size_t>(c.samples / 2)], 0.5f, 1e-3f);
        }
    }
}

TEST(Env8Levels, DecaysToTheSustainLevelAndHoldsItWhileTheGateIsOpen) {
    auto h = makeEnvelope();
    programAdsr(*h, {0.01, 0.02, 0.4f, 0.1});
    const EngineTime start = h->now();
    gateAt(*h, start + 10, true);
    const std::vector<float> out = capture(*h, 30000);

    // The attack ends at 10 + 1764 = 1774. The 0.02 s decay then reaches the sustain at 1774 +
    // 3528 = 5302.
    const std::size_t decayStart = 10 + static_cast<std::size_t>(samplesOf(timeValue(0.01)));
    const std::size_t holdStart = decayStart + static_cast<std::size_t>(samplesOf(timeValue(0.02)));
    EXPECT_EQ(out[decayStart], 1.0f);
    // Halfway through the linear decay from 1 to 0.4, the level is 0.7.
    EXPECT_NEAR(out[(decayStart + holdStart) / 2], 0.7f, 1e-3f);
    // The last decay sample is still above the sustain, so the hold starts exactly at holdStart.
    EXPECT_GT(out[holdStart - 1], 0.4f);
    EXPECT_TRUE(holds(out, holdStart, out.size(), 0.4f));
    // Moving from the note on, constant from the first sustained sample on.
    const auto events = h->eventsOn(0);
    // There is one event when the output starts moving and one when it turns constant, and none
    // for the decay itself.
    EXPECT_EQ(tags(events), (std::vector<int>{kSignalActive, kSignalStatic}));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].time, start + 10);
    EXPECT_EQ(events[1].time, start + holdStart);
}

TEST(Env8Levels, NoteOffDuringTheAttackReleasesFromTheLevelReached) {
    auto h = makeEnvelope();
    const float release = timeValue(0.2);
    programAdsr(*h, {0.1, 0.1, 0.8f, 0.2});
    gateAt(*h, h->now() + 10, true);
    // 8820 samples is half the 0.1 s attack, so the level there is 0.5.
    const std::size_t noteOff = 10 + 8820;  // half way up
    gateAt(*h, h->now() + noteOff, false);
    const std::vector<float> out = capture(*h, 50000);

    const auto releaseSamples = static_cast<std::size_t>(samplesOf(release));
    EXPECT_NEAR(out[noteOff], 0.5f, 1e-3f);
    // The release is linear from the level reached, 0.5. Halfway through it is 0.25, not halfway
    // from the 0.8 sustain.
    EXPECT_NEAR(out[noteOff + releaseSamples / 2], 0.25f, 1e-3f);
    EXPECT_GT(out[noteOff + releaseSamples - 1], 0.0f);
    EXPECT_TRUE(holds(out, noteOff + releaseSamples, out.size(), 0.0f));
    // Never on towards the sustain level.
    EXPECT_LE(*std::max_element(out.begin() + static_cast<std::ptrdiff_t>(noteOff), out.end()), out[noteOff]);
}

TEST(Env8Levels, ANoteOnRestartsFromTheStartOrTheCurrentLevel) {
    enum class From { kStartLevel, kCurrentLevel };
    struct Case {
        const char* name;
        bool pickUp;
        double attack;
        bool duringRelease;
        From from;
        int rise;  // samples from the restart to the peak
    };
    // The expected rise when a restart runs the full 0.05 s attack.
    const int attack = samplesOf(timeValue(0.05));
    // With pick-up, an instant attack that would jump up from the release level is stretched to a
    // 2 ms ramp. From the held sustain nothing is cut short, so the peak comes one sample after
    // the restart.
    const Case cases[] = {
        {"during the release, from the start level", false, 0.05, true, From::kStartLevel, attack},
        {"during the release, picking up the level", true, 0.05, true, From::kCurrentLevel, attack},
        {"an instant attack cutting the release short lasts 2 ms", true, 0.0, true, From::kCurrentLevel,
         kMinimumRestart},
        {"from the held sustain nothing is cut short", true, 0.0, false, From::kCurrentLevel, 1},
        {"from the held sustain without pick-up", false, 0.0, false, From::kStartLevel, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = makeEnvelope();
        // The 0.5 s release is 88200 samples. 4410 samples into it the level is about 0.6 × (1 −
        // 0.05) = 0.57, above the 0.5 required before the restart.
        programAdsr(*h, {c.attack, 0.01, 0.6f, 0.5});
        h->send(Env::kPickUpPort, c.pickUp ? 1 : 0);
        gateAt(*h, h->now() + 10, true);
        // Even the 0.05 s attack plus the 0.01 s decay ends near sample 10600, well before 20000.
        const std::size_t noteOff = 20000;  // long after the sustain began
        // During the release, the restart comes 4410 samples (25 ms) after the note off. Otherwise
        // it comes 5000 samples before the note off time, while the sustain is held.
        const std::size_t restart = c.duringRelease ? noteOff + 4410 : noteOff - 5000;
        if (c.duringRelease) gateAt(*h, h->now() + noteOff, false);
        gateAt(*h, h->now() + restart, true);
        const std::vector<float> out = capture(*h, 40000);

        const float before = out[restart - 1];
        EXPECT_GT(before, 0.5f);
        // Without pick-up the output jumps to the start level, expected to be 0 here. With pick-up
        // it continues from exactly the previous sample.
        EXPECT_EQ(out[restart], c.from == From::kStartLevel ? 0.0f : before);
        EXPECT_EQ(static_cast<int>(firstIndexOf(out, 1.0f, restart) - restart), c.rise);
    }
}

TEST(Env8Curves, EachShapeFollowsItsCurveFromZeroToOne) {
    struct Case {
        int shape;
        float quarter;
        float half;
        float threeQuarters;
    };
    // Expected values at a quarter, half and three quarters of the attack. Exp is x², so 0.25² =
    // 0.0625, and Exp2 is x⁴, so 0.25⁴ = 0.00390625. The Inv forms mirror these as 1 − (1 − x)²,
    // which gives 0.4375 at x = 0.25.
    const Case cases[] = {
        {Env::kLinear, 0.25f, 0.5f, 0.75f},
        {Env::kExp, 0.0625f, 0.25f, 0.5625f},
        {Env::kInvExp, 0.4375f, 0.75f, 0.9375f},
        {Env::kExp2, 0.00390625f, 0.0625f, 0.31640625f},
        {Env::kInvExp2, 0.68359375f, 0.9375f, 0.99609375f},
        {Env::kSCurve1, 0.375f, 0.5f, 0.625f},
        {Env::kInvSCurve1, 0.125f, 0.5f, 0.875f},
        {Env::kSCurve2, 0.4375f, 0.5f, 0.5625f},
        {Env::kInvSCurve2, 0.03125f, 0.5f, 0.96875f},
    };
    const std::size_t attack = static_cast<std::size_t>(samplesOf(timeValue(0.01)));
    // 1764 divides by 4, so indices 441, 882 and 1323 land exactly on the curve's quarter points.
    ASSERT_EQ(attack, 1764u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        auto h = makeEnvelope();
        programAdsr(*h, {0.01, 0.5, 0.5f, 0.5, c.shape});
        gateAt(*h, h->now() + 10, true);
        const std::vector<float> out = capture(*h, 2000);
        EXPECT_EQ(out[10], 0.0f);
        EXPECT_NEAR(out[10 + attack / 4], c.quarter, 1e-5f);
        EXPECT_NEAR(out[10 + attack / 2], c.half, 1e-5f);
        EXPECT_NEAR(out[10 + 3 * attack / 4], c.threeQuarters, 1e-5f);
        // The attack reaches exactly 1.0 on its last sample.
        EXPECT_EQ(out[10 + attack], 1.0f);
    }
}

// The amplitude envelope's wiring: attack, the punch hold at 1.0, decay to sustain at stage 3, release.
TEST(Env8Levels, ThePunchHoldsFullLevelBetweenAttackAndDecay) {
    for (const double punch : {0.0, 0.02}) {
        SCOPED_TRACE(punch);
        auto h = makeEnvelope();
        // Sustain 3 and last stage 4, as the amplitude envelope uses them. Stage 1 holds 1.0 for
        // the punch time.
        h->send(Env::kSustainPort, 3);
        h->send(Env::kLastStagePort, 4);
        setStage(*h, 0, 1.0f, timeValue(0.01));
        setStage(*h, 1, 1.0f, timeValue(punch));
        setStage(*h, 2, 0.5f, timeValue(0.01));
        setStage(*h, 3, 0.0f, timeValue(0.01));
        gateAt(*h, h->now() + 10, true);
        const std::vector<float> out = capture(*h, 8000);

        // The attack ends 1764 samples after the note on at sample 10.
        const std::size_t peak = 10 + 1764;
        // A zero punch still lasts one sample, and the attack's final sample is also at 1.0. So
        // 0.02 s gives 3528 + 1 = 3529 samples at full level, and no punch gives 2.
        const std::size_t atFull = static_cast<std::size_t>(std::max(samplesOf(timeValue(punch)), 1)) + 1;
        EXPECT_LT(out[peak - 1], 1.0f);
        EXPECT_TRUE(holds(out, peak, peak + atFull, 1.0f));
        EXPECT_LT(out[peak + atFull], 1.0f);
    }
}

TEST(Env8Modes, WhatANoteDoesInEachMode) {
    struct Case {
        const char* name;
        int port;
        int32_t value;
        float whileHeld;
        float afterNoteOff;  // 25 ms after the note-off
    };
    // The 0.05 s release is 8820 samples, so 25 ms (4410 samples) after the note off a linear
    // release is halfway at 0.5. The 50 ms fade is halfway too, while the plain gate has already
    // dropped to 0. A locked gate or a disabled module never leaves 0.
    const Case cases[] = {
        {"normal: the release stage", Env::kReleaseModePort, Env::kNormalRelease, 1.0f, 0.5f},
        {"gate with a 50 ms fade", Env::kReleaseModePort, Env::kGateWithFastRelease, 1.0f, 0.5f},
        {"plain gate", Env::kReleaseModePort, Env::kGateOnly, 1.0f, 0.0f},
        {"note-ons locked", Env::kGateLockPort, 1, 0.0f, 0.0f},
        {"disabled", Env::kEnablePort, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = makeEnvelope();
        // Instant attack and decay with sustain 1, so while the note is held the output is 1.0
        // whenever the note on gets through.
        programAdsr(*h, {0.0, 0.0, 1.0f, 0.05});
        h->send(c.port, c.value);
        gateAt(*h, h->now() + 10, true);
        gateAt(*h, h->now() + 3000, false);
        const std::vector<float> out = capture(*h, 20000);
        EXPECT_EQ(out[2000], c.whileHeld);
        EXPECT_NEAR(out[3000 + 4410], c.afterNoteOff, 1e-3f);
        // After at least 20000 samples, every mode has ended at 0.
        EXPECT_EQ(out.back(), 0.0f);
    }
}

// ---------------------------------------------------------------------------
// Status events and sleep

TEST(Env8Sleep, ConstantOutputIsToldThenSleptOnUntilTheNextEvent) {
    auto h = makeEnvelope();
    programAdsr(*h, {0.01, 0.01, 0.5f, 0.01});
    // Attack and decay are each 1764 samples after the note on at offset 10, so the hold starts
    // 3538 samples after the start.
    const EngineTime holdStart = h->now() + 10 + 2 * 1764;
    gateAt(*h, h->now() + 10, true);
    // Once the held level fills the whole buffer, and not before, the module sleeps.
    runBlocksBefore(*h, holdStart + kBufferLength - 1);
    EXPECT_FALSE(h->asleep());
    h->runBlock();
    ASSERT_TRUE(h->asleep());
    const float* buffer = h->module().outputBuffer(0);
    EXPECT_TRUE(std::all_of(buffer, buffer + kBufferLength, [](float s) { return s == 0.5f; }));
    // The last status event marks the first held sample.
    ASSERT_EQ(h->eventsOn(0).back().time, holdStart);

    // A new sustain level wakes it: the output follows from the event's sample and is told again.
    h->forgetRecorded();
    const EngineTime change = h->now() + 100;
    // Stage 1's level is the sustain the decay reached, so changing it moves the held output.
    h->sendAt(change, Env::kFirstLevelPort + 1, 0, 0.25f);
    const std::vector<float> changed = capture(*h, kChunk);
    EXPECT_EQ(changed[99], 0.5f);
    // The held level jumps to the new value at the event's sample, with no ramp.
    EXPECT_EQ(changed[100], 0.25f);
    ASSERT_EQ(h->eventsOn(0).size(), 1u);
    EXPECT_EQ(h->eventsOn(0)[0].tag, kSignalStatic);
    EXPECT_EQ(h->eventsOn(0)[0].time, change);
    // The next buffer is constant throughout, so the module sleeps again.
    h->runBlock();
    EXPECT_TRUE(h->asleep());

    // The release moves, its end is told at its sample, and two buffers of silence later it sleeps.
    h->forgetRecorded();
    const EngineTime noteOff = h->now() + 20;
    gateAt(*h, noteOff, false);
    const std::vector<float> released = capture(*h, 20 + 1764 + 1);
    const auto events = h->eventsOn(0);
    EXPECT_EQ(tags(events), (std::vector<int>{kSignalActive, kSignalStatic}));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].time, noteOff);
    // The 0.01 s release is 1764 samples, and the static event is at the first zero sample.
    EXPECT_EQ(events[1].time, noteOff + 1764);
    EXPECT_GT(released[20 + 1763], 0.0f);
    EXPECT_EQ(released[20 + 1764], 0.0f);
    const EngineTime tailStart = noteOff + 1764 + 1;  // after the last stage's single sample
    // The block holding tailStart + 511 is the first after which 512 samples from tailStart have
    // run. The block before it ends at most at tailStart + 510.
    runBlocksBefore(*h, tailStart + 2 * kBufferLength - 1);
    EXPECT_FALSE(h->asleep());
    h->runBlock();
    EXPECT_TRUE(h->asleep());
}

// ---------------------------------------------------------------------------
// Out-of-range numbers and stages of no length

// Eight stages of 2 ms to distinct levels, each with its own curve, no sustain, no loop.
void programEightStages(Harness& h) {
    // Each level differs from its neighbours, so every stage visibly moves the output.
    const float levels[Env::kMaxStages] = {0.9f, 0.2f, 0.7f, 0.4f, 0.6f, 0.1f, 0.8f, 0.3f};
    h.send(Env::kSustainPort, 0);
    h.send(Env::kLastStagePort, Env::kMaxStages - 1);
    // Stage k gets shape k, so shapes 0 to 7 are all used. Each stage is 2 ms, which is 352
    // samples.
    for (int k = 0; k < Env::kMaxStages; ++k) setStage(h, k, levels[k], timeValue(0.002), k);
}

TEST(Env8Clamping, OutOfRangeStagesAndShapesActAsTheirLimits) {
    struct Case {
        const char* name;
        int port;
        int32_t outOfRange;
        int32_t limit;
    };
    // Each pair gives an out-of-range value and the in-range value it must act like: 7 for the
    // stage count port, 8 for the sustain and loop ports, and 0 or 8 for shapes.
    const Case cases[] = {
        {"stage count 9", Env::kLastStagePort, 8, 7},
        {"stage count far above", Env::kLastStagePort, 1000000, 7},
        {"stage count below one", Env::kLastStagePort, -4, 0},
        {"sustain stage 9", Env::kSustainPort, 9, 8},
        {"sustain stage far above", Env::kSustainPort, 500, 8},
        {"loop stage 9", Env::kLoopPort, 9, 8},
        {"loop stage far above", Env::kLoopPort, 70000, 8},
        {"shape 9", Env::kFirstShapePort + 3, 9, 8},
        {"shape far above", Env::kFirstShapePort + 3, 4000, 8},
        {"negative shape", Env::kFirstShapePort + 3, -1, 0},
    };
    // Two renders differ only in this one port value. Any sample that differs fails the case.
    const auto render = [](int port, int32_t value) {
        auto h = makeEnvelope();
        programEightStages(*h);
        h->send(port, value);
        gateAt(*h, h->now() + 10, true);
        return capture(*h, 8000);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> clamped = render(c.port, c.outOfRange);
        const std::vector<float> limit = render(c.port, c.limit);
        ASSERT_EQ(clamped.size(), limit.size());
        const auto difference = std::mismatch(clamped.begin(), clamped.end(), limit.begin());
        // mismatch returns the end of the first range when every sample agrees.
        EXPECT_EQ(difference.first, clamped.end()) << "first difference at " << difference.first - clamped.begin();
        EXPECT_TRUE(std::all_of(clamped.begin(), clamped.end(), [](float s) { return std::isfinite(s); }));
        // The stages really ran: no stale buffer, no constant.
        EXPECT_NE(std::adjacent_find(clamped.begin() + 10, clamped.begin() + 3000, std::not_equal_to<>()),
                  clamped.begin() + 3000);
    }
}

TEST(Env8Lengths, OnlyTheStagesInUseCountTowardsARestart) {
    struct Case {
        const char* name;
        float secondStageTime;
        float finalLevel;
    };
    const Case cases[] = {
        {"stages in use take no time: no restart", 0.0f, 0.0f},
        {"a stage in use takes time: the stages run", timeValue(0.01), 0.7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = makeEnvelope();
        h->send(Env::kSustainPort, 0);
        // Two stages are in use, and stage 0 has no length.
        h->send(Env::kLastStagePort, 1);
        setStage(*h, 0, 0.5f, 0.0f);
        setStage(*h, 1, 0.7f, c.secondStageTime);
        // Stage 5 lies past the stage count, so its 0.1 s must not make the envelope run.
        setStage(*h, 5, 0.9f, timeValue(0.1));  // beyond the stage count
        gateAt(*h, h->now() + 10, true);
        const std::vector<float> out = capture(*h, 4000);
        // If every stage in use has no length, the output stays at 0. If stage 1 takes time, the
        // envelope runs and ends at 0.7.
        EXPECT_EQ(out.back(), c.finalLevel);
    }
}

TEST(Env8Lengths, ALoopOfStagesWithoutLengthHoldsInsteadOfCycling) {
    struct Case {
        const char* name;
        int sustain;
        float loopTime;
        bool cycles;
    };
    const Case cases[] = {
        {"no sustain, loop stages of no length", 0, 0.0f, false},
        {"no sustain, loop stages of 2 ms", 0, timeValue(0.002), true},
        {"sustain, loop stages of no length", 3, 0.0f, false},
        {"sustain, loop stages of 2 ms", 3, timeValue(0.002), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = makeEnvelope();
        h->send(Env::kSustainPort, c.sustain);
        // Loop at stage 2 with last stage 3. Stages 1 to 3 all use the case's time.
        h->send(Env::kLoopPort, 2);
        h->send(Env::kLastStagePort, 3);
        setStage(*h, 0, 1.0f, timeValue(0.01));
        setStage(*h, 1, 0.3f, c.loopTime);
        setStage(*h, 2, 0.6f, c.loopTime);
        setStage(*h, 3, 0.6f, c.loopTime);
        gateAt(*h, h->now() + 10, true);
        const std::vector<float> out = capture(*h, 12000);
        // By sample 4000 the 1764-sample attack and three 352-sample stages are over, so an
        // envelope that does not cycle holds 0.6 from there on.
        const bool steady = holds(out, 4000, out.size(), 0.6f);
        EXPECT_EQ(steady, !c.cycles);
        // A held constant lets the module sleep, while a cycling loop keeps it awake.
        EXPECT_EQ(h->asleep(), !c.cycles);
    }
}

TEST(Env8Inputs, NonFiniteValuesAreIgnored) {
    struct Case {
        const char* name;
        int port;
        float value;
    };
    // Covers stage 0's level and time, stage 1's level, the start level and the key scale, each
    // given NaN or infinity.
    const Case cases[] = {
        {"level", Env::kFirstLevelPort, kNaN},          {"infinite level", Env::kFirstLevelPort + 1, kInfinity},
        {"time", Env::kFirstTimePort, kNaN},            {"start level", Env::kStartLevelPort, kNaN},
        {"key scale", Env::kKeyTimeScalePort, kNaN},    {"infinite key scale", Env::kKeyTimeScalePort, kInfinity},
    };
    const auto render = [](const Case* c) {
        auto h = makeEnvelope();
        programAdsr(*h, {0.01, 0.01, 0.5f, 0.01});
        // This is sent after programAdsr at the same time, so if the value were accepted it would
        // replace the programmed one and change the output.
        if (c != nullptr) h->send(c->port, 0, c->value);
        gateAt(*h, h->now() + 10, true);
        gateAt(*h, h->now() + 5000, false);
        return capture(*h, 8000);
    };
    // The reference render, with no extra event.
    const std::vector<float> clean = render(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render(&c), clean);
    }
}

// ---------------------------------------------------------------------------
// The amplitude envelope and the voice allocator

class LinkedAmpEnvelope : public ::testing::Test {
protected:
    static constexpr int kVoices = 2;
    // The amplitude envelope's sustain, checked on the last buffer sample while the note is held.
    static constexpr float kSustain = 0.5f;

    void SetUp() override {
        // client is declared before engine, so it exists when engine is constructed with it. The
        // build callback is set here, before resume().
        client.build = [this](Vx_Engine& e) {
            allocator = e.create<Allocator>(false);
            if (allocator == nullptr) return false;
            for (int v = 0; v < kVoices; ++v) {
                // Both envelopes are created in the voice block. The amplitude envelope also gets
                // the allocator and its voice number.
                auto* follower = e.create<Env>(true);
                auto* amp = e.create<Env>(true, allocator, v);
                if (follower == nullptr || amp == nullptr) return false;
                follower->setVoiceNumber(v);
                amp->setVoiceNumber(v);
                // The gate follower's output is the amplitude envelope's completion condition.
                follower->connect(*amp, amp->index(), 0, Env::kFirstConditionPort, 0, 0, 0);
                followers.push_back(follower);
                amps.push_back(amp);
            }
            // Called after every voice exists, starting from the first follower's index.
            allocator->setVoiceLayout(followers[0]->index(), kVoices, 2);
            for (int v = 0; v < kVoices; ++v) {
                // The allocator's gate for voice v drives both envelopes of that voice.
                allocator->addVoiceTarget(*followers[v], Allocator::kGate, Env::kGatePort, v);
                allocator->addVoiceTarget(*amps[v], Allocator::kGate, Env::kGatePort, v);
            }
            return true;
        };
        engine.setBlockSize(kHostBlock);
        engine.resume();
    }

    void send(Vx_ModuleBase& module, int port, int32_t integer, float value = 0.0f) {
        module.schedule(engine.clock(), port, 0, integer, value, nullptr);
    }
    // As the netlist wires them, with the release times given.
    void program(double ampRelease, double followerRelease) {
        for (int v = 0; v < kVoices; ++v) {
            Env& amp = *amps[static_cast<std::size_t>(v)];
            // Amplitude envelope: a 1 ms attack to 1, a punch of no length at 1, and a 1 ms decay
            // to kSustain. Stage 3 is the release to 0.
            send(amp, Env::kSustainPort, 3);
            send(amp, Env::kLastStagePort, 4);
            const float levels[] = {1.0f, 1.0f, kSustain, 0.0f};
            const float times[] = {timeValue(0.001), 0.0f, timeValue(0.001), timeValue(ampRelease)};
            for (int k = 0; k < 4; ++k) {
                send(amp, Env::kFirstLevelPort + k, 0, levels[k]);
                send(amp, Env::kFirstTimePort + k, 0, times[k]);
            }
            Env& follower = *followers[static_cast<std::size_t>(v)];
            // Follower: starts at 1 and stays at 1 through stages 0 and 1. Its stage 2 falls to 0
            // over followerRelease.
            send(follower, Env::kSustainPort, 2);
            send(follower, Env::kLastStagePort, 3);
            send(follower, Env::kStartLevelPort, 0, 1.0f);
            send(follower, Env::kFirstLevelPort, 0, 1.0f);
            send(follower, Env::kFirstLevelPort + 1, 0, 1.0f);
            send(follower, Env::kFirstTimePort + 2, 0, timeValue(followerRelease));
        }
        // One block applies all these settings before any MIDI arrives.
        run(1);
    }
    void midi(int32_t word) { send(*allocator, Allocator::kNotes, word); }
    void run(int blocks) {
        for (int b = 0; b < blocks; ++b) {
            // Each call is one host block: 64 frames, or 256 internal samples.
            float* outs[] = {left.data(), right.data()};
            engine.processBlock(outs, kHostBlock);
        }
    }
    bool parked(int voice) {
        const auto v = static_cast<std::size_t>(voice);
        // A voice counts as parked only when both its envelopes carry the kParked bit.
        return (engine.stateWord(amps[v]->index()) & Vx_Engine::kParked) != 0 &&
               (engine.stateWord(followers[v]->index()) & Vx_Engine::kParked) != 0;
    }
    // Runs blocks until voice 0 parks; returns the clock at the end of that block.
    EngineTime runUntilParked(int maxBlocks) {
        // Parking is checked once per block, so the returned clock is at most 256 samples past it.
        // If parking never happens within maxBlocks, the clock is still returned and the caller's
        // assertion fails.
        for (int b = 0; b < maxBlocks && !parked(0); ++b) run(1);
        return engine.clock();
    }
    const float* ampOutput() const { return amps[0]->outputBuffer(0); }

    TestClient client;
    Vx_Engine engine{client, 44100.0};
    Allocator* allocator = nullptr;
    std::vector<Env*> followers;
    std::vector<Env*> amps;
    std::vector<float> left = std::vector<float>(kHostBlock), right = std::vector<float>(kHostBlock);
};

TEST_F(LinkedAmpEnvelope, ParksItsVoiceAfterTheReleaseTwoSilentBuffersAndAQuietFollower) {
    struct Case {
        const char* name;
        double followerRelease;
    };
    const double ampRelease = 0.01;
    const Case cases[] = {
        {"follower released with the amplitude", ampRelease},
        {"a longer follower keeps the voice", 0.03},
    };
    // Both cases share one fixture, so the second starts with voice 0 already parked and replayed.
    // program sends every setting again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        program(ampRelease, c.followerRelease);
        midi(noteOn(60));
        // Ten blocks (2560 samples) cover the 176-sample attack and decay, so the output sits at
        // the sustain.
        run(10);
        ASSERT_FALSE(parked(0));
        ASSERT_EQ(ampOutput()[kBufferLength - 1], kSustain);

        const EngineTime release = engine.clock();
        midi(noteOff(60));
        // The amplitude's tail begins after its last stage's single sample; the follower tells its zero at once.
        const EngineTime ampEnd = release + static_cast<EngineTime>(samplesOf(timeValue(ampRelease))) + 1;
        const EngineTime followerEnd = release + static_cast<EngineTime>(samplesOf(timeValue(c.followerRelease)));
        // With a 0.01 s follower, ampEnd + 512 = release + 2277 exceeds followerEnd + 256 =
        // release + 2020. At 0.03 s the follower's 5292 + 256 = 5548 decides instead.
        const EngineTime earliest = std::max(ampEnd + 2 * kBufferLength, followerEnd + kBufferLength);
        const EngineTime parkedAt = runUntilParked(200);
        EXPECT_GE(parkedAt, earliest);
        // Parking is only seen at a block's end, hence one chunk of slack.
        EXPECT_LE(parkedAt, earliest + kChunk);
        EXPECT_EQ(allocator->voiceStatus(0), Allocator::kFree);
        // The parked voice leaves a silent buffer.
        EXPECT_TRUE(std::all_of(ampOutput(), ampOutput() + kBufferLength, [](float s) { return s == 0.0f; }));

        // The voice plays again from the top.
        midi(noteOn(62));
        run(10);
        // The freed voice takes the next note and runs from the top to its sustain.
        EXPECT_FALSE(parked(0));
        EXPECT_EQ(ampOutput()[kBufferLength - 1], kSustain);
        midi(noteOff(62));
        runUntilParked(200);
        ASSERT_TRUE(parked(0));
    }
}

TEST_F(LinkedAmpEnvelope, AllNotesOffFadesOutIn19MillisecondsAndParks) {
    program(0.5, 0.5);
    midi(noteOn(60));
    run(10);
    const EngineTime allOff = engine.clock();
    // Controller 123 is all notes off.
    midi(controller(123, 0));
    std::vector<float> out;
    EngineTime parkedAt = 0;
    for (int b = 0; b < 20; ++b) {
        run(1);
        out.insert(out.end(), ampOutput(), ampOutput() + kChunk);
        if (parkedAt == 0 && parked(0)) parkedAt = engine.clock();
    }
    // A linear fade from 0.5 over 19 ms, which is 0.019 × 176400 = 3351.6 samples. Each sample
    // drops by about 0.000149.
    const double step = kSustain / (0.019 * 176400.0);
    // out[0] is already one step down, so index 1675 is 1676 steps below the sustain: about 0.25,
    // halfway.
    EXPECT_NEAR(out[1675], kSustain - 1676 * step, 2e-4);
    EXPECT_GT(out[3340], 0.0f);
    // The fade is over by sample 3352, and from 3360 on the output is zero.
    EXPECT_TRUE(holds(out, 3360, out.size(), 0.0f));
    // The fade and one buffer of silence, then the voice ends.
    const EngineTime end = allOff + kBufferLength + 3351;
    // Parking is only checked per block, so it can land up to one chunk after the end.
    EXPECT_GE(parkedAt, end);
    EXPECT_LE(parkedAt, end + kChunk + 1);
    EXPECT_EQ(allocator->voiceStatus(0), Allocator::kFree);
}

}  // namespace
