// Twenty channels of (A + B) x C: what the changed channels emit, in which
// order, within which range, and that nothing else is emitted. The channel
// logic is shared with GUI_Multi_AxB_C.
#include <gtest/gtest.h>

#include <limits>

#include "engine/glue/GUI_Multi_ABxC.h"
#include "support/glue_bench.h"

namespace {

// Only a value is scheduled; the integer field of every delivered event is 0.
struct Input {
    int port;
    float value;
};

// The channel is the recorder's input port, which equals the output channel because output k is
// wired to input k.
struct Output {
    int channel;
    int32_t integer;
    float value;
    bool operator==(const Output&) const = default;
};

// Lets gtest print Output values in failure messages.
void PrintTo(const Output& o, std::ostream* os) {
    *os << "{ch " << o.channel << ": " << o.integer << ", " << o.value << "}";
}

// One module whose 20 outputs all go to a recorder, on input ports of the same number.
class GuiMultiBench {
public:
    GuiMultiBench() {
        bench.start([this](Vx_Engine& e) {
            multi = e.create<Vx_DSP_GUI_Multi_ABxC>(false);
            recorder = e.create<RecorderModule>(false);
            for (int k = 0; k < Vx_DSP_GUI_Multi::kChannels; ++k) {
                multi->connect(*recorder, recorder->index(), k, k, 0, 0, 0);
            }
        });
        // Unlike the switch, the start block sends nothing, which the first test checks.
        bench.runBlocks();
    }

    // Delivers the inputs together and returns what the module emits for them.
    std::vector<Output> send(const std::vector<Input>& inputs) {
        recorder->received.clear();
        // Ten samples ahead, so all inputs of one send arrive at the same time.
        const EngineTime time = bench.clock() + 10;
        for (const Input& in : inputs) multi->schedule(time, in.port, 0, 0, in.value, nullptr);
        bench.runBlocks();
        std::vector<Output> outputs;
        for (const ReceivedEvent& event : recorder->received) {
            EXPECT_EQ(event.time, time);
            outputs.push_back({event.port, event.integer, event.value});
        }
        return outputs;
    }

    GlueBench bench;
    Vx_DSP_GUI_Multi_ABxC* multi = nullptr;
    RecorderModule* recorder = nullptr;
};

TEST(GuiMultiABxCTest, EmitsNothingUntilAValueArrives) {
    GuiMultiBench b;
    EXPECT_TRUE(b.recorder->received.empty());
    EXPECT_TRUE(b.bench.asleep(*b.multi));
}

TEST(GuiMultiABxCTest, ChangedChannelsEmitTheirLimitedResultOnceInChannelOrder) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<Input> inputs;
        std::vector<Output> expected;
    };
    // Channel k takes A on port k, B on 20 + k and C on 40 + k, with minimum and maximum on 60 and
    // 61. For example, (2 + 3) × 0.5 gives 2.5 with integer 2. In "ascending channels", port 25 is
    // B of channel 5 and port 59 is C of channel 19, which emits (0 + 0) × 2 = 0. The outputs come
    // sorted by channel, not by arrival.
    const Case cases[] = {
        {"A, B and C of one channel", {{3, 2.0f}, {23, 3.0f}, {43, 0.5f}}, {{3, 2, 2.5f}}},
        {"limited to the maximum", {{61, 2.0f}, {3, 2.0f}, {23, 3.0f}, {43, 0.5f}}, {{3, 2, 2.0f}}},
        {"limited to the minimum", {{60, 1.0f}, {5, -4.0f}}, {{5, 1, 1.0f}}},
        {"C starts at 1, the integer truncates", {{9, -1.5f}}, {{9, -1, -1.5f}}},
        {"ascending channels", {{25, 1.0f}, {2, 4.0f}, {59, 2.0f}}, {{2, 4, 4.0f}, {5, 1, 1.0f}, {19, 0, 0.0f}}},
        {"default range", {{0, 1.0e6f}, {1, -1.0e6f}}, {{0, 100000, 100000.0f}, {1, -100000, -100000.0f}}},
        {"the range alone emits nothing", {{60, -1.0f}, {61, 1.0f}}, {}},
        {"ports beyond the range are ignored", {{62, 1.0f}, {300, 1.0f}}, {}},
        {"a NaN result counts as 0, inside the range", {{60, 1.0f}, {4, kNaN}}, {{4, 1, 1.0f}}},
        {"so does an overflowed sum times 0", {{6, 3.0e38f}, {26, 3.0e38f}, {46, 0.0f}}, {{6, 0, 0.0f}}},
    };
    for (const Case& c : cases) {
        GuiMultiBench b;
        EXPECT_EQ(b.send(c.inputs), c.expected) << c.name;
        EXPECT_TRUE(b.bench.asleep(*b.multi)) << c.name;
    }
}

// The first send's outputs are not checked; the bench keeps A = 2 and B = 3 on channel 3 and A = 1
// on channel 7.
TEST(GuiMultiABxCTest, ChannelsKeepTheirValuesBetweenChanges) {
    GuiMultiBench b;
    b.send({{3, 2.0f}, {23, 3.0f}, {7, 1.0f}});
    EXPECT_EQ(b.send({{43, 0.5f}}), (std::vector<Output>{{3, 2, 2.5f}}));
    // Sending B = 3 again still counts as a change: channel 3 emits 2.5 clipped to the new maximum
    // 2, and channel 7's (4 + 0) × 1 = 4 is clipped to 2 as well.
    EXPECT_EQ(b.send({{61, 2.0f}}), std::vector<Output>{});  // a new range applies at the next change
    EXPECT_EQ(b.send({{23, 3.0f}, {7, 4.0f}}), (std::vector<Output>{{3, 2, 2.0f}, {7, 2, 2.0f}}));
}

}  // namespace
