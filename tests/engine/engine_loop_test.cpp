// The block loop: chunking at the buffer wrap, decimation, the program-change
// fade, host lifecycle and long sessions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "support/probe_module.h"

namespace {

class EngineLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each build is counted, and the build succeeds only if the probe module is created, so a
        // rebuild shows up in builds.
        client.build = [this](Vx_Engine& e) {
            ++builds;
            return e.create<ProbeModule>(false) != nullptr;
        };
    }
    void start(double rate, int blockSize) {
        engine = std::make_unique<Vx_Engine>(client, rate);
        engine->setBlockSize(blockSize);
        engine->resume();
    }
    // Both channels are reset to zero before each block, so stale samples from the last block
    // cannot pass a check.
    void runBlock(int frames) {
        left.assign(frames, 0.0f);
        right.assign(frames, 0.0f);
        float* outputs[] = {left.data(), right.data()};
        engine->processBlock(outputs, frames);
    }
    // The probe is the last module because the builder creates only that one.
    ProbeModule& output() { return *static_cast<ProbeModule*>(engine->module(engine->moduleCount() - 1)); }

    TestClient client;
    int builds = 0;
    std::unique_ptr<Vx_Engine> engine;
    std::vector<float> left, right;
};

// 200 host frames are 800 internal frames. The first block renders 512 up to the wrap, then 288.
// The second starts at 288 and can render only 224 before the wrap, since 288 + 224 = 512.
TEST_F(EngineLoopTest, ChunksStopAtTheBufferWrap) {
    start(44100, 200);
    ASSERT_EQ(engine->bufferLength(), 512);
    runBlock(200);
    ASSERT_EQ(output().renders.size(), 2u);
    EXPECT_EQ(output().renders[0].count, 512);
    EXPECT_EQ(output().renders[1].count, 288);
    output().renders.clear();
    runBlock(200);
    EXPECT_EQ(output().renders[0].position, 288);
    EXPECT_EQ(output().renders[0].count, 224);
}

// A one-frame block needs 4 internal frames, so the buffer is 4 long and takes one render of 4.
TEST_F(EngineLoopTest, OneFrameBlockRendersOneChunkOfFour) {
    start(44100, 1);
    EXPECT_EQ(engine->bufferLength(), 4);
    runBlock(1);
    ASSERT_EQ(output().renders.size(), 1u);
    EXPECT_EQ(output().renders[0].count, 4);
}

TEST_F(EngineLoopTest, RandomHostBlocksRenderContiguouslyInsideTheBuffer) {
    for (int blockSize : {1, 3, 64, 127, 128, 129, 200, 4096}) {
        start(48000, blockSize);
        std::mt19937 random(static_cast<unsigned>(blockSize));
        int frames = 0;
        for (int block = 0; block < 200; ++block) {
            // Block sizes run from 1 to blockSize. Each render must fit the buffer and continue
            // exactly where the last one ended, in both buffer position and time.
            const int n = 1 + static_cast<int>(random() % static_cast<unsigned>(blockSize));
            runBlock(n);
            frames += n;
        }
        // Internal time starts at 1, so after all renders the cursor minus 1 equals 4 times the
        // host frames.
        EngineTime expectedCursor = 1;
        int expectedPosition = 0;
        for (const RenderCall& call : output().renders) {
            ASSERT_LE(call.count, 512);
            ASSERT_LE(call.position + call.count, engine->bufferLength());
            ASSERT_EQ(call.position, expectedPosition);
            ASSERT_EQ(call.cursor, expectedCursor);
            expectedCursor += static_cast<EngineTime>(call.count);
            expectedPosition = (call.position + call.count) % engine->bufferLength();
        }
        EXPECT_EQ(expectedCursor - 1, 4u * static_cast<unsigned>(frames)) << "block size " << blockSize;
    }
}

// Block one covers internal times 1..400. Host sample k of block two averages 401+4k..404+4k,
// which is 402.5 + 4k.
TEST_F(EngineLoopTest, EachHostSampleIsTheMeanOfItsFourInternalSamples) {
    start(44100, 100);
    output().fill = [](EngineTime t) { return static_cast<float>(t); };
    runBlock(100);
    runBlock(37);
    // Block two starts at internal time 401: samples 401..404 average to 402.5.
    for (int k = 0; k < 37; ++k) {
        EXPECT_EQ(left[k], 402.5f + 4.0f * static_cast<float>(k)) << k;
        // In these tests the right channel always reads as the negated left.
        EXPECT_EQ(right[k], -left[k]);
    }
}

TEST_F(EngineLoopTest, NonFiniteOutputBecomesSilence) {
    start(44100, 64);
    // Every internal sample is NaN or infinity, so the decimated output must come out as 0.0
    // throughout.
    output().fill = [](EngineTime t) {
        return t % 8 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    };
    runBlock(64);
    for (float sample : left) EXPECT_EQ(sample, 0.0f);
}

TEST_F(EngineLoopTest, NoGraphMeansSilence) {
    // The builder creates a module but reports failure, so the engine keeps no modules. In the
    // 1.0-filled buffers, left plus right must then be zero in every frame.
    client.build = [](Vx_Engine& e) {
        e.create<ProbeModule>(false);
        return false;  // the builder could not finish
    };
    engine = std::make_unique<Vx_Engine>(client, 44100.0);
    engine->resume();
    EXPECT_EQ(engine->moduleCount(), 0);
    left.assign(16, 1.0f);
    right.assign(16, 1.0f);
    float* outputs[] = {left.data(), right.data()};
    engine->processBlock(outputs, 16);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(left[k] + right[k], 0.0f);
}

// Host frames for the 84 ms fade at a host rate.
int fadeFrames(double hostRate) { return static_cast<int>(std::ceil(0.084 * hostRate)); }

TEST_F(EngineLoopTest, ProgramChangeFadesOutLoadsAtZeroAndFadesIn) {
    for (double rate : {44100.0, 96000.0}) {
        client.loads.clear();
        client.allNotesOff.clear();
        start(rate, 64);
        runBlock(64);
        // While blocks are running, the load is deferred until the fade reaches zero, so nothing
        // loads yet.
        engine->beginProgramChange(5);
        EXPECT_TRUE(client.loads.empty());

        runBlock(64);  // the first block plays on at full level and silences the notes
        EXPECT_EQ(left[63], 1.0f);
        ASSERT_EQ(client.allNotesOff.size(), 1u);

        std::vector<float> gains;
        // The 100000-sample cap stops the loop if the load never comes.
        while (client.loads.empty() && gains.size() < 100000) {
            runBlock(64);
            gains.insert(gains.end(), left.begin(), left.end());
        }
        ASSERT_EQ(client.loads, std::vector<int>{5});
        const auto zeroAt = std::find(gains.begin(), gains.end(), 0.0f) - gains.begin();
        // The unattenuated block already took the first step; float steps may land a sample or two early.
        EXPECT_NEAR(static_cast<double>(zeroAt), fadeFrames(rate) - 2, 2.0) << rate;
        // The gains read in reverse must be sorted, so the fade-out never rises.
        EXPECT_TRUE(std::is_sorted(gains.rbegin(), gains.rend()));
        EXPECT_EQ(engine->fadeState(), Vx_Engine::kFadeIn);

        int fadeIn = 0;
        while (engine->fadeState() != Vx_Engine::kFadeNone && fadeIn < 100000) {
            runBlock(64);
            fadeIn += 64;
        }
        // The fade-in is counted in whole 64-frame blocks, so it may miss fadeFrames by up to one
        // block.
        EXPECT_NEAR(fadeIn, fadeFrames(rate), 64.0);
        runBlock(64);
        EXPECT_EQ(left[0], 1.0f);
    }
}

// Program changes load at once when no block has run since resume, and also while suspended.
// Numbers outside 0..127 (128 and -1) load nothing and start no fade.
TEST_F(EngineLoopTest, ProgramChangeLoadsAtOnceWhileIdle) {
    start(44100, 64);
    engine->beginProgramChange(3);  // resumed, but no block yet
    EXPECT_EQ(client.loads, std::vector<int>{3});
    runBlock(64);
    engine->suspend();
    engine->beginProgramChange(4);
    EXPECT_EQ(client.loads, (std::vector<int>{3, 4}));
    engine->beginProgramChange(128);
    engine->beginProgramChange(-1);
    EXPECT_EQ(client.loads.size(), 2u);
    EXPECT_EQ(engine->fadeState(), Vx_Engine::kFadeNone);
}

// These tests expect a buffer of four times the block size, held between 4 and 512: 0→4, 1→4,
// 32→128, 64→256, 200→512. New rate and block settings take effect only at the next resume.
TEST_F(EngineLoopTest, RateAndBlockChangesWaitForTheRebuildingResume) {
    start(44100, 64);
    runBlock(64);
    ASSERT_EQ(builds, 1);
    engine->setSampleRate(96000);
    engine->setBlockSize(32);
    EXPECT_EQ(engine->internalRate(), 4 * 44100);
    EXPECT_EQ(engine->bufferLength(), 256);
    EXPECT_EQ(engine->tables().builtForRate, 4 * 44100);
    // The render still uses the old length of 256.
    runBlock(64);
    EXPECT_EQ(output().renders.back().count, 256);

    engine->suspend();
    engine->resume();
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(engine->internalRate(), 4 * 96000);
    EXPECT_EQ(engine->bufferLength(), 128);
    EXPECT_EQ(engine->tables().builtForRate, 4 * 96000);

    engine->suspend();
    engine->resume();  // same rate and length: no rebuild
    EXPECT_EQ(builds, 2);
}

// A block size of 0 gives the minimum buffer of 4, so 3 host frames take three renders. A sample
// rate of 0 falls back to an internal rate of 4 x 44100.
TEST_F(EngineLoopTest, DegenerateBlockSizesAndRatesStillRun) {
    start(44100, 0);
    EXPECT_EQ(engine->bufferLength(), 4);
    runBlock(3);
    EXPECT_EQ(output().renders.size(), 3u);

    engine = std::make_unique<Vx_Engine>(client, 0.0);
    engine->resume();
    EXPECT_EQ(engine->internalRate(), 4 * 44100);
}

TEST_F(EngineLoopTest, EventsKeepFlowingAcrossTheOld32BitClockWrap) {
    start(44100, 128);
    // The clock starts 1000 before 2^32. The six events fall 300 apart and run to 500 past the
    // wrap. Four blocks of 128 host frames are 2048 internal frames, enough to reach them all.
    const EngineTime wrap = EngineTime{1} << 32;
    engine->setClockForTesting(wrap - 1000);
    std::vector<EngineTime> times;
    for (int n = 0; n < 6; ++n) times.push_back(wrap - 1000 + 300 * static_cast<EngineTime>(n));
    for (EngineTime t : times) output().schedule(t, 0, 0, 0, 0.0f, nullptr);
    for (int block = 0; block < 4; ++block) runBlock(128);
    ASSERT_EQ(output().handled.size(), times.size());
    // Each event must be handled at its exact 64-bit time, in order, with no event lost or
    // wrapped.
    for (std::size_t n = 0; n < times.size(); ++n) EXPECT_EQ(output().handled[n].time, times[n]);
    EXPECT_GT(engine->clock(), wrap);
}

TEST_F(EngineLoopTest, SuspendKeepsPendingEventsAtTheirDistance) {
    start(44100, 128);
    for (int block = 0; block < 10; ++block) runBlock(128);
    // The event is scheduled 220 internal frames ahead. After suspend and resume, it must still
    // fall 220 into the next block.
    output().schedule(engine->clock() + 220, 0, 0, 9, 0.0f, nullptr);
    engine->suspend();
    engine->resume();
    output().handled.clear();
    runBlock(128);
    ASSERT_EQ(output().handled.size(), 1u);
    EXPECT_EQ(output().handled[0].position, 220);
}

}  // namespace
