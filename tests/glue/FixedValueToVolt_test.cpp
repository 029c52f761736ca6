// Constants as signals: buffers that hold a tenth of each connected cell, and
// one static announcement per connected port at start.
#include <gtest/gtest.h>

#include "engine/glue/FixedValueToVolt.h"
#include "support/glue_bench.h"

namespace {

TEST(FixedValueToVoltTest, BuffersHoldATenthOfTheirCellAndReceiversHearItOnceAtStart) {
    float cells[] = {440.0f, -4.25f, 3.0f};
    const int ports[] = {11, 13, 22};
    GlueBench bench;
    Vx_DSP_FixedValueToVolt* constants = nullptr;
    RecorderModule* recorder = nullptr;
    bench.start([&](Vx_Engine& e) {
        constants = e.create<Vx_DSP_FixedValueToVolt>(false);
        recorder = e.create<RecorderModule>(false);
        // Wired as the netlist does: inputs first, then receivers of the outputs, here in reverse order.
        for (int k = 2; k >= 0; --k) constants->setInput(ports[k], &cells[k]);
        for (int port : ports) constants->connect(*recorder, recorder->index(), port, port, 0, 0, 0);
    });
    bench.runBlocks(3);

    ASSERT_EQ(recorder->received.size(), 3u);
    const int32_t integers[] = {440, -4, 3};
    for (int k = 0; k < 3; ++k) {
        const ReceivedEvent& event = recorder->received[static_cast<std::size_t>(k)];
        EXPECT_EQ(event.time, 1u);
        EXPECT_EQ(event.port, ports[k]);
        EXPECT_EQ(event.tag, kSignalStatic);
        EXPECT_EQ(event.integer, integers[k]);
        EXPECT_EQ(event.value, cells[k] * 0.1f);
        const float* buffer = constants->outputBuffer(ports[k]);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(recorder->input(ports[k]), buffer);
        for (int n = 0; n < bench.bufferLength() + Vx_ModuleBase::kBufferPadding; ++n) {
            ASSERT_EQ(buffer[n], cells[k] * 0.1f) << "port " << ports[k] << " sample " << n;
        }
    }
    EXPECT_EQ(constants->outputBuffer(12), nullptr);  // between connected ports
    EXPECT_TRUE(bench.asleep(*constants));
}

}  // namespace
