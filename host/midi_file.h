// Standard MIDI File reader (formats 0 and 1, ticks-per-quarter division).
// The result is a flat list of channel messages in playing order plus the
// tempo and time-signature changes; timing in seconds is the scheduler's job.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace render {

class MidiFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A channel message (note, controller, pitch bend, ...): status plus one or two data bytes.
struct MidiMessage {
    int64_t tick = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;  // 0 for the one-data-byte messages (program change, channel pressure)
    uint8_t size = 0;   // 2 or 3 bytes
};

struct TempoChange {
    int64_t tick = 0;
    uint32_t microsecondsPerQuarter = 500000;
};

struct TimeSignatureChange {
    int64_t tick = 0;
    int numerator = 4;
    int denominator = 4;
};

struct MidiFile {
    int format = 0;
    int ticksPerQuarter = 0;
    int trackCount = 0;
    // Channel messages of all tracks, ordered by tick; equal ticks keep track
    // order, then the order within the track.
    std::vector<MidiMessage> messages;
    std::vector<TempoChange> tempoChanges;              // ordered by tick
    std::vector<TimeSignatureChange> timeSignatures;    // ordered by tick
};

// Number of data bytes that follow a channel status byte (0x80..0xEF).
int channelMessageDataBytes(uint8_t status);

MidiFile parseMidiFile(std::span<const uint8_t> bytes);

// Reads and parses a file; a file that cannot be read is a MidiFileError too.
MidiFile readMidiFile(const std::string& path);

}  // namespace render
