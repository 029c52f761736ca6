// The noise source: its generator sequence and level, two outputs, hold,
// the low-pass and high-pass, falling silent and sleeping, one generator per
// instance, and settings that must not make it blow up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/sources/Noise.h"
#include "support/probe_module.h"
#include "support/unison_multi_noise_rig.h"

namespace {

using Noise = Vx_DSP_Noise;
using Rig = GlideRig<Noise>;

// kNaN and kInfinity feed the hold and guard cases. kUniformRms is the RMS of values spread evenly
// over a span of width 1, about 0.2887, which the generator's values in [-0.5, 0.5) approach.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
const double kUniformRms = 1.0 / std::sqrt(12.0);

// The generator's law, from its starting words. The filtered single output steps it by its other law.
class Generator {
public:
    // filteredLaw_ picks the update rule: true XORs v_ with u_ itself, false with u_ shifted left
    // by 8. expectedNoise sets it only for a filtered source with a single output.
    explicit Generator(bool filteredLaw = false) : filteredLaw_(filteredLaw) {}
    float next() {
        v_ ^= filteredLaw_ ? u_ : u_ << 8;
        u_ += v_;
        // The new u_ is read as a signed 32-bit integer and scaled by 2^-32, which gives a value
        // in [-0.5, 0.5). For example, u_ = 0x80000000 reads as -2^31 and gives -0.5.
        return static_cast<float>(static_cast<int32_t>(u_)) * 0x1p-32f;
    }

private:
    bool filteredLaw_;
    // Every Generator starts from these words, so each call to generated or expectedNoise replays
    // the sequence from its first value, as each fresh module in these tests is expected to.
    uint32_t u_ = 0xFCDAB89Eu;
    uint32_t v_ = 0x65320741u;
};

// The first count values of one law, from a fresh generator.
std::vector<float> generated(std::size_t count, bool filteredLaw = false) {
    Generator generator(filteredLaw);
    std::vector<float> values(count);
    for (float& value : values) value = generator.next();
    return values;
}

// Settings that noiseRig sends before anything is rendered. The defaults are one output at full
// level with both coefficients 0, which expectedNoise treats as unfiltered.
struct NoisePatch {
    int outputs = 1;
    float level0 = 1.0f;
    float level1 = 1.0f;
    float lowPass = 0.0f;
    float highPass = 0.0f;
    float hold = 0.0f;  // samples at 44.1 kHz; 0 sends nothing
};

// Builds the rig with no extra wiring and the given output count, then sends every setting at the
// rig's current time, so all of them hold from the first rendered sample.
std::unique_ptr<Rig> noiseRig(const NoisePatch& patch) {
    auto rig = std::make_unique<Rig>(std::function<void(Noise&)>{}, patch.outputs);
    const EngineTime now = rig->now();
    rig->send(now, Noise::kLevel0Port, 0, patch.level0);
    rig->send(now, Noise::kLevel1Port, 0, patch.level1);
    rig->send(now, Noise::kLowPassPort, 0, patch.lowPass);
    rig->send(now, Noise::kHighPassPort, 0, patch.highPass);
    // A hold of 0 is not sent, so the module keeps its own default hold. Every other value is
    // sent, NaN and negatives included.
    if (patch.hold != 0.0f) rig->send(now, Noise::kHoldPort, 0, patch.hold);
    return rig;
}

// What the module must write: the generator's values, held, low-passed, then less their low-passed part.
std::vector<float> expectedNoise(const NoisePatch& patch, int holdSamples, std::size_t count) {
    // Any nonzero coefficient turns filtering on, and with it the other generator law, but only
    // for one output. Two filtered outputs keep the unfiltered law.
    const bool filtered = patch.lowPass + patch.highPass != 0.0f;
    Generator generator(filtered && patch.outputs == 1);
    float held = 0.0f;
    float y = 0.0f;
    float t = 0.0f;
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        // A new value is drawn on sample 0 and every holdSamples after it. With holdSamples 4,
        // samples 0 to 3 share one value and sample 4 draws the next.
        if (i % static_cast<std::size_t>(holdSamples) == 0) held = generator.next();
        float x = held;
        if (filtered) {
            // One-pole low-pass, y = (1 - a) x + a y. With a = 0.9, each sample keeps 90% of the
            // previous state.
            y = x - (x - y) * patch.lowPass;
            // t trails y at the high-pass coefficient and is then subtracted, which leaves the
            // high-passed part. With highPass 0, t stays 0 and y passes unchanged.
            t = t + (y - t) * patch.highPass;
            x = y - t;
        }
        // Only level0 is applied, squared, because output 0 is the only one the cases using this
        // function capture.
        out[i] = x * patch.level0 * patch.level0;
    }
    return out;
}

bool allFinite(const std::vector<float>& x) {
    return std::all_of(x.begin(), x.end(), [](float s) { return std::isfinite(s); });
}

TEST(NoiseTest, UnfilteredItIsTheGeneratorTimesTheSquaredLevel) {
    // The raw sequence is checked against the uniform RMS first, so the level checks below rest on
    // a generator with the expected spread.
    const std::vector<float> raw = generated(100 * Rig::kChunk);
    EXPECT_NEAR(rms(raw), kUniformRms, 0.002);
    for (float level : {1.0f, 0.5f, -0.5f, 0.9f}) {
        SCOPED_TRACE(level);
        auto rig = noiseRig({.level0 = level});
        const std::vector<float> out = rig->capture(0, 100);
        // The level is squared, so -0.5 gives the same gain 0.25 as 0.5.
        const float gain = level * level;
        // ASSERT stops at the first differing sample and reports its index, instead of a failure
        // for every sample after it.
        for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], raw[i] * gain) << i;
        EXPECT_NEAR(rms(out), kUniformRms * gain, 0.002 * gain);
    }
}

TEST(NoiseTest, TwoOutputsShareOneSequenceWithTheirOwnLevels) {
    auto rig = noiseRig({.outputs = 2, .level1 = 0.5f});
    rig->run();
    const std::vector<float> first = rig->buffer(0);
    const std::vector<float> second = rig->buffer(1);
    const std::vector<float> raw = generated(first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        ASSERT_EQ(first[i], raw[i]) << i;
        // Output 1 at level 0.5 carries the same values times 0.5 squared, which is 0.25.
        ASSERT_EQ(second[i], raw[i] * 0.25f) << i;
    }

    // An output at level 0 is static zero while the other goes on.
    const EngineTime silenced = rig->now() + 16;
    // The level change lands 16 samples into the next chunk, so samples 0 to 15 of output 1 still
    // carry noise.
    rig->send(silenced, Noise::kLevel1Port, 0, 0.0f);
    rig->run();
    const std::vector<float> quiet = rig->buffer(1);
    EXPECT_TRUE(std::all_of(quiet.begin() + 16, quiet.end(), [](float s) { return s == 0.0f; }));
    EXPECT_NE(rig->buffer(0)[200], 0.0f);
    // Output 1's second announcement is static, at the event's time. Output 0 announces nothing
    // beyond its single first one.
    ASSERT_EQ(rig->announcements(1).size(), 2u);
    EXPECT_EQ(rig->announcements(1)[1].time, silenced);
    EXPECT_EQ(rig->announcements(1)[1].tag, kSignalStatic);
    EXPECT_EQ(rig->announcements(0).size(), 1u);
}

TEST(NoiseTest, HoldRepeatsEachValueForItsLengthAtTheEngineRate) {
    struct HoldCase {
        float hold;   // samples at 44.1 kHz
        int samples;  // at the engine's 176.4 kHz
    };
    // The engine runs at four times 44.1 kHz, so a hold of h lasts 4h engine samples and never
    // less than one. For example, 0.5 gives 2, and 0.2 gives 0.8, played as 1. Negative and NaN
    // holds also play as 1.
    const HoldCase cases[] = {{1.0f, 4}, {2.0f, 8}, {0.5f, 2}, {0.2f, 1}, {-3.0f, 1}, {kNaN, 1}};
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.hold);
        auto rig = noiseRig({.hold = c.hold});
        const std::vector<float> out = rig->capture(0, 4);
        // Only the hold is repeated in the expected patch. Its default levels of 1 and filters of
        // 0 match what noiseRig sent.
        EXPECT_EQ(out, expectedNoise({.hold = c.hold}, c.samples, out.size()));
    }
}

TEST(NoiseTest, FiltersLowPassThenTakeAwayTheHighPassedPart) {
    struct FilterCase {
        const char* name;
        NoisePatch patch;
        int holdSamples;
    };
    const FilterCase cases[] = {
        {"low-pass alone: the high-pass state stays 0", {.lowPass = 0.9f}, 1},
        {"high-pass alone", {.highPass = 0.5f}, 1},
        {"both, on two outputs", {.outputs = 2, .level1 = 0.0f, .lowPass = 0.5f, .highPass = 0.3f}, 1},
        {"held values pass the filters", {.lowPass = 0.9f, .hold = 1.0f}, 4},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = noiseRig(c.patch);
        const std::vector<float> out = rig->capture(0, 8);
        const std::vector<float> expected = expectedNoise(c.patch, c.holdSamples, out.size());
        for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], expected[i], 1e-6) << i;
    }

    // White noise through a one-pole low-pass keeps sqrt((1 - a) / (1 + a)) of its RMS.
    auto rig = noiseRig({.lowPass = 0.9f});
    // With a = 0.9 the factor is sqrt(0.1 / 1.9), about 0.229, so the expected RMS is about 0.066.
    EXPECT_NEAR(rms(rig->capture(0, 200)), kUniformRms * std::sqrt(0.1 / 1.9), 0.003);
}

TEST(NoiseTest, DisabledOrAtZeroLevelItFallsSilentAndSleepsAfterABuffer) {
    struct SilenceCase {
        const char* name;
        int port;
        int32_t integer;
        float value;
        int restorePortValue;  // integer for the enable, value for a level
    };
    const SilenceCase cases[] = {
        {"disabled", Noise::kEnablePort, 0, 0.0f, 1},
        {"level 0", Noise::kLevel0Port, 0, 0.0f, 1},
    };
    for (const SilenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = noiseRig({});
        // This runs before the event, so the source is awake and making noise when it is silenced.
        rig->run(2);
        EXPECT_FALSE(rig->asleep());
        // The event lands 40 samples into the captured chunk: sample 39 still carries noise, and
        // samples 40 onwards are zero.
        const EngineTime silenced = rig->now() + 40;
        rig->send(silenced, c.port, c.integer, c.value);
        std::vector<float> out = rig->capture(0, 1);
        EXPECT_NE(out[39], 0.0f);
        EXPECT_TRUE(std::all_of(out.begin() + 40, out.end(), [](float s) { return s == 0.0f; }));
        // Falling silent does not put it to sleep within the same chunk. Only the following full
        // buffer of zeros does.
        EXPECT_FALSE(rig->asleep());
        rig->run();
        EXPECT_TRUE(rig->asleep());
        EXPECT_EQ(rig->buffer(0), std::vector<float>(Rig::kChunk, 0.0f));

        const EngineTime restored = rig->now() + 3;
        // The same number goes out as integer and as value: the enable port reads the integer 1,
        // and a level port reads the value 1.0.
        rig->send(restored, c.port, c.restorePortValue, static_cast<float>(c.restorePortValue));
        out = rig->capture(0, 1);
        // Restored 3 samples in, so samples 0 to 2 are still zero and sample 3 carries noise
        // again.
        EXPECT_EQ(out[2], 0.0f);
        EXPECT_NE(out[3], 0.0f);
        const std::vector<ReceivedEvent> announced = rig->announcements(0);
        // After the first announcement come a static one at the silencing time and an active one
        // at the restoring time, one per change.
        ASSERT_EQ(announced.size(), 3u);
        EXPECT_EQ(announced[1].time, silenced);
        EXPECT_EQ(announced[1].tag, kSignalStatic);
        EXPECT_EQ(announced[2].time, restored);
        EXPECT_EQ(announced[2].tag, kSignalActive);
    }
}

TEST(NoiseTest, EachInstanceRunsItsOwnGenerator) {
    TestClient client;
    Noise* first = nullptr;
    Noise* second = nullptr;
    client.build = [&](Vx_Engine& engine) {
        // Both sources live in one engine. If they drew from one shared generator, the second
        // could not repeat the first's opening values.
        first = engine.create<Noise>(false);
        second = engine.create<Noise>(false);
        return first != nullptr && second != nullptr;
    };
    Vx_Engine engine(client, 44100.0);
    engine.setBlockSize(Rig::kHostFrames);
    engine.resume();
    std::vector<float> left(Rig::kHostFrames);
    std::vector<float> right(Rig::kHostFrames);
    float* outputs[] = {left.data(), right.data()};
    engine.processBlock(outputs, Rig::kHostFrames);

    // Each module's first chunk must equal the same fresh sequence.
    const std::vector<float> raw = generated(Rig::kChunk);
    EXPECT_EQ(std::vector<float>(first->outputBuffer(0), first->outputBuffer(0) + Rig::kChunk), raw);
    EXPECT_EQ(std::vector<float>(second->outputBuffer(0), second->outputBuffer(0) + Rig::kChunk), raw);
}

TEST(NoiseTest, SettingsOutsideTheirRangesNeverMakeItBlowUp) {
    struct GuardCase {
        const char* name;
        NoisePatch patch;
        NoisePatch reference;  // what it must sound like
        bool compare;
    };
    // compare marks cases whose bad value is dropped, so the output must equal the default patch
    // sample for sample. The other cases must only stay finite, normal and within full scale.
    const GuardCase cases[] = {
        {"a NaN level keeps the last one", {.level0 = kNaN}, {}, true},
        {"an infinite level keeps the last one", {.level0 = kInfinity}, {}, true},
        {"a level whose square overflows keeps the last one", {.level0 = 1e30f}, {}, true},
        {"a NaN low-pass keeps the last one", {.lowPass = kNaN}, {}, true},
        {"a NaN high-pass keeps the last one", {.highPass = kNaN}, {}, true},
        {"a low-pass pole of 5", {.lowPass = 5.0f}, {}, false},
        {"a negative low-pass pole", {.lowPass = -5.0f}, {}, false},
        {"a low-pass pole of 1", {.lowPass = 1.0f, .highPass = 0.01f}, {}, false},
        {"a high-pass coefficient of 7", {.highPass = 7.0f}, {}, false},
        {"a negative high-pass coefficient", {.highPass = -0.5f}, {}, false},
        {"an endless hold", {.hold = 1e30f}, {}, false},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> out = noiseRig(c.patch)->capture(0, 400);
        EXPECT_TRUE(allFinite(out));
        // No subnormals: every nonzero sample must be at least the smallest normal float.
        EXPECT_TRUE(std::none_of(out.begin(), out.end(), [](float s) {
            return s != 0.0f && std::fabs(s) < std::numeric_limits<float>::min();
        }));
        // No sample goes past full scale, even with coefficients outside (0, 1) or an endless
        // hold.
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return std::fabs(s) <= 1.0f; }));
        if (c.compare) {
            EXPECT_EQ(out, noiseRig(c.reference)->capture(0, 400));
        }
    }
}

// Two sources with the same settings: one read by a module that never
// sleeps, one read only by a module asleep until an event wakes it inside a
// chunk. From the chunk the reader wakes in on, the second writes what the
// first writes: skipping never costs a value of the sequence, and the filter
// state it brings up to date afterwards is the running one, bit for bit.
TEST(NoiseTest, AReaderWakingMidChunkReadsWhatARunningSourceWrites) {
    // Host blocks are 128 frames. One engine chunk is four times that, 512 samples, matching the
    // fourfold engine rate.
    constexpr int kBlock = 128;
    constexpr int kChunk = 4 * kBlock;
    // In the hold-5000 case, the hold lasts 20000 engine samples, about 39 chunks, yet the 228
    // skipped blocks cover 116736 samples. A hold of 10 lasts 40 engine samples.
    const struct {
        NoisePatch patch;
        int skippedBlocks;
    } cases[] = {
        {{}, 23},
        // Remembers too long to lag: runs its filter while unread.
        {{.lowPass = 0.9999f, .hold = 10.0f}, 23},
        // Replays only the last part of the skipped stretch, from a guessed start.
        {{.outputs = 2, .level1 = 0.5f, .lowPass = 0.3f, .highPass = 0.01f}, 23},
        {{.lowPass = 0.9f, .hold = 1.0f}, 23},
        {{.lowPass = 0.5f, .hold = 1e30f}, 23},
        // The current value was drawn long ago, yet the stretch skipped is longer still.
        {{.lowPass = 0.5f, .hold = 5000.0f}, 228},
        // Remembers longer than the skipped stretch: replays all of it from the exact state.
        {{.lowPass = 0.996f, .hold = 3.0f}, 23},
    };
    for (const auto& c : cases) {
        const NoisePatch& patch = c.patch;
        TestClient client;
        Vx_Engine engine{client, 44100.0};
        Noise* watched = nullptr;
        Noise* unread = nullptr;
        ProbeModule* sleeper = nullptr;
        // watched feeds a probe that stays awake. unread feeds only the sleeper, so its output is
        // read only once the sleeper wakes. Each output port connects to the same port number on
        // its probe.
        client.build = [&](Vx_Engine& e) {
            watched = e.create<Noise>(false);
            unread = e.create<Noise>(false);
            auto* awake = e.create<ProbeModule>(false);
            sleeper = e.create<ProbeModule>(false, true);
            for (int port = 0; port < patch.outputs; ++port) {
                watched->connect(*awake, awake->index(), port, port, 0, 0, 0);
                unread->connect(*sleeper, sleeper->index(), port, port, 0, 0, 0);
            }
            return true;
        };
        engine.setBlockSize(kBlock);
        engine.resume();
        // Both sources get identical settings at the same engine time, so their buffers can be
        // compared sample for sample.
        for (Noise* noise : {watched, unread}) {
            const EngineTime now = engine.clock();
            noise->schedule(now, Noise::kLevel0Port, 0, 0, patch.level0, nullptr);
            noise->schedule(now, Noise::kLevel1Port, 0, 0, patch.level1, nullptr);
            noise->schedule(now, Noise::kLowPassPort, 0, 0, patch.lowPass, nullptr);
            noise->schedule(now, Noise::kHighPassPort, 0, 0, patch.highPass, nullptr);
            // Only a positive hold is sent here, and each case's hold is either positive or left
            // at 0.
            if (patch.hold > 0.0f) noise->schedule(now, Noise::kHoldPort, 0, 0, patch.hold, nullptr);
        }
        std::vector<float> left(kBlock), right(kBlock);
        float* outs[] = {left.data(), right.data()};
        // These blocks all run before the wake event exists, so the sleeper does not read unread's
        // output during them.
        for (int b = 0; b < c.skippedBlocks; ++b) engine.processBlock(outs, kBlock);
        ASSERT_NE(engine.stateWord(sleeper->index()), 0);
        sleeper->wakeOnEvent = true;
        // The event is 300 samples ahead, inside the next 512-sample chunk, so the sleeper wakes
        // partway through that chunk.
        sleeper->schedule(engine.clock() + 300, 7, 0, 0, 0.0f, nullptr);
        // The chunk the sleeper wakes in and the one after must both match over every sample and
        // every output, including the samples before the wake point.
        for (int b = 0; b < 2; ++b) {
            engine.processBlock(outs, kBlock);
            for (int port = 0; port < patch.outputs; ++port) {
                const float* expected = watched->outputBuffer(port);
                const float* actual = unread->outputBuffer(port);
                for (int k = 0; k < kChunk; ++k) {
                    ASSERT_EQ(actual[k], expected[k]) << "low-pass " << patch.lowPass << " output " << port << " at " << k;
                }
            }
        }
    }
}

}  // namespace
