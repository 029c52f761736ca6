// The per-voice MPE selector: which channel's signals reach the voice, with
// their offsets, and how long it renders before it sleeps.
#include <gtest/gtest.h>

#include <array>

#include "midi/MPE_Switch.h"
#include "support/midi_merge_tempo_harness.h"

namespace {

using Switch = Vx_DSP_MPE_Switch;
using Harness = ModuleHarness<Switch>;

// Outputs are checked over this many circular positions.
constexpr int kBufferLength = 256;  // 64-frame host blocks
// One input per group and channel; input kChannels * group + channel.
constexpr int kSignalInputs = Switch::kGroups * Switch::kChannels;
constexpr float kOffset0 = 0.5f;
constexpr float kOffset1 = 0.25f;

// The signals the switch reads: input p holds the constant p, the offsets of
// groups 0 and 1 are connected, those of groups 2 and 3 are not.
class MpeSwitchTest : public ::testing::Test {
protected:
    // Because input p holds the constant p, an output value tells which input it came from.
    MpeSwitchTest() {
        for (int port = 0; port < kSignalInputs; ++port) holdConstant(port, static_cast<float>(port));
        offset0.fill(kOffset0);
        offset1.fill(kOffset1);
    }

    // Only groups 0 and 1 get offset buffers; inVoiceBlock is passed on to the harness.
    Harness::Options options(bool inVoiceBlock = false) {
        return {.recordedOutputs = {0, 1, 2, 3},
                .wire =
                    [this](Switch& module) {
                        for (int port = 0; port < kSignalInputs; ++port) module.setInput(port, signals[port].data());
                        module.setInput(Switch::kOffset0In, offset0.data());
                        module.setInput(Switch::kOffset1In, offset1.data());
                    },
                .inVoiceBlock = inVoiceBlock};
    }

    void holdConstant(int port, float value) { signals[port].fill(value); }

    // Every position of the group's circular output holds `expected`.
    static void expectOutputHolds(Harness& harness, int group, float expected) {
        const float* out = harness.module().outputBuffer(group);
        for (int position = 0; position < kBufferLength; ++position) {
            ASSERT_EQ(out[position], expected) << "group " << group << " position " << position;
        }
    }
    // For group 1, channel 3 this is input 15 + 3, as the tests write it, plus 0.25; groups 2 and
    // 3 add 0 as their offsets are unconnected.
    static float selectedValue(int group, int channel) {
        const float offsets[Switch::kGroups] = {kOffset0, kOffset1, 0.0f, 0.0f};
        return static_cast<float>(Switch::kChannels * group + channel) + offsets[group];
    }
    static void expectChannel(Harness& harness, int channel) {
        for (int group = 0; group < Switch::kGroups; ++group) {
            expectOutputHolds(harness, group, selectedValue(group, channel));
        }
    }
    // Tags of the events on one group's output, in order.
    static std::vector<int> tagsOn(Harness& harness, int group) {
        std::vector<int> tags;
        for (const ReceivedEvent& event : harness.eventsOn(group)) tags.push_back(event.tag);
        return tags;
    }

    using Buffer = std::array<float, 512 + Vx_ModuleBase::kBufferPadding>;
    std::array<Buffer, kSignalInputs> signals{};
    Buffer offset0{};
    Buffer offset1{};
};

// Channel events below 0 select channel 0 and those above 14 select 14, so -1 gives 0 and 99 gives
// 14.
TEST_F(MpeSwitchTest, SelectsTheVoicesChannelClampedToTheMemberChannels) {
    struct Case {
        int32_t channelEvent;
        int selected;
    };
    // The allocator sends the channel nibble - 1: 3 for MIDI channel 5.
    const Case cases[] = {{3, 3}, {0, 0}, {14, 14}, {-1, 0}, {99, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channelEvent);
        Harness harness(options());
        harness.send(Switch::kChannelIn, c.channelEvent);
        harness.runBlock();
        expectChannel(harness, c.selected);
    }
}

// One change of channel announces each group once with tag 0, renders, and the module is asleep at
// the end of the block.
TEST_F(MpeSwitchTest, RendersOneBufferLengthAfterTheLastChangeThenSleeps) {
    Harness harness(options());
    harness.send(Switch::kChannelIn, 3);
    harness.runBlock();
    expectChannel(harness, 3);
    EXPECT_TRUE(harness.asleep());
    for (int group = 0; group < Switch::kGroups; ++group) EXPECT_EQ(tagsOn(harness, group), std::vector<int>{0});

    // Asleep, it no longer copies: a value that changed without an event stays out.
    holdConstant(15 + 3, -1.0f);
    // Input 18 changed to -1 with no event, so the sleeping switch keeps group 1 at the old value.
    harness.runBlock();
    expectOutputHolds(harness, 1, selectedValue(1, 3));
}

// A ramp on the selected pressure input, marked active, keeps the switch awake and copied position
// by position; marking it static copies the settled 0.75 once and lets it sleep.
TEST_F(MpeSwitchTest, FollowsALiveSelectedInputUntilItSettles) {
    Harness harness(options());
    harness.send(Switch::kChannelIn, 3);
    harness.runBlock();
    harness.forgetRecorded();

    const int pressure = 15 + 3;
    for (std::size_t position = 0; position < signals[pressure].size(); ++position) {
        signals[pressure][position] = 0.001f * static_cast<float>(position);
    }
    harness.send(pressure, 0, 0.0f, kSignalActive);
    for (int block = 0; block < 4; ++block) harness.runBlock();
    EXPECT_FALSE(harness.asleep());
    const float* out = harness.module().outputBuffer(1);
    for (int position = 0; position < kBufferLength; ++position) {
        ASSERT_EQ(out[position], signals[pressure][position] + kOffset1) << position;
    }

    holdConstant(pressure, 0.75f);
    harness.send(pressure, 0, 0.0f, kSignalStatic);
    harness.runBlock();
    expectOutputHolds(harness, 1, 0.75f + kOffset1);
    EXPECT_TRUE(harness.asleep());
    EXPECT_EQ(tagsOn(harness, 1), (std::vector<int>{kSignalActive, kSignalStatic}));
    for (int group : {0, 2, 3}) EXPECT_TRUE(harness.eventsOn(group).empty()) << group;
}

// Input 4 is group 0, channel 4, not this voice's channel 3: its activity emits nothing and the
// switch stays asleep.
TEST_F(MpeSwitchTest, IgnoresActivityOnChannelsOfOtherVoices) {
    Harness harness(options());
    harness.send(Switch::kChannelIn, 3);
    harness.runBlock();
    harness.forgetRecorded();

    const int otherBend = 4;
    holdConstant(otherBend, -7.0f);
    harness.send(otherBend, 0, 0.0f, kSignalActive);
    harness.runBlock();
    EXPECT_TRUE(harness.asleep());
    expectChannel(harness, 3);
    EXPECT_TRUE(harness.recorder().received.empty());

    // Its liveness is remembered for when the channel becomes this voice's.
    harness.send(Switch::kChannelIn, otherBend);
    // After switching to channel 4 the remembered active mark keeps it awake over two blocks.
    harness.runBlock();
    harness.runBlock();
    EXPECT_FALSE(harness.asleep());
    EXPECT_EQ(tagsOn(harness, 0), std::vector<int>{kSignalActive});
    expectOutputHolds(harness, 0, -7.0f + kOffset0);
}

// The same channel again emits nothing; a new one re-announces all four groups with tag 0 and then
// sleeps.
TEST_F(MpeSwitchTest, ANewChannelAnnouncesEveryOutputAgain) {
    Harness harness(options());
    harness.send(Switch::kChannelIn, 3);
    harness.runBlock();
    harness.forgetRecorded();
    harness.send(Switch::kChannelIn, 3);  // unchanged: nothing to do
    harness.runBlock();
    EXPECT_TRUE(harness.recorder().received.empty());

    harness.send(Switch::kChannelIn, 9);
    harness.runBlock();
    expectChannel(harness, 9);
    for (int group = 0; group < Switch::kGroups; ++group) EXPECT_EQ(tagsOn(harness, group), std::vector<int>{0});
    EXPECT_TRUE(harness.asleep());
}

// In a voice block the channel arrives while parked and group 2 stays 0, unrendered; clearing
// kParked from the state word lets the next block render channel 6.
TEST_F(MpeSwitchTest, AParkedVoiceTakesItsChannelAndRendersOnceStarted) {
    Harness harness(options(true));
    harness.send(Switch::kChannelIn, 6);  // the allocator sends the channel before it starts the voice
    harness.runBlock();
    expectOutputHolds(harness, 2, 0.0f);

    harness.engine->stateWord(harness.module().index()) &= ~Vx_Engine::kParked;
    harness.runBlock();
    expectChannel(harness, 6);
}

}  // namespace
