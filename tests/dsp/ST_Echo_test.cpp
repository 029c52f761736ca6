// The echo in an engine: tap timing from an impulse with the control hub's
// tap times, clamped taps for times the line cannot hold, the bounded
// integrator at full feedback, denormal-free tails, switching off and on
// mid-note, and non-finite input.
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
#include "dsp/effects/ST_Echo.h"
#include "support/probe_module.h"
#include "support/function_source.h"

namespace {

constexpr int kChunk = 512;  // host block 128 at 44.1 kHz -> one chunk of 512 at position 0
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
using E = Vx_DSP_ST_Echo;

// Audio on output 0 as a function of engine time.
struct AudioSource : FunctionSource {
    AudioSource(Vx_Engine& engine, bool inVoiceBlock) : FunctionSource(engine, inVoiceBlock, 1) {
    }
    Signal& audio = signal(0);
};

// Left and right output samples from the rig's first recorded time on.
struct Recording {
    std::vector<float> left;
    std::vector<float> right;
    EngineTime start = 0;
    float leftAt(EngineTime t) const { return left.at(static_cast<std::size_t>(t - start)); }
    float rightAt(EngineTime t) const { return right.at(static_cast<std::size_t>(t - start)); }
};

class EchoRig {
public:
    EchoRig() {
        client_.build = [this](Vx_Engine& built) {
            source = built.create<AudioSource>(false);
            echo = built.create<Vx_DSP_ST_Echo>(false);
            recorder = built.create<RecorderModule>(false);
            if (source == nullptr || echo == nullptr || recorder == nullptr) return false;
            source->connect(*echo, echo->index(), 0, E::kAudioPort, 0, 0, 0);
            echo->connect(*recorder, recorder->index(), E::kLeftOut, 0, 0, 0, 0);
            return true;
        };
        engine = std::make_unique<Vx_Engine>(client_, 44100.0);
        engine->setBlockSize(128);
        engine->resume();
        send(E::kAudioPort, 0, 0.0f, kSignalActive);
    }

    void send(int port, int32_t integer, float value = 0.0f, int tag = 0) {
        echo->schedule(engine->clock(), port, tag, integer, value, nullptr);
    }
    // Tap times in echo units (10 s), as the control hub sends them.
    void taps(float feedback, float left, float right) {
        send(E::kFeedbackTimePort, 0, feedback);
        send(E::kLeftTimePort, 0, left);
        send(E::kRightTimePort, 0, right);
    }
    void run(EngineTime samples, Recording& into) {
        if (into.left.empty()) into.start = engine->clock();
        for (EngineTime done = 0; done < samples; done += kChunk) {
            std::vector<float> l(128), r(128);
            float* outputs[] = {l.data(), r.data()};
            engine->processBlock(outputs, 128);
            into.left.insert(into.left.end(), echo->outputBuffer(E::kLeftOut), echo->outputBuffer(E::kLeftOut) + kChunk);
            into.right.insert(into.right.end(), echo->outputBuffer(E::kRightOut),
                              echo->outputBuffer(E::kRightOut) + kChunk);
        }
    }
    bool asleep() const { return (engine->stateWord(echo->index()) & Vx_Engine::kAsleep) != 0; }
    std::vector<int> statusTags() const {
        std::vector<int> tags;
        for (const ReceivedEvent& event : recorder->received) tags.push_back(event.tag);
        return tags;
    }

    std::unique_ptr<Vx_Engine> engine;
    AudioSource* source = nullptr;
    Vx_DSP_ST_Echo* echo = nullptr;
    RecorderModule* recorder = nullptr;

private:
    TestClient client_;
};

// The control hub's tap time: a beat lasts 0.6 / tempo echo units (tempo in tenths of BPM).
float syncedUnits(double tempoTenths, double beats, double ratio) {
    return static_cast<float>(0.6 / tempoTenths * beats * ratio);
}

// Positions (relative to `from`) and values of the non-zero samples.
std::vector<std::pair<EngineTime, float>> nonZero(const std::vector<float>& samples, EngineTime start,
                                                  EngineTime from) {
    std::vector<std::pair<EngineTime, float>> found;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0.0f) found.emplace_back(start + i - from, samples[i]);
    }
    return found;
}

float deterministicNoise(EngineTime t) {
    uint32_t x = static_cast<uint32_t>(t) * 2654435761u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return static_cast<float>(x) / 2147483648.0f - 1.0f;
}

struct TimingCase {
    std::string name;
    float feedbackTime, leftTime, rightTime;
    float feedback;
    EngineTime left, right, period;  // expected offsets in samples at 176.4 kHz
};

class EchoTiming : public ::testing::TestWithParam<TimingCase> {};

// An impulse reaches each output once per tap and comes back every feedback
// period, scaled by the feedback each time.
TEST_P(EchoTiming, ImpulseRepeatsAtTheTruncatedTapOffsets) {
    const TimingCase& c = GetParam();
    EchoRig rig;
    rig.send(E::kFeedbackPort, 0, c.feedback);
    rig.taps(c.feedbackTime, c.leftTime, c.rightTime);
    const EngineTime impulse = rig.engine->clock() + 100;
    rig.source->audio = [impulse](EngineTime t) { return t == impulse ? 1.0f : 0.0f; };
    Recording rec;
    rig.run(c.right + c.period + 1000, rec);

    using Hits = std::vector<std::pair<EngineTime, float>>;
    Hits left{{c.left, 1.0f}}, right{{c.right, 1.0f}};
    if (c.feedback != 0.0f) {
        left.emplace_back(c.left + c.period, c.feedback);
        right.emplace_back(c.right + c.period, c.feedback);
    }
    EXPECT_EQ(nonZero(rec.left, rec.start, impulse), left);
    EXPECT_EQ(nonZero(rec.right, rec.start, impulse), right);
}

// At 176.4 kHz one echo unit is 1764000 samples. "1/8T" at 120 BPM is 0.33333334 beats of
// 0.05 units: 0.016666668 units, 29400.002 samples; "E8" puts the right tap at twice and the
// feedback tap at eight times that: 58800.004 and 235200.02, so echoes repeat every 235201.
INSTANTIATE_TEST_SUITE_P(
    Taps, EchoTiming,
    ::testing::Values(
        TimingCase{"EighthTripletE8", syncedUnits(12, 0.33333334, 8), syncedUnits(12, 0.33333334, 1),
                   syncedUnits(12, 0.33333334, 2), 0.5f, 29400, 58800, 235201},
        // "Delay Rx2" off: all three taps equal 100 ms; the feedback tap is one sample longer.
        TimingCase{"Rx2Off100ms", 0.01f, 0.01f, 0.01f, 0.25f, 17640, 17640, 17641},
        // Feedback 0: each output is a single delayed copy.
        TimingCase{"NoFeedback", 0.01f, 0.01f, 0.02f, 0.0f, 17640, 35280, 17641}),
    [](const ::testing::TestParamInfo<TimingCase>& test) { return test.param.name; });

struct HugeTimeCase {
    std::string name;
    float feedbackTime, leftTime, rightTime;
    EngineTime left, right, period;
};

class EchoHugeTimes : public ::testing::TestWithParam<HugeTimeCase> {};

// Times the line cannot hold give its longest delay instead of wrapping round to
// a short one; negative and NaN times give no delay. The smallest line (1024
// samples at 176.4 kHz) keeps the runs short.
TEST_P(EchoHugeTimes, TapsAreClampedToTheLine) {
    const HugeTimeCase& c = GetParam();
    EchoRig rig;
    rig.send(E::kSizePort, 11);
    rig.send(E::kFeedbackPort, 0, 0.5f);
    rig.taps(c.feedbackTime, c.leftTime, c.rightTime);
    const EngineTime impulse = rig.engine->clock() + 100;
    rig.source->audio = [impulse](EngineTime t) { return t == impulse ? 1.0f : 0.0f; };
    Recording rec;
    rig.run(2 * 1024 + 600, rec);
    ASSERT_EQ(rig.echo->lineSize(), 1024);

    using Hits = std::vector<std::pair<EngineTime, float>>;
    const Hits expectedLeft{{c.left, 1.0f}, {c.left + c.period, 0.5f}, {c.left + 2 * c.period, 0.25f}};
    const Hits expectedRight{{c.right, 1.0f}, {c.right + c.period, 0.5f}, {c.right + 2 * c.period, 0.25f}};
    const auto within = [&rec, impulse](const Hits& hits) {
        Hits kept;
        for (const auto& hit : hits) {
            if (impulse + hit.first < rec.start + rec.left.size()) kept.push_back(hit);
        }
        return kept;
    };
    // The first three hits (a one-sample loop goes on halving until it flushes to zero).
    const auto firstHits = [&rec, impulse](const std::vector<float>& samples) {
        Hits hits = nonZero(samples, rec.start, impulse);
        hits.resize(std::min<std::size_t>(hits.size(), 3));
        return hits;
    };
    EXPECT_EQ(firstHits(rec.left), within(expectedLeft));
    EXPECT_EQ(firstHits(rec.right), within(expectedRight));
}

INSTANTIATE_TEST_SUITE_P(
    Taps, EchoHugeTimes,
    ::testing::Values(
        // 16 s of feedback time: 28224000 samples, far beyond the line.
        HugeTimeCase{"SixteenSeconds", 1.6f, 1.6f, 0.0001f, 1023, 176, 1023},
        HugeTimeCase{"Infinite", kInf, 1e30f, kInf, 1023, 1023, 1023},
        HugeTimeCase{"NaNAndNegative", kNaN, -1.0f, kNaN, 0, 0, 1}),
    [](const ::testing::TestParamInfo<HugeTimeCase>& test) { return test.param.name; });

// The echo without damping, sample by sample as a line works: the sum of
// the input and the fed-back tap goes in, bounded, then both taps are read.
class EchoModel {
public:
    EchoModel(float feedback, uint32_t feedbackTap, uint32_t leftTap, uint32_t rightTap)
        : feedback_(feedback), feedbackTap_(feedbackTap), leftTap_(leftTap), rightTap_(rightTap) {}
    std::pair<float, float> step(float input) {
        w_ = (w_ - 1) & kMask;
        float y = std::fabs(input) < FLT_MIN ? 0.0f : input;
        if (feedback_ != 0.0f) y = ((feedback_ * line_[(w_ + feedbackTap_) & kMask] + 1.0f) + input) - 1.0f;
        line_[w_] = std::clamp(y, -Vx_DSP_Delay::kLineLimit, Vx_DSP_Delay::kLineLimit);
        return {line_[(w_ + leftTap_) & kMask], line_[(w_ + rightTap_) & kMask]};
    }

private:
    static constexpr uint32_t kMask = (1u << 16) - 1;
    std::vector<float> line_ = std::vector<float>(kMask + 1, 0.0f);
    float feedback_;
    uint32_t feedbackTap_, leftTap_, rightTap_;
    uint32_t w_ = 0;
};

// Taps from none to a few hundred samples, feedback from none to full, on
// the smallest line (so the ring wraps often), against the model: the same
// bits.
TEST(EchoFeedback, TapsGiveWhatTheSampleBySampleLineGives) {
    const struct {
        float feedback;
        uint32_t feedbackTime, left, right;  // samples; the feedback tap is one longer
    } cases[] = {
        {0.5f, 0, 0, 0},    {0.7f, 3, 0, 2},     {-0.9f, 4, 1, 3},   {0.8f, 177, 176, 90},
        {1.0f, 900, 900, 0}, {1.0f, 3, 2, 1},    {0.0f, 5, 3, 700},  {0.0f, 5, 700, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "feedback " << c.feedback << ", taps " << c.feedbackTime << " " << c.left
                                        << " " << c.right);
        EchoRig rig;
        rig.send(E::kSizePort, 11);
        rig.send(E::kUnitsPort, 2);  // ten samples per unit
        rig.send(E::kFeedbackPort, 0, c.feedback);
        // Half a sample more than each tap: the time truncates to the tap whatever its rounding.
        const auto units = [](uint32_t samples) { return (static_cast<float>(samples) + 0.5f) / 10.0f; };
        rig.taps(units(c.feedbackTime), units(c.left), units(c.right));
        // Noise leaning one way (full feedback climbs to the bound), with stretches
        // around the smallest normal value, some too small to keep.
        rig.source->audio = [](EngineTime t) {
            return t % 700 < 30 ? deterministicNoise(t) * 3e-38f : deterministicNoise(t) + 0.05f;
        };
        Recording rec;
        rig.run(12 * kChunk, rec);
        EchoModel model(c.feedback, c.feedbackTime + 1, c.left, c.right);
        for (std::size_t i = 0; i < rec.left.size(); ++i) {
            const auto [left, right] = model.step(rig.source->audio(rec.start + i));
            ASSERT_EQ(rec.left[i], left) << "sample " << i;
            ASSERT_EQ(rec.right[i], right) << "sample " << i;
        }
    }
}

// At full feedback with a one-sample loop the echo integrates its input: a
// constant input climbs to the line's bound and stays there, finite.
TEST(EchoFeedback, FullFeedbackIntegratorStaysBounded) {
    EchoRig rig;
    rig.send(E::kFeedbackPort, 0, 1.0f);
    rig.taps(0.0f, 0.0f, 0.0f);
    rig.source->audio = [](EngineTime) { return 1.0f; };
    Recording rec;
    rig.run(40 * kChunk, rec);
    for (float v : rec.left) ASSERT_LE(v, 32.0f);
    EXPECT_EQ(rec.left.back(), 32.0f);
    EXPECT_EQ(rec.right.back(), 32.0f);
}

// Full feedback keeps an echo going without loss for as long as it sounds.
TEST(EchoFeedback, FullFeedbackRepeatsForEver) {
    EchoRig rig;
    rig.send(E::kFeedbackPort, 0, 1.0f);
    rig.taps(0.001f, 0.0f, 0.0f);  // 1764 samples, repeats every 1765
    const EngineTime impulse = rig.engine->clock() + 7;
    rig.source->audio = [impulse](EngineTime t) { return t == impulse ? 0.75f : 0.0f; };
    Recording rec;
    rig.run(200 * 1765, rec);
    std::vector<std::pair<EngineTime, float>> expected;
    for (EngineTime k = 0; impulse + k * 1765 < rec.start + rec.left.size(); ++k) expected.emplace_back(k * 1765, 0.75f);
    EXPECT_EQ(nonZero(rec.left, rec.start, impulse), expected);
}

// Decaying repeats end in exact zeros, never in denormals, and the echo then sleeps.
TEST(EchoFeedback, DecayingTailFlushesToZeroAndSleeps) {
    EchoRig rig;
    rig.send(E::kSizePort, 11);
    rig.send(E::kFeedbackPort, 0, 0.5f);
    rig.taps(0.0f, 0.0f, 0.0f);
    const EngineTime impulse = rig.engine->clock() + 3;
    rig.source->audio = [impulse](EngineTime t) { return t == impulse ? 1.0f : 0.0f; };
    Recording rec;
    rig.run(8 * kChunk, rec);
    for (float v : rec.left) ASSERT_TRUE(v == 0.0f || std::fabs(v) >= FLT_MIN) << v;
    const auto hits = nonZero(rec.left, rec.start, impulse);
    EXPECT_LT(hits.size(), 30u);  // gone after about 24 halvings
    rig.send(E::kAudioPort, 0, 0.0f, kSignalStatic);
    rig.run(8 * kChunk, rec);
    EXPECT_TRUE(rig.asleep());
    EXPECT_EQ(rig.statusTags().back(), kSignalStatic);
}

// Off silences both outputs at once; on again, mid-note, starts from a cleared
// line: nothing played before the switch comes back.
TEST(EchoSwitching, SwitchingOnMidNoteStartsFromAClearedLine) {
    EchoRig rig;
    rig.send(E::kFeedbackPort, 0, 0.5f);
    rig.taps(0.001f, 0.001f, 0.002f);  // left 1764, right 3528, feedback period 1765
    rig.source->audio = deterministicNoise;
    Recording rec;
    rig.run(20 * kChunk, rec);
    ASSERT_NE(rec.leftAt(rec.start + 20 * kChunk - 1), 0.0f);

    rig.send(E::kOnPort, 0);
    const EngineTime off = rig.engine->clock();
    rig.run(4 * kChunk, rec);
    for (EngineTime t = off; t < off + 4 * kChunk; ++t) ASSERT_EQ(rec.leftAt(t), 0.0f) << t - off;
    EXPECT_EQ(rig.statusTags().back(), kSignalStatic);

    rig.send(E::kOnPort, 1);
    const EngineTime on = rig.engine->clock();
    rig.run(12 * kChunk, rec);
    EXPECT_EQ(rig.statusTags().back(), kSignalActive);
    for (EngineTime t = on; t < on + 1764; ++t) ASSERT_EQ(rec.leftAt(t), 0.0f) << t - on;
    for (EngineTime t = on; t < on + 3528; ++t) ASSERT_EQ(rec.rightAt(t), 0.0f) << t - on;
    // Only what was played after switching on: a delayed copy, then the first repeats.
    // (The loop's +1 ... -1 rounds to steps of 2^-23.)
    EXPECT_NEAR(rec.leftAt(on + 1764), deterministicNoise(on), 1e-7f);
    EXPECT_NEAR(rec.rightAt(on + 3528), deterministicNoise(on), 1e-7f);
    EXPECT_NEAR(rec.rightAt(on + 3528 + 1765), deterministicNoise(on + 1765) + 0.5f * deterministicNoise(on), 2e-7f);
}

// A non-finite input never reaches the outputs; the line it reached is cleared
// and the echo goes on with what comes after it.
TEST(EchoStability, NonFiniteInputClearsTheLine) {
    for (float bad : {kNaN, kInf, -kInf}) {
        EchoRig rig;
        rig.send(E::kFeedbackPort, 0, 0.9f);
        rig.taps(0.0005f, 0.0005f, 0.0001f);
        const EngineTime hit = rig.engine->clock() + 5 * kChunk + 17;
        rig.source->audio = [hit, bad](EngineTime t) { return t == hit ? bad : deterministicNoise(t); };
        Recording rec;
        rig.run(40 * kChunk, rec);
        for (float v : rec.left) ASSERT_TRUE(std::isfinite(v));
        for (float v : rec.right) ASSERT_TRUE(std::isfinite(v));
        EXPECT_NE(rec.left.back(), 0.0f) << "the echo goes on after the bad sample";
    }
}

}  // namespace
