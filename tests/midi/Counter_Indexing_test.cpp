// Sequencer step counters: stepping and wrapping within the range, restarts
// at note start, switching off, and the editor displays they keep current.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "midi/Counter_Indexing.h"
#include "support/probe_module.h"

namespace {

using Counter = Vx_DSP_Counter_Indexing;

// One call to refreshEditorControl; the defaulted equality compares the float exactly, so expected
// values must be the same float literals the counter sends.
struct Refresh {
    int id;
    float value;
    bool operator==(const Refresh&) const = default;
};

// Keeps every editor refresh in arrival order so tests can index into them.
class DisplayClient : public TestClient {
public:
    void refreshEditorControl(int id, float value) override { refreshes.push_back({id, value}); }
    std::vector<Refresh> refreshes;
};

class CounterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The callback fills counter and out; the engine is created only after it is set.
        client.build = [this](Vx_Engine& e) {
            counter = e.create<Counter>(false);
            out = e.create<RecorderModule>(false);
            // These two ids come back as the ids of the refreshes checked below, 439 then 438 for
            // each step.
            counter->setSetting(0, 439, 0);  // the step display and its companion, as the patch names them
            counter->setSetting(1, 438, 0);
            counter->connect(*out, out->index(), Counter::kIndexOut, 0, 0, 0, 0);
            return true;
        };
        engine = std::make_unique<Vx_Engine>(client, 44100.0);
        engine->setBlockSize(128);
        engine->resume();
        // Starting 100 samples past the engine clock keeps every scheduled event in the future.
        now = engine->clock() + 100;
    }

    // The same number goes out as integer and float, at the current `now`.
    void send(int port, int32_t integer) {
        counter->schedule(now, port, 0, integer, static_cast<float>(integer), nullptr);
    }
    // Pulses as the tempo module sends them: integer 1, then integer 0 one sample later.
    void pulse(int port) {
        counter->schedule(now, port, 0, 1, 1.0f, nullptr);
        counter->schedule(now + 1, port, 0, 0, 0.0f, nullptr);
    }
    void ticks(int count) {
        // Ticks are 1000 samples apart, and `now` ends 1000 past the last tick, so a later send
        // lands after it.
        for (int k = 0; k < count; ++k, now += 1000) pulse(Counter::kClock);
    }
    // Runs blocks until the clock passes `now`, so every event scheduled so far has been
    // processed, then returns and clears the recorded indices.
    std::vector<int> steps() {
        float left[128];
        float right[128];
        float* outputs[] = {left, right};
        while (engine->clock() <= now) engine->processBlock(outputs, 128);
        std::vector<int> indices;
        for (const ReceivedEvent& e : out->received) {
            // Each index event carries the step as both integer and float.
            EXPECT_EQ(e.value, static_cast<float>(e.integer));
            indices.push_back(e.integer);
        }
        out->received.clear();
        return indices;
    }

    DisplayClient client;
    std::unique_ptr<Vx_Engine> engine;
    Counter* counter = nullptr;
    RecorderModule* out = nullptr;
    EngineTime now = 0;
};

// Last 7 gives steps 0 to 7; ten ticks wrap after 7 to 0, 1. Two refreshes per tick make 20, and
// entries 14 and 15 belong to the eighth tick, which shows step 7 as 7.2f on both displays.
TEST_F(CounterTest, EightStepsRunForwardAndWrapShowingEachStep) {
    send(Counter::kLast, 7);  // "Seq Steps" 8
    ticks(10);
    EXPECT_EQ(steps(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1}));
    ASSERT_EQ(client.refreshes.size(), 20u);
    EXPECT_EQ(client.refreshes[14], (Refresh{439, 7.2f}));
    EXPECT_EQ(client.refreshes[15], (Refresh{438, 7.2f}));
}

struct ModeCase {
    const char* name;
    int mode;
    int first;
    int last;
    std::vector<int> expected;
};

// Reuses the CounterTest setup for each ModeCase.
class CounterModeTest : public CounterTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(CounterModeTest, StepsInItsOrder) {
    const ModeCase& c = GetParam();
    // Mode, first and last all arrive at the same sample, before the first tick.
    send(Counter::kMode, c.mode);
    send(Counter::kFirst, c.first);
    send(Counter::kLast, c.last);
    // One tick per expected index.
    ticks(static_cast<int>(c.expected.size()));
    EXPECT_EQ(steps(), c.expected);
}

// Bounce turns at both ends without repeating them (0 to 3 gives 3, 2, not 3, 3). RangeClamped
// shows that first -4 and last 99 act as 0 and 15: sixteen steps, then back to 0.
INSTANTIATE_TEST_SUITE_P(Modes, CounterModeTest,
                         ::testing::Values(ModeCase{"Forward", Counter::kForward, 0, 3, {0, 1, 2, 3, 0, 1}},
                                           ModeCase{"ForwardFromFirst", Counter::kForward, 1, 3, {1, 2, 3, 1, 2}},
                                           ModeCase{"Backward", Counter::kBackward, 0, 3, {3, 2, 1, 0, 3, 2}},
                                           ModeCase{"Bounce", Counter::kBounce, 0, 3, {0, 1, 2, 3, 2, 1, 0, 1}},
                                           ModeCase{"BounceMode6", 6, 1, 2, {1, 2, 1, 2}},
                                           ModeCase{"BounceOnOneStep", Counter::kBounce, 2, 2, {2, 2, 2}},
                                           ModeCase{"RangeClamped", Counter::kForward, -4, 99,
                                                    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}}),
                         [](const ::testing::TestParamInfo<ModeCase>& mode) { return std::string(mode.param.name); });

// Sixty draws must all lie in 2 to 5 and each of the four values must turn up at least once; seen
// is sized for indices 0 to 15.
TEST_F(CounterTest, RandomStaysInsideTheRange) {
    send(Counter::kMode, Counter::kRandom);
    send(Counter::kFirst, 2);
    send(Counter::kLast, 5);
    ticks(60);
    const std::vector<int> drawn = steps();
    ASSERT_EQ(drawn.size(), 60u);
    std::vector<int> seen(16, 0);
    for (int index : drawn) {
        ASSERT_GE(index, 2);
        ASSERT_LE(index, 5);
        ++seen[index];
    }
    for (int index = 2; index <= 5; ++index) EXPECT_GT(seen[index], 0) << index;
}

// After three ticks `now` is where the next tick goes, so the reset pulse and the first of the two
// ticks share a sample, and that tick yields step 0.
TEST_F(CounterTest, NoteStartRestartsAtTheFirstStep) {
    send(Counter::kLast, 7);
    ticks(3);
    // The tempo module restarts and ticks on the same sample when a phrase begins.
    pulse(Counter::kReset);
    ticks(2);
    EXPECT_EQ(steps(), (std::vector<int>{0, 1, 2, 0, 1}));

    // Going backward, a restart begins at the last step, 7.
    send(Counter::kMode, Counter::kBackward);
    pulse(Counter::kReset);
    ticks(2);
    EXPECT_EQ(steps(), (std::vector<int>{7, 6}));
}

// The switch-off and the next two ticks share samples with nothing emitted, the reset arrives
// while off, and 438 last shows -1.8f. Switched on again, the first tick gives step 0.
TEST_F(CounterTest, SwitchedOffItIsSilentAndShowsOffThenStartsAgainFromTheFirstStep) {
    send(Counter::kLast, 7);
    ticks(3);
    send(Counter::kEnable, 0);
    ticks(2);
    pulse(Counter::kReset);
    EXPECT_EQ(steps(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(client.refreshes.back(), (Refresh{438, -1.8f}));

    send(Counter::kEnable, 1);
    ticks(2);
    EXPECT_EQ(steps(), (std::vector<int>{0, 1}));
}

// With last lowered to 3 the index 6 lies beyond the end; the next ticks give 1 and 2, so it was
// moved to 0 without emitting, and the tick advanced from there.
TEST_F(CounterTest, FewerStepsMoveAnIndexBeyondTheEndToTheStart) {
    send(Counter::kLast, 15);
    ticks(7);  // 0 ... 6
    send(Counter::kLast, 3);
    ticks(2);
    EXPECT_EQ(steps(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 1, 2}));
}

}  // namespace
