// The distortion: each shaper's transfer, the choice of shaper, drive and mix
// per sample, the pass-through when neutral or off, silence when off without
// the pass mode, switching at exact samples, the status and sleep protocol
// and samples that are not finite numbers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "dsp/effects/Saturation.h"
#include "dsp/wide_path.h"
#include "support/level_mix_pan_bench.h"

namespace {

using Sat = Vx_DSP_Saturation;
using Bench = LevelBench<Sat>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr int kD1 = 20;
constexpr int kD2 = 21;
constexpr int kD3 = 22;
constexpr int kD4 = 23;
constexpr int kPassWhileOff = 9;  // the constant the synth wires to the off mode

using Shaper = float (*)(float, float, float);

Shaper shaperOf(int code) {
    static constexpr Shaper kShapers[] = {&Sat::shapeD1, &Sat::shapeD2, &Sat::shapeD3, &Sat::shapeD4};
    return kShapers[code - kD1];
}

// An audio signal around zero that changes every sample: -0.7 ... 0.7.
float audio(EngineTime t) { return static_cast<float>(static_cast<int>(t % 8) - 4) * 0.2f + 0.1f; }
// A drive that moves per sample inside its range 1..8.
float movingDrive(EngineTime t) { return 1.0f + static_cast<float>(t % 8) * 0.9f; }
// A mix that moves per sample inside 0..1.
float movingMix(EngineTime t) { return static_cast<float>(t % 5) * 0.25f; }

struct TransferCase {
    const char* name;
    int code;
    float x;
    float drive;
    float mix;
    float expected;
};

TEST(SaturationTest, ShapersFollowTheirTransferCurves) {
    const TransferCase cases[] = {
        // D1: 1 - (1 - |x|a)^3 with a knee above 0.5, blended with the dry input by m.
        {"D1 dry at mix 0", kD1, 0.37f, 5.0f, 0.0f, 0.37f},
        {"D1 small", kD1, 0.1f, 1.0f, 1.0f, 0.271f},
        {"D1 small negative", kD1, -0.1f, 1.0f, 1.0f, -0.271f},
        {"D1 half mix", kD1, 0.1f, 1.0f, 0.5f, 0.1855f},
        {"D1 |x|a = 1 meets the knee", kD1, 0.5f, 2.0f, 1.0f, 0.5f + 0.5f / 1.5f},
        {"D1 driven hard stays below 1.5", kD1, 1.0f, 100.0f, 1.0f, 1.4999990f},
        {"D1 zero", kD1, 0.0f, 8.0f, 1.0f, 0.0f},
        // D2: triangle fold of d = x (1 + (a - 1) / 8), then 1 - (1 - h)^3, mixed with 0.45 m dry.
        {"D2 unfolded", kD2, 0.5f, 1.0f, 0.0f, 0.875f},
        {"D2 drive reaches the fold", kD2, 0.5f, 9.0f, 0.0f, 1.0f},
        {"D2 first fold", kD2, 1.25f, 1.0f, 0.0f, 0.984375f},
        {"D2 d = 2.5 folds to 0.5", kD2, 2.5f, 1.0f, 0.0f, 0.875f},
        {"D2 second fold", kD2, 2.25f, 1.0f, 0.0f, 0.578125f},
        {"D2 third fold", kD2, 3.25f, 1.0f, 0.0f, 0.984375f},
        {"D2 above 4", kD2, 4.25f, 1.0f, 0.0f, 0.578125f},
        {"D2 beyond 5 is flat", kD2, -6.0f, 1.0f, 0.0f, -1.0f},
        {"D2 full mix keeps 45 % dry", kD2, 2.5f, 1.0f, 1.0f, 0.875f * 0.55f + 2.5f * 0.45f},
        // D3: folds of d = x (1 + (a - 1) / 6) that turn the sign, then 1 - (1 - h)^2, 0.375 m dry.
        {"D3 unfolded", kD3, 0.5f, 1.0f, 0.0f, 0.75f},
        {"D3 first fold keeps the sign", kD3, 1.25f, 1.0f, 0.0f, 0.9375f},
        {"D3 d = 2.5 turns the sign", kD3, 2.5f, 1.0f, 0.0f, -0.75f},
        {"D3 drive doubles d", kD3, 1.25f, 7.0f, 0.0f, -0.75f},
        {"D3 third fold", kD3, 3.5f, 1.0f, 0.0f, -0.75f},
        {"D3 above 4 starts over", kD3, 4.5f, 1.0f, 0.0f, 0.75f},
        {"D3 above 6", kD3, -6.5f, 1.0f, 0.0f, 0.75f},
        {"D3 at 8 is 0", kD3, 8.0f, 1.0f, 0.0f, 0.0f},
        {"D3 clamped beyond 8", kD3, 20.0f, 1.0f, 0.0f, 0.0f},
        {"D3 full mix keeps 37.5 % dry", kD3, 2.5f, 1.0f, 1.0f, -0.75f * 0.625f + 2.5f * 0.375f},
        // D4: 0.5 r (1 + t) / (|r| t + 1), r = 2x, t = ((a - 1) 0.18761726)^4 100; the mix is unused.
        {"D4 minimum drive is exact", kD4, 0.3f, 1.0f, 1.0f, 0.3f},
        {"D4 drive 2", kD4, 0.25f, 2.0f, 0.0f, 0.26458465f},
        {"D4 maximum drive at 0.5", kD4, 0.5f, 8.0f, 0.0f, 0.5f},
        {"D4 maximum drive, small input", kD4, 0.01f, 8.0f, 1.0f, 0.42949590f},
        {"D4 maximum drive, very small input", kD4, 0.001f, 8.0f, 0.0f, 0.18714635f},
        {"D4 maximum drive, negative", kD4, -1.0f, 8.0f, 0.0f, -0.50083893f},
    };
    for (const TransferCase& c : cases) {
        EXPECT_NEAR(shaperOf(c.code)(c.x, c.drive, c.mix), c.expected, 1e-5f) << c.name;
    }
    // The dry cases are exact, not merely close.
    EXPECT_EQ(Sat::shapeD1(0.37f, 5.0f, 0.0f), 0.37f);
    EXPECT_EQ(Sat::shapeD4(-0.3f, 1.0f, 0.7f), -0.3f);
}

// A stereo bench with the synth's wiring, switched on with a shaper.
struct Rig {
    explicit Rig(const LevelBenchInputs& inputs, int code, bool on = true) : b(inputs, 2) {
        const EngineTime start = b.now();
        b.control(start, Sat::kOffModePort, kPassWhileOff);
        b.control(start, Sat::kShapePort, code);
        b.control(start, Sat::kOnPort, on ? 1 : 0);
        b.announceInputs(start);
    }
    Bench b;
};

std::vector<float> shapedConstant(Shaper shaper, float x, float a, float m) {
    return Bench::filled(shaper(x, a, m));
}

TEST(SaturationTest, EachCodeSelectsItsShaperOnBothChannels) {
    struct Case {
        int code;
        Shaper shaper;
    };
    const Case cases[] = {
        {kD1, &Sat::shapeD1}, {kD2, &Sat::shapeD2}, {kD3, &Sat::shapeD3}, {kD4, &Sat::shapeD4},
        // Codes from outside the list are taken to its nearest end.
        {7, &Sat::shapeD1},   {99, &Sat::shapeD4},
    };
    for (const Case& c : cases) {
        Rig r({{{Sat::kLeftPort, 0.4f}, {Sat::kRightPort, -1.3f}, {Sat::kDrivePort, 3.0f}, {Sat::kMixPort, 0.6f}}},
              c.code);
        r.b.run();
        EXPECT_EQ(r.b.output(0), shapedConstant(c.shaper, 0.4f, 3.0f, 0.6f)) << c.code;
        EXPECT_EQ(r.b.output(1), shapedConstant(c.shaper, -1.3f, 3.0f, 0.6f)) << c.code;
    }
}

// Also on the baseline path where the processor has a wider one: the first
// shape runs eight samples at a time there.
TEST(SaturationTest, DriveAndMixApplyPerSampleAndTheSelectorChoosesTheMix) {
    struct Case {
        int code;
        bool alternative;  // the mix comes from port 5
        bool baseline = false;  // the wider path turned off
    };
    for (const Case& c : {Case{kD1, false}, Case{kD2, false}, Case{kD3, false}, Case{kD4, false}, Case{kD1, true},
                          Case{kD1, false, true}}) {
        wide_path::allow(!c.baseline);
        LevelBenchInputs inputs{{}, {{Sat::kLeftPort, audio}, {Sat::kDrivePort, movingDrive}}};
        // With the selector set, port 3 holds a dry mix that must not be heard.
        if (c.alternative) inputs.constants[Sat::kMixPort] = 0.0f;
        inputs.live[c.alternative ? Sat::kAlternativeMixPort : Sat::kMixPort] = movingMix;
        Rig r(inputs, c.code);
        if (c.alternative) r.b.control(r.b.now(), Sat::kMixSelectPort, 1);
        r.b.run();
        const Shaper shaper = shaperOf(c.code);
        const EngineTime start = r.b.now() - Bench::kBufferLength;
        EXPECT_EQ(r.b.output(), Bench::expected(start, [shaper](EngineTime t) {
                      return shaper(audio(t), movingDrive(t), movingMix(t));
                  })) << c.code << (c.baseline ? ", baseline path" : "");
    }
    wide_path::allow(true);
}

TEST(SaturationTest, PassesTheInputUnchangedWhenNeutralOrOffAndSilencesWhenOffWithoutPassMode) {
    struct Case {
        const char* name;
        int code;
        float drive;
        float mix;
        bool on;
        int offMode;
        bool silent;
    };
    const Case cases[] = {
        // D2 would shape even at mix 0: only the settled neutral drive and mix bypass it.
        {"gain 0 settled", kD2, 1.0f, 0.0f, true, kPassWhileOff, false},
        {"code 0", 0, 8.0f, 1.0f, true, kPassWhileOff, false},
        {"off as wired", kD3, 8.0f, 1.0f, false, kPassWhileOff, false},
        {"off without pass mode", kD3, 8.0f, 1.0f, false, 0, true},
    };
    for (const Case& c : cases) {
        Rig r({{{Sat::kDrivePort, c.drive}, {Sat::kMixPort, c.mix}},
               {{Sat::kLeftPort, audio}, {Sat::kRightPort, [](EngineTime t) { return -audio(t); }}}},
              c.code, c.on);
        r.b.control(r.b.now(), Sat::kOffModePort, c.offMode);
        r.b.run();
        const EngineTime start = r.b.now() - Bench::kBufferLength;
        const float sign = c.silent ? 0.0f : 1.0f;
        EXPECT_EQ(r.b.output(0), Bench::expected(start, [sign](EngineTime t) { return sign * audio(t); })) << c.name;
        EXPECT_EQ(r.b.output(1), Bench::expected(start, [sign](EngineTime t) { return -sign * audio(t); }))
            << c.name;
        EXPECT_EQ(r.b.tags(0), std::vector<int>{c.silent ? kSignalStatic : kSignalActive}) << c.name;
    }
}

TEST(SaturationTest, SwitchingOnOffAndTypeTakesEffectAtTheExactSample) {
    Rig r({{{Sat::kDrivePort, 4.0f}, {Sat::kMixPort, 1.0f}}, {{Sat::kLeftPort, audio}}}, kD1, false);
    r.b.run();
    const EngineTime start = r.b.now();
    r.b.control(start + 10, Sat::kOnPort, 1);
    r.b.control(start + 30, Sat::kShapePort, kD4);
    r.b.control(start + 50, Sat::kOnPort, 0);
    r.b.run();
    std::vector<float> expected;
    for (int n = 0; n < Bench::kBufferLength; ++n) {
        const float x = audio(start + static_cast<EngineTime>(n));
        expected.push_back(n < 10 || n >= 50 ? x : n < 30 ? Sat::shapeD1(x, 4.0f, 1.0f) : Sat::shapeD4(x, 4.0f, 1.0f));
    }
    EXPECT_EQ(r.b.output(), expected);
}

TEST(SaturationTest, MonoWhenTheRightInputIsNotConnected) {
    Rig r({{{Sat::kDrivePort, 2.0f}, {Sat::kMixPort, 1.0f}}, {{Sat::kLeftPort, audio}}}, kD3);
    r.b.run();
    const EngineTime start = r.b.now() - Bench::kBufferLength;
    EXPECT_EQ(r.b.output(0),
              Bench::expected(start, [](EngineTime t) { return Sat::shapeD3(audio(t), 2.0f, 1.0f); }));
    EXPECT_EQ(r.b.output(1), Bench::filled(0.0f));
    EXPECT_TRUE(r.b.tags(1).empty());
}

TEST(SaturationTest, AnnouncesActivityAndSleepsOneBufferAfterTheOutputTurnsStatic) {
    struct Case {
        const char* name;
        LevelBenchInputs inputs;
        int code;
        bool on;
        int expectedTag;
    };
    const Case cases[] = {
        {"live input", {{{Sat::kDrivePort, 3.0f}, {Sat::kMixPort, 1.0f}}, {{Sat::kLeftPort, audio}}}, kD2, true,
         kSignalActive},
        // Every shaper keeps a silent input silent, whatever drive and mix do.
        {"silent input, moving drive",
         {{{Sat::kLeftPort, 0.0f}, {Sat::kMixPort, 1.0f}}, {{Sat::kDrivePort, movingDrive}}}, kD1, true,
         kSignalStatic},
        // A held non-zero input under a moving mix changes from sample to sample.
        {"held input, moving mix", {{{Sat::kLeftPort, 0.5f}, {Sat::kDrivePort, 2.0f}}, {{Sat::kMixPort, movingMix}}},
         kD3, true, kSignalActive},
        {"held input, held controls", {{{Sat::kLeftPort, 0.5f}, {Sat::kDrivePort, 2.0f}, {Sat::kMixPort, 1.0f}}},
         kD4, true, kSignalStatic},
        {"only the right input live",
         {{{Sat::kLeftPort, 0.0f}, {Sat::kDrivePort, 2.0f}, {Sat::kMixPort, 1.0f}}, {{Sat::kRightPort, audio}}}, kD1,
         true, kSignalActive},
        {"off, live input passes", {{{Sat::kDrivePort, 2.0f}}, {{Sat::kLeftPort, audio}}}, kD1, false, kSignalActive},
    };
    for (const Case& c : cases) {
        Rig r(c.inputs, c.code, c.on);
        r.b.run(3);
        EXPECT_EQ(r.b.tags(0), std::vector<int>{c.expectedTag}) << c.name;
        // Static from the start: a full buffer is written in the first block.
        EXPECT_EQ(r.b.asleep(), c.expectedTag == kSignalStatic) << c.name;
    }
}

TEST(SaturationTest, TellsEachNewHeldValueAndWakesForIt) {
    Rig r({{{Sat::kLeftPort, 0.5f}, {Sat::kDrivePort, 2.0f}, {Sat::kMixPort, 1.0f}}}, kD1);
    r.b.run();
    ASSERT_TRUE(r.b.asleep());
    ASSERT_EQ(r.b.tags(), std::vector<int>{kSignalStatic});

    // The input settles on another value a quarter into a block.
    r.b.setConstant(Sat::kLeftPort, -0.25f);
    const EngineTime settled = r.b.now() + 16;
    r.b.send(settled, Sat::kLeftPort);
    r.b.run();
    EXPECT_FALSE(r.b.asleep());
    r.b.run();
    EXPECT_TRUE(r.b.asleep());
    EXPECT_EQ(r.b.output(), shapedConstant(&Sat::shapeD1, -0.25f, 2.0f, 1.0f));
    EXPECT_EQ(r.b.tags(), (std::vector<int>{kSignalStatic, kSignalStatic}));
    EXPECT_EQ(r.b.announcements().back().time, settled);

    // Switching off as wired: the held input passes, told again, and it sleeps again.
    r.b.control(r.b.now(), Sat::kOnPort, 0);
    r.b.run(2);
    EXPECT_EQ(r.b.output(), Bench::filled(-0.25f));
    EXPECT_EQ(r.b.tags().size(), 3u);
    EXPECT_TRUE(r.b.asleep());
}

TEST(SaturationTest, GoesLiveAgainWhenTheInputMoves) {
    Rig r({{{Sat::kDrivePort, 2.0f}, {Sat::kMixPort, 1.0f}}, {{Sat::kLeftPort, audio}}}, kD2);
    r.b.run();
    r.b.send(r.b.now(), Sat::kLeftPort, kSignalStatic);  // the probe's buffer now counts as held
    r.b.run(2);
    EXPECT_TRUE(r.b.asleep());
    r.b.send(r.b.now() + 5, Sat::kLeftPort, kSignalActive);
    r.b.run(3);
    EXPECT_FALSE(r.b.asleep());
    EXPECT_EQ(r.b.tags(), (std::vector<int>{kSignalActive, kSignalStatic, kSignalActive}));
}

TEST(SaturationTest, NothingButFiniteNormalNumbersLeaves) {
    struct Case {
        const char* name;
        float x;
        float drive;
        int code;
        bool on;
    };
    const Case cases[] = {
        {"NaN through D1", kNaN, 2.0f, kD1, true},
        {"infinity through D1", kInfinity, 2.0f, kD1, true},
        {"NaN through D2", kNaN, 2.0f, kD2, true},
        {"infinity through D3", -kInfinity, 2.0f, kD3, true},
        {"infinity through D4", kInfinity, 8.0f, kD4, true},
        {"NaN drive", 0.5f, kNaN, kD4, true},
        {"infinite drive", 0.5f, kInfinity, kD1, true},
        {"NaN passed through when off", kNaN, 2.0f, kD1, false},
        {"denormal passed through when off", FLT_MIN / 4.0f, 2.0f, kD1, false},
        {"NaN passed through at code 0", kNaN, 2.0f, 0, true},
    };
    for (const Case& c : cases) {
        Rig r({{{Sat::kLeftPort, c.x}, {Sat::kRightPort, 0.5f}, {Sat::kDrivePort, c.drive}, {Sat::kMixPort, 1.0f}}},
              c.code, c.on);
        r.b.run();
        EXPECT_EQ(r.b.output(0), Bench::filled(0.0f)) << c.name;
        // The other channel is untouched by the bad one.
        const float right = !c.on || c.code == 0 ? 0.5f
                            : std::isfinite(c.drive) ? shaperOf(c.code)(0.5f, c.drive, 1.0f)
                                                     : 0.0f;
        EXPECT_EQ(r.b.output(1), Bench::filled(right)) << c.name;
    }
}

}  // namespace
