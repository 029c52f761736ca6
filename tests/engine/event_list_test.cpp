// Timed events between modules: ordering, lateness, chunk edges, sleeping and
// parked receivers, connection fan-out and the event pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/probe_module.h"

namespace {

// Fixture that owns the client, the engine and the two output buffers. Every test calls build()
// first. probe() is only valid because build() creates nothing but ProbeModules, and
// clearRecords() drops what earlier blocks left behind.
class EventListTest : public ::testing::Test {
protected:
    // Builds `count` probes (module 0 .. count-1), resumes, and runs one block
    // so the engine is past its start-up state.
    void build(int count, std::size_t poolSize = Vx_Engine::kDefaultEventPoolSize) {
        // The pool size reaches the engine unchanged; the exhausted-pool test passes 4 here so
        // that it can overrun the pool with six events.
        engine = std::make_unique<Vx_Engine>(client, 44100.0, poolSize);
        // Creates `count` probes in order, so module i is the i-th probe. A null from any create
        // call makes the lambda return false, which reports a failed build.
        client.build = [this, count](Vx_Engine& e) {
            for (int i = 0; i < count; ++i) {
                if (e.create<ProbeModule>(false) == nullptr) return false;
            }
            return true;
        };
        engine->setBlockSize(128);  // one 512-sample chunk per block
        engine->resume();
        runBlock();
    }
    void runBlock(int frames = 128) {
        // The buffers are resized and zeroed to `frames` on every call, so a shorter block never
        // leaves stale samples behind.
        left.assign(frames, 0.0f);
        right.assign(frames, 0.0f);
        float* outputs[] = {left.data(), right.data()};
        engine->processBlock(outputs, frames);
    }
    ProbeModule& probe(int index) { return *static_cast<ProbeModule*>(engine->module(index)); }
    // Records from the start-up block in build() and from earlier blocks would otherwise fill
    // handled and renders, and the index checks below would read the wrong entries.
    void clearRecords() {
        for (int i = 0; i < engine->moduleCount(); ++i) {
            probe(i).handled.clear();
            probe(i).renders.clear();
        }
    }

    TestClient client;
    std::unique_ptr<Vx_Engine> engine;
    std::vector<float> left, right;
};

// All three events fall at clock()+8, which is position 8 inside the next chunk. They must come
// out as n = 1, 2, 3, the order in which they were scheduled.
TEST_F(EventListTest, EqualTimesAreHandledInSchedulingOrder) {
    build(1);
    clearRecords();
    const EngineTime at = engine->clock() + 8;
    for (int n = 1; n <= 3; ++n) probe(0).schedule(at, 0, 0, n, 0.0f, nullptr);
    runBlock();
    ASSERT_EQ(probe(0).handled.size(), 3u);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(probe(0).handled[n].integer, n + 1);
        EXPECT_EQ(probe(0).handled[n].position, 8);
    }
}

TEST_F(EventListTest, ShuffledTimesComeOutSortedAndStable) {
    build(1);
    clearRecords();
    // The fixed seed makes the 200 times repeatable. Each time is within 40 samples of the chunk
    // start, so all of them land in one block.
    std::mt19937 random(7);
    const EngineTime base = engine->clock();
    for (int n = 0; n < 200; ++n) {
        probe(0).schedule(base + random() % 40, 0, 0, n, 0.0f, nullptr);
    }
    runBlock();
    const auto& handled = probe(0).handled;
    ASSERT_EQ(handled.size(), 200u);
    // Events are ordered by time, and ties by `integer`. `integer` equals the scheduling index, so
    // this also checks that ties stay in insertion order.
    EXPECT_TRUE(std::is_sorted(handled.begin(), handled.end(), [](const auto& a, const auto& b) {
        return a.time < b.time || (a.time == b.time && a.integer < b.integer);
    }));
}

TEST_F(EventListTest, LateEventIsHandledBeforeAnyRendering) {
    build(1);
    runBlock();
    clearRecords();
    const int position = engine->position();
    // Both times lie before the current chunk. Time 0 is the earlier of the two, so it is handled
    // first. Both events are handled at the current position, and no render is cut.
    probe(0).schedule(engine->clock() - 100, 0, 0, 1, 0.0f, nullptr);
    probe(0).schedule(0, 0, 0, 2, 0.0f, nullptr);
    runBlock();
    ASSERT_EQ(probe(0).handled.size(), 2u);
    EXPECT_EQ(probe(0).handled[0].integer, 2);  // the earlier time first
    EXPECT_EQ(probe(0).handled[1].position, position);
    ASSERT_EQ(probe(0).renders.size(), 1u);  // one uninterrupted render after the events
    EXPECT_EQ(probe(0).renders[0].position, position);
    EXPECT_EQ(probe(0).renders[0].count, 512);
}

TEST_F(EventListTest, EventAtChunkEndWaitsForTheNextChunk) {
    build(1);
    clearRecords();
    // Chunks are half open. With 512 samples per block, clock()+512 is the first sample of the
    // next chunk, so the event stays queued (eventTail is non-null) until the following block
    // handles it at position 0.
    const EngineTime chunkEnd = engine->clock() + 512;
    probe(0).schedule(chunkEnd, 0, 0, 1, 0.0f, nullptr);
    runBlock();
    EXPECT_TRUE(probe(0).handled.empty());
    EXPECT_NE(engine->eventTail(0), nullptr);
    runBlock();
    ASSERT_EQ(probe(0).handled.size(), 1u);
    EXPECT_EQ(probe(0).handled[0].position, 0);
}

TEST_F(EventListTest, EventSplitsRenderingExactlyAtItsTime) {
    build(1);
    clearRecords();
    // The event at +100 splits the 512-sample chunk into 100 samples before it and 412 after it.
    // The second render starts where the event's time is.
    probe(0).schedule(engine->clock() + 100, 0, 0, 1, 0.0f, nullptr);
    runBlock();
    ASSERT_EQ(probe(0).renders.size(), 2u);
    EXPECT_EQ(probe(0).renders[0].count, 100);
    EXPECT_EQ(probe(0).renders[1].position, 100);
    EXPECT_EQ(probe(0).renders[1].count, 412);
    EXPECT_EQ(probe(0).renders[1].cursor, probe(0).handled[0].time);
}

TEST_F(EventListTest, ParkedModuleHandlesEventsButRendersNothing) {
    build(1);
    clearRecords();
    // The module is parked before scheduling, so the event arrives for a module that must not
    // render.
    engine->stateWord(0) = Vx_Engine::kParked;
    probe(0).schedule(engine->clock() + 10, 0, 0, 1, 0.0f, nullptr);
    probe(0).wakeOnEvent = true;
    runBlock();
    EXPECT_EQ(probe(0).handled.size(), 1u);
    EXPECT_TRUE(probe(0).renders.empty());
    EXPECT_EQ(engine->stateWord(0), Vx_Engine::kParked);  // an event clears only the asleep bit
}

TEST_F(EventListTest, SleepingModuleRendersAgainFromTheWakingEvent) {
    build(1);
    // After one block the probe reports kAsleep. The next block has no events, so the probe gets
    // no render call at all.
    probe(0).goToSleep();
    runBlock();
    EXPECT_EQ(engine->stateWord(0), Vx_Engine::kAsleep);
    clearRecords();
    runBlock();
    EXPECT_TRUE(probe(0).renders.empty());  // asleep and nothing pending: not even called

    probe(0).wakeOnEvent = true;
    // Waking at +300 leaves 512 - 300 = 212 samples. The state word goes back to 0.
    probe(0).schedule(engine->clock() + 300, 0, 0, 1, 0.0f, nullptr);
    runBlock();
    ASSERT_EQ(probe(0).renders.size(), 1u);
    EXPECT_EQ(probe(0).renders[0].position, 300);
    EXPECT_EQ(probe(0).renders[0].count, 212);
    EXPECT_EQ(engine->stateWord(0), 0);
}

TEST_F(EventListTest, ConnectionWithCountAndStrideReachesEveryCopy) {
    // With count 3 and stride 40 starting at module 10, the record reaches modules 10, 50 and 90.
    // That needs at least 91 modules, and every other probe must get nothing.
    build(91);
    clearRecords();
    probe(0).connect(probe(10), 10, 0, 3, 3, 40, 0);
    probe(0).emit(engine->clock(), 0, 0, 42, 0.5f, nullptr);
    runBlock();
    for (int i = 0; i < 91; ++i) {
        const bool receiver = i == 10 || i == 50 || i == 90;
        ASSERT_EQ(probe(i).handled.size(), receiver ? 1u : 0u) << "module " << i;
        if (receiver) {
            EXPECT_EQ(probe(i).handled[0].port, 3);
        }
    }
}

TEST_F(EventListTest, VoiceCopiesShareOneRecordButEachGetsTheBuffer) {
    build(3);
    // Copy 1 of a voice connection records nothing: copy 0's record already reaches it.
    EXPECT_TRUE(probe(0).connect(probe(2), 2, 1, 7, 8, 34, 1));
    // connect() still succeeds and fills the input pointer and the source, even though the
    // connection list for that output stays empty.
    EXPECT_EQ(probe(0).connections(1), nullptr);
    EXPECT_EQ(probe(2).input(7), probe(0).outputBuffer(1));
    EXPECT_EQ(probe(2).inputSource(7), &probe(0));
}

// The second recorder is connected first, so delivery order {2, 1} follows connection order, not
// module index. No block is rendered here: the recorders see the event during the emit call
// itself.
TEST(EventFanOut, SameOutputToTwoTargetsDeliversInConnectionOrder) {
    TestClient client;
    Vx_Engine engine(client, 44100.0);
    std::vector<int> order;
    client.build = [&](Vx_Engine& e) {
        auto* source = e.create<ProbeModule>(false);
        auto* first = e.create<RecorderModule>(false);
        auto* second = e.create<RecorderModule>(false);
        first->arrivalOrder = second->arrivalOrder = &order;
        source->connect(*second, second->index(), 0, 5, 0, 0, 0);
        source->connect(*first, first->index(), 0, 6, 0, 0, 0);
        return true;
    };
    engine.resume();
    static_cast<ProbeModule*>(engine.module(0))->emit(engine.clock(), 0, 0, 1, 0.0f, nullptr);
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    EXPECT_EQ(static_cast<RecorderModule*>(engine.module(2))->received[0].port, 5);
    EXPECT_EQ(static_cast<RecorderModule*>(engine.module(1))->received[0].port, 6);
}

TEST_F(EventListTest, ExhaustedPoolDropsAndCountsWithoutDisturbingTheList) {
    // A pool of 4 records against six schedules. The last two are dropped and counted, the first
    // four (integers 0 to 3) are handled, and all four records return after handling.
    build(1, 4);
    clearRecords();
    for (int n = 0; n < 6; ++n) probe(0).schedule(engine->clock() + n, 0, 0, n, 0.0f, nullptr);
    EXPECT_EQ(engine->eventPool().droppedCount(), 2u);
    runBlock();
    ASSERT_EQ(probe(0).handled.size(), 4u);
    EXPECT_EQ(probe(0).handled.back().integer, 3);
    EXPECT_EQ(engine->eventPool().available(), 4u);  // every record went back
}

TEST_F(EventListTest, RebuildReturnsPendingEventsToThePool) {
    build(2);
    const std::size_t before = engine->eventPool().available();
    // The event at +5000 is still pending when the graph is rebuilt, so the count matching
    // `before` shows that the rebuild gave its record back.
    probe(1).schedule(engine->clock() + 5000, 0, 0, 1, 0.0f, nullptr);
    engine->setBlockSize(64);
    engine->resume();  // a new buffer length rebuilds the graph
    EXPECT_EQ(engine->eventPool().available(), before);
}

}  // namespace
