// The multi-tap modulated delay in an engine: line sizes, tap delays measured
// from impulses (base, offsets, time units, sweep range, interpolation), tap 1
// fed back, switching off and on and bypass from a cleared line, the reverb's
// pre-delay wiring, and NaN and denormals never leaving.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/effects/Chorus3v.h"
#include "dsp/wide_path.h"
#include "support/probe_module.h"
#include "support/function_source.h"

namespace {

constexpr int kBuffer = 512;  // host block 128 -> one chunk of 512 at position 0 per block
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
using C = Vx_DSP_Chorus3v;

// Audio on output 0, the two tap sweeps on 1 and 2, depth on 3, each a function of engine time.
struct SignalSource : FunctionSource {
    SignalSource(Vx_Engine& engine, bool inVoiceBlock) : FunctionSource(engine, inVoiceBlock, 4) {
    }
    Signal& audio = signal(0);
    Signal& sweep1 = signal(1);
    Signal& sweep2 = signal(2);
    Signal& depth = signal(3);
};

// What the three taps wrote, indexed by engine time from `start`.
struct Capture {
    EngineTime start = 0;
    std::array<std::vector<float>, C::kMaxTaps> taps;
    float at(int tap, EngineTime time) const {
        return taps[static_cast<std::size_t>(tap)][static_cast<std::size_t>(time - start)];
    }
    bool all(int tap, const std::function<bool(float)>& test) const {
        for (float v : taps[static_cast<std::size_t>(tap)]) {
            if (!test(v)) return false;
        }
        return true;
    }
};

class ChorusRig {
public:
    explicit ChorusRig(double hostRate = 44100.0) {
        client_.build = [this](Vx_Engine& built) {
            source = built.create<SignalSource>(false);
            chorus = built.create<Vx_DSP_Chorus3v>(false);
            recorder = built.create<RecorderModule>(false);
            if (source == nullptr || chorus == nullptr || recorder == nullptr) return false;
            const int ports[] = {C::kAudioPort, C::kModulationPort, C::kModulationPort + 1, C::kDepthPort};
            for (int out = 0; out < 4; ++out) source->connect(*chorus, chorus->index(), out, ports[out], 0, 0, 0);
            for (int tap = 0; tap < C::kMaxTaps; ++tap) {
                chorus->connect(*recorder, recorder->index(), tap, tap, 0, 0, 0);
            }
            return true;
        };
        engine = std::make_unique<Vx_Engine>(client_, hostRate);
        engine->setBlockSize(128);
        engine->resume();
    }

    EngineTime now() const { return engine->clock(); }
    void send(int port, int32_t integer, float value = 0.0f, int tag = 0) {
        chorus->schedule(now(), port, tag, integer, value, nullptr);
    }
    // As the netlist wires the chorus: line-size index 6, the given tap count, feedback and depth.
    void configureChorus(int taps, float feedback, float depth) {
        send(C::kTapCountPort, taps);
        send(C::kLineSizePort, 6);
        send(C::kFeedbackPort, 0, feedback);
        source->depth = [depth](EngineTime) { return depth; };
        send(C::kDepthPort, 0, 0.0f, kSignalActive);
        send(C::kEnablePort, 1, 1.0f);
    }
    Capture run(EngineTime samples) {
        Capture capture;
        capture.start = now();
        while (now() < capture.start + samples) {
            std::vector<float> left(128), right(128);
            float* outputs[] = {left.data(), right.data()};
            engine->processBlock(outputs, 128);
            for (int tap = 0; tap < C::kMaxTaps; ++tap) {
                const float* out = chorus->outputBuffer(tap);
                auto& samplesOfTap = capture.taps[static_cast<std::size_t>(tap)];
                samplesOfTap.insert(samplesOfTap.end(), out, out + kBuffer);
            }
        }
        return capture;
    }
    bool asleep() const { return (engine->stateWord(chorus->index()) & Vx_Engine::kAsleep) != 0; }
    std::vector<int> tagsOn(int port) const {
        std::vector<int> tags;
        for (const ReceivedEvent& event : recorder->received) {
            if (event.port == port) tags.push_back(event.tag);
        }
        return tags;
    }

    std::unique_ptr<Vx_Engine> engine;
    SignalSource* source = nullptr;
    Vx_DSP_Chorus3v* chorus = nullptr;
    RecorderModule* recorder = nullptr;

private:
    TestClient client_;
};

std::function<float(EngineTime)> impulseAt(EngineTime time) {
    return [time](EngineTime t) { return t == time ? 1.0f : 0.0f; };
}
std::function<float(EngineTime)> constant(float value) {
    return [value](EngineTime) { return value; };
}
float sineAt(EngineTime t) { return std::sin(static_cast<float>(t % 4000) * 0.0314159f); }

bool isClean(float v) { return std::isfinite(v) && std::fpclassify(v) != FP_SUBNORMAL; }

}  // namespace

TEST(Chorus3vLine, SizeFollowsIndexAndRate) {
    const struct {
        int index;
        int rate;
        int length;
    } cases[] = {
        {0, 44100, 524288}, {11, 44100, 256},      // the two ends of the index range
        {4, 48000, 32768},  {4, 48001, 65536},     // doubled only above 48 kHz
        {6, 176400, 32768}, {6, 192000, 32768},    // the third doubling needs more than 192 kHz
        {6, 192001, 65536}, {6, 96001, 32768},
        {-3, 44100, 524288}, {40, 44100, 256},     // indices outside 0..11 are held at the ends
    };
    for (const auto& c : cases) {
        EXPECT_EQ(C::lineLengthFor(c.index, c.rate), c.length) << "index " << c.index << " rate " << c.rate;
    }
}

// Impulse through a static sweep: a delay of D + f samples (D whole, f fraction)
// puts 1 - f at D and f at D + 1 behind the impulse.
TEST(Chorus3vTaps, DelayFollowsBaseOffsetUnitsAndSweep) {
    struct Case {
        const char* what;
        double hostRate;
        float units;       // time-unit event; < 0: left at the default (10 ms per unit)
        float base;        // base delay event; < 0: left at the default (1 ms)
        float offset;      // tap 1 offset event, in time units
        float depth;
        float sweep;       // tap 1 modulation, -0.5..0.5
        int whole;         // expected D
        float fraction;    // expected f
    };
    // fs = 176400 at a 44.1 kHz host; B = int(base * fs * 0.01 + 1), default fs / 1000 + 1;
    // offset = int(o * scale + B); sweep = depth * fs * 0.01 * (lfo + 0.5).
    const Case cases[] = {
        {"defaults: 1 ms plus one sample", 44100.0, -1, -1, 0.0f, 0.0f, 0.0f, 177, 0.0f},
        {"defaults at 192 kHz", 48000.0, -1, -1, 0.0f, 0.0f, 0.0f, 193, 0.0f},
        {"offset 5 ms", 44100.0, -1, -1, 0.5f, 0.0f, 0.0f, 882 + 177, 0.0f},
        {"base 0 is one sample", 44100.0, -1, 0.0f, 0.0f, 0.0f, 0.0f, 1, 0.0f},
        {"base 2 ms", 44100.0, -1, 0.2f, 0.25f, 0.0f, 0.0f, 441 + 353, 0.0f},
        {"ten-second units", 44100.0, 0, -1, 0.015625f, 0.0f, 0.0f, 27562 + 177, 0.0f},
        {"sweep bottom", 44100.0, -1, -1, 0.0f, 1.0f, -0.5f, 177, 0.0f},
        {"sweep top: 10 ms at full depth", 44100.0, -1, -1, 0.0f, 1.0f, 0.5f, 177 + 1764, 0.0f},
        {"sweep middle", 44100.0, -1, -1, 0.0f, 0.5f, 0.0f, 177 + 441, 0.0f},
        {"fraction of a sample", 44100.0, -1, -1, 0.0f, 0.001f, 0.0f, 177, 0.882f},
        {"fraction past whole samples", 44100.0, -1, -1, 0.0f, 0.01f, 0.25f, 177 + 13, 0.23f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChorusRig rig(c.hostRate);
        if (c.units >= 0) rig.send(C::kTimeUnitsPort, static_cast<int32_t>(c.units));
        if (c.base >= 0) rig.send(C::kBaseDelayPort, 0, c.base);
        rig.send(C::kOffsetPort, 0, c.offset);
        rig.source->sweep1 = constant(c.sweep);
        rig.configureChorus(1, 0.0f, c.depth);
        const EngineTime hit = rig.now() + 100;
        rig.source->audio = impulseAt(hit);
        const Capture out = rig.run(100 + static_cast<EngineTime>(c.whole) + 2 * kBuffer);
        EXPECT_NEAR(out.at(0, hit + static_cast<EngineTime>(c.whole)), 1.0f - c.fraction, 1e-3f);
        EXPECT_NEAR(out.at(0, hit + static_cast<EngineTime>(c.whole) + 1), c.fraction, 1e-3f);
        float elsewhere = 0.0f;
        for (EngineTime t = out.start; t < out.start + out.taps[0].size(); ++t) {
            if (t != hit + static_cast<EngineTime>(c.whole) && t != hit + static_cast<EngineTime>(c.whole) + 1) {
                elsewhere = std::max(elsewhere, std::fabs(out.at(0, t)));
            }
        }
        EXPECT_EQ(elsewhere, 0.0f);
    }
}

TEST(Chorus3vTaps, InterpolatesLinearlyBetweenNeighbours) {
    // A ramp read a fractional delay behind lands on the ramp itself: x(t - D - f).
    ChorusRig rig;
    rig.source->audio = [](EngineTime t) { return static_cast<float>(t % 1000) * 0.001f; };
    rig.source->sweep1 = constant(0.3f);
    rig.configureChorus(1, 0.0f, 0.1f);
    const Capture out = rig.run(4 * kBuffer);
    const double delay = 177.0 + 0.1f * 1764.0f * 0.8f;  // 318.12 samples
    int checked = 0;
    for (EngineTime t = out.start + 400; t < out.start + out.taps[0].size(); ++t) {
        const double back = static_cast<double>(t) - delay;
        const double phase = std::fmod(back, 1000.0);
        if (phase < 2.0 || phase > 998.0) continue;  // the ramp's wrap is not a straight line
        EXPECT_NEAR(out.at(0, t), phase * 0.001, 2e-4) << t;
        ++checked;
    }
    EXPECT_GT(checked, 1000);
}

// The taps of a chorus, sample by sample as a line works: write the input,
// read every tap behind it, feed tap 1 back into what was written.
class LineModel {
public:
    LineModel(int length, std::array<uint32_t, 2> offsets, float feedback = 0.0f)
        : line_(static_cast<std::size_t>(length)), offsets_(offsets), feedback_(feedback) {}
    std::array<float, 2> step(float input, float depth, std::array<float, 2> sweeps) {
        const auto mask = static_cast<uint32_t>(line_.size() - 1);
        w_ = (w_ - 1) & mask;
        line_[w_] = std::fabs(input) < 1e-15f ? 0.0f : input;
        const float span = depth * 1764.0f;  // 10 ms of sweep per unit at 176.4 kHz
        std::array<float, 2> taps{};
        for (std::size_t k = 0; k < 2; ++k) {
            const float m = std::min(std::max((sweeps[k] + 0.5f) * span, 0.0f), 2097152.0f);
            const float whole = std::trunc(m);
            const uint32_t at = (offsets_[k] + static_cast<uint32_t>(whole) + w_) & mask;
            taps[k] = line_[at] + (line_[(at + 1) & mask] - line_[at]) * (m - whole);
        }
        if (feedback_ != 0.0f) {
            const float fed = line_[w_] + feedback_ * taps[0];
            line_[w_] = std::fabs(fed) < 1e-15f ? 0.0f : fed;
        }
        return taps;
    }

private:
    std::vector<float> line_;
    std::array<uint32_t, 2> offsets_;
    float feedback_;
    uint32_t w_ = 0;
};

// However deep the sweep, even around the whole line, and however short the
// delay, each tap reads what was written (and fed back) before it and nothing
// written after it in the same block.
TEST(Chorus3vTaps, DeepSweepsReadTheLineAsSampleBySample) {
    const struct {
        const char* what;
        float depth;
        float feedback;
        float base;  // base delay in units of 10 ms; below 0 the default 1 ms
    } cases[] = {
        {"shallow", 0.15f, 0.0f, -1.0f},
        {"reaching back past a block's length", 0.25f, 0.0f, -1.0f},
        {"around the whole line", 0.6f, 0.0f, -1.0f},
        {"shallow, fed back", 0.15f, 0.7f, -1.0f},
        {"fed back around the whole line", 0.6f, -0.7f, -1.0f},
        {"fed back from a sample behind", 0.0005f, 0.5f, 0.0f},
    };
    // Every case on the wide path (where the processor has one) and on the baseline.
    for (const bool wide : {true, false})
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << (wide ? "" : ", baseline path"));
        wide_path::allow(wide);
        ChorusRig rig;
        rig.source->audio = [](EngineTime t) { return sineAt(t) + static_cast<float>(t % 331) * 0.001f; };
        rig.source->sweep1 = [](EngineTime t) { return static_cast<float>(t % 2999) / 2999.0f - 0.5f; };
        rig.source->sweep2 = [](EngineTime t) { return 0.5f - static_cast<float>(t % 1777) / 1777.0f; };
        rig.send(C::kOffsetPort + 1, 0, 0.1f);  // tap 2: 176 samples behind tap 1
        if (c.base >= 0.0f) rig.send(C::kBaseDelayPort, 0, c.base);
        rig.configureChorus(2, c.feedback, c.depth);
        rig.send(C::kLineSizePort, C::kSmallestLineIndex);
        const Capture out = rig.run(12 * kBuffer);
        ASSERT_EQ(rig.chorus->lineLength(), 1024);
        const uint32_t base = c.base >= 0.0f ? 1 : 177;
        LineModel model(1024, {base, base + 176}, c.feedback);
        for (EngineTime t = out.start; t < out.start + out.taps[0].size(); ++t) {
            const std::array<float, 2> expected =
                model.step(rig.source->audio(t), c.depth, {rig.source->sweep1(t), rig.source->sweep2(t)});
            ASSERT_EQ(out.at(0, t), expected[0]) << t - out.start;
            ASSERT_EQ(out.at(1, t), expected[1]) << t - out.start;
        }
    }
    wide_path::allow(true);
}

TEST(Chorus3vFeedback, Tap1EchoesBackIntoTheLine) {
    ChorusRig rig;
    rig.send(C::kOffsetPort + 1, 0, 0.1f);  // tap 2: 176 samples behind tap 1
    rig.configureChorus(2, 0.5f, 0.0f);
    const EngineTime hit = rig.now() + 10;
    rig.source->audio = impulseAt(hit);
    const Capture out = rig.run(6 * kBuffer);
    // Tap 1 hears the impulse at 177, then its own echoes every 177 samples, halving.
    for (int echo = 0; echo < 4; ++echo) {
        EXPECT_NEAR(out.at(0, hit + 177u * static_cast<EngineTime>(echo + 1)), std::pow(0.5f, echo), 1e-6f) << echo;
        EXPECT_EQ(out.at(0, hit + 177u * static_cast<EngineTime>(echo + 1) + 1), 0.0f) << echo;
    }
    // Tap 2 (353) reads the same line: the impulse and then tap 1's echoes.
    EXPECT_NEAR(out.at(1, hit + 353), 1.0f, 1e-6f);
    EXPECT_NEAR(out.at(1, hit + 353 + 177), 0.5f, 1e-6f);
    EXPECT_NEAR(out.at(1, hit + 353 + 354), 0.25f, 1e-6f);
}

TEST(Chorus3vFeedback, DecayingTailAndTinyInputsNeverLeaveDenormals) {
    const struct {
        float feedback;
        std::function<float(EngineTime)> audio;
        int blocks;
    } cases[] = {
        {0.5f, impulseAt(20), 80},   // the tail passes below the smallest normal after ~130 echoes
        {0.9f, impulseAt(20), 400},
        {0.9f, constant(1e-40f), 20},  // subnormal input
        {0.0f, constant(-1e-39f), 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feedback);
        ChorusRig rig;
        rig.source->audio = c.audio;
        rig.source->sweep1 = [](EngineTime t) { return static_cast<float>(t % 997) / 997.0f - 0.5f; };
        rig.configureChorus(2, c.feedback, 0.2f);
        const Capture out = rig.run(static_cast<EngineTime>(c.blocks) * kBuffer);
        for (int tap = 0; tap < 2; ++tap) EXPECT_TRUE(out.all(tap, isClean)) << tap;
        EXPECT_EQ(out.taps[0].back(), 0.0f);
    }
}

TEST(Chorus3vSafety, NonFiniteInputsClearTheLineAndNeverLeave) {
    struct Case {
        const char* what;
        float feedback;
        float badAudio;
        float badSweep;
        float badDepth;
    };
    const Case cases[] = {
        {"NaN audio", 0.0f, kNaN, 0.0f, 0.3f},
        {"NaN audio fed back", 0.9f, kNaN, 0.0f, 0.3f},
        {"infinite audio", 0.5f, kInf, 0.0f, 0.3f},
        {"NaN sweep", 0.5f, 0.5f, kNaN, 0.3f},
        {"infinite depth", 0.5f, 0.5f, 0.0f, kInf},
        {"infinite depth at the sweep's bottom", 0.5f, 0.5f, -0.5f, -kInf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChorusRig rig;
        rig.configureChorus(2, c.feedback, 0.3f);
        rig.run(kBuffer);
        const EngineTime bad = rig.now() + 200;
        rig.source->audio = [&c, bad](EngineTime t) { return t == bad ? c.badAudio : sineAt(t); };
        rig.source->sweep1 = [&c, bad](EngineTime t) { return t == bad ? c.badSweep : 0.1f; };
        rig.source->depth = [&c, bad](EngineTime t) { return t == bad ? c.badDepth : 0.3f; };
        const Capture out = rig.run(8 * kBuffer);
        for (int tap = 0; tap < 2; ++tap) EXPECT_TRUE(out.all(tap, isClean)) << tap;
        // The line started again (or never broke): the taps carry the delayed sine at the end.
        float loudest = 0.0f;
        for (std::size_t i = out.taps[1].size() - kBuffer; i < out.taps[1].size(); ++i) {
            loudest = std::max(loudest, std::fabs(out.taps[1][i]));
        }
        EXPECT_GT(loudest, 0.1f);
    }
}

TEST(Chorus3vSafety, NaNAudioSilencesItsBlockAndTheLineRestartsClean) {
    ChorusRig rig;
    rig.configureChorus(1, 0.0f, 0.0f);
    rig.source->audio = constant(1.0f);
    rig.run(2 * kBuffer);
    const EngineTime bad = rig.now() + 300;
    rig.source->audio = [bad](EngineTime t) { return t == bad ? kNaN : 1.0f; };
    const Capture out = rig.run(3 * kBuffer);
    const EngineTime blockOfBad = bad - 300;
    // The block that held the NaN is dropped whole; the next one reads a line
    // cleared at its end: zeros for 177 samples, then the input again.
    for (EngineTime t = blockOfBad; t < blockOfBad + kBuffer; ++t) ASSERT_EQ(out.at(0, t), 0.0f) << t;
    for (EngineTime t = blockOfBad + kBuffer; t < blockOfBad + kBuffer + 177; ++t) ASSERT_EQ(out.at(0, t), 0.0f) << t;
    EXPECT_EQ(out.at(0, blockOfBad + kBuffer + 177), 1.0f);
}

TEST(Chorus3vSwitching, OffAndOnMidNoteRestartsFromACleanLine) {
    ChorusRig rig;
    rig.source->audio = sineAt;
    rig.configureChorus(2, 0.6f, 0.2f);
    rig.source->sweep1 = constant(0.2f);
    rig.source->sweep2 = constant(-0.3f);
    rig.run(4 * kBuffer);
    EXPECT_EQ(rig.tagsOn(0), (std::vector<int>{kSignalActive}));
    EXPECT_EQ(rig.tagsOn(2), (std::vector<int>{kSignalStatic}));

    // Off in the middle of a block, as the smoothed level reaching 0 announces it.
    const EngineTime off = rig.now() + 100;
    rig.chorus->schedule(off, C::kEnablePort, kSignalStatic, 0, 0.0f, nullptr);
    Capture out = rig.run(3 * kBuffer);
    // What was rendered before the switch-off in the same chunk stays.
    EXPECT_NE(out.at(0, off - 1), 0.0f);
    for (int tap = 0; tap < 2; ++tap) {
        for (EngineTime t = off; t < out.start + out.taps[0].size(); ++t) ASSERT_EQ(out.at(tap, t), 0.0f) << t;
    }
    EXPECT_EQ(rig.tagsOn(0), (std::vector<int>{kSignalActive, kSignalStatic}));
    EXPECT_EQ(rig.tagsOn(1), (std::vector<int>{kSignalActive, kSignalStatic}));
    EXPECT_TRUE(rig.asleep());

    // On again: nothing from before the switch-off comes back; the sweep's
    // shortest delay (tap 2: 177 + 70.56) is silent, then the live input.
    const EngineTime on = rig.now() + 50;
    rig.chorus->schedule(on, C::kEnablePort, kSignalActive, 0, 0.0f, nullptr);
    out = rig.run(2 * kBuffer);
    for (int tap = 0; tap < 2; ++tap) {
        for (EngineTime t = on; t < on + 247; ++t) ASSERT_EQ(out.at(tap, t), 0.0f) << tap << " " << t;
    }
    EXPECT_NE(out.at(1, on + 400), 0.0f);
    EXPECT_NE(out.at(0, on + 500), 0.0f);  // tap 1 sweeps to 177 + 246.96
    EXPECT_EQ(rig.tagsOn(0), (std::vector<int>{kSignalActive, kSignalStatic, kSignalActive}));
}

TEST(Chorus3vSwitching, BypassWhileOffReadsOnlyAClearedLine) {
    const struct {
        const char* what;
        float depth;
        bool passesStraight;  // depth held at 0: the input is copied; otherwise a plain sweep
    } cases[] = {
        {"depth 0 copies", 0.0f, true},
        {"depth renders without feedback", 0.2f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChorusRig rig;
        rig.source->audio = constant(1.0f);
        rig.configureChorus(2, 0.9f, c.depth);
        rig.send(C::kDepthPort, 0, 0.0f, c.depth != 0.0f ? kSignalActive : kSignalStatic);
        rig.run(4 * kBuffer);  // the line fills with the fed-back input
        rig.send(C::kEnablePort, 0, 0.0f);
        rig.run(2 * kBuffer);
        rig.send(C::kBypassPort, 1);
        const EngineTime from = rig.now();
        const Capture out = rig.run(2 * kBuffer);
        if (c.passesStraight) {
            EXPECT_TRUE(out.all(0, [](float v) { return v == 1.0f; }));
            EXPECT_TRUE(out.all(1, [](float v) { return v == 1.0f; }));
        } else {
            // No feedback and a line cleared at switch-off: zeros, then exactly the input.
            EXPECT_EQ(out.at(0, from + 100), 0.0f);
            EXPECT_EQ(out.at(0, from + 600), 1.0f);
            EXPECT_EQ(out.at(1, from + 600), 1.0f);
        }
    }
}

TEST(Chorus3vPreDelay, ReverbWiringGivesTwoLongTapsWithASlightSweep) {
    // As the reverb wires it: two taps, base delay 0, tap 1 at 1.2 x "Reverb Delay",
    // tap 2 at "Reverb Delay" (200 ms: 20 units), depth 0.1, no feedback, line index 4.
    ChorusRig rig;
    rig.send(C::kTapCountPort, 2);
    rig.send(C::kBaseDelayPort, 0, 0.0f);
    rig.send(C::kOffsetPort, 0, 24.0f);
    rig.send(C::kOffsetPort + 1, 200, 20.0f);
    rig.source->depth = constant(0.1f);
    rig.source->sweep1 = constant(0.5f);   // top of the sweep: 176.4 samples more
    rig.source->sweep2 = constant(-0.5f);  // bottom: none
    rig.send(C::kDepthPort, 0, 0.0f, kSignalStatic);
    rig.send(C::kEnablePort, 0, 0.0f, kSignalActive);
    const EngineTime hit = rig.now() + 10;
    rig.source->audio = impulseAt(hit);
    const Capture out = rig.run(42337 + 176 + 2 * kBuffer);
    EXPECT_EQ(rig.chorus->lineLength(), 131072);
    EXPECT_EQ(out.at(1, hit + 35281), 1.0f);  // 20 * 1764 + 1
    EXPECT_NEAR(out.at(0, hit + 42337 + 176), 0.6f, 1e-3f);
    EXPECT_NEAR(out.at(0, hit + 42337 + 177), 0.4f, 1e-3f);
    EXPECT_EQ(rig.tagsOn(2), (std::vector<int>{kSignalStatic}));
}
