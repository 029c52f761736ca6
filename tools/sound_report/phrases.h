// What the sound report plays: a phrase suited to each program's category
// (named by the prefix of its name), a probe that is the same for every
// program, and the full-velocity renders that show its headroom. All at
// 120 BPM in 4/4, so tempo-synced parts run from the host's tempo.
#pragma once

#include <string_view>

#include "host/midi_file.h"

namespace sound_report {

enum class Category { Bass, Lead, Pad, Keys, BrassStrings, Bells, Sequence, Effects, Mpe, Uncategorised };

enum class PhraseKind { BassLine, LeadLine, SustainedChord, Chords, Arpeggio, MpeGestures };

Category categoryOf(std::string_view programName);
std::string_view categoryName(Category category);
PhraseKind phraseFor(Category category);
std::string_view phraseName(PhraseKind phrase);

// A song of the phrase, and where its notes start and end.
struct Phrase {
    render::MidiFile song;
    double firstNoteOnSeconds = 0.0;
    double firstNoteOffSeconds = 0.0;
    double lastNoteOffSeconds = 0.0;
};

Phrase categoryPhrase(PhraseKind kind);
// A held C major chord (C4 E4 G4, velocity 100, 2 s), then a bass note (C2, 1 s).
Phrase probePhrase();
// Eight notes from C2 to C6 at velocity 127, held 1.5 s.
Phrase fullVelocityChord();
// One note (C4) at velocity 127, held 1 s.
Phrase fullVelocityNote();

inline constexpr double kTempoBpm = 120.0;

}  // namespace sound_report
