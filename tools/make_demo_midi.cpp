// Writes resources/demo.mid, the short phrase orvalis-render plays by default
// in demos and checks. Run once by hand from the repository root; the output
// is committed:
//
//   g++ -std=c++20 -Wall -Wextra -O2 -o /tmp/make_demo_midi tools/make_demo_midi.cpp
//   /tmp/make_demo_midi resources/demo.mid
//
// The file: format 1, 480 ticks per quarter, three tracks.
//   0  tempo map: 4/4, 96 BPM, 112 BPM from bar 5 on
//   1  chords on channel 1 (note-offs as velocity-0 note-ons, in running status)
//   2  melody on channel 2 with a pitch bend in bar 3 and a mod-wheel swell in bars 4-5
// Six bars, about 14.3 seconds; the last bar holds seven chord notes plus the
// melody note (eight voices), and every note is released at the end.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kTicksPerQuarter = 480;
constexpr int kBar = 4 * kTicksPerQuarter;
constexpr int kEighth = kTicksPerQuarter / 2;

// Events are sorted by tick, then by this rank, so a note ends before the next one starts.
enum Rank { kNoteEnd = 0, kControl = 1, kNoteStart = 2, kTrackEnd = 3 };

struct Event {
    int tick;
    int rank;
    std::vector<uint8_t> bytes;  // status first (0xFF for meta)
};

class Track {
public:
    explicit Track(bool runningStatus) : runningStatus_(runningStatus) {}

    void meta(int tick, uint8_t type, std::vector<uint8_t> payload, int rank = kControl) {
        std::vector<uint8_t> bytes{0xFF, type, static_cast<uint8_t>(payload.size())};
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        events_.push_back({tick, rank, bytes});
    }
    void name(const std::string& text) { meta(0, 0x03, std::vector<uint8_t>(text.begin(), text.end())); }
    void message(int tick, int rank, uint8_t status, uint8_t data1, uint8_t data2) {
        events_.push_back({tick, rank, {status, data1, data2}});
    }
    void note(int channel, int start, int length, int key, int velocity) {
        const auto ch = static_cast<uint8_t>(channel);
        const auto k = static_cast<uint8_t>(key);
        message(start, kNoteStart, static_cast<uint8_t>(0x90 | ch), k, static_cast<uint8_t>(velocity));
        // The chord track ends notes with velocity-0 note-ons so running status covers them too.
        if (runningStatus_) message(start + length, kNoteEnd, static_cast<uint8_t>(0x90 | ch), k, 0);
        else message(start + length, kNoteEnd, static_cast<uint8_t>(0x80 | ch), k, 64);
    }
    void bend(int channel, int tick, int value) {
        message(tick, kControl, static_cast<uint8_t>(0xE0 | channel), static_cast<uint8_t>(value & 0x7F),
                 static_cast<uint8_t>(value >> 7));
    }
    void controller(int channel, int tick, int number, int value) {
        message(tick, kControl, static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(number),
                 static_cast<uint8_t>(value));
    }

    std::vector<uint8_t> encode() {
        const int end = std::max_element(events_.begin(), events_.end(), [](const Event& a, const Event& b) {
                            return a.tick < b.tick;
                        })->tick;
        meta(end, 0x2F, {}, kTrackEnd);
        std::stable_sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.rank < b.rank;
        });
        std::vector<uint8_t> body;
        int lastTick = 0;
        uint8_t lastStatus = 0;
        for (const Event& event : events_) {
            putVarLength(body, static_cast<uint32_t>(event.tick - lastTick));
            lastTick = event.tick;
            const uint8_t status = event.bytes[0];
            const bool isChannel = status < 0xF0;
            const bool skipStatus = runningStatus_ && isChannel && status == lastStatus;
            body.insert(body.end(), event.bytes.begin() + (skipStatus ? 1 : 0), event.bytes.end());
            lastStatus = isChannel ? status : 0;  // meta events cancel running status
        }
        std::vector<uint8_t> chunk{'M', 'T', 'r', 'k'};
        putU32(chunk, static_cast<uint32_t>(body.size()));
        chunk.insert(chunk.end(), body.begin(), body.end());
        return chunk;
    }

    static void putU32(std::vector<uint8_t>& out, uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
    }

private:
    static void putVarLength(std::vector<uint8_t>& out, uint32_t value) {
        uint8_t groups[5];
        int count = 0;
        do {
            groups[count++] = static_cast<uint8_t>(value & 0x7F);
            value >>= 7;
        } while (value != 0);
        while (count > 1) out.push_back(static_cast<uint8_t>(groups[--count] | 0x80));
        out.push_back(groups[0]);
    }

    bool runningStatus_;
    std::vector<Event> events_;
};

Track tempoTrack() {
    Track track(false);
    track.name("Orvalis demo");
    track.meta(0, 0x58, {4, 2, 24, 8});                          // 4/4
    track.meta(0, 0x51, {0x09, 0x89, 0x68});                     // 625000 us: 96 BPM
    track.meta(4 * kBar, 0x51, {0x08, 0x2C, 0xA2});              // 535714 us: 112 BPM
    return track;
}

Track chordTrack() {
    struct Chord {
        std::vector<int> keys;
        std::vector<int> velocities;
    };
    const Chord chords[] = {
        {{45, 52, 55, 60}, {84, 70, 72, 76}},                      // A minor 7
        {{41, 48, 52, 57}, {80, 68, 74, 70}},                      // F major 7
        {{48, 55, 60, 64}, {88, 72, 70, 78}},                      // C major
        {{43, 50, 55, 59}, {82, 66, 71, 75}},                      // G major
        {{50, 57, 60, 65}, {90, 74, 78, 80}},                      // D minor 7
        {{45, 52, 57, 59, 60, 64, 67}, {96, 80, 76, 62, 70, 74, 68}},  // A minor add 9, seven notes
    };
    Track track(true);
    track.name("Chords");
    track.controller(0, 0, 7, 80);
    for (int bar = 0; bar < 6; ++bar) {
        const Chord& chord = chords[bar];
        const int length = kBar - 20;  // a short gap so one chord ends before the next begins
        for (size_t i = 0; i < chord.keys.size(); ++i)
            track.note(0, bar * kBar, length, chord.keys[i], chord.velocities[i]);
    }
    return track;
}

Track melodyTrack() {
    struct Note {
        int key;
        int eighths;  // length in eighth notes
        int velocity;
    };
    // One bar per line; a whole note ends the phrase.
    const Note phrase[] = {
        {76, 2, 92}, {72, 1, 70}, {74, 1, 74}, {76, 2, 86}, {79, 2, 96},   // E C D E G
        {81, 4, 104}, {79, 2, 84}, {77, 1, 72}, {76, 1, 68},               // A G F E
        {76, 2, 88}, {74, 1, 66}, {72, 1, 70}, {74, 4, 94},                // E D C D (bent)
        {71, 2, 78}, {74, 2, 82}, {79, 4, 100},                            // B D G (swell)
        {77, 1, 86}, {76, 1, 76}, {74, 1, 80}, {72, 1, 72}, {69, 2, 90}, {72, 2, 84},  // F E D C A C
        {69, 8, 110},                                                      // A
    };
    Track track(false);
    track.name("Melody");
    track.controller(1, 0, 1, 0);
    int tick = 0;
    for (const Note& note : phrase) {
        const int length = note.eighths * kEighth;
        track.note(1, tick, length - 30, note.key, note.velocity);
        tick += length;
    }

    // Bar 3, last half note: bend up a whole step and back before it ends.
    const int bendStart = 2 * kBar + 2 * kTicksPerQuarter;
    for (int step = 0; step <= 16; ++step) track.bend(1, bendStart + step * 30, 8192 + step * 4095 / 16);
    for (int step = 1; step <= 8; ++step) track.bend(1, bendStart + 600 + step * 30, 12287 - step * 4095 / 8);

    // Mod wheel swells through bar 4 and fades through bar 5.
    for (int step = 0; step <= 8; ++step) track.controller(1, 3 * kBar + step * kTicksPerQuarter / 2, 1, step * 12);
    for (int step = 1; step <= 8; ++step) track.controller(1, 4 * kBar + step * kTicksPerQuarter / 2, 1, 96 - step * 12);
    return track;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_midi OUTPUT.mid\n");
        return 2;
    }
    std::vector<uint8_t> file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 3};
    file.push_back(static_cast<uint8_t>(kTicksPerQuarter >> 8));
    file.push_back(static_cast<uint8_t>(kTicksPerQuarter & 0xFF));
    for (Track track : {tempoTrack(), chordTrack(), melodyTrack()}) {
        const auto chunk = track.encode();
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
