// The effects' line store: a ring that widens for a longer delay keeps what
// it holds at the same distance behind the write index, wherever the write
// index stands, and what it never held reads as zero.
#include <gtest/gtest.h>

#include "dsp/effects/delay_lines.h"

namespace {

constexpr int kLines = 3;
constexpr int kCapacity = 1 << 14;
constexpr int kBlock = 100;

// The value line k holds for the sample written as number `sample`.
float mark(int sample, int k) { return static_cast<float>(sample) + 0.25f * static_cast<float>(k); }

float& at(Vx_DelayLines& lines, int k, int offset) {
    const uint32_t p = (lines.write() + static_cast<uint32_t>(offset)) & lines.mask();
    return lines.line(k)[p];
}

// Writes samples first..first+count-1 as a module does: prepare, write below the reads, move on.
void writeBlock(Vx_DelayLines& lines, int first, int count, int maxOffset) {
    lines.prepare(maxOffset);
    const uint32_t start = lines.write();
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < kLines; ++k) at(lines, k, -i) = mark(first + i, k);
    }
    lines.setWrite(start - static_cast<uint32_t>(count));
    lines.advance(count);
}

struct WidenCase {
    const char* name;
    int headroom;
    int writtenBefore;  // samples written while the longest delay stays at 1000
};

TEST(DelayLines, WideningKeepsThePastAtItsDistance) {
    const WidenCase cases[] = {
        {"room to double, write index wrapped", 2, 2600},
        {"no room, write index wrapped", 1, 1500},
        {"room to double, ring just filled", 2, 2100},
        {"no room, ring not yet full", 1, 400},
        {"room to double, ring not yet full", 2, 400},
    };
    for (const WidenCase& c : cases) {
        SCOPED_TRACE(c.name);
        Vx_DelayLines lines(kLines, kCapacity, c.headroom);
        // Garbage where nothing was written since the clear must never be read.
        writeBlock(lines, -5000, 900, 1000);
        lines.clear();
        int sample = 0;
        for (; sample < c.writtenBefore; sample += kBlock) writeBlock(lines, sample, kBlock, 1000);
        const int firstRing = lines.ring();
        ASSERT_GT(firstRing, 1000);

        lines.prepare(3000);
        ASSERT_GT(lines.ring(), 3000);
        const int remembered = std::min(sample, firstRing - 1);
        for (int offset = 1; offset <= 3000; ++offset) {
            for (int k = 0; k < kLines; ++k) {
                const float expected = offset <= remembered ? mark(sample - offset, k) : 0.0f;
                ASSERT_EQ(at(lines, k, offset), expected) << "offset " << offset << " line " << k;
            }
        }
        // Playing on with the longer delay, the whole of it fills with what was written.
        for (int end = sample + 4000; sample < end; sample += kBlock) writeBlock(lines, sample, kBlock, 3000);
        for (int offset = 1; offset <= 3000; ++offset) {
            ASSERT_EQ(at(lines, 2, offset), mark(sample - offset, 2)) << "offset " << offset;
        }
    }
}

TEST(DelayLines, RingNeverOutgrowsTheSize) {
    Vx_DelayLines lines(2, kCapacity, 2);
    lines.setSize(4096);
    lines.prepare(1 << 20);  // beyond the size: limited to it
    EXPECT_EQ(lines.ring(), 4096);
    lines.setSize(2048);
    EXPECT_EQ(lines.ring(), 2048);
    EXPECT_EQ(lines.mask(), 2047u);
}

}  // namespace
