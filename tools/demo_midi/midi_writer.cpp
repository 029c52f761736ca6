/*
 * Builds Standard MIDI File bytes. A Track gathers events as tick, rank and raw bytes in any
 * order. encode sorts them, writes each delta time as a variable-length quantity and, in a
 * running-status track, drops a channel status byte that repeats the one before. midiFile puts a
 * format 1 header before the encoded tracks, and writeFile stores the result.
 */
#include "demo_midi/midi_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace demo_midi {

namespace {

// Splits the value into 7-bit groups, lowest first, then writes them highest first with the top
// bit set on all but the last. 480 gives groups 0x60 and 0x03, written as 0x83 0x60. Five groups
// hold any 32-bit value.
void putVarLength(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t groups[5];
    int count = 0;
    do {
        groups[count++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1) out.push_back(static_cast<uint8_t>(groups[--count] | 0x80));
    out.push_back(groups[0]);
}

void putU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

uint8_t byte(int value) { return static_cast<uint8_t>(value); }

}  // namespace

void Track::meta(int tick, uint8_t type, std::vector<uint8_t> payload, int rank) {
    // The length goes out as one byte, which reads as a valid variable-length quantity only while
    // the payload is under 128 bytes.
    std::vector<uint8_t> bytes{0xFF, type, byte(static_cast<int>(payload.size()))};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    events_.push_back({tick, rank, bytes});
}

void Track::name(const std::string& text) { meta(0, 0x03, std::vector<uint8_t>(text.begin(), text.end())); }

void Track::tempo(int tick, double bpm) {
    // The tempo event holds microseconds per quarter note in three big-endian bytes: 120 BPM gives
    // 500000.
    const auto micros = static_cast<uint32_t>(std::lround(60'000'000.0 / bpm));
    meta(tick, 0x51, {byte(int(micros >> 16)), byte(int(micros >> 8)), byte(int(micros))});
}

void Track::timeSignature44(int tick) { meta(tick, 0x58, {4, 2, 24, 8}); }

void Track::message(int tick, int rank, uint8_t status, uint8_t data1, uint8_t data2) {
    events_.push_back({tick, rank, {status, data1, data2}});
}

void Track::note(int channel, int start, int length, int key, int velocity) {
    // The end is ranked kNoteEnd, so at a shared tick it sorts before a note starting there.
    // Outside running status it is a note-off with release velocity 64.
    message(start, kNoteStart, byte(0x90 | channel), byte(key), byte(velocity));
    if (runningStatus_) message(start + length, kNoteEnd, byte(0x90 | channel), byte(key), 0);
    else message(start + length, kNoteEnd, byte(0x80 | channel), byte(key), 64);
}

void Track::bend(int channel, int tick, int value) {
    // The 14-bit value goes low 7 bits first. 8192 is the centre, and 12287 gives 0x7F then 0x5F.
    message(tick, kControl, byte(0xE0 | channel), byte(value & 0x7F), byte(value >> 7));
}

void Track::controller(int channel, int tick, int number, int value) {
    message(tick, kControl, byte(0xB0 | channel), byte(number), byte(value));
}

void Track::program(int channel, int tick, int program) {
    events_.push_back({tick, kControl, {byte(0xC0 | channel), byte(program)}});
}

std::vector<uint8_t> Track::encode() const {
    std::vector<Event> events = events_;
    int end = 0;
    for (const Event& event : events) end = std::max(end, event.tick);
    // End-of-track sits at the latest tick and, having the highest rank, after everything else at
    // that tick.
    events.push_back({end, kTrackEnd, {0xFF, 0x2F, 0x00}});
    // A stable sort keeps insertion order among events of equal tick and rank.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.rank < b.rank;
    });
    std::vector<uint8_t> body;
    int lastTick = 0;
    uint8_t lastStatus = 0;
    for (const Event& event : events) {
        putVarLength(body, static_cast<uint32_t>(event.tick - lastTick));
        lastTick = event.tick;
        const uint8_t status = event.bytes[0];
        const bool isChannel = status < 0xF0;
        // Only channel messages (status below 0xF0) may drop a status byte that equals the
        // previous one.
        const bool skipStatus = runningStatus_ && isChannel && status == lastStatus;
        body.insert(body.end(), event.bytes.begin() + (skipStatus ? 1 : 0), event.bytes.end());
        lastStatus = isChannel ? status : 0;  // meta events cancel running status
    }
    std::vector<uint8_t> chunk{'M', 'T', 'r', 'k'};
    putU32(chunk, static_cast<uint32_t>(body.size()));
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

std::vector<uint8_t> midiFile(const std::vector<Track>& tracks) {
    // Header length 6 and format 1, then the track count and 480 ticks per quarter, each as two
    // big-endian bytes.
    std::vector<uint8_t> file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    file.push_back(byte(static_cast<int>(tracks.size()) >> 8));
    file.push_back(byte(static_cast<int>(tracks.size()) & 0xFF));
    file.push_back(byte(kTicksPerQuarter >> 8));
    file.push_back(byte(kTicksPerQuarter & 0xFF));
    for (const Track& track : tracks) {
        const auto chunk = track.encode();
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    return file;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    // The write result is kept so the file is closed before either failure throws.
    const bool written = out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out != nullptr && std::fclose(out) != 0) throw std::runtime_error("cannot write " + path);
    if (!written) throw std::runtime_error("cannot write " + path);
}

}  // namespace demo_midi
