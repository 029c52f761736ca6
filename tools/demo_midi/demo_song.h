// The demo song: about a minute in A minor at 120 BPM on five MIDI channels
// (bass, pad, lead, arpeggio, texture), each channel played by its own
// instance. It changes programs between sections, sweeps the filter and the
// mod wheel, and leaves the arpeggio to the programs' tempo-synced parts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "demo_midi/program_names.h"

namespace demo_midi {

// One sound of the song: a part (its MIDI channel) plays it from a bar on.
struct SongSound {
    std::string role;
    int channel;  // 0-based
    int fromBar;  // 0-based; a later sound is a program change just before that bar
    SoundWish wish;
};

// The song's sounds, in one table so the song follows the bank easily.
const std::vector<SongSound>& songSounds();

inline constexpr double kSongTempoBpm = 120.0;
inline constexpr int kSongBars = 30;

struct ChosenSound {
    const SongSound* sound;
    SoundChoice choice;
};

// The programs the song plays, chosen from the bank's names.
std::vector<ChosenSound> chooseSongSounds(const std::vector<std::string>& programNames);

// The song as a format 1 file: a tempo track and one track per part.
std::vector<uint8_t> demoSongFile(const std::vector<ChosenSound>& sounds);

}  // namespace demo_midi
