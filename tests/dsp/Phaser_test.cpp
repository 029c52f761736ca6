// The phaser in an engine: comb responses measured with a frozen LFO, the two
// feedback signs, pass-through while off, a clean restart, stability with
// hostile inputs, and the activity and sleep protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "dsp/effects/Phaser.h"
#include "dsp/wide_path.h"
#include "support/engine_rig.h"
#include "support/probe_module.h"
#include "support/function_source.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kBuffer = EngineRig::kChunk;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
using P = Vx_DSP_Phaser;

// Audio on output 0, LFO on 1, sweep on 2, centre on 3, each a function of engine time.
struct SignalSource : FunctionSource {
    SignalSource(Vx_Engine& engine, bool inVoiceBlock) : FunctionSource(engine, inVoiceBlock, 4) {
        centre = [](EngineTime) { return -0.5f; };
    }
    Signal& audio = signal(0);
    Signal& lfo = signal(1);
    Signal& sweep = signal(2);
    Signal& centre = signal(3);
};

class PhaserRig : public EngineRig {
public:
    PhaserRig() {
        start([this](Vx_Engine& built) -> Vx_ModuleBase* {
            source = built.create<SignalSource>(false);
            phaser = built.create<Vx_DSP_Phaser>(false);
            recorder = built.create<RecorderModule>(false);
            if (source == nullptr || phaser == nullptr || recorder == nullptr) return nullptr;
            const int ports[] = {P::kAudioPort, P::kLfoPort, P::kSweepPort, P::kCentrePort};
            for (int out = 0; out < 4; ++out) source->connect(*phaser, phaser->index(), out, ports[out], 0, 0, 0);
            phaser->connect(*recorder, recorder->index(), 0, 0, 0, 0, 0);
            return phaser;
        });
    }

    void send(int port, int32_t integer, float value = 0.0f, int tag = 0) {
        phaser->schedule(engine->clock(), port, tag, integer, value, nullptr);
    }
    // The netlist's initial values, then a live input.
    void configure(int mode, float resonance, bool on = true) {
        send(P::kResonancePort, 0, resonance);
        send(P::kModePort, mode);
        send(P::kOnPort, on ? 10 : 0);
        send(P::kOffModePort, 9);
        send(P::kAudioPort, 0, 0.0f, kSignalActive);
    }
    double scale() const { return rate() * 0.01 * 0.3333; }

    SignalSource* source = nullptr;
    Vx_DSP_Phaser* phaser = nullptr;
};

// A deterministic white-ish signal in [-1, 1].
float noiseAt(EngineTime t) {
    uint32_t x = static_cast<uint32_t>(t) * 2654435761u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return static_cast<float>(x) / 2147483648.0f - 1.0f;
}

struct Response {
    std::vector<float> h;
    double rate;
    double magnitude(double hz) const {
        std::complex<double> sum;
        const std::complex<double> step = std::polar(1.0, -2.0 * kPi * hz / rate);
        std::complex<double> rotor = 1.0;
        for (float v : h) {
            sum += static_cast<double>(v) * rotor;
            rotor *= step;
        }
        return std::abs(sum);
    }
    // The frequency of the largest (or smallest) magnitude strictly inside (lo, hi).
    double extreme(double lo, double hi, bool largest) const {
        constexpr int kSteps = 400;
        double best = lo, bestValue = largest ? -1.0 : 1e300;
        for (int i = 1; i < kSteps; ++i) {
            const double hz = lo + (hi - lo) * i / kSteps;
            const double m = magnitude(hz);
            if (largest ? m > bestValue : m < bestValue) {
                best = hz;
                bestValue = m;
            }
        }
        return best;
    }
};

// Response to a unit impulse with the LFO frozen at `lfo`, for a delay of
// `delay` samples in the line (the loop is one sample longer).
Response impulseResponse(int mode, float resonance, double delay, float sweep, float lfo, int blocks = 64) {
    PhaserRig rig;
    const double depth = sweep * rig.scale();
    const auto centre = static_cast<float>((delay - (lfo + 0.5) * depth) / rig.scale() - 0.5);
    const EngineTime start = rig.engine->clock() + kBuffer;
    rig.source->sweep = [sweep](EngineTime) { return sweep; };
    rig.source->centre = [centre](EngineTime) { return centre; };
    rig.source->lfo = [lfo](EngineTime) { return lfo; };
    rig.source->audio = [start](EngineTime t) { return t == start ? 1.0f : 0.0f; };
    rig.configure(mode, resonance);
    rig.block();
    return {rig.run(blocks), rig.rate()};
}

TEST(PhaserResponse, PeaksAndNotchesFollowTheDelayAndResonance) {
    const struct {
        int mode;
        float resonance;
        double delay;
        float sweep;
        float lfo;
    } cases[] = {
        {1, 0.5f, 9.0, 0.0f, 0.0f},     // Type 1, short loop
        {1, 0.9f, 49.0, 0.0f, 0.0f},    // Type 1, longer loop, sharper peaks
        {2, 0.5f, 9.0, 0.0f, 0.0f},     // Type 2: peaks where Type 1 has notches
        {2, 0.99f, 19.0, 0.0f, 0.0f},   // Type 2 at full resonance
        {1, 0.7f, 300.0, 0.25f, 0.3f},  // swept: LFO and sweep add to the centre
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " resonance " << c.resonance << " delay " << c.delay);
        const Response r = impulseResponse(c.mode, c.resonance, c.delay, c.sweep, c.lfo);
        const double f = c.resonance * 0.98;
        const double spacing = r.rate / (c.delay + 1.0);  // loop length = line delay + one sample
        // Type 1 peaks at multiples of the spacing, Type 2 half a spacing away.
        const double peakAt = c.mode == 1 ? spacing : spacing / 2.0;
        const double notchAt = c.mode == 1 ? spacing / 2.0 : spacing;
        const double peak = r.extreme(peakAt - spacing / 2.0, peakAt + spacing / 2.0, true);
        const double notch = r.extreme(notchAt - spacing / 2.0, notchAt + spacing / 2.0, false);
        EXPECT_NEAR(peak, peakAt, spacing * 0.01);
        EXPECT_NEAR(notch, notchAt, spacing * 0.01);
        EXPECT_NEAR(20.0 * std::log10(r.magnitude(peak)), 20.0 * std::log10(1.0 / (1.0 - f)), 0.3);
        EXPECT_NEAR(20.0 * std::log10(r.magnitude(notch)), 20.0 * std::log10(1.0 / (1.0 + f)), 0.3);
    }
}

TEST(PhaserResponse, Type2InvertsTheFeedbackSign) {
    // Sweep 0, centre -0.5: a one-sample loop, y[n] = x[n] + f y[n-1], f = +-0.49.
    for (int mode : {1, 2}) {
        const Response r = impulseResponse(mode, 0.5f, 0.0, 0.0f, 0.0f, 1);
        const double f = mode == 1 ? 0.49 : -0.49;
        for (int n = 0; n < 6; ++n) EXPECT_NEAR(r.h[static_cast<std::size_t>(n)], std::pow(f, n), 1e-6) << n;
    }
}

TEST(PhaserResponse, SweepAndCentreChangesWaitForTheNextRenderCall) {
    PhaserRig rig;
    const EngineTime start = rig.engine->clock() + kBuffer;
    const EngineTime change = start + 100;  // inside the chunk that holds the impulse
    rig.source->audio = [start, change](EngineTime t) { return t == start || t == change ? 1.0f : 0.0f; };
    rig.source->centre = [change](EngineTime t) { return t < change ? -0.5f : 0.5f; };
    rig.configure(1, 0.5f);
    rig.block();
    const std::vector<float> out = rig.block();
    // The whole chunk keeps the one-sample loop of its first position: the
    // second impulse rings as the first did, not through a 588-sample loop.
    for (int n = 1; n < 20; ++n) {
        EXPECT_NEAR(out[static_cast<std::size_t>(n)], std::pow(0.49, n), 1e-6) << n;
        EXPECT_NEAR(out[static_cast<std::size_t>(100 + n)], std::pow(0.49, n), 1e-6) << n;
    }
    // From the next call on the long loop is in force.
    const std::vector<float> next = rig.block();
    EXPECT_NEAR(next[0], 0.0f, 1e-9f);
}

TEST(PhaserSwitching, OffPassesTheInputThroughUnchanged) {
    PhaserRig rig;
    rig.source->audio = noiseAt;
    rig.source->lfo = [](EngineTime t) { return 0.5f * static_cast<float>(std::sin(t * 0.001)); };
    rig.source->sweep = [](EngineTime) { return 0.8f; };
    rig.configure(2, 0.99f, false);
    const EngineTime first = rig.engine->clock();
    const std::vector<float> out = rig.run(4);
    for (std::size_t n = 0; n < out.size(); ++n) ASSERT_EQ(out[n], noiseAt(first + n)) << n;
}

// The comb sample by sample: read the line a swept delay behind the last
// write, add the input, write the sum.
class CombModel {
public:
    CombModel(int length, float depth, float offset, float feedback)
        : line_(static_cast<std::size_t>(length)), depth_(depth), offset_(offset), feedback_(feedback) {}
    float step(float input, float lfo) {
        const auto mask = static_cast<uint32_t>(line_.size() - 1);
        const float d = std::min(std::max((lfo + 0.5f) * depth_ + offset_, 0.0f), static_cast<float>(line_.size() - 2));
        const float whole = std::trunc(d);
        const uint32_t at = (head_ + static_cast<uint32_t>(whole)) & mask;
        const float delayed = line_[at] + (line_[(at + 1) & mask] - line_[at]) * (d - whole);
        float y = delayed * feedback_ + input;
        if (std::fabs(y) < 1e-10f) y = 0.0f;
        head_ = (head_ - 1) & mask;
        line_[head_] = y;
        return y;
    }

private:
    std::vector<float> line_;
    float depth_, offset_, feedback_;
    uint32_t head_ = 0;
};

// Short delays feed a sample back within a few samples, delays near the whole
// line come close to what is about to be written: wherever the sweep goes, the
// comb gives what it gives sample by sample.
TEST(PhaserComb, SweptDelaysGiveTheSampleBySampleComb) {
    const struct {
        const char* what;
        float sweep;
        float centreSamples;  // the delay at the sweep's bottom
    } cases[] = {
        {"a few samples, down to none", 0.03f, 0.0f},
        {"about a tenth of the line", 1.0f, 700.0f},
        {"up to the end of the line", 0.02f, 8180.0f},
    };
    // Every case on the wide path (where the processor has one) and on the baseline.
    for (const bool wide : {true, false})
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << (wide ? "" : ", baseline path"));
        wide_path::allow(wide);
        PhaserRig rig;
        const auto scale = static_cast<float>(rig.rate()) * (0.01f * 0.3333f);
        const float centre = c.centreSamples / scale - 0.5f;
        const float sweep = c.sweep;
        rig.source->sweep = [sweep](EngineTime) { return sweep; };
        rig.source->centre = [centre](EngineTime) { return centre; };
        rig.source->lfo = [](EngineTime t) { return std::fabs(static_cast<float>(t % 4001) / 2000.0f - 1.0f) - 0.5f; };
        rig.source->audio = noiseAt;
        rig.configure(1, 0.9f);
        EngineTime start = 0;
        const std::vector<float> out = rig.run(16, &start);
        ASSERT_EQ(rig.phaser->lineLength(), 8192);
        CombModel model(8192, sweep * scale, (centre + 0.5f) * scale, 0.9f * 0.98f);
        for (std::size_t n = 0; n < out.size(); ++n) {
            const EngineTime t = start + n;
            ASSERT_EQ(out[n], model.step(noiseAt(t), rig.source->lfo(t))) << n;
        }
    }
    wide_path::allow(true);
}

TEST(PhaserSwitching, OffWithoutOffModeIsSilentAndSleeps) {
    PhaserRig rig;
    rig.source->audio = noiseAt;
    rig.send(P::kModePort, 1);
    rig.send(P::kOnPort, 0);
    rig.send(P::kAudioPort, 0, 0.0f, kSignalActive);
    const std::vector<float> out = rig.run(3);
    for (float v : out) ASSERT_EQ(v, 0.0f);
    EXPECT_TRUE(rig.asleep());
    EXPECT_EQ(rig.statusTags(), std::vector<int>{kSignalStatic});
}

TEST(PhaserSwitching, SwitchingOnStartsFromAClearedLine) {
    const Response fresh = impulseResponse(1, 0.99f, 49.0, 0.0f, 0.0f, 8);

    PhaserRig rig;
    const float centre = static_cast<float>(49.0 / rig.scale() - 0.5);
    rig.source->centre = [centre](EngineTime) { return centre; };
    EngineTime impulse = 0;
    bool loud = true;
    rig.source->audio = [&](EngineTime t) { return loud ? noiseAt(t) : (t == impulse ? 1.0f : 0.0f); };
    rig.configure(1, 0.99f);
    rig.run(8);  // the line rings at full resonance
    rig.send(P::kOnPort, 0);
    rig.block();
    loud = false;
    rig.send(P::kOnPort, 10);
    impulse = rig.engine->clock() + kBuffer;
    rig.block();
    const std::vector<float> after = rig.run(8);
    ASSERT_EQ(after.size(), fresh.h.size());
    for (std::size_t n = 0; n < after.size(); ++n) ASSERT_NEAR(after[n], fresh.h[n], 1e-6) << n;
}

TEST(PhaserStability, FullResonanceWithASweepingLfoStaysBounded) {
    // Resonance past its range is held at 1: a loop gain of 0.98 bounds the output by 50 times the input.
    for (float resonance : {0.99f, 1.0f, 7.0f}) {
        for (int mode : {1, 2}) {
            PhaserRig rig;
            rig.source->audio = noiseAt;
            rig.source->lfo = [](EngineTime t) { return 0.5f * static_cast<float>(std::sin(t * 0.05)); };
            rig.source->sweep = [](EngineTime) { return 1.0f; };
            rig.source->centre = [](EngineTime) { return 0.5f; };
            rig.configure(mode, resonance);
            float largest = 0.0f;
            for (float v : rig.run(200)) {
                ASSERT_TRUE(std::isfinite(v));
                largest = std::max(largest, std::fabs(v));
            }
            EXPECT_LE(largest, 50.0f) << "resonance " << resonance << " mode " << mode;
        }
    }
}

TEST(PhaserStability, NonFiniteInputsNeverReachTheOutput) {
    const EngineTime bad = 2000;  // engine time of the hostile sample
    const auto spike = [bad](float normal, float hostile) {
        return [=](EngineTime t) { return t == bad ? hostile : normal; };
    };
    const struct {
        const char* input;
        float value;
    } cases[] = {{"audio", kNaN},  {"audio", std::numeric_limits<float>::infinity()},
                 {"lfo", kNaN},    {"lfo", 1e30f},
                 {"sweep", kNaN},  {"centre", -1e30f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.input << " = " << c.value);
        PhaserRig rig;
        const std::string input = c.input;
        rig.source->audio = [&](EngineTime t) {
            return input == "audio" && t == bad ? c.value : 0.3f * std::sin(static_cast<float>(t) * 0.01f);
        };
        if (input == "lfo") rig.source->lfo = spike(0.0f, c.value);
        if (input == "sweep") rig.source->sweep = spike(0.5f, c.value);
        if (input == "centre") rig.source->centre = spike(0.0f, c.value);
        // Sweep and centre are read at the first position of a call: put the spike there.
        if (input == "sweep" || input == "centre") rig.engine->setClockForTesting(bad);
        rig.configure(1, 0.99f);
        const std::vector<float> out = rig.run(16);
        for (float v : out) ASSERT_TRUE(std::isfinite(v));
        // It recovers: the last block carries signal again.
        float tail = 0.0f;
        for (std::size_t n = out.size() - kBuffer; n < out.size(); ++n) tail = std::max(tail, std::fabs(out[n]));
        EXPECT_GT(tail, 0.1f);
    }
}

TEST(PhaserActivity, SleepsOnceASilentInputHasDecayedAndWakesOnANewInput) {
    PhaserRig rig;
    bool playing = true;
    rig.source->audio = [&](EngineTime t) { return playing ? noiseAt(t) : 0.0f; };
    rig.configure(1, 0.9f);
    rig.run(4);
    EXPECT_EQ(rig.statusTags(), std::vector<int>{kSignalActive});
    playing = false;
    rig.block();
    rig.send(P::kAudioPort, 0, 0.0f, kSignalStatic);
    std::vector<float> tail = rig.run(400);
    EXPECT_TRUE(rig.asleep());
    EXPECT_EQ(rig.statusTags(), (std::vector<int>{kSignalActive, kSignalStatic}));
    // Tail cut at 1e-10 instead of decaying into denormals.
    for (float v : tail) ASSERT_TRUE(v == 0.0f || std::fabs(v) >= 1e-10f);

    playing = true;
    rig.send(P::kAudioPort, 0, 0.0f, kSignalActive);
    const std::vector<float> again = rig.block();
    EXPECT_FALSE(rig.asleep());
    EXPECT_NE(again[10], 0.0f);
    EXPECT_EQ(rig.statusTags(), (std::vector<int>{kSignalActive, kSignalStatic, kSignalActive}));
}

TEST(PhaserActivity, PassThroughForwardsTheInputTagAndSleepsOnAStaticInput) {
    PhaserRig rig;
    rig.source->audio = [](EngineTime) { return 0.25f; };
    rig.configure(1, 0.5f, false);
    rig.block();
    EXPECT_EQ(rig.statusTags(), std::vector<int>{kSignalActive});
    rig.send(P::kAudioPort, 0, 0.0f, kSignalStatic);
    const std::vector<float> out = rig.run(3);
    for (float v : out) ASSERT_EQ(v, 0.25f);
    EXPECT_TRUE(rig.asleep());
    EXPECT_EQ(rig.statusTags(), (std::vector<int>{kSignalActive, kSignalStatic}));
}

TEST(PhaserLine, LengthFollowsTheInternalRate) {
    const struct {
        int rate;
        int length;
    } cases[] = {{44100, 2048}, {48000, 2048}, {48001, 4096}, {96000, 4096}, {176400, 8192}, {192001, 16384}};
    for (const auto& c : cases) EXPECT_EQ(Vx_DSP_Phaser::lineLengthFor(c.rate), c.length) << c.rate;
}

}  // namespace
