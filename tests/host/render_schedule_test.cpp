/*
 * Tests the timing layer between the parsed file and the plug-in. SongTimeline turns ticks into
 * frames through the tempo map and frames back into a musical position, and scheduleMessages gives
 * each message its frame. BlockCursor hands out the messages that fall in each successive block,
 * while maxMessagesPerBlock and renderLengthFrames size buffers and the render. Songs are built
 * directly as MidiFile values, with no bytes parsed.
 */
#include "host/render_schedule.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using render::BlockCursor;
using render::MidiFile;
using render::SongTimeline;
using render::TimedMessage;

// Builds a song with no messages, only timing data.
MidiFile songWithTempo(int ticksPerQuarter, std::vector<render::TempoChange> tempo,
                       std::vector<render::TimeSignatureChange> meter = {}) {
    MidiFile file;
    file.format = 1;
    file.ticksPerQuarter = ticksPerQuarter;
    file.tempoChanges = std::move(tempo);
    file.timeSignatures = std::move(meter);
    return file;
}

// Each message's first data byte holds its position in the list, so delivery order can be checked.
std::vector<TimedMessage> messagesAt(std::initializer_list<int64_t> frames) {
    std::vector<TimedMessage> messages;
    uint8_t tag = 0;
    for (const int64_t frame : frames) {
        TimedMessage message;
        message.frame = frame;
        message.bytes[0] = 0x90;
        message.bytes[1] = tag++;  // identifies the message
        message.size = 3;
        messages.push_back(message);
    }
    return messages;
}

struct FrameCase {
    const char* name;
    MidiFile song;
    int sampleRate;
    int64_t tick;
    int64_t expectedFrame;
};

TEST(SongTimeline, TicksBecomeExactFramesThroughTheTempoMap) {
    // Expected frames are round(seconds * rate), worked out with exact fractions.
    const MidiFile plain = songWithTempo(480, {});
    const MidiFile twoTempi = songWithTempo(96, {{0, 600000}, {150, 437500}});
    const MidiFile oddTempo = songWithTempo(7, {{0, 500001}});
    // With no tempo change 120 BPM applies, so 480 ticks is half a second, 22050 frames at 44100.
    // In twoTempi a tick lasts 6250 µs, 300 frames at 48 kHz, so tick 150 is 45000. After the
    // change a tick is 218.75 frames, giving 45218.75 for tick 151 and 45000 + 850 × 218.75 =
    // 230937.5 for tick 1000, both rounded up.
    const std::vector<FrameCase> cases = {
        {"default 120 BPM, half a second", plain, 44100, 480, 22050},
        {"first tick", twoTempi, 48000, 1, 300},
        {"at the tempo change", twoTempi, 48000, 150, 45000},
        {"first tick after it, rounded up", twoTempi, 48000, 151, 45219},
        {"well after it", twoTempi, 48000, 1000, 230938},
        {"other rate", twoTempi, 44100, 1000, 212174},
        {"far into a song with an awkward tempo", oddTempo, 44100, 1000003, 3150015750},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SongTimeline(c.song, c.sampleRate).frameAtTick(c.tick), c.expectedFrame);
    }
}

TEST(SongTimeline, ExtremeTempoMapsNeverGiveNegativeOrDecreasingFrames) {
    // The slowest tempo a file can state (0xFFFFFF, 16.8 s a quarter) at one
    // tick a quarter, with changes far beyond what 64-bit microseconds hold.
    constexpr uint32_t kSlowest = 0xFFFFFF;
    constexpr int64_t kFar = int64_t{1} << 40;
    const struct {
        const char* name;
        MidiFile song;
    } cases[] = {
        {"one slow tempo", songWithTempo(1, {{0, kSlowest}})},
        {"slow segments that overflow one after another",
         songWithTempo(1, {{0, kSlowest}, {kFar, kSlowest}, {kFar * 1024, 1}, {kFar * 4096, kSlowest}})},
        {"fine division, fast then slow", songWithTempo(32767, {{0, 1}, {kFar, kSlowest}})},
    };
    // Ticks climb to INT64_MAX, so an overflow inside the conversion would show as a frame that
    // goes negative or drops below the one before.
    const int64_t ticks[] = {0, 1, 1000, int64_t{1} << 28, kFar, kFar + 1, kFar * 1024, kFar * 4096, INT64_MAX / 2,
                             INT64_MAX};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SongTimeline timeline(c.song, 192000);
        int64_t previous = 0;
        for (const int64_t tick : ticks) {
            SCOPED_TRACE(tick);
            const int64_t frame = timeline.frameAtTick(tick);
            EXPECT_GE(frame, previous);
            EXPECT_LE(frame, render::kUnreachableTime);
            previous = frame;
        }
        // The largest tick maps to kUnreachableTime itself, the same cap renderLengthFrames keeps.
        EXPECT_EQ(timeline.frameAtTick(INT64_MAX), render::kUnreachableTime);
    }
    // A time past the end of 64 bits stays "unreachable" however long the tail.
    const auto late = messagesAt({render::kUnreachableTime});
    EXPECT_EQ(render::renderLengthFrames(late, INT64_MAX), render::kUnreachableTime);
}

TEST(SongTimeline, LastOfSeveralTempoChangesOnOneTickWins) {
    // Both changes sit at tick 0. With 250000 µs a quarter, tick 100 (one quarter) is 0.25 s,
    // 12000 frames; the first change alone would give 48000.
    const SongTimeline timeline(songWithTempo(100, {{0, 1000000}, {0, 250000}}), 48000);
    EXPECT_EQ(timeline.frameAtTick(100), 12000);
}

TEST(SongTimeline, TransportFollowsTempoAndBars) {
    // 120 BPM, 60 BPM from quarter 4; 4/4, then 3/4 from quarter 8.
    const MidiFile song = songWithTempo(480, {{0, 500000}, {1920, 1000000}}, {{0, 4, 4}, {3840, 3, 4}});
    // At 1000 Hz a quarter is 500 frames at 120 BPM, so quarter 4 (tick 1920) is frame 2000. After
    // that a quarter is 1000 frames, so frame 5000 is quarter 7 and frame 6000 is quarter 8, where
    // 3/4 begins. Frame 9500 is quarter 11.5, inside the bar that starts at 8 + 3 = 11.
    const SongTimeline timeline(song, 1000);
    struct Case {
        int64_t frame;
        double quarters, barStart, tempo;
        int numerator;
    };
    const Case cases[] = {
        {0, 0.0, 0.0, 120.0, 4},       {500, 1.0, 0.0, 120.0, 4},    {2000, 4.0, 4.0, 60.0, 4},
        {5000, 7.0, 4.0, 60.0, 4},     {6000, 8.0, 8.0, 60.0, 3},    {9500, 11.5, 11.0, 60.0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("frame " + std::to_string(c.frame));
        const auto position = timeline.positionAtFrame(c.frame);
        EXPECT_NEAR(position.quarterNotes, c.quarters, 1e-9);
        EXPECT_NEAR(position.barStartQuarterNotes, c.barStart, 1e-9);
        EXPECT_DOUBLE_EQ(position.tempoBpm, c.tempo);
        EXPECT_EQ(position.timeSignatureNumerator, c.numerator);
        EXPECT_EQ(position.timeSignatureDenominator, 4);
    }
}

TEST(BlockCursor, DeliversEveryMessageOnceInTheBlockHoldingItsFrame) {
    // The frames include duplicates, both sides of the 512 boundary and the last frame of a 4096
    // block.
    const auto messages = messagesAt({0, 0, 6, 7, 63, 64, 511, 512, 512, 513, 1000, 4095});
    for (const int blockSize : {1, 2, 7, 64, 333, 512, 4096}) {
        SCOPED_TRACE("block size " + std::to_string(blockSize));
        BlockCursor cursor(messages, blockSize);
        std::vector<TimedMessage> delivered;
        // Blocks are taken until every message is out, and the 8192 bound stops the loop if some
        // are never delivered.
        while (delivered.size() < messages.size()) {
            const int64_t start = cursor.blockStart();
            ASSERT_LT(start, 8192) << "messages left undelivered";
            for (const TimedMessage& message : cursor.takeBlock()) {
                const int64_t delta = message.frame - start;
                EXPECT_GE(delta, 0);
                EXPECT_LT(delta, blockSize);
                delivered.push_back(message);
            }
        }
        ASSERT_EQ(delivered.size(), messages.size());
        // Delivery keeps the list order, compared by the tag in bytes[1].
        for (size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(delivered[i].bytes[1], messages[i].bytes[1]);
    }
}

TEST(BlockCursor, MessageOnABlockBoundaryOpensTheNextBlock) {
    const auto messages = messagesAt({6, 7, 14});
    // With blocks of 7, frame 6 is the last frame of block 0. Frame 7 is delivered at offset 0 of
    // the block starting at 7, frame 14 likewise at 14, and a fourth block is empty.
    BlockCursor cursor(messages, 7);
    const auto first = cursor.takeBlock();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].frame, 6);
    EXPECT_EQ(cursor.blockStart(), 7);
    const auto second = cursor.takeBlock();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].frame - 7, 0);
    EXPECT_EQ(cursor.takeBlock().front().frame - 14, 0);
    EXPECT_TRUE(cursor.takeBlock().empty());
}

TEST(Schedule, KeepsFileOrderForMessagesOnOneFrame) {
    MidiFile song = songWithTempo(480, {});
    // Ticks 480 and 481 fall on one frame, so the note-off and the new note-on around them must
    // keep file order.
    song.messages = {{0, 0x90, 60, 100, 3}, {480, 0x80, 60, 0, 3}, {480, 0x90, 60, 90, 3}, {481, 0x80, 60, 0, 3}};
    // At 100 Hz ticks 480 and 481 share frame 50.
    const auto timed = render::scheduleMessages(song, SongTimeline(song, 100));
    ASSERT_EQ(timed.size(), 4u);
    EXPECT_EQ(timed[1].frame, 50);
    EXPECT_EQ(timed[1].bytes[0], 0x80);
    EXPECT_EQ(timed[2].bytes[0], 0x90);
    EXPECT_EQ(timed[3].frame, 50);
}

TEST(Schedule, SizesBlocksAndSongLength) {
    const auto messages = messagesAt({0, 0, 1, 600});
    // With blocks of 512 the first block holds frames 0, 0 and 1. With blocks of 1, frame 0 alone
    // holds two, and an empty list needs none.
    EXPECT_EQ(render::maxMessagesPerBlock(messages, 512), 3);
    EXPECT_EQ(render::maxMessagesPerBlock(messages, 1), 2);
    EXPECT_EQ(render::maxMessagesPerBlock({}, 512), 0);
    // The length is the last frame plus one plus the tail, 600 + 1 + 100 = 701. With no messages
    // only the tail remains.
    EXPECT_EQ(render::renderLengthFrames(messages, 100), 701);
    EXPECT_EQ(render::renderLengthFrames({}, 100), 100);
}

}  // namespace
