// The four-slot mixer: the sum of chosen sources times gains, its status
// announcements, sleeping a buffer length after the inputs settle, the
// four-sample groups it writes, clamping, and source choices kept to the
// connected candidates.
#include <gtest/gtest.h>

#include <map>

#include "engine/glue/4xChoice_to_1.h"
#include "support/glue_bench.h"

namespace {

constexpr int kGainPort = 0;     // slot k's gain is on port k
constexpr int kChoicePort = 20;  // slot k's source choice is on port 20 + k
constexpr int kClampMaximumPort = 38;
constexpr int kFirstCandidate = 39;

// A live signal that never crosses zero: 0.25 ... 2.0 in steps of a quarter.
float liveSignal(EngineTime t) { return static_cast<float>(t % 8 + 1) * 0.25f; }

// The mixer with constant buffers on chosen inputs and, optionally, a live
// probe on one candidate. A recorder hears output 0's announcements.
class ChoiceBench {
public:
    explicit ChoiceBench(const std::map<int, float>& constants, int liveCandidatePort = -1) {
        bench.start([&](Vx_Engine& e) {
            if (liveCandidatePort >= 0) {
                probe = e.create<ProbeModule>(false);
                probe->fill = liveSignal;
            }
            choice = e.create<Vx_DSP_4xChoice_to_1>(false);
            recorder = e.create<RecorderModule>(false);
            choice->connect(*recorder, recorder->index(), 0, 0, 0, 0, 0);
            if (probe != nullptr) probe->connect(*choice, choice->index(), 0, liveCandidatePort, 0, 0, 0);
            for (auto [port, value] : constants) {
                std::vector<float>& buffer = buffers[port];
                buffer.assign(static_cast<std::size_t>(e.bufferLength() + Vx_ModuleBase::kBufferPadding), value);
                choice->setInput(port, buffer.data());
            }
        });
    }

    void deliver(EngineTime time, int port, int tag = kSignalStatic, int32_t integer = 0, float value = 0.0f) {
        choice->schedule(time, port, tag, integer, value, nullptr);
    }
    // Static status events for every constant input, at `time`.
    void announceConstants(EngineTime time) {
        for (const auto& entry : buffers) deliver(time, entry.first);
    }
    std::vector<float> output() const {
        const float* out = choice->outputBuffer(0);
        return {out, out + bench.bufferLength()};
    }
    std::vector<int> announcedTags() const {
        std::vector<int> tags;
        for (const ReceivedEvent& event : recorder->received) tags.push_back(event.tag);
        return tags;
    }

    GlueBench bench;
    std::map<int, std::vector<float>> buffers;
    ProbeModule* probe = nullptr;
    Vx_DSP_4xChoice_to_1* choice = nullptr;
    RecorderModule* recorder = nullptr;
};

std::vector<float> filled(int length, float value) {
    return std::vector<float>(static_cast<std::size_t>(length), value);
}

TEST(FourChoiceToOneTest, MixesChosenSourcesInSlotOrderAndStaysLiveWhileASourceIs) {
    // Candidates 39 = 2 and 41 = 3 are constant, 40 is live; gains 0.5, 2 and 1.
    ChoiceBench b({{39, 2.0f}, {41, 3.0f}, {0, 0.5f}, {1, 2.0f}, {2, 1.0f}}, 40);
    const EngineTime start = b.bench.clock();
    b.announceConstants(start);
    b.deliver(start, 40, kSignalActive);
    for (auto [slot, choice] : {std::pair{0, 1}, {1, 0}, {2, 2}}) b.deliver(start, kChoicePort + slot, 0, choice);
    b.bench.runBlocks();

    const std::vector<float> out = b.output();
    for (int n = 0; n < b.bench.bufferLength(); ++n) {
        const float expected = liveSignal(start + static_cast<EngineTime>(n)) * 0.5f + 2.0f * 2.0f + 3.0f * 1.0f;
        ASSERT_EQ(out[static_cast<std::size_t>(n)], expected) << n;
    }
    ASSERT_EQ(b.recorder->received.size(), 1u);
    EXPECT_EQ(b.recorder->received[0].time, start);
    EXPECT_EQ(b.recorder->received[0].tag, kSignalActive);

    b.bench.runBlocks(4);
    EXPECT_FALSE(b.bench.asleep(*b.choice));

    // The live candidate settles a quarter into a block: one more buffer length, then sleep.
    const EngineTime settled = b.bench.clock() + 16;
    b.deliver(settled, 40);
    b.bench.runBlocks();
    EXPECT_EQ(b.announcedTags(), (std::vector<int>{kSignalActive, kSignalStatic}));
    EXPECT_EQ(b.recorder->received.back().time, settled);
    EXPECT_FALSE(b.bench.asleep(*b.choice));
    b.bench.runBlocks();
    EXPECT_TRUE(b.bench.asleep(*b.choice));
}

TEST(FourChoiceToOneTest, AllGainsZeroWritesZerosAnnouncesStaticAndSleepsABufferLengthLater) {
    ChoiceBench b({{39, 2.0f}, {kGainPort, 1.0f}});
    b.announceConstants(b.bench.clock());
    b.deliver(b.bench.clock(), kChoicePort, 0, 0);
    b.bench.runBlocks();
    EXPECT_EQ(b.output(), filled(b.bench.bufferLength(), 2.0f));
    EXPECT_TRUE(b.bench.asleep(*b.choice));  // static inputs from the start: one buffer length

    b.buffers[kGainPort].assign(b.buffers[kGainPort].size(), 0.0f);
    const EngineTime silenced = b.bench.clock() + 32;
    b.deliver(silenced, kGainPort);
    b.bench.runBlocks();
    EXPECT_FALSE(b.bench.asleep(*b.choice));
    b.bench.runBlocks();
    EXPECT_TRUE(b.bench.asleep(*b.choice));
    EXPECT_EQ(b.output(), filled(b.bench.bufferLength(), 0.0f));
    // Static before and after, but the constant changed: receivers are told again.
    EXPECT_EQ(b.announcedTags(), (std::vector<int>{kSignalStatic, kSignalStatic}));
    EXPECT_EQ(b.recorder->received.back().time, silenced);
}

TEST(FourChoiceToOneTest, RendersWholeGroupsOfFourAroundEachEvent) {
    ChoiceBench b({{39, 1.0f}, {40, 5.0f}, {kGainPort, 1.0f}});
    b.announceConstants(b.bench.clock());
    b.deliver(b.bench.clock(), kChoicePort, 0, 0);
    b.bench.runBlocks();

    // Switch to candidate 40 at position 6 and back at position 9: the first
    // render writes the groups of samples 4...11, the second those from 8.
    const EngineTime blockStart = b.bench.clock();
    b.deliver(blockStart + 6, kChoicePort, 0, 1);
    b.deliver(blockStart + 9, kChoicePort, 0, 0);
    b.bench.runBlocks();
    std::vector<float> expected = filled(b.bench.bufferLength(), 1.0f);
    std::fill(expected.begin() + 4, expected.begin() + 8, 5.0f);
    EXPECT_EQ(b.output(), expected);
}

TEST(FourChoiceToOneTest, ClampsOnlyWhenARangePortIsConnected) {
    struct Case {
        bool rangeConnected;
        int rangePort;  // -1: no range event
        float rangeValue;
        float source;
        float expected;
    };
    const Case cases[] = {
        {false, -1, 0.0f, 3.0f, 3.0f},  {false, -1, 0.0f, -2.0f, -2.0f},
        {true, -1, 0.0f, 3.0f, 1.0f},   {true, -1, 0.0f, -2.0f, 0.0f},  {true, -1, 0.0f, 0.5f, 0.5f},
        {true, 38, 2.5f, 3.0f, 2.5f},   {true, 37, -1.0f, -2.0f, -1.0f},
        {false, 38, 2.5f, 3.0f, 3.0f},  // a range event alone does not switch clamping on
    };
    for (const Case& c : cases) {
        std::map<int, float> constants = {{39, c.source}, {kGainPort, 1.0f}};
        if (c.rangeConnected) constants[kClampMaximumPort] = 1.0f;
        ChoiceBench b(constants);
        const EngineTime time = b.bench.clock();
        b.deliver(time, kFirstCandidate);
        b.deliver(time, kGainPort);
        if (c.rangePort >= 0) b.deliver(time, c.rangePort, 0, 0, c.rangeValue);
        b.deliver(time, kChoicePort, 0, 0);
        b.bench.runBlocks();
        EXPECT_EQ(b.output(), filled(b.bench.bufferLength(), c.expected))
            << "connected " << c.rangeConnected << " port " << c.rangePort << " source " << c.source;
    }
}

TEST(FourChoiceToOneTest, SourceChoicesStayWithinTheConnectedCandidates) {
    const std::pair<int32_t, float> choices[] = {{-3, 1.0f}, {0, 1.0f}, {1, 2.0f}, {2, 4.0f}, {9, 4.0f}};
    for (auto [choice, expected] : choices) {
        ChoiceBench b({{39, 1.0f}, {40, 2.0f}, {41, 4.0f}, {kGainPort, 1.0f}});
        b.announceConstants(b.bench.clock());
        b.deliver(b.bench.clock(), kChoicePort, 0, choice);
        b.bench.runBlocks();
        EXPECT_EQ(b.output(), filled(b.bench.bufferLength(), expected)) << "choice " << choice;
    }
}

TEST(FourChoiceToOneTest, InputsWithoutBuffersAndStrayPortsLeaveTheOutputSilent) {
    // Events may call an input live that has no buffer: a gain without any
    // candidate, or a live candidate whose slot has no gain.
    for (bool candidateConnected : {false, true}) {
        ChoiceBench b(candidateConnected ? std::map<int, float>{} : std::map<int, float>{{kGainPort, 1.0f}},
                      candidateConnected ? kFirstCandidate : -1);
        const EngineTime time = b.bench.clock();
        b.deliver(time, kGainPort, kSignalActive);
        b.deliver(time, kFirstCandidate, kSignalActive);
        b.deliver(time, kChoicePort, 0, 5);
        b.deliver(time, 64, kSignalActive);
        b.deliver(time, 1000, kSignalActive);
        b.bench.runBlocks(2);
        EXPECT_EQ(b.output(), filled(b.bench.bufferLength(), 0.0f)) << candidateConnected;
        EXPECT_EQ(b.announcedTags(), std::vector<int>{kSignalStatic}) << candidateConnected;
        EXPECT_TRUE(b.bench.asleep(*b.choice)) << candidateConnected;
    }
}

}  // namespace
