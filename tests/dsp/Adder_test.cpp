// The switchable sum: live and static inputs with the offsets, inputs switched
// by their selectors (one LFO reaching two pitch sums through "OscAB"), the
// limits and their defaults, switching off, an input forced live, and NaN
// inputs and offsets; the live sums on the baseline path and on the AVX2 one.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "dsp/modulation/Adder.h"
#include "dsp/wide_path.h"
#include "support/level_mix_pan_bench.h"

namespace {

using Adder = Vx_DSP_Adder;
using Bench = LevelBench<Adder>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Wraps rampSignal in a plain function so it can serve as a case's function pointer.
float ramp(EngineTime t) { return rampSignal(t); }

// One sum check: inputs describe the bench's static and live ports, offsets go to consecutive
// offset ports, expected gives the output at each engine time, and live says whether the output
// should be active.
struct SumCase {
    const char* name;
    LevelBenchInputs inputs;
    std::vector<float> offsets;  // ports 56, 57, 58
    float (*expected)(EngineTime);
    bool live;
};

// The "sixteen live" case expects 16 ramps, so it relies on this filling all kInputs ports.
LevelBenchInputs allLive() {
    LevelBenchInputs inputs;
    for (int port = 0; port < Adder::kInputs; ++port) inputs.live[port] = ramp;
    return inputs;
}

TEST(AdderTest, SumsItsInputsAndOffsets) {
    // In the static case, inputs 1 + 2 plus offsets 0.25 + 0.5 - 1 give 2.75; with nothing
    // connected only the third offset, 3, remains.
    const SumCase cases[] = {
        {"static", {{{0, 1.0f}, {1, 2.0f}}}, {0.25f, 0.5f, -1.0f}, [](EngineTime) { return 2.75f; }, false},
        {"live and static", {{{1, 2.0f}}, {{0, ramp}}}, {0.0f, 0.5f}, [](EngineTime t) { return 2.5f + ramp(t); },
         true},
        {"two live", {{{7, -1.0f}}, {{3, ramp}, {9, ramp}}}, {}, [](EngineTime t) { return -1.0f + ramp(t) + ramp(t); },
         true},
        {"sixteen live", allLive(), {1.0f}, [](EngineTime t) { return 1.0f + 16.0f * ramp(t); }, true},
        {"nothing connected", {}, {0.0f, 0.0f, 3.0f}, [](EngineTime) { return 3.0f; }, false},
    };
    // Every case runs on the baseline and the AVX2 path; allowing the wide path again after each
    // pass leaves it on for later tests.
    for (const bool wide : {false, true}) {
        wide_path::allow(wide);
        for (const SumCase& c : cases) {
            Bench b(c.inputs);
            const EngineTime start = b.now();
            for (std::size_t k = 0; k < c.offsets.size(); ++k) {
                b.control(start, Adder::kFirstOffsetPort + static_cast<int>(k), 0, c.offsets[k]);
            }
            b.announceInputs(start);
            b.send(start, 4, kSignalActive);  // a live input without a buffer adds nothing
            b.run();
            EXPECT_EQ(b.output(), Bench::expected(start, c.expected)) << c.name << (wide ? ", AVX2" : ", baseline");
            // Exactly one status event is expected: active when a live input feeds the sum, static
            // otherwise, and the module sleeps only when static.
            EXPECT_EQ(b.tags(), std::vector<int>{c.live ? kSignalActive : kSignalStatic}) << c.name;
            EXPECT_EQ(b.asleep(), !c.live) << c.name;
        }
        wide_path::allow(true);
    }
}

// Both LFO inputs get the same target; the alone input passes when the target is its sum's own
// oscillator, the other only for OscAB, so at most one ramp ever reaches the sum.
TEST(AdderTest, SelectorsSwitchInputsSoOneTargetCanReachTwoSums) {
    // "LFO 2 Target" items: PW A, PW B, OscA, OscB, Filter, Amp, Pan, Off, OscAB.
    constexpr int kOscA = 2;
    constexpr int kOscB = 3;
    constexpr int kOff = 7;
    constexpr int kOscAB = 8;
    constexpr int kPitch = 0;
    constexpr int kLfoAlone = 3;  // expects the sum's own oscillator
    constexpr int kLfoBoth = 5;   // expects OscAB
    struct Case {
        int target;
        int ownOscillator;
        bool included;
    };
    // E.g. target OscB in the OscA sum matches neither input, so the output stays at the static
    // 0.5 and the module sleeps.
    const Case cases[] = {
        {kOscA, kOscA, true},   {kOscB, kOscA, false}, {kOscAB, kOscA, true}, {kOff, kOscA, false},
        {kOscA, kOscB, false},  {kOscB, kOscB, true},  {kOscAB, kOscB, true}, {kOff, kOscB, false},
    };
    for (const Case& c : cases) {
        Bench b({{{kPitch, 0.5f}}, {{kLfoAlone, ramp}, {kLfoBoth, ramp}}});
        const EngineTime start = b.now();
        b.control(start, Adder::kFirstExpectedPort + kLfoAlone, c.ownOscillator);
        b.control(start, Adder::kFirstExpectedPort + kLfoBoth, kOscAB);
        b.control(start, Adder::kFirstSelectorPort + kLfoAlone, c.target);
        b.control(start, Adder::kFirstSelectorPort + kLfoBoth, c.target);
        b.announceInputs(start);
        b.run();
        const std::vector<float> expected =
            c.included ? Bench::expected(start, [](EngineTime t) { return 0.5f + ramp(t); }) : Bench::filled(0.5f);
        EXPECT_EQ(b.output(), expected) << "target " << c.target << " in the sum of " << c.ownOscillator;
        EXPECT_EQ(b.asleep(), !c.included) << "target " << c.target << " in the sum of " << c.ownOscillator;
    }
}

TEST(AdderTest, LimitsApplyOnceABoundIsConnectedWithDefaultsOnTheOtherSide) {
    struct Case {
        int connectedPort;  // -1: none
        int boundPort;      // -1: no bound event
        float bound;
        float value;
        float expected;
    };
    // A connected bound port limits both sides, the unset one at its default: 5000 clips to 1000
    // and -5000 to -1000, and a minimum of 0 still caps 5000 at 1000.
    const Case cases[] = {
        {-1, -1, 0.0f, 5000.0f, 5000.0f},
        {-1, Adder::kLimitMaximumPort, 2.0f, 5000.0f, 5000.0f},  // a bound event alone does not limit
        {Adder::kLimitMaximumPort, -1, 0.0f, 5000.0f, 1000.0f},
        {Adder::kLimitMaximumPort, -1, 0.0f, -5000.0f, -1000.0f},
        {Adder::kLimitMinimumPort, Adder::kLimitMinimumPort, 0.0f, -3.0f, 0.0f},
        {Adder::kLimitMinimumPort, Adder::kLimitMinimumPort, 0.0f, 5000.0f, 1000.0f},
        {Adder::kLimitMaximumPort, Adder::kLimitMaximumPort, 1.1f, 1.5f, 1.1f},
    };
    for (const Case& c : cases) {
        LevelBenchInputs inputs{{{0, c.value}}};
        // Marks the bound port as connected, which the cases show is what turns limiting on.
        if (c.connectedPort >= 0) inputs.connected = {c.connectedPort};
        Bench b(inputs);
        if (c.boundPort >= 0) b.control(b.now(), c.boundPort, 0, c.bound);
        b.announceInputs(b.now());
        b.run();
        EXPECT_EQ(b.output(), Bench::filled(c.expected))
            << "connected " << c.connectedPort << " bound " << c.boundPort << " value " << c.value;
    }

    // A live sum is clipped sample by sample: static -0.5 plus the ramp, never above the maximum
    // of 2.
    Bench live({{{1, -0.5f}}, {{0, ramp}}, {Adder::kLimitMaximumPort}});
    const EngineTime start = live.now();
    live.control(start, Adder::kLimitMaximumPort, 0, 2.0f);
    live.announceInputs(start);
    live.run();
    EXPECT_EQ(live.output(), Bench::expected(start, [](EngineTime t) { return std::min(2.0f, -0.5f + ramp(t)); }));
}

// Sending 0 on the enable port switches the sum off; the output is zero even though the minimum of
// 0.5 would raise it.
TEST(AdderTest, SwitchedOffItWritesZerosWhateverItsLimits) {
    Bench b({{{1, 1.0f}}, {{0, ramp}}, {Adder::kLimitMinimumPort}});
    b.control(b.now(), Adder::kLimitMinimumPort, 0, 0.5f);
    b.control(b.now(), Adder::kEnablePort, 0);
    b.announceInputs(b.now());
    b.run();
    EXPECT_EQ(b.output(), Bench::filled(0.0f));
    EXPECT_EQ(b.tags(), std::vector<int>{kSignalStatic});
    EXPECT_TRUE(b.asleep());
}

// Forcing names one input to be read every sample even though it reports static; in the cases 2
// and 99 force ports 2 and 15, while -1, a different port and -5 leave the probe held.
TEST(AdderTest, AnInputForcedLiveIsReadEverySampleWhateverItsStatus) {
    struct Case {
        int32_t forced;
        int probePort;
        bool live;
    };
    const Case cases[] = {
        {2, 2, true}, {-1, 2, false}, {3, 2, false}, {99, 15, true}, {-5, 0, false},
    };
    for (const Case& c : cases) {
        Bench b({{{1, 1.0f}}, {{c.probePort, ramp}}});
        const EngineTime start = b.now();
        b.control(start, Adder::kForcedLivePort, c.forced);
        // The probe tells it is static: it holds the sample at the event, 1.25 + 0.25 · (start % 8).
        b.send(start, c.probePort);
        b.send(start, 1);
        b.run();
        const std::vector<float> expected = c.live ? Bench::expected(start, [](EngineTime t) { return 1.0f + ramp(t); })
                                                   : Bench::filled(ramp(start) + 1.0f);
        EXPECT_EQ(b.output(), expected) << "forced " << c.forced;
        EXPECT_EQ(b.asleep(), !c.live) << "forced " << c.forced;
    }
}

TEST(AdderTest, NaNInputsAndOffsetsNeverReachTheOutput) {
    for (const bool wide : {false, true}) {
        wide_path::allow(wide);
        // Input 1 is a static NaN and input 0 a ramp that is NaN every fourth sample.
        Bench b({{{1, kNaN}}, {{0, [](EngineTime t) { return t % 4 == 3 ? kNaN : 1.0f; }}}});
        const EngineTime start = b.now();
        b.control(start, Adder::kFirstOffsetPort, 0, 2.0f);
        b.control(start, Adder::kFirstOffsetPort, 0, kNaN);  // keeps the offset it had
        b.announceInputs(start);
        b.run();
        // The static NaN drops out, giving 1 + offset 2 = 3, while a sample where the live input
        // is NaN comes out as 0.
        EXPECT_EQ(b.output(), Bench::expected(start, [](EngineTime t) { return t % 4 == 3 ? 0.0f : 3.0f; }));
        wide_path::allow(true);
    }
}

}  // namespace
