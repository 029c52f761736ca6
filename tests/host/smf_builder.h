// Builds Standard MIDI File bytes for tests: header, track chunks, and track
// bodies written event by event with explicit delta times.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace test_midi {

using Bytes = std::vector<uint8_t>;

inline void appendVarLength(Bytes& out, uint32_t value) {
    uint8_t groups[5];
    int count = 0;
    do {
        groups[count++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1) out.push_back(static_cast<uint8_t>(groups[--count] | 0x80));
    out.push_back(groups[0]);
}

inline void appendU32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// A track body: each event is a delta time followed by raw bytes, so tests
// can write running status, sysex and malformed data exactly as meant.
class Track {
public:
    Track& event(uint32_t delta, std::initializer_list<uint8_t> bytes) {
        appendVarLength(body_, delta);
        body_.insert(body_.end(), bytes);
        return *this;
    }
    Track& tempo(uint32_t delta, uint32_t microsPerQuarter) {
        return event(delta, {0xFF, 0x51, 0x03, static_cast<uint8_t>(microsPerQuarter >> 16),
                             static_cast<uint8_t>(microsPerQuarter >> 8), static_cast<uint8_t>(microsPerQuarter)});
    }
    Track& timeSignature(uint32_t delta, uint8_t numerator, uint8_t denominatorPower) {
        return event(delta, {0xFF, 0x58, 0x04, numerator, denominatorPower, 24, 8});
    }
    Track& end(uint32_t delta = 0) { return event(delta, {0xFF, 0x2F, 0x00}); }

    Bytes chunk() const {
        Bytes out{'M', 'T', 'r', 'k'};
        appendU32(out, static_cast<uint32_t>(body_.size()));
        out.insert(out.end(), body_.begin(), body_.end());
        return out;
    }

private:
    Bytes body_;
};

inline Bytes header(uint16_t format, uint16_t trackCount, uint16_t division) {
    return {'M', 'T', 'h', 'd', 0, 0, 0, 6,
            static_cast<uint8_t>(format >> 8), static_cast<uint8_t>(format),
            static_cast<uint8_t>(trackCount >> 8), static_cast<uint8_t>(trackCount),
            static_cast<uint8_t>(division >> 8), static_cast<uint8_t>(division)};
}

inline Bytes file(uint16_t format, uint16_t division, std::initializer_list<Track> tracks) {
    Bytes out = header(format, static_cast<uint16_t>(tracks.size()), division);
    for (const Track& track : tracks) {
        const Bytes chunk = track.chunk();
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

}  // namespace test_midi
