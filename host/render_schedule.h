// Timing of a MIDI song at a sample rate: tick -> frame through the tempo map
// (exact integer arithmetic, so no error accumulates along the song), the
// transport position the plug-in sees at any frame, and the split of the
// timed messages into processing blocks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/midi_file.h"

namespace render {

// Frames (and the scaled times behind them) stop here rather than overflow:
// a time this late means "later than any render can reach".
inline constexpr int64_t kUnreachableTime = INT64_MAX / 4;

// Where the song stands at a frame, as a host reports it to a plug-in.
struct TransportPosition {
    double quarterNotes = 0.0;        // position in quarter notes from the start
    double barStartQuarterNotes = 0.0;
    double tempoBpm = 120.0;
    int timeSignatureNumerator = 4;
    int timeSignatureDenominator = 4;
};

class SongTimeline {
public:
    SongTimeline(const MidiFile& file, int sampleRate);

    // Frame at which a tick sounds, rounded to the nearest frame; at most
    // kUnreachableTime, never negative.
    int64_t frameAtTick(int64_t tick) const;
    TransportPosition positionAtFrame(int64_t frame) const;
    int sampleRate() const { return sampleRate_; }

private:
    struct TempoSegment {
        int64_t startTick = 0;
        uint32_t microsecondsPerQuarter = 500000;
        // Start time in microseconds times ticks-per-quarter: a whole number.
        int64_t startScaledMicros = 0;
        double startSeconds = 0.0;
    };
    struct MeterSegment {
        double startQuarterNotes = 0.0;
        int numerator = 4;
        int denominator = 4;
    };

    const TempoSegment& segmentAtTick(int64_t tick) const;
    const TempoSegment& segmentAtSeconds(double seconds) const;
    const MeterSegment& meterAtQuarterNotes(double quarterNotes) const;

    int ticksPerQuarter_;
    int sampleRate_;
    std::vector<TempoSegment> tempo_;   // never empty; first starts at tick 0
    std::vector<MeterSegment> meter_;   // never empty; first starts at 0
};

// A channel message placed at an absolute frame.
struct TimedMessage {
    int64_t frame = 0;
    uint8_t bytes[3] = {0, 0, 0};
    uint8_t size = 0;
};

// The file's messages at their frames, in playing order (equal frames keep file order).
std::vector<TimedMessage> scheduleMessages(const MidiFile& file, const SongTimeline& timeline);

// Frames to render: up to and including the last message, then the tail (at
// most kUnreachableTime).
int64_t renderLengthFrames(std::span<const TimedMessage> messages, int64_t tailFrames);

// Largest number of messages that fall into one block, for preallocating event lists.
int maxMessagesPerBlock(std::span<const TimedMessage> messages, int blockSize);

// Walks consecutive blocks [start, start + blockSize) and hands out the
// messages of each; a message's delta frame is its frame minus blockStart().
class BlockCursor {
public:
    BlockCursor(std::span<const TimedMessage> messages, int blockSize);

    // Messages of the current block; then moves to the next block.
    std::span<const TimedMessage> takeBlock();
    int64_t blockStart() const { return blockStart_; }
    int blockSize() const { return blockSize_; }

private:
    std::span<const TimedMessage> messages_;
    int blockSize_;
    int64_t blockStart_ = 0;
    size_t next_ = 0;
};

}  // namespace render
