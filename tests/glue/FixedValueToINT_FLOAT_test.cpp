// Constants as value events: one event per connected cell at start, on the
// output of the same number, and nothing beyond port 58.
#include <gtest/gtest.h>

#include <limits>

#include "engine/glue/FixedValueToINT_FLOAT.h"
#include "support/glue_bench.h"

namespace {

// Cells are listed in no port order, and each output goes to the recorder input with the same
// number, so the sorted expectation shows that announcements follow port order, not wiring order.
TEST(FixedValueToIntFloatTest, TellsEachConnectedCellOnceAtStartInPortOrder) {
    struct Cell {
        int port;
        float value;
        int32_t integer;  // the cell truncated
    };
    // Port 59 is beyond the kind's 59 value ports.
    Cell cells[] = {{44, 0.015f, 0}, {0, 0.0f, 0}, {26, -4.25f, -4}, {58, 25.0f, 25}, {59, 7.0f, 7}};
    GlueBench bench;
    Vx_DSP_FixedValueToINT_FLOAT* constants = nullptr;
    RecorderModule* recorder = nullptr;
    bench.start([&](Vx_Engine& e) {
        constants = e.create<Vx_DSP_FixedValueToINT_FLOAT>(false);
        recorder = e.create<RecorderModule>(false);
        for (Cell& cell : cells) {
            // The module reads each cell through this pointer, so the array has to stay alive
            // until the blocks have run.
            constants->setInput(cell.port, &cell.value);
            constants->connect(*recorder, recorder->index(), cell.port, cell.port, 0, 0, 0);
        }
    });
    bench.runBlocks(2);

    // Each value is a tenth of its cell, but the integer truncates the cell itself, so −4.25 gives
    // −4 and −0.425; port 59 announces nothing.
    const std::vector<ReceivedEvent> expected = {
        {1, 0, kSignalStatic, 0, 0.0f, -1},
        {1, 26, kSignalStatic, -4, -4.25f * 0.1f, -1},
        {1, 44, kSignalStatic, 0, 0.015f * 0.1f, -1},
        {1, 58, kSignalStatic, 25, 2.5f, -1},
    };
    EXPECT_EQ(recorder->received, expected);
    // No buffer on output 0: this kind only sends events.
    EXPECT_EQ(constants->outputBuffer(0), nullptr);
    EXPECT_TRUE(bench.asleep(*constants));
}

TEST(FixedValueToIntFloatTest, ValueEventsCarryTheIntegerPartSaturatedAndNeverNaN) {
    struct Case {
        float result;
        int32_t integer;
        float value;
    };
    const Case cases[] = {
        {2.5f, 2, 2.5f},
        {-1.5f, -1, -1.5f},
        {3.0e9f, std::numeric_limits<int32_t>::max(), 3.0e9f},
        {-3.0e9f, std::numeric_limits<int32_t>::min(), -3.0e9f},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0.0f},
    };
    for (const Case& c : cases) {
        // Integers truncate toward zero and saturate: 3.0e9 is beyond int32 and becomes
        // 2147483647, not a wrapped value; NaN gives 0 in both fields.
        const Vx_ValueEvent event = valueEventFor(c.result);
        EXPECT_EQ(event.integer, c.integer) << c.result;
        EXPECT_EQ(event.value, c.value) << c.result;
    }
}

}  // namespace
