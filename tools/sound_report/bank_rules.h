// What the factory bank is held to: the loudness window, true peak, no
// non-finite samples, a release within what the program's settings promise,
// headroom, and programs that differ from each other; for the bank as a
// whole, every filter type and every effect in use.
#pragma once

#include <string>
#include <vector>

#include "tools/sound_report/bank_analysis.h"

namespace sound_report {

struct LoudnessWindow {
    double lowLufs;
    double highLufs;
};

// One program playing its phrase alone sits at -20 LUFS: loud enough to
// judge, and about 19 dB below the -1 dBTP ceiling for the attacks,
// resonances and full-velocity chords a synthesizer's crest factor asks
// for. Parts at this level mixed in a song (several playing at once, not all
// at full level) come to about -16 LUFS, the demo song's level.
inline constexpr double kTargetLufs = -20.0;
inline constexpr double kWindowLu = 2.0;
inline constexpr double kEffectsLowerByLu = 6.0;   // effects and textures may sit this much lower
inline constexpr double kProbeWindowLu = 6.0;      // the common probe suits some programs less than their phrase
inline constexpr double kTruePeakLimitDbtp = -1.0;
inline constexpr double kLevelSumLimitDb = 12.0;
// Two programs whose probes differ by less than this (RMS over bands and
// frames, levels normalised) sound alike. The engine renders a program the
// same way every time (distance 0), and a level change alone also gives 0.
// The smallest changes one hears side by side - "F.Cutoff" one step (about a
// semitone), "F.Resonance" 20 to 40, "Amp Env Atk" 5 to 50 ms - measure 1.1
// to 1.5 dB; the cutoff moved two steps further measures 2.8 dB, another wave
// or a doubled release 12 to 14 dB. A program closer than 2 dB to another is
// a copy with one barely audible tweak.
inline constexpr double kAlikeBelowDb = 2.0;

LoudnessWindow phraseWindow(Category category);
LoudnessWindow probeWindow(Category category);

enum class Rule { Loudness, TruePeak, NonFinite, Release, Silence, Headroom, LevelSum, Alike };

struct Problem {
    Rule rule;
    int program;
    std::string text;  // names the program and the figures
};

// The rules one program breaks.
std::vector<Problem> programProblems(const ProgramReport& report);
// Every program's problems, in program order.
std::vector<Problem> bankProblems(const BankReport& bank);

// Filter types and effects that no analysed program uses.
std::vector<std::string> unusedFilterTypes(const BankReport& bank);
std::vector<std::string> unusedEffects(const BankReport& bank);

// Every problem as a line of text: each program's, then (for a whole bank)
// the filter types and effects no program uses.
std::vector<std::string> problemLines(const BankReport& bank, bool wholeBank);

}  // namespace sound_report
