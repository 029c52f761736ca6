/*
 * Parses a Standard MIDI File held in memory into one MidiFile. A ByteReader walks the whole file;
 * readHeader checks the MThd chunk, and parseMidiFile then cuts each following chunk out as its
 * own bounded reader, handing MTrk bodies to a fresh TrackParser that appends channel messages,
 * tempo changes and time signatures, each with its absolute tick, to the shared result. Because
 * tracks are appended in file order, a stable sort by tick at the end yields the merged playing
 * order. readMidiFile loads a path and adds it to any parse error.
 */
#include "host/midi_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace render {

namespace {

// Bytes that introduce non-channel events inside a track; parseEvent checks for them before
// treating a byte as a channel status.
constexpr uint8_t kMetaEvent = 0xFF;
constexpr uint8_t kSysExStart = 0xF0;
constexpr uint8_t kSysExContinuation = 0xF7;
// Meta event types that end the track or affect timing; all other meta types are read and dropped.
constexpr uint8_t kMetaEndOfTrack = 0x2F;
constexpr uint8_t kMetaTempo = 0x51;
constexpr uint8_t kMetaTimeSignature = 0x58;

// Sequential big-endian reader over a byte range; every read is bounds-checked.
class ByteReader {
public:
    // The what text names the region in error messages, e.g. "truncated MIDI track".
    ByteReader(std::span<const uint8_t> bytes, const char* what) : bytes_(bytes), what_(what) {}

    bool atEnd() const { return position_ >= bytes_.size(); }
    size_t remaining() const { return bytes_.size() - position_; }

    uint8_t peek() const {
        require(1);
        return bytes_[position_];
    }
    uint8_t u8() {
        require(1);
        return bytes_[position_++];
    }
    uint32_t u16() { return (uint32_t{u8()} << 8) | u8(); }
    uint32_t u32() { return (u16() << 16) | u16(); }

    // Variable-length quantity: 7 bits per byte, at most four bytes.
    uint32_t varLength() {
        // Each byte adds seven bits, high ones first, and a clear top bit ends the number: 0x81
        // 0x00 gives 1, then (1 << 7) | 0 = 128. A fourth byte with its top bit set is an error,
        // so the value stays below 2^28.
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t byte = u8();
            value = (value << 7) | (byte & 0x7Fu);
            if ((byte & 0x80u) == 0) return value;
        }
        throw MidiFileError(std::string("invalid variable-length number in ") + what_);
    }

    // The slice refers into the same bytes without copying; require runs first, so a count beyond
    // the remaining bytes throws instead of reading past the end.
    std::span<const uint8_t> take(size_t count) {
        require(count);
        auto slice = bytes_.subspan(position_, count);
        position_ += count;
        return slice;
    }

private:
    void require(size_t count) const {
        if (count > remaining()) throw MidiFileError(std::string("truncated ") + what_);
    }

    std::span<const uint8_t> bytes_;
    // Index of the next unread byte; reads only move it forward.
    size_t position_ = 0;
    const char* what_;
};

struct Header {
    int format = 0;
    int trackCount = 0;
    int ticksPerQuarter = 0;
};

Header readHeader(ByteReader& file) {
    // Fourteen bytes cover the id, the length and the three 16-bit header fields; checking up
    // front gives a clearer message than a truncation error.
    if (file.remaining() < 14) throw MidiFileError("not a MIDI file (too short)");
    const auto id = file.take(4);
    if (std::memcmp(id.data(), "MThd", 4) != 0) throw MidiFileError("not a MIDI file (no MThd header)");
    const uint32_t length = file.u32();
    if (length < 6) throw MidiFileError("invalid MIDI header length");
    // Reading the fields from a reader over exactly length bytes skips any extra bytes of a longer
    // declared header.
    ByteReader header(file.take(length), "MIDI header");
    Header result;
    result.format = static_cast<int>(header.u16());
    result.trackCount = static_cast<int>(header.u16());
    const uint32_t division = header.u16();
    if (result.format > 1)
        throw MidiFileError("MIDI file format " + std::to_string(result.format) + " is not supported (only 0 and 1)");
    // Bit 15 set marks an SMPTE frame-based division; only a plain ticks-per-quarter count such as
    // 480 is accepted.
    if ((division & 0x8000u) != 0) throw MidiFileError("SMPTE time division is not supported");
    if (division == 0) throw MidiFileError("invalid time division 0");
    if (result.format == 0 && result.trackCount != 1)
        throw MidiFileError("format 0 MIDI file must have exactly one track");
    result.ticksPerQuarter = static_cast<int>(division);
    return result;
}

// Parses one track body into the shared MidiFile; the tick and the running status live only for
// that track.
class TrackParser {
public:
    TrackParser(std::span<const uint8_t> body, MidiFile& file)
        : reader_(body, "MIDI track"), file_(file) {}

    void parse() {
        while (!reader_.atEnd()) {
            // Delta times accumulate into an absolute 64-bit tick. A track without an end-of-track
            // event stops at the end of its bytes, and bytes after that event are ignored.
            tick_ += reader_.varLength();
            if (!parseEvent()) return;  // end of track
        }
    }

private:
    // Returns false at the end-of-track meta event.
    bool parseEvent() {
        const uint8_t first = reader_.peek();
        // Meta and sysex events formally cancel running status, but files in
        // the wild carry it across them; keeping it costs nothing and plays those.
        if (first == kMetaEvent) {
            reader_.u8();
            return parseMeta();
        }
        if (first == kSysExStart || first == kSysExContinuation) {
            reader_.u8();
            // System-exclusive data is length-prefixed and skipped; it does not become a message.
            reader_.take(reader_.varLength());
            return true;
        }
        parseChannelMessage();
        return true;
    }

    void parseChannelMessage() {
        uint8_t status = reader_.peek();
        if ((status & 0x80u) != 0) {
            reader_.u8();
            // The other system bytes, 0xF1 to 0xFE, are rejected here, since 0xF0, 0xF7 and 0xFF
            // were handled before this call.
            if (status >= 0xF0) throw MidiFileError("unexpected status byte in MIDI track");
            // Remembered so later messages may omit it: after 0x90 0x3C 0x64, the bytes 0x3E 0x64
            // are another note-on with status 0x90.
            runningStatus_ = status;
        } else if (runningStatus_ == 0) {
            throw MidiFileError("MIDI data byte without a status (running status not set)");
        } else {
            status = runningStatus_;
        }
        MidiMessage message;
        message.tick = tick_;
        message.status = status;
        message.data1 = dataByte();
        message.size = 2;
        // Program change and channel pressure carry one data byte; data2 then stays 0 and size
        // stays 2.
        if (channelMessageDataBytes(status) == 2) {
            message.data2 = dataByte();
            message.size = 3;
        }
        file_.messages.push_back(message);
    }

    uint8_t dataByte() {
        const uint8_t byte = reader_.u8();
        // A status byte where data is expected means the message is incomplete.
        if ((byte & 0x80u) != 0) throw MidiFileError("MIDI message cut short by a status byte");
        return byte;
    }

    bool parseMeta() {
        const uint8_t type = reader_.u8();
        // The payload is consumed before the type is looked at, so unknown meta events are skipped
        // by their length.
        const auto payload = reader_.take(reader_.varLength());
        switch (type) {
            case kMetaEndOfTrack: return false;
            case kMetaTempo: addTempo(payload); break;
            case kMetaTimeSignature: addTimeSignature(payload); break;
            default: break;  // text, markers, key signature ... do not affect the sound
        }
        return true;
    }

    void addTempo(std::span<const uint8_t> payload) {
        if (payload.size() != 3) throw MidiFileError("invalid tempo event");
        // Three big-endian bytes of microseconds per quarter note: 0x07 0xA1 0x20 is 500000, which
        // is 120 beats per minute.
        const uint32_t micros = (uint32_t{payload[0]} << 16) | (uint32_t{payload[1]} << 8) | payload[2];
        if (micros == 0) throw MidiFileError("invalid tempo 0");
        file_.tempoChanges.push_back({tick_, micros});
    }

    void addTimeSignature(std::span<const uint8_t> payload) {
        if (payload.size() < 2) throw MidiFileError("invalid time signature event");
        // The denominator is stored as a power-of-two exponent, so 6 and 3 become 6/8; exponents
        // above 6 (sixty-fourths) and a zero numerator are rejected.
        if (payload[0] == 0 || payload[1] > 6) throw MidiFileError("invalid time signature");
        file_.timeSignatures.push_back({tick_, payload[0], 1 << payload[1]});
    }

    ByteReader reader_;
    MidiFile& file_;
    int64_t tick_ = 0;
    uint8_t runningStatus_ = 0;
};

// A stable sort keeps elements with equal ticks in the order they were appended.
template <typename Change>
void sortByTickStable(std::vector<Change>& changes) {
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& a, const Change& b) { return a.tick < b.tick; });
}

}  // namespace

// The high nibble selects the message kind: 0xC0 program change and 0xD0 channel pressure have one
// data byte, every other channel kind two; the channel in the low nibble does not matter.
int channelMessageDataBytes(uint8_t status) {
    const uint8_t kind = status & 0xF0u;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

MidiFile parseMidiFile(std::span<const uint8_t> bytes) {
    ByteReader file(bytes, "MIDI file");
    const Header header = readHeader(file);
    MidiFile result;
    result.format = header.format;
    result.trackCount = header.trackCount;
    result.ticksPerQuarter = header.ticksPerQuarter;

    int tracksRead = 0;
    // Counts only MTrk chunks, so the file must hold trackCount of them however many other chunks
    // lie in between.
    while (tracksRead < header.trackCount) {
        if (file.remaining() < 8) throw MidiFileError("truncated MIDI file: expected " +
                                                     std::to_string(header.trackCount) + " tracks, found " +
                                                     std::to_string(tracksRead));
        const auto id = file.take(4);
        const uint32_t length = file.u32();
        // Checked here so an overlong chunk length is reported as a truncated track rather than
        // with take's generic truncation message.
        if (length > file.remaining()) throw MidiFileError("truncated MIDI track");
        const auto body = file.take(length);
        if (std::memcmp(id.data(), "MTrk", 4) != 0) continue;  // unknown chunks are skipped by rule
        TrackParser(body, result).parse();
        ++tracksRead;
    }

    // Tracks were appended one after another, so a stable sort by tick merges
    // them with equal ticks in track order, then in order within the track.
    sortByTickStable(result.messages);
    sortByTickStable(result.tempoChanges);
    sortByTickStable(result.timeSignatures);
    return result;
}

MidiFile readMidiFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) throw MidiFileError("cannot open MIDI file '" + path + "': " + std::strerror(errno));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // bad() catches a read that failed midway; an empty file reads as zero bytes and is then
    // rejected by the header length check.
    if (stream.bad()) throw MidiFileError("cannot read MIDI file '" + path + "'");
    try {
        return parseMidiFile(bytes);
    } catch (const MidiFileError& error) {
        // The message gains the path and keeps the parser's detail, e.g. "invalid MIDI file
        // 'song.mid': truncated MIDI track".
        throw MidiFileError("invalid MIDI file '" + path + "': " + error.what());
    }
}

}  // namespace render
