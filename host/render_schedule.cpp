/*
 * Converts song ticks into sample frames with integer arithmetic over a tempo map built once in
 * the constructor. It also turns frames back into floating-point transport positions for the
 * plug-in's time record. scheduleMessages() places each message at its frame, renderLengthFrames()
 * and maxMessagesPerBlock() size the render and the event lists, and BlockCursor then hands the
 * messages out block by block. Any time that would overflow 64 bits is pinned at kUnreachableTime.
 */
#include "host/render_schedule.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace render {

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;
// Keeps the rounding step of multiplyDivideRounded within 64 bits.
constexpr int kMaxTimelineRate = 1000000;

// Times of a hostile file (a slow tempo times a huge tick) can exceed what
// 64 bits hold. They stop at kUnreachableTime instead of wrapping to negative
// frames, and a render that long is refused before it starts.
int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    // Both overflow and a sum above the limit give kUnreachableTime, so results never exceed it.
    return __builtin_add_overflow(a, b, &sum) || sum > kUnreachableTime ? kUnreachableTime : sum;
}
int64_t saturatingMultiply(int64_t a, int64_t b) {
    int64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) || product > kUnreachableTime ? kUnreachableTime : product;
}

// round(value * multiplier / divisor) for non-negative operands; a result
// beyond 64 bits is kUnreachableTime.
int64_t multiplyDivideRounded(int64_t value, int64_t multiplier, int64_t divisor) {
    // Splitting the value into whole and rest lets the large part be multiplied without dividing
    // first, and the rest is rounded half up. For example, 240,000,000 at 44100 Hz over
    // 480,000,000 gives whole 0 and (240,000,000 × 44100 + 240,000,000) / 480,000,000 = 22050.
    const int64_t whole = value / divisor;
    const int64_t rest = value % divisor;
    return saturatingAdd(saturatingMultiply(whole, multiplier),
                         (rest * multiplier + divisor / 2) / divisor);  // rest < divisor, rate <= 1 MHz: fits
}

template <typename Segment, typename Key, typename Position>
const Segment& lastSegmentStartingBefore(const std::vector<Segment>& segments, Key key, Position position) {
    // upper_bound finds the first segment starting after the position, so the one before it is the
    // last segment starting at or before it; a segment starting exactly there is chosen.
    auto after = std::upper_bound(segments.begin(), segments.end(), position,
                                  [key](const auto& value, const Segment& segment) { return value < key(segment); });
    return *std::prev(after);  // the first segment starts at 0, so there is always one
}

}  // namespace

SongTimeline::SongTimeline(const MidiFile& file, int sampleRate)
    : ticksPerQuarter_(file.ticksPerQuarter), sampleRate_(sampleRate) {
    if (ticksPerQuarter_ <= 0) throw std::invalid_argument("ticks per quarter must be positive");
    if (sampleRate_ <= 0 || sampleRate_ > kMaxTimelineRate)
        throw std::invalid_argument("sample rate must be positive and at most 1 MHz");

    const double scaledMicrosPerSecond = double(kMicrosPerSecond) * ticksPerQuarter_;
    // The default first segment, at 500000 microseconds per quarter, is 120 beats per minute until
    // the file's first change.
    tempo_.push_back({});
    for (const TempoChange& change : file.tempoChanges) {
        TempoSegment& last = tempo_.back();
        if (change.tick == last.startTick) {  // several changes on one tick: the last one wins
            last.microsecondsPerQuarter = change.microsecondsPerQuarter;
            continue;
        }
        TempoSegment next;
        next.startTick = change.tick;
        next.microsecondsPerQuarter = change.microsecondsPerQuarter;
        // Start times add up exactly: the previous start plus the elapsed ticks times the previous
        // tempo. At 480 ticks per quarter and 500000, a change at tick 960 starts at 480,000,000,
        // which is 1 second.
        next.startScaledMicros = saturatingAdd(
            last.startScaledMicros, saturatingMultiply(change.tick - last.startTick, last.microsecondsPerQuarter));
        next.startSeconds = double(next.startScaledMicros) / scaledMicrosPerSecond;
        tempo_.push_back(next);
    }

    meter_.push_back({});
    for (const TimeSignatureChange& change : file.timeSignatures) {
        const double start = double(change.tick) / ticksPerQuarter_;
        // A change at or before the last meter replaces it, so a signature at tick 0 replaces the
        // default 4/4.
        if (start <= meter_.back().startQuarterNotes) meter_.pop_back();
        meter_.push_back({start, change.numerator, change.denominator});
    }
}

const SongTimeline::TempoSegment& SongTimeline::segmentAtTick(int64_t tick) const {
    return lastSegmentStartingBefore(tempo_, [](const TempoSegment& s) { return s.startTick; }, tick);
}

const SongTimeline::TempoSegment& SongTimeline::segmentAtSeconds(double seconds) const {
    return lastSegmentStartingBefore(tempo_, [](const TempoSegment& s) { return s.startSeconds; }, seconds);
}

const SongTimeline::MeterSegment& SongTimeline::meterAtQuarterNotes(double quarterNotes) const {
    return lastSegmentStartingBefore(meter_, [](const MeterSegment& s) { return s.startQuarterNotes; }, quarterNotes);
}

int64_t SongTimeline::frameAtTick(int64_t tick) const {
    if (tick < 0) return 0;
    const TempoSegment& segment = segmentAtTick(tick);
    const int64_t scaledMicros = saturatingAdd(
        segment.startScaledMicros, saturatingMultiply(tick - segment.startTick, segment.microsecondsPerQuarter));
    // A saturated time stays unreachable instead of being scaled down to a reachable frame.
    if (scaledMicros >= kUnreachableTime) return kUnreachableTime;
    return multiplyDivideRounded(scaledMicros, sampleRate_, kMicrosPerSecond * ticksPerQuarter_);
}

TransportPosition SongTimeline::positionAtFrame(int64_t frame) const {
    const double seconds = double(frame) / sampleRate_;
    const TempoSegment& segment = segmentAtSeconds(seconds);
    TransportPosition position;
    position.tempoBpm = 60.0 * kMicrosPerSecond / segment.microsecondsPerQuarter;
    // The segment's starting quarter plus the seconds into it at its tempo: at 120 bpm, one second
    // after tick 0 is 2 quarter notes.
    position.quarterNotes = double(segment.startTick) / ticksPerQuarter_ +
                            (seconds - segment.startSeconds) * kMicrosPerSecond / segment.microsecondsPerQuarter;

    const MeterSegment& meter = meterAtQuarterNotes(position.quarterNotes);
    // Bar length in quarter notes: 3/4 gives 3 and 4/4 gives 4; 2 quarter notes into 3/4 falls in
    // bar 0, starting at 0.
    const double barLength = 4.0 * meter.numerator / meter.denominator;
    // The small allowance keeps a position that lands on a bar line from
    // falling back into the previous bar through rounding.
    const double barsSinceMeter = std::floor((position.quarterNotes - meter.startQuarterNotes) / barLength + 1e-9);
    position.barStartQuarterNotes = meter.startQuarterNotes + barsSinceMeter * barLength;
    position.timeSignatureNumerator = meter.numerator;
    position.timeSignatureDenominator = meter.denominator;
    return position;
}

std::vector<TimedMessage> scheduleMessages(const MidiFile& file, const SongTimeline& timeline) {
    std::vector<TimedMessage> timed;
    timed.reserve(file.messages.size());
    for (const MidiMessage& message : file.messages) {
        TimedMessage entry;
        entry.frame = timeline.frameAtTick(message.tick);
        entry.bytes[0] = message.status;
        entry.bytes[1] = message.data1;
        entry.bytes[2] = message.data2;
        entry.size = message.size;
        timed.push_back(entry);
    }
    // Already in order: frames grow with ticks. Kept stable for equal frames.
    return timed;
}

int64_t renderLengthFrames(std::span<const TimedMessage> messages, int64_t tailFrames) {
    // The last message's frame is included, so a message at frame 1000 with a tail of 88200 gives
    // 89201; an empty song is just its tail, and a negative tail counts as zero.
    const int64_t throughLastMessage = messages.empty() ? 0 : saturatingAdd(messages.back().frame, 1);
    return saturatingAdd(throughLastMessage, std::max<int64_t>(tailFrames, 0));
}

int maxMessagesPerBlock(std::span<const TimedMessage> messages, int blockSize) {
    int most = 0;
    size_t begin = 0;
    // Relies on frames being sorted, so each block's messages form one run. With block size 512,
    // frames 0, 100, 511 and 512 give runs of 3 and 1, so the result is 3.
    while (begin < messages.size()) {
        const int64_t block = messages[begin].frame / blockSize;
        size_t end = begin;
        while (end < messages.size() && messages[end].frame / blockSize == block) ++end;
        most = std::max(most, static_cast<int>(end - begin));
        begin = end;
    }
    return most;
}

BlockCursor::BlockCursor(std::span<const TimedMessage> messages, int blockSize)
    : messages_(messages), blockSize_(blockSize) {
    if (blockSize_ <= 0) throw std::invalid_argument("block size must be positive");
}

std::span<const TimedMessage> BlockCursor::takeBlock() {
    // Moves one block per call, even for an empty block. blockStart_ already names the next block
    // on return, so callers read blockStart() before takeBlock() to get delta frames.
    const int64_t blockEnd = blockStart_ + blockSize_;
    const size_t first = next_;
    while (next_ < messages_.size() && messages_[next_].frame < blockEnd) ++next_;
    blockStart_ = blockEnd;
    return messages_.subspan(first, next_ - first);
}

}  // namespace render
