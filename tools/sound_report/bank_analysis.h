// Plays every chosen program through the plug-in, loaded and set up as
// orvalis-render does it, and measures what comes out.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/sound_report/audio_analysis.h"
#include "tools/sound_report/phrases.h"
#include "tools/sound_report/program_settings.h"

namespace sound_report {

struct AnalysisOptions {
    std::string pluginPath;
    std::optional<std::string> bankPath;  // a bank or preset file loaded into every instance
    std::vector<int> programs;            // empty: all
    int threads = 2;
    bool pictures = true;                 // keep a spectrogram of each phrase
};

struct ProgramReport {
    ProgramSettings settings;
    Category category = Category::Uncategorised;
    PhraseKind phrase = PhraseKind::Chords;
    double releaseBudgetSeconds = 0.0;

    // The category phrase.
    Loudness loudness;
    int64_t nonFiniteSamples = 0;  // over every render of the program
    double centroidHz = 0.0;
    double attackSeconds = 0.0;
    double releaseSeconds = 0.0;   // -1: still sounding at the end of the render
    bool returnsToSilence = false;
    double tailSeconds = 0.0;      // rendered after the last note-off

    // The probe: the same for every program.
    Loudness probeLoudness;
    double probeReleaseSeconds = 0.0;
    bool probeReturnsToSilence = false;
    SpectralEnvelope probeEnvelope;

    // Headroom: an 8-note chord and one note at full velocity.
    double fullChordPeak = 0.0;
    double fullNotePeak = 0.0;
    // One full-velocity note's peak summed over the notes that 8 voices hold
    // with the program's unison, in dB over full scale.
    double levelSumDb = 0.0;

    int nearestProgram = -1;
    double nearestDistanceDb = 0.0;

    Spectrogram picture;
};

struct BankReport {
    std::vector<ProgramReport> programs;
    std::vector<std::string> filterTypes;  // every item of "Filter Type"
    double seconds = 0.0;                  // wall-clock time of the analysis
};

using AnalysisProgress = std::function<void(int done, int total)>;

// Throws what loading the plug-in or the bank throws.
BankReport analyseBank(const AnalysisOptions& options, const AnalysisProgress& progress = {});

// Fills nearestProgram and nearestDistanceDb from the probes' spectral envelopes.
void findNearestNeighbours(std::vector<ProgramReport>& programs);

}  // namespace sound_report
