// The effects' LFO: rates, the seventeen shapes, phase offsets (negative ones
// included), the pulse width, sample and hold, the inverted second output,
// resets, and switching off into silence and sleep.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "dsp/modulation/LFO.h"
#include "dsp/wide_path.h"
#include "support/probe_module.h"

namespace {

using Lfo = Vx_DSP_LFO;
constexpr int kBlock = 128;    // host frames: one 512-sample chunk at buffer position 0
constexpr int kChunk = 4 * kBlock;
constexpr double kRate = 176400.0;

class LfoRig : public ::testing::Test {
protected:
    void SetUp() override {
        client.build = [this](Vx_Engine& e) {
            lfo = e.create<Lfo>(false);
            recorder = e.create<RecorderModule>(false);
            twin = e.create<RecorderModule>(false);
            lfo->connect(*recorder, recorder->index(), 0, 0, 0, 0, 0);
            lfo->connect(*twin, twin->index(), 1, 0, 0, 0, 0);
            lfo->setInput(Lfo::kRate, rate.data());
            lfo->setInput(Lfo::kPhaseOffset, offset.data());
            lfo->setInput(Lfo::kLevel, level.data());
            return true;
        };
        engine.setBlockSize(kBlock);
        engine.resume();
    }
    void send(int port, int32_t integer, float value, int tag = 0) {
        lfo->schedule(engine.clock(), port, tag, integer, value, nullptr);
    }
    static void fill(std::vector<float>& buffer, float value) { std::fill(buffer.begin(), buffer.end(), value); }
    // Runs blocks and returns output `port` sample by sample.
    std::vector<float> run(int blocks, int port = 0) {
        std::vector<float> samples;
        std::vector<float> left(kBlock), right(kBlock);
        float* outs[] = {left.data(), right.data()};
        for (int b = 0; b < blocks; ++b) {
            engine.processBlock(outs, kBlock);
            const float* out = lfo->outputBuffer(port);
            samples.insert(samples.end(), out, out + kChunk);
        }
        return samples;
    }

    std::vector<float> rate = std::vector<float>(kChunk + 4, 0.0f);
    std::vector<float> offset = std::vector<float>(kChunk + 4, 0.0f);
    std::vector<float> level = std::vector<float>(kChunk + 4, 1.0f);
    TestClient client;
    Vx_Engine engine{client, 44100.0};
    Lfo* lfo = nullptr;
    RecorderModule* recorder = nullptr;
    RecorderModule* twin = nullptr;
};

TEST_F(LfoRig, LinearRateOfTwoTenthsRunsAtTwoHertz) {
    fill(rate, 0.2f);
    send(Lfo::kShape, 6, 0.0f);  // rising ramp: a wrap is a drop
    const std::vector<float> out = run(400);
    std::vector<std::size_t> wraps;
    for (std::size_t i = 1; i < out.size(); ++i) {
        if (out[i] < out[i - 1] - 0.5f) wraps.push_back(i);
    }
    ASSERT_GE(wraps.size(), 2u);
    EXPECT_NEAR(static_cast<double>(wraps[1] - wraps[0]), kRate / 2.0, 1.0);
}

struct ShapeCase {
    int shape;
    float u;
    float expected;
};

TEST_F(LfoRig, ShapesAtKnownPhases) {
    const ShapeCase cases[] = {
        {0, 0.25f, 0.5f},      {1, 0.25f, 0.25f},  {2, 0.0f, 0.0f},      {2, 0.25f, 0.5f},  {3, 0.7f, -0.5f},
        {4, 0.0f, 0.5f},       {5, 0.5f, 0.5f},    {6, 0.25f, -0.25f},   {7, 0.75f, -0.5f}, {8, 0.125f, 0.5f},
        {9, 0.0625f, 1 / 6.0f}, {10, 0.5f, -0.25f}, {11, 0.5f, -0.4375f}, {12, 0.5f, -0.25f}, {13, 0.0f, 0.5f},
        {16, 0.25f, 0.25f},    {16, 0.75f, -0.25f},
    };
    for (const ShapeCase& c : cases) {
        fill(offset, c.u);  // rate 0: the phase stays where the offset puts it
        send(Lfo::kShape, c.shape, 0.0f);
        const std::vector<float> out = run(1);
        EXPECT_NEAR(out[100], c.expected, 1e-4f) << "shape " << c.shape << " at " << c.u;
    }
}

TEST_F(LfoRig, NegativePhaseOffsetsStayInRange) {
    fill(offset, -0.25f);
    send(Lfo::kShape, 6, 0.0f);
    EXPECT_NEAR(run(1)[10], 0.25f, 1e-6f);  // 0.75 - 0.5
    fill(rate, 0.3f);
    fill(offset, -7.6f);
    run(30);
    EXPECT_GE(lfo->phase(), 0.0);
    EXPECT_LT(lfo->phase(), 1.0);
}

TEST_F(LfoRig, PulseWidthComesFromThePhaseOffset) {
    fill(rate, 0.2f);
    fill(offset, 0.25f);
    send(Lfo::kShape, 15, 0.0f);
    const std::vector<float> out = run(180);  // one period of 88200 samples, and a little more
    const auto high = std::count(out.begin(), out.begin() + 88200, 0.5f);
    EXPECT_NEAR(static_cast<double>(high) / 88200.0, 0.25, 0.001);
}

TEST_F(LfoRig, SampleAndHoldChangesOnlyAtWraps) {
    fill(rate, 10.0f);  // 100 Hz
    send(Lfo::kShape, 14, 0.0f);
    const std::vector<float> out = run(20);
    int changes = 0;
    for (std::size_t i = 1; i < out.size(); ++i) changes += out[i] != out[i - 1] ? 1 : 0;
    const double periods = static_cast<double>(out.size()) * 100.0 / kRate;
    EXPECT_NEAR(changes, periods, 1.0);
    for (float v : out) EXPECT_TRUE(v >= -0.25f && v < 0.25f);
}

TEST_F(LfoRig, SecondOutputCopiesOrInverts) {
    fill(rate, 1.0f);
    send(Lfo::kInvertSecond, 1, 0.0f);
    run(1);
    const float* first = lfo->outputBuffer(0);
    const float* second = lfo->outputBuffer(1);
    for (int k = 0; k < kChunk; ++k) ASSERT_EQ(second[k], -first[k]) << k;
    ASSERT_FALSE(twin->received.empty());
    EXPECT_EQ(twin->received.front().tag, kSignalActive);
}

TEST_F(LfoRig, ResetTriggerRestartsThePhaseWhenEnabled) {
    fill(rate, 1.0f);
    run(3);
    ASSERT_GT(lfo->phase(), 0.0);
    send(Lfo::kResetEnable, 0, 0.0f);
    send(Lfo::kResetTrigger, 1, 0.0f);
    run(1);
    const double untouched = lfo->phase();
    EXPECT_NEAR(untouched, 4.0 * kChunk * 10.0 / kRate, 1e-6);
    send(Lfo::kResetEnable, 1, 0.0f);
    send(Lfo::kResetTrigger, 1, 0.0f);
    run(1);
    EXPECT_NEAR(lfo->phase(), kChunk * 10.0 / kRate, 1e-9);
}

TEST_F(LfoRig, SwitchedOffItFallsSilentAnnouncesOnceAndSleeps) {
    fill(rate, 1.0f);
    run(2);
    recorder->received.clear();
    send(Lfo::kOnOff, 0, 0.0f);
    const std::vector<float> out = run(3);
    for (float v : out) ASSERT_EQ(v, 0.0f);
    ASSERT_EQ(recorder->received.size(), 1u);
    EXPECT_EQ(recorder->received[0].tag, kSignalStatic);
    EXPECT_TRUE(engine.stateWord(lfo->index()) & Vx_Engine::kAsleep);
}

TEST_F(LfoRig, AnOnOffLevelThatStartsMovingKeepsItRunning) {
    fill(rate, 1.0f);
    send(Lfo::kOnOff, 0, 0.0f, kSignalActive);  // a smoothed level began a ramp
    const std::vector<float> out = run(1);
    EXPECT_NE(*std::max_element(out.begin(), out.end()), 0.0f);
    send(Lfo::kOnOff, 0, 0.0f, kSignalStatic);  // and settled at zero
    run(3);
    EXPECT_TRUE(engine.stateWord(lfo->index()) & Vx_Engine::kAsleep);
}

TEST_F(LfoRig, NanInputsNeverReachTheOutput) {
    fill(rate, NAN);
    fill(offset, NAN);
    for (float v : run(2)) ASSERT_TRUE(std::isfinite(v));
    send(Lfo::kShape, 99, 0.0f);  // clamped to the last shape
    fill(rate, 0.5f);
    fill(offset, 0.0f);
    for (float v : run(2)) ASSERT_TRUE(std::isfinite(v));
}

// An engine of a few LFOs and their readers, run block by block.
class LfoEngineRig : public ::testing::Test {
protected:
    void start() {
        engine.setBlockSize(kBlock);
        engine.resume();
    }
    void run(int blocks) {
        std::vector<float> left(kBlock), right(kBlock);
        float* outs[] = {left.data(), right.data()};
        for (int b = 0; b < blocks; ++b) engine.processBlock(outs, kBlock);
    }

    TestClient client;
    Vx_Engine engine{client, 44100.0};
};

// Two LFOs on the same rate: one read by a module that never sleeps, one read
// only by a module asleep until an event wakes it inside a chunk. While its
// reader sleeps the second may stop writing, but from the chunk the reader
// wakes in on, it must write what the first writes.
class UnreadLfoRig : public LfoEngineRig {
protected:
    void SetUp() override {
        client.build = [this](Vx_Engine& e) {
            watched = e.create<Lfo>(false);
            unread = e.create<Lfo>(false);
            awakeReader = e.create<ProbeModule>(false);
            sleepingReader = e.create<ProbeModule>(false, true);
            watched->connect(*awakeReader, awakeReader->index(), 0, 0, 0, 0, 0);
            unread->connect(*sleepingReader, sleepingReader->index(), 0, 0, 0, 0, 0);
            for (Lfo* lfo : {watched, unread}) lfo->setInput(Lfo::kRate, rate.data());
            return true;
        };
        start();
    }

    std::vector<float> rate = std::vector<float>(kChunk + 4, 0.37f);
    Lfo* watched = nullptr;
    Lfo* unread = nullptr;
    ProbeModule* awakeReader = nullptr;
    ProbeModule* sleepingReader = nullptr;
};

TEST_F(UnreadLfoRig, AReaderWakingMidChunkReadsWhatARunningLfoWrites) {
    const int shapes[] = {0, 2, 6, 14, 15};
    for (int shape : shapes) {
        for (Lfo* lfo : {watched, unread}) lfo->schedule(engine.clock(), Lfo::kShape, 0, shape, 0.0f, nullptr);
        sleepingReader->goToSleep();
        sleepingReader->wakeOnEvent = false;  // the LFOs' announcements do not wake it for good
        run(37);
        ASSERT_NE(engine.stateWord(sleepingReader->index()), 0) << "shape " << shape;
        sleepingReader->wakeOnEvent = true;
        sleepingReader->schedule(engine.clock() + 200, 5, 0, 0, 0.0f, nullptr);
        run(1);
        ASSERT_EQ(engine.stateWord(sleepingReader->index()), 0) << "shape " << shape;
        const float* expected = watched->outputBuffer(0);
        const float* actual = unread->outputBuffer(0);
        for (int k = 0; k < kChunk; ++k) ASSERT_NEAR(actual[k], expected[k], 1e-6f) << "shape " << shape << " at " << k;
        EXPECT_NEAR(unread->phase(), watched->phase(), 1e-12) << "shape " << shape;
    }
}

// Two LFOs on the same rate, one rendering whole chunks, the other pieces of
// odd lengths (an event that changes nothing splits its chunks), so most of
// its samples take the one-at-a-time path: both must write the same bits.
class SplitLfoRig : public LfoEngineRig {
protected:
    void SetUp() override {
        client.build = [this](Vx_Engine& e) {
            whole = e.create<Lfo>(false);
            split = e.create<Lfo>(false);
            for (Lfo* lfo : {whole, split}) {
                auto* reader = e.create<RecorderModule>(false);
                lfo->connect(*reader, reader->index(), 0, 0, 0, 0, 0);
                lfo->setInput(Lfo::kRate, rate.data());
            }
            return true;
        };
        start();
    }

    std::vector<float> rate = std::vector<float>(kChunk + 4, 4.7f);  // 47 Hz: a few wraps per case
    std::vector<float> level = std::vector<float>(kChunk + 4);
    Lfo* whole = nullptr;
    Lfo* split = nullptr;
};

TEST_F(SplitLfoRig, ShapesTakenFourAtATimeGiveWhatOneAtATimeGives) {
    for (std::size_t k = 0; k < level.size(); ++k) level[k] = 0.25f + static_cast<float>(k % 7) * 0.125f;
    // Rates from a phase that creeps through many binades below 1/2 to one
    // that crosses several within four samples, and one running backwards.
    const struct {
        int shape;
        bool levelBuffer;
        float rate;
    } cases[] = {{0, false, 4.7f},    {0, true, 4.7f},   {2, false, 4.7f},    {2, true, 4.7f},
                 {0, false, 0.0013f}, {2, true, 0.013f}, {2, false, 333.3f},  {0, false, 1234.5f},
                 {2, false, -2.9f},   {0, true, -47.0f}};
    // Every case on the wide path (where the processor has one) and on the baseline.
    for (const bool wide : {true, false})
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << (c.levelBuffer ? ", level buffer" : "")
                                        << ", rate " << c.rate << (wide ? "" : ", baseline path"));
        wide_path::allow(wide);
        std::fill(rate.begin(), rate.end(), c.rate);
        for (Lfo* lfo : {whole, split}) {
            lfo->setInput(Lfo::kLevel, c.levelBuffer ? level.data() : nullptr);
            lfo->schedule(engine.clock(), Lfo::kShape, 0, c.shape, 0.0f, nullptr);
            lfo->schedule(engine.clock(), Lfo::kPhaseReset, 0, 1, 0.0f, nullptr);
        }
        for (int b = 0; b < 40; ++b) {  // several cycles, so the phase wraps inside pieces too
            for (EngineTime at = 5; at < kChunk; at += 7 + 2 * (at % 3)) {
                split->schedule(engine.clock() + at, Lfo::kShape, 0, c.shape, 0.0f, nullptr);
            }
            run(1);
            const float* expected = whole->outputBuffer(0);
            const float* actual = split->outputBuffer(0);
            for (int k = 0; k < kChunk; ++k) ASSERT_EQ(actual[k], expected[k]) << "block " << b << " at " << k;
            // An ulp of phase seldom shows in a float, but it would drift on.
            ASSERT_EQ(split->phase(), whole->phase()) << "block " << b;
        }
    }
    wide_path::allow(true);
}

}  // namespace
