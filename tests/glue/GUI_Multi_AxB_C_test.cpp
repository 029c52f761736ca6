// The A x B + C formula; the channel handling it shares with GUI_Multi_ABxC
// is tested there.
#include <gtest/gtest.h>

#include "engine/glue/GUI_Multi_AxB_C.h"
#include "support/glue_bench.h"

namespace {

TEST(GuiMultiAxBCTest, EmitsAxBPlusCPerChannel) {
    GlueBench bench;
    Vx_DSP_GUI_Multi_AxB_C* multi = nullptr;
    RecorderModule* recorder = nullptr;
    bench.start([&](Vx_Engine& e) {
        multi = e.create<Vx_DSP_GUI_Multi_AxB_C>(false);
        recorder = e.create<RecorderModule>(false);
        for (int k : {3, 12}) multi->connect(*recorder, recorder->index(), k, k, 0, 0, 0);
    });
    const EngineTime time = bench.clock() + 5;
    // Channel 3 gets all three values, channel 12 only A and B: an offset that is
    // not wired adds nothing (a reference tone wired this way stays off when off).
    for (auto [port, value] : {std::pair{3, 2.0f}, {23, 3.0f}, {43, 0.5f}, {12, 7.0f}, {32, 0.5f}}) {
        multi->schedule(time, port, 0, 0, value, nullptr);
    }
    bench.runBlocks();
    const std::vector<ReceivedEvent> expected = {{time, 3, 0, 6, 6.5f, -1}, {time, 12, 0, 3, 3.5f, -1}};
    EXPECT_EQ(recorder->received, expected);
}

}  // namespace
