// The equaliser's coefficient module: both designs against their closed
// forms, which bands count as active, switching off, updates on events, the
// activity and sleep protocol, and coefficient sets that would not be finite.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/effects/BiQuad_Coeff.h"
#include "support/midi_merge_tempo_harness.h"

namespace {

using Coeff = Vx_DSP_BiQuad_Coeff;
using Harness = ModuleHarness<Coeff>;

// One maximal chunk plus the module base's padding, so that a control array can stand in for a
// whole input buffer.
constexpr int kBuffer = Vx_Engine::kMaxChunk + Vx_ModuleBase::kBufferPadding;

// Each control is a constant stream owned by the test. The wiring reads it through pointers, so it
// must outlive any harness built on it, which each test gets by declaring it first.
struct Controls {
    std::array<float, kBuffer> frequency{};
    std::array<float, kBuffer> width{};
    std::array<float, kBuffer> gain{};
    void set(float f, float w, float g) {
        frequency.fill(f);
        width.fill(w);
        gain.fill(g);
    }
};

Harness::Options options(Controls& controls) {
    Harness::Options o;
    // Only the B0 and band-active outputs are recorded as events. The other coefficients are read
    // straight from their buffers by coefficients().
    o.recordedOutputs = {Coeff::kB0Output, Coeff::kBandActiveOutput};
    // Captured by reference, which is why each test declares its Controls before the Harness.
    o.wire = [&controls](Coeff& c) {
        c.setInput(Coeff::kFrequencyPort, controls.frequency.data());
        c.setInput(Coeff::kWidthPort, controls.width.data());
        c.setInput(Coeff::kGainPort, controls.gain.data());
    };
    return o;
}

// The settings the synth sends, then static controls.
void configure(Harness& h, int type) {
    // The on port is not set here. Tests that switch the band send it themselves after this.
    h.send(Coeff::kTypePort, type);
    h.send(Coeff::kPerSamplePort, 0);
    // Each control port is announced static, with kSignalStatic as the last argument. The tests
    // below expect one computation and then sleep from this.
    for (int port : {Coeff::kFrequencyPort, Coeff::kWidthPort, Coeff::kGainPort}) h.send(port, 0, 0.0f, kSignalStatic);
}

// Sample 0 of outputs 0 to 4 is taken as the whole set, in the order the closed forms return it.
// One sample stands for the block because every control holds one value throughout.
std::array<double, 5> coefficients(Harness& h) {
    std::array<double, 5> c{};
    for (int k = 0; k < 5; ++k) c[static_cast<std::size_t>(k)] = h.module().outputBuffer(k)[0];
    return c;
}

// Closed forms in double precision with exact trigonometry (frequency in Hz).
std::array<double, 5> expectedPeaking(double hz, double w, double gain, double fs) {
    // k is the tangent of pi times the frequency over the rate, as in a bilinear design, and a is
    // k divided by 10·w⁴ + 0.01. At w = 0.355 that divisor is about 0.1688, so a ≈ 5.92·k. The
    // gain is moved up by 0.5 before use: 0.25 gives g = 0.75. Every term is multiplied by d, the
    // inverse of e + 1 + k², so the leading denominator coefficient is 1 and is not returned.
    const double k = std::tan(std::numbers::pi * hz / fs);
    const double g = gain + 0.5;
    const double a = k / (10.0 * std::pow(w, 4) + 0.01);
    const double e = (1.001 - g) * a;
    const double d = 1.0 / (e + 1.0 + k * k);
    return {(1 + k * k + g * a) * d, 2 * (k * k - 1) * d, (1 + k * k - g * a) * d, 2 * (k * k - 1) * d,
            (1 + k * k - e) * d};
}
// Low-pass with alpha = sin(omega) / (0.85·w + 1)⁸. At width 0 the divisor is 1. At width 0.5 it
// is 1.425⁸ ≈ 17, so a wider setting gives a narrower alpha and a sharper corner. The numerator
// terms add up to 2(1 − cos)·d, which is exactly the denominator's sum, so the gain at DC is 1.
std::array<double, 5> expectedLowPass(double hz, double w, double fs) {
    const double omega = 2.0 * std::numbers::pi * hz / fs;
    const double alpha = std::sin(omega) / std::pow(0.85 * w + 1.0, 8);
    const double co = std::cos(omega);
    const double d = 1.0 / (1.0 + alpha);
    return {(1 - co) * 0.5 * d, (1 - co) * d, (1 - co) * 0.5 * d, -2 * co * d, (1 - alpha) * d};
}

TEST(BiQuadCoeffTest, DesignsMatchTheirClosedFormsAndMarkTheBandActive) {
    struct Case {
        const char* name;
        int type;
        // Engine units are tenths of a hertz scale: 10.0 means 100 Hz, and 352.0 means 3520 Hz.
        float frequency, width, gain;  // engine values: Hz / 10
        bool lowPass;
    };
    const Case cases[] = {
        {"low band boost", Coeff::kTypePeaking, 10.0f, 0.355f, 0.25f, false},
        {"low band cut", Coeff::kTypePeaking, 5.5f, 0.355f, -0.25f, false},
        {"mid band", Coeff::kTypePeaking, 60.0f, 0.367f, -0.3f, false},
        {"high band", Coeff::kTypePeaking, 352.0f, 0.355f, 0.1f, false},
        {"tone low-pass", Coeff::kTypeLowPass, 650.0f, 0.0f, 0.0f, true},
        {"low-pass, width raises Q", Coeff::kTypeLowPass, 650.0f, 0.5f, 0.0f, true},
    };
    for (const Case& c : cases) {
        Controls controls;
        controls.set(c.frequency, c.width, c.gain);
        Harness h(options(controls));
        configure(h, c.type);
        h.runBlock();
        const double fs = h.engine->internalRate();
        const double hz = c.frequency * 10.0;
        const auto expected = c.lowPass ? expectedLowPass(hz, c.width, fs) : expectedPeaking(hz, c.width, c.gain, fs);
        const auto actual = coefficients(h);
        // The 2e-4 margin allows for the module's float arithmetic against the double-precision
        // closed forms.
        for (std::size_t k = 0; k < 5; ++k) EXPECT_NEAR(actual[k], expected[k], 2e-4) << c.name << " c" << k;
        EXPECT_EQ(h.integersOn(Coeff::kBandActiveOutput), std::vector<int32_t>{1}) << c.name;
        // With only static controls the module tells its output once, and tags it static.
        EXPECT_EQ(h.eventsOn(Coeff::kB0Output).size(), 1u) << c.name;
        EXPECT_EQ(h.eventsOn(Coeff::kB0Output).front().tag, kSignalStatic) << c.name;
    }
}

TEST(BiQuadCoeffTest, FlatGainUnknownTypesAndSwitchingOffLeaveTheBandInactive) {
    struct Case {
        const char* name;
        int type;
        float gain;
        int on;
    };
    const Case cases[] = {
        {"peaking at exactly 0 gain", Coeff::kTypePeaking, 0.0f, 1},
        {"no band", Coeff::kTypeNone, 0.2f, 1},
        {"unbuilt type", 7, 0.2f, 1},
        {"switched off", Coeff::kTypePeaking, 0.2f, 0},
    };
    for (const Case& c : cases) {
        Controls controls;
        controls.set(10.0f, 0.355f, c.gain);
        Harness h(options(controls));
        configure(h, c.type);
        h.send(Coeff::kOnPort, c.on);
        // Two runs of 512 samples give the module time to settle. Every case must end asleep with
        // the band reported off once and never on.
        h.runSamples(2 * 512);
        EXPECT_EQ(h.integersOn(Coeff::kBandActiveOutput), std::vector<int32_t>{0}) << c.name;
        EXPECT_TRUE(h.asleep()) << c.name;
    }
}

TEST(BiQuadCoeffTest, EventsUpdateTheSetWakeItAndStreamingKeepsItAwake) {
    Controls controls;
    controls.set(10.0f, 0.355f, 0.25f);
    Harness h(options(controls));
    configure(h, Coeff::kTypePeaking);
    // Three runs of 512 samples let the static set settle, so the module is asleep before the
    // first update.
    h.runSamples(3 * 512);
    ASSERT_TRUE(h.asleep());
    const double fs = h.engine->internalRate();

    // A new static gain: recomputed, told static again (so a sleeping engine wakes), asleep again.
    controls.gain.fill(-0.25f);
    h.send(Coeff::kGainPort, 0, 0.0f, kSignalStatic);
    h.runSamples(3 * 512);
    EXPECT_NEAR(coefficients(h)[0], expectedPeaking(100.0, 0.355, -0.25, fs)[0], 2e-4);
    // The second static event comes from the gain update. The first was sent at start.
    EXPECT_EQ(h.eventsOn(Coeff::kB0Output).size(), 2u);
    EXPECT_TRUE(h.asleep());

    // The gain streams: told live, never sleeps; it becomes static at its last value.
    h.send(Coeff::kGainPort, 0, 0.0f, kSignalActive);
    // While the gain port is tagged active, the module must keep computing and tag B0 active, not
    // static.
    h.runSamples(4 * 512);
    EXPECT_FALSE(h.asleep());
    EXPECT_EQ(h.eventsOn(Coeff::kB0Output).back().tag, kSignalActive);
    // Gain 0 on a peaking band is the flat case. So becoming static here also turns the band off,
    // and band-active goes from 1 to 0.
    controls.gain.fill(0.0f);
    h.send(Coeff::kGainPort, 0, 0.0f, kSignalStatic);
    h.runSamples(3 * 512);
    EXPECT_TRUE(h.asleep());
    EXPECT_EQ(h.eventsOn(Coeff::kB0Output).back().tag, kSignalStatic);
    EXPECT_EQ(h.integersOn(Coeff::kBandActiveOutput), (std::vector<int32_t>{1, 0}));
}

// A NaN or infinite gain must not reach the filter. The expected set is b0 = 1 and all else 0,
// which passes the input through unchanged. Exact equality holds because 1 and 0 are exact in
// float.
TEST(BiQuadCoeffTest, ControlsThatGiveNoFiniteSetGiveAWire) {
    for (float gain : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        Controls controls;
        controls.set(10.0f, 0.355f, gain);
        Harness h(options(controls));
        configure(h, Coeff::kTypePeaking);
        h.runBlock();
        EXPECT_EQ(coefficients(h), (std::array<double, 5>{1.0, 0.0, 0.0, 0.0, 0.0})) << gain;
    }
}

}  // namespace
