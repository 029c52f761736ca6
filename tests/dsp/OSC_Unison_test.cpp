// The unison oscillator: pitch accuracy, the seven detuned voices and their
// starting phases, level balancing, pulse widths, band limits, restart and
// sync, drift, switching off and sleeping, and inputs that must not upset it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/sources/OSC_Unison.h"
#include "dsp/sources/wave_tables.h"
#include "support/unison_multi_noise_rig.h"

namespace {

using Unison = Vx_DSP_OSC_Unison;
using Rig = GlideRig<Unison>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int kSaw = 1;
constexpr int kPulse = 14;
constexpr int32_t kPhaseRestart = 10;
constexpr double kRate = 176400.0;

// Exponential pitch: 13.75 Hz at 0, doubling every 0.1. Pitch 0.5 gives 13.75 × 32 = 440 Hz.
double hzOf(float pitch) { return 13.75 * std::exp2(10.0 * static_cast<double>(pitch)); }
// The inverse of hzOf: pitchOf(220) = 0.4 and pitchOf(110) = 0.3.
float pitchOf(double hz) { return static_cast<float>(std::log2(hz / 13.75) / 10.0); }

bool allFinite(const std::vector<float>& x) {
    return std::all_of(x.begin(), x.end(), [](float s) { return std::isfinite(s); });
}

// Indexes b by a's size, so b must be at least as long as a. The callers pass renders of equal
// length.
std::vector<float> difference(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> d(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) d[i] = a[i] - b[i];
    return d;
}

struct Patch {
    float pitch = 0.5f;  // 440 Hz
    int voices = 1;
    int wave = 0;
    float detune = 0.0f;
    float stretch = 0.0f;
    bool balancing = false;
    int limitIndex = 38;  // no limit
    std::function<void(Unison&, InputBuffers&)> wire;
};

// A unison switched on at a static pitch, every voice restarted at its spread phase at the first sample.
class UnisonBench {
public:
    // Every voice gets the same wave and the same limit. Detune and stretch travel as float event
    // values, and balancing as 0 or 1.
    explicit UnisonBench(const Patch& patch) {
        rig_ = std::make_unique<Rig>([this, patch](Unison& unison) {
            inputs_.attach(unison, Unison::kPitchPort, patch.pitch);
            if (patch.wire) patch.wire(unison, inputs_);
        });
        const EngineTime now = rig_->now();
        for (int k = 0; k < Unison::kVoices; ++k) {
            send(now, Unison::kFirstWavePort + k, patch.wave);
            send(now, Unison::kFirstLimitPort + k, patch.limitIndex);
        }
        send(now, Unison::kVoiceCountPort, patch.voices);
        send(now, Unison::kDetunePort, 0, patch.detune);
        send(now, Unison::kStretchPort, 0, patch.stretch);
        send(now, Unison::kBalancingPort, patch.balancing ? 1 : 0);
        // Pitch is declared static, so only an active status makes the unison follow a changing
        // pitch buffer.
        sendStatus(rig_->module(), now, Unison::kPitchPort, kSignalStatic);
        send(now, Unison::kOnOffPort, 1);
        send(now, Unison::kRestartPort, kPhaseRestart);
    }

    void send(EngineTime time, int port, int32_t integer, float value = 0.0f) {
        rig_->send(time, port, integer, value);
    }
    std::vector<float> capture(int blocks) { return rig_->capture(0, blocks); }
    Rig& rig() { return *rig_; }
    InputBuffers& inputs() { return inputs_; }

private:
    InputBuffers inputs_;
    std::unique_ptr<Rig> rig_;
};

// Builds a fresh bench on each call, so two renders of one patch begin alike and can be compared
// sample for sample.
std::vector<float> render(const Patch& patch, int blocks) { return UnisonBench(patch).capture(blocks); }

// Voice k alone: the sum of k + 1 voices less the sum of the first k, both started alike.
std::vector<float> isolateVoice(Patch patch, int k, int blocks) {
    patch.voices = k + 1;
    // The difference isolates voice k only because voices 0 to k-1 play alike in both renders.
    // That holds with balancing off, the default, since the sum is then not rescaled by the count.
    const std::vector<float> upTo = render(patch, blocks);
    if (k == 0) return upTo;
    patch.voices = k;
    return difference(upTo, render(patch, blocks));
}

class UnisonTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { WaveTableSet::acquire(); }
    static void TearDownTestSuite() { WaveTableSet::release(); }
};

TEST_F(UnisonTest, PlaysThePitchWithinFiveHundredthsOfACent) {
    for (int note : {21, 45, 69, 81, 105, 117}) {
        SCOPED_TRACE(note);
        Patch patch;
        // Note 69 gives 60 / 120 = 0.5, which is 440 Hz. Note 21 gives 0.1, 27.5 Hz, and note 117
        // gives 0.9, 7040 Hz.
        patch.pitch = static_cast<float>(note - 9) / 120.0f;
        const double measured = crossingFrequency(render(patch, 200), kRate);
        EXPECT_NEAR(cents(measured, hzOf(patch.pitch)), 0.0, 0.05);
    }
}

TEST_F(UnisonTest, LinearModesTakeThePitchAsHertzTimesTheRatio) {
    struct LinearCase {
        int mode;
        float pitch;
        float ratio;
        double hz;
    };
    // Each expected 440 Hz bears out pitch × ratio × 10 in mode 2 (44 × 1 or 22 × 2) and pitch ×
    // ratio × 10000 in mode 1 (0.044 × 1).
    const LinearCase cases[] = {{2, 44.0f, 1.0f, 440.0}, {2, 22.0f, 2.0f, 440.0}, {1, 0.044f, 1.0f, 440.0}};
    for (const LinearCase& c : cases) {
        SCOPED_TRACE(c.mode);
        Patch patch;
        patch.pitch = c.pitch;
        patch.wire = [c](Unison& unison, InputBuffers&) {
            // Frequency mode goes as an event integer and the ratio as a float value, both
            // scheduled at time 0.
            unison.schedule(0, Unison::kFrequencyModePort, 0, c.mode, 0.0f, nullptr);
            unison.schedule(0, Unison::kRatioPort, 0, 0, c.ratio, nullptr);
        };
        EXPECT_NEAR(cents(crossingFrequency(render(patch, 200), kRate), c.hz), 0.0, 0.05);
    }
}

struct DetuneCase {
    const char* name;
    float detune;   // D
    float stretch;  // S
};

TEST_F(UnisonTest, VoicesPairAboveAndBelowTheNoteOneDetuneStepFurtherEachPair) {
    const DetuneCase cases[] = {
        {"gentle spread", 1.0f, 0.5f},
        {"widest control settings", 0.34f, 0.4f},
        {"h (2S + 1) = 1: voice 2 divides down an octave", 100.0f, 0.0f},
    };
    for (const DetuneCase& c : cases) {
        SCOPED_TRACE(c.name);
        // h is the detune in hundredths. With D = 100 and S = 0, h = 1 and the factors are 1, 2,
        // 1/2, 3, 1/3, 4 and 1/4. This is why the third case's voice 2 falls an octave and why the
        // band-limit test hears voice 5 at four times the base.
        const double h = c.detune * 0.01;
        const double s = c.stretch;
        const double factors[Unison::kVoices] = {
            1.0,
            1.0 + h * (s + 1.0),
            1.0 / (1.0 + h * (2.0 * s + 1.0)),
            1.0 + 2.0 * h * (3.0 * s + 1.0),
            1.0 / (1.0 + 2.0 * h * (4.0 * s + 1.0)),
            1.0 + 3.0 * h * (5.0 * s + 1.0),
            1.0 / (1.0 + 3.0 * h * (6.0 * s + 1.0)),
        };
        Patch patch;
        patch.pitch = pitchOf(220.0);
        patch.detune = c.detune;
        patch.stretch = c.stretch;
        for (int k = 0; k < Unison::kVoices; ++k) {
            SCOPED_TRACE(k);
            // Each measurement is the difference of two 150-block renders started alike, holding
            // voice k alone.
            const double measured = crossingFrequency(isolateVoice(patch, k, 150), kRate);
            EXPECT_NEAR(cents(measured, hzOf(patch.pitch) * factors[k]), 0.0, 0.05);
        }
    }
}

TEST_F(UnisonTest, UndetunedVoicesStartAnEighthOfACycleApart) {
    for (int n = 1; n <= Unison::kVoices; ++n) {
        SCOPED_TRACE(n);
        Patch patch;
        patch.voices = n;
        const std::vector<float> out = render(patch, 2);
        // Equal sines whose phases step by 1/8 cycle add up to one sine.
        std::complex<double> sum = 0.0;
        double first = 0.0;
        for (int k = 0; k < n; ++k) {
            // For n = 2, the first sample is 0.5 sin(π/4) ≈ 0.354 and the peak is 0.5 |1 +
            // e^{iπ/4}| ≈ 0.924.
            sum += std::polar(1.0, 2.0 * std::numbers::pi * k / 8.0);
            first += 0.5 * std::sin(2.0 * std::numbers::pi * k / 8.0);
        }
        EXPECT_NEAR(out[0], first, 1e-5);
        const float peak = std::fabs(*std::max_element(out.begin(), out.end(), [](float a, float b) {
            return std::fabs(a) < std::fabs(b);
        }));
        EXPECT_NEAR(peak, 0.5 * std::abs(sum), 1e-3);
    }
}

TEST_F(UnisonTest, BalancingScalesTheSumByTheVoiceCount) {
    // Scale for 1 to 7 voices: for example, three voices are scaled by 0.5 and seven by 0.3.
    const float factors[] = {1.0f, 0.7f, 0.5f, 0.45f, 0.4f, 0.35f, 0.3f};
    for (int n = 1; n <= Unison::kVoices; ++n) {
        SCOPED_TRACE(n);
        Patch patch;
        patch.voices = n;
        patch.wave = kSaw;
        // Detune 1 keeps the saws apart, so the scale is checked on a sum of distinct voices.
        patch.detune = 1.0f;
        const std::vector<float> plain = render(patch, 3);
        patch.balancing = true;
        const std::vector<float> balanced = render(patch, 3);
        for (std::size_t i = 0; i < plain.size(); ++i) {
            ASSERT_NEAR(balanced[i], plain[i] * factors[n - 1], 1e-6) << i;
        }
    }
}

TEST_F(UnisonTest, VoiceCountsBeyondOneToSevenAreHeldToTheRange) {
    // Counts below 1 play one voice and counts above 7 play seven.
    const std::pair<int, int> cases[] = {{0, 1}, {-4, 1}, {8, 7}, {1000000, 7}};
    for (auto [count, heldTo] : cases) {
        SCOPED_TRACE(count);
        Patch patch;
        patch.wave = kSaw;
        patch.detune = 1.0f;
        patch.balancing = true;
        patch.voices = count;
        const std::vector<float> out = render(patch, 3);
        patch.voices = heldTo;
        // Balancing is on, so an over-range count must also take the seven-voice scale of 0.3.
        EXPECT_EQ(out, render(patch, 3));
    }
}

TEST_F(UnisonTest, PulseIsTwoSawsAWidthApart) {
    struct WidthCase {
        float width;
        double positiveFraction;  // of the rising saw's difference: positive until the later saw wraps
    };
    // After wrapping into one cycle, the positive fraction is 1 − width: 0.25 gives 0.75, -0.25
    // wraps to 0.75 and gives 0.25, and 1.25 wraps to 0.25. Width 0 is the exception, checked
    // below.
    const WidthCase cases[] = {{0.25f, 0.75}, {0.5f, 0.5}, {-0.25f, 0.25}, {1.25f, 0.75}, {0.0f, 0.0}};
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.width);
        Patch patch;
        patch.wave = kPulse;
        patch.pitch = pitchOf(110.0);
        patch.wire = [&c](Unison& unison, InputBuffers& inputs) {
            inputs.attach(unison, Unison::kFirstPulseWidthPort, c.width);
        };
        // Whole cycles only, so that no part of a cycle weighs in twice.
        std::vector<float> out = render(patch, 64);
        const double cycle = kRate / hzOf(patch.pitch);
        // At 110 Hz a cycle is 176400 / 110 ≈ 1603.6 samples. The capture is cut to a whole number
        // of cycles before counting.
        out.resize(static_cast<std::size_t>(std::lround(std::floor(out.size() / cycle) * cycle)));
        const auto positive = std::count_if(out.begin(), out.end(), [](float s) { return s > 0.0f; });
        EXPECT_NEAR(static_cast<double>(positive) / static_cast<double>(out.size()), c.positiveFraction, 0.01);
        if (c.width == 0.0f) {
            // Width 0 leaves the two saws equal, so no sample rises above 0.
            EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
        }
    }
}

struct HarmonicCase {
    const char* name;
    double hz;
    int voice;  // the voice heard alone
    int limitIndex;
    float ceiling;  // 0: default
    int harmonic;
    bool present;
};

TEST_F(UnisonTest, TheBandLimitFollowsCeilingAndLimitAtTheBaseFrequency) {
    // 3000 × 7 = 21 kHz is kept and × 8 = 24 kHz is dropped. With ceiling 5500, 1 kHz keeps
    // harmonic 5 (5 kHz) and loses harmonic 6 (6 kHz). Voice 5 at 12 kHz keeps its 24 kHz second
    // harmonic because the limit is taken at the 3 kHz base.
    const HarmonicCase cases[] = {
        {"a low saw keeps its harmonics", 110.0, 0, 38, 0.0f, 2, true},
        {"limit index 0 leaves the fundamental", 110.0, 0, 0, 0.0f, 2, false},
        {"limit index 2 keeps the third harmonic", 110.0, 0, 2, 0.0f, 3, true},
        {"limit index 2 drops the fourth harmonic", 110.0, 0, 2, 0.0f, 4, false},
        {"21 kHz is below the ceiling", 3000.0, 0, 38, 0.0f, 7, true},
        {"24 kHz is above the ceiling", 3000.0, 0, 38, 0.0f, 8, false},
        {"a lowered ceiling drops harmonic 6 of 1 kHz", 1000.0, 0, 38, 5500.0f, 6, false},
        {"a lowered ceiling keeps harmonic 5 of 1 kHz", 1000.0, 0, 38, 5500.0f, 5, true},
        {"a voice four times the base keeps the base's harmonics", 3000.0, 5, 38, 0.0f, 2, true},
    };
    for (const HarmonicCase& c : cases) {
        SCOPED_TRACE(c.name);
        Patch patch;
        patch.wave = kSaw;
        patch.pitch = pitchOf(c.hz);
        patch.limitIndex = c.limitIndex;
        patch.detune = 100.0f;  // voice 5 at four times the base
        const float ceiling = c.ceiling;
        patch.wire = [ceiling](Unison& unison, InputBuffers&) {
            if (ceiling > 0.0f) unison.schedule(0, Unison::kCeilingPort, 0, 0, ceiling, nullptr);
        };
        const std::vector<float> voice = isolateVoice(patch, c.voice, 100);
        const double factor = c.voice == 5 ? 4.0 : 1.0;
        const double fundamental = hzOf(patch.pitch) * factor;
        // The harmonic's amplitude relative to the voice's own fundamental.
        const double ratio = partialAmplitude(voice, fundamental * c.harmonic, kRate) /
                             partialAmplitude(voice, fundamental, kRate);
        if (c.present) {
            EXPECT_NEAR(ratio, 1.0 / c.harmonic, 0.2 / c.harmonic);  // a saw's partials fall as 1/k
        } else {
            // A dropped harmonic must be at least 60 dB below the fundamental.
            EXPECT_LT(ratio, 1e-3);
        }
    }
}

TEST_F(UnisonTest, RestartTriggersSetThePhases) {
    Patch patch;
    patch.voices = 3;
    UnisonBench restarted(patch);
    UnisonBench untouched(patch);
    // Both benches run three blocks first, so each later event lands mid-cycle.
    restarted.capture(3);
    untouched.capture(3);

    // Zero changes nothing.
    restarted.send(restarted.rig().now() + 40, Unison::kRestartPort, 0);
    EXPECT_EQ(restarted.capture(1), untouched.capture(1));

    // Any other number restarts the voices at 0, 1/8 and 1/4 of a cycle.
    restarted.send(restarted.rig().now() + 40, Unison::kRestartPort, 1);
    // 0.5 × (0 + 0.7071 + 1) ≈ 0.854: the three voices sit at phases 0, 1/8 and 1/4 of a cycle,
    // each with peak 0.5.
    const double spread = 0.5 * (std::sin(0.0) + std::sin(std::numbers::pi / 4) + std::sin(std::numbers::pi / 2));
    EXPECT_NEAR(restarted.capture(1)[40], spread, 1e-5);

    // 20 draws new random phases each time.
    std::vector<float> starts;
    for (int trigger = 0; trigger < 3; ++trigger) {
        restarted.send(restarted.rig().now() + 40, Unison::kRestartPort, Unison::kRandomRestart);
        starts.push_back(restarted.capture(1)[40]);
    }
    // Consecutive random draws must differ, and the first must differ from the spread start.
    EXPECT_NE(starts[0], starts[1]);
    EXPECT_NE(starts[1], starts[2]);
    EXPECT_NE(starts[0], static_cast<float>(spread));
}

TEST_F(UnisonTest, SyncRestartsEveryVoiceAtUpwardCrossings) {
    constexpr int kCrossing = 100;
    Patch patch;
    patch.voices = 2;
    patch.wire = [](Unison& unison, InputBuffers& inputs) {
        inputs.attach(unison, Unison::kSyncPort, -1.0f);
        inputs.shape(Unison::kSyncPort, [](int i) { return i == kCrossing ? 1.0f : -1.0f; });
    };
    UnisonBench bench(patch);
    sendStatus(bench.rig().module(), bench.rig().now(), Unison::kSyncPort, kSignalActive);
    // The first block is discarded. The shape crosses at sample 100 of every block, so the second
    // block holds a crossing to check.
    bench.capture(1);
    const std::vector<float> out = bench.capture(1);

    // The crossing lies halfway between samples 99 and 100: the voices restart a tenth of half an increment in.
    const double increment = hzOf(patch.pitch) / kRate;
    const double start = 0.5 * 0.1 * increment;
    for (int j = 0; j < 100; ++j) {
        const double phase = start + j * increment;
        // Voice 1 keeps running 1/8 of a cycle ahead of voice 0 through the restart.
        const double expected = 0.5 * (std::sin(2.0 * std::numbers::pi * phase) +
                                       std::sin(2.0 * std::numbers::pi * (phase + 0.125)));
        ASSERT_NEAR(out[kCrossing + j], expected, 1e-5) << j;
    }

    // A sync input that never crosses leaves the voices running free.
    Patch neverCrossing = patch;
    neverCrossing.wire = [](Unison& unison, InputBuffers& inputs) {
        inputs.attach(unison, Unison::kSyncPort, -1.0f);
    };
    UnisonBench waiting(neverCrossing);
    sendStatus(waiting.rig().module(), waiting.rig().now(), Unison::kSyncPort, kSignalActive);
    // Patch{.voices = 2} attaches no sync input. A sync input stuck at -1 must render the
    // identical samples.
    EXPECT_EQ(waiting.capture(3), render(Patch{.voices = 2}, 3));
}

TEST_F(UnisonTest, DriftWandersWithinItsDepthAndDepthZeroSnapsBack) {
    Patch patch;
    UnisonBench bench(patch);
    const double hz = hzOf(patch.pitch);
    bench.send(bench.rig().now(), Unison::kDriftDepthPort, 0, 0.00833f);  // depth 0.0833
    bench.send(bench.rig().now(), Unison::kDriftRatePort, 0, 0.005f);     // a new target every 0.05 s
    double lowest = hz;
    double highest = hz;
    for (int window = 0; window < 40; ++window) {
        const double measured = crossingFrequency(bench.capture(20), kRate);
        lowest = std::min(lowest, measured);
        highest = std::max(highest, measured);
    }
    // The measured frequency must stay within ± half the depth: 440 × (1 ± 0.04165), about 421.7
    // to 458.3 Hz.
    EXPECT_GE(lowest, hz * (1.0 - 0.0833 / 2));
    EXPECT_LE(highest, hz * (1.0 + 0.0833 / 2));
    // The measurements taken over 40 windows of 20 blocks must spread by more than 1 Hz, which
    // shows the pitch did move.
    EXPECT_GT(highest - lowest, 1.0);

    bench.send(bench.rig().now(), Unison::kDriftDepthPort, 0, 0.0f);
    // With depth 0, the next 100 blocks are back at 440 Hz within 0.05 cent.
    EXPECT_NEAR(cents(crossingFrequency(bench.capture(100), kRate), hz), 0.0, 0.05);
}

TEST_F(UnisonTest, SwitchedOffItFallsSilentAnnouncesAndSleepsAfterABuffer) {
    Patch patch;
    UnisonBench bench(patch);
    Rig& rig = bench.rig();
    const EngineTime started = rig.now();
    bench.capture(8);
    EXPECT_FALSE(rig.asleep());

    const EngineTime off = rig.now() + 60;
    bench.send(off, Unison::kOnOffPort, 0);
    std::vector<float> out = bench.capture(1);
    EXPECT_NE(out[59], 0.0f);
    EXPECT_TRUE(std::all_of(out.begin() + 60, out.end(), [](float s) { return s == 0.0f; }));
    // The unison is still awake at the end of the block in which it switched off. After one fully
    // silent block it sleeps.
    EXPECT_FALSE(rig.asleep());
    out = bench.capture(1);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return s == 0.0f; }));
    EXPECT_TRUE(rig.asleep());

    // Back on, it starts again from the spread phases.
    const EngineTime on = rig.now() + 10;
    bench.send(on, Unison::kOnOffPort, 1);
    out = bench.capture(1);
    // Voice 0 restarts at phase 0 at sample 10, so sample 11 is one 440 Hz step.
    EXPECT_EQ(out[10], 0.0f);
    EXPECT_NEAR(out[11], 0.5 * std::sin(2.0 * std::numbers::pi * hzOf(patch.pitch) / kRate), 1e-6);

    // Three announcements: active at start, static at the off time and active again at the on
    // time.
    const std::vector<ReceivedEvent> announced = rig.announcements(0);
    ASSERT_EQ(announced.size(), 3u);
    EXPECT_EQ(announced[0].time, started);
    EXPECT_EQ(announced[0].tag, kSignalActive);
    EXPECT_EQ(announced[1].time, off);
    EXPECT_EQ(announced[1].tag, kSignalStatic);
    EXPECT_EQ(announced[2].time, on);
    EXPECT_EQ(announced[2].tag, kSignalActive);
}

struct GuardCase {
    const char* name;
    std::function<void(Patch&)> change;     // the unusual input
    std::function<void(Patch&)> reference;  // what it must sound like; none: only finite
};

TEST_F(UnisonTest, InputsOutsideTheirRangesNeverUpsetTheOutput) {
    const GuardCase cases[] = {
        {"NaN pitch plays pitch 0", [](Patch& s) { s.pitch = kNaN; }, [](Patch& s) { s.pitch = 0.0f; }},
        {"pitch far above the tables", [](Patch& s) { s.pitch = 50.0f; }, [](Patch& s) { s.pitch = 2.9999f; }},
        {"pitch far below the tables", [](Patch& s) { s.pitch = -50.0f; }, [](Patch& s) { s.pitch = -3.0f; }},
        {"wave -1 plays the sine", [](Patch& s) { s.wave = -1; }, [](Patch& s) { s.wave = 0; }},
        {"wave 15 plays the sine", [](Patch& s) { s.wave = 15; }, [](Patch& s) { s.wave = 0; }},
        {"wave 2^30 plays the sine", [](Patch& s) { s.wave = 1 << 30; }, [](Patch& s) { s.wave = 0; }},
        {"limit index -3 is index 0", [](Patch& s) { s.limitIndex = -3; }, [](Patch& s) { s.limitIndex = 0; }},
        {"limit index 500 is index 38", [](Patch& s) { s.limitIndex = 500; }, [](Patch& s) { s.limitIndex = 38; }},
        {"NaN detune keeps the last one",
         [](Patch& s) {
             // Time-0 scheduling delivers detune 2 before the bench's NaN, so the NaN must leave 2
             // in place.
             s.detune = kNaN;
             s.wire = [](Unison& unison, InputBuffers&) {
                 unison.schedule(0, Unison::kDetunePort, 0, 0, 2.0f, nullptr);
             };
         },
         [](Patch& s) { s.detune = 2.0f; }},
        {"a detune that divides by zero", [](Patch& s) { s.detune = -100.0f; }, nullptr},
        {"an infinite stretch", [](Patch& s) { s.stretch = std::numeric_limits<float>::infinity(); }, nullptr},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.name);
        Patch unusual;
        // All seven saws play, so every voice's detune factor is exercised.
        unusual.voices = Unison::kVoices;
        unusual.wave = kSaw;
        c.change(unusual);
        // Settings scheduled at time 0 reach the module before the bench's own events.
        const std::vector<float> out = render(unusual, 20);
        EXPECT_TRUE(allFinite(out));
        if (!c.reference) continue;
        Patch expected;
        expected.voices = Unison::kVoices;
        expected.wave = kSaw;
        c.reference(expected);
        EXPECT_EQ(out, render(expected, 20));
    }
}

TEST_F(UnisonTest, AnUnconnectedPitchPlaysPitchZero) {
    // A rig built without wiring leaves the pitch unattached. The expected 13.75 Hz is hzOf(0).
    auto rig = std::make_unique<Rig>();
    rig->send(rig->now(), Unison::kOnOffPort, 1, 0.0f);
    rig->send(rig->now(), Unison::kRestartPort, kPhaseRestart, 0.0f);
    // 300 blocks give enough 13.75 Hz cycles to measure within 0.05 cent.
    EXPECT_NEAR(cents(crossingFrequency(rig->capture(0, 300), kRate), 13.75), 0.0, 0.05);
}

}  // namespace
