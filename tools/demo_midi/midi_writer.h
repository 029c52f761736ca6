// Writes Standard MIDI Files: tracks of timed events, encoded with delta
// times (and running status where asked), gathered into a format 1 file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo_midi {

inline constexpr int kTicksPerQuarter = 480;
inline constexpr int kBar = 4 * kTicksPerQuarter;  // 4/4 throughout
inline constexpr int kEighth = kTicksPerQuarter / 2;
inline constexpr int kSixteenth = kTicksPerQuarter / 4;

// Events are sorted by tick, then by this rank, so a note ends before the
// next one starts and a program change comes before the notes it is for.
enum Rank { kNoteEnd = 0, kControl = 1, kNoteStart = 2, kTrackEnd = 3 };

class Track {
public:
    explicit Track(bool runningStatus = false) : runningStatus_(runningStatus) {}

    void meta(int tick, uint8_t type, std::vector<uint8_t> payload, int rank = kControl);
    void name(const std::string& text);
    void tempo(int tick, double bpm);
    void timeSignature44(int tick);
    void message(int tick, int rank, uint8_t status, uint8_t data1, uint8_t data2);
    // Note-offs are velocity-0 note-ons in a running-status track, so running status covers them too.
    void note(int channel, int start, int length, int key, int velocity);
    void bend(int channel, int tick, int value);
    void controller(int channel, int tick, int number, int value);
    void program(int channel, int tick, int program);

    // The MTrk chunk, with an end-of-track event after the last event.
    std::vector<uint8_t> encode() const;

private:
    struct Event {
        int tick;
        int rank;
        std::vector<uint8_t> bytes;  // status first (0xFF for meta)
    };

    bool runningStatus_;
    std::vector<Event> events_;
};

// A format 1 file of these tracks.
std::vector<uint8_t> midiFile(const std::vector<Track>& tracks);
// Throws std::runtime_error when the file cannot be written.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace demo_midi
