#include "tools/sound_report/bank_analysis.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

#include "host/audio_file_writer.h"
#include "host/options.h"
#include "host/plugin_instance.h"
#include "host/program_choice.h"
#include "host/renderer.h"

namespace sound_report {

namespace {

constexpr int kSampleRate = 44100;
constexpr int kBlockSize = 512;
constexpr double kLongestTailSeconds = 10.5;
constexpr double kHeadroomTailSeconds = 0.1;
constexpr double kSilenceWindowSeconds = 0.25;
constexpr int kPictureColumns = 600;
constexpr int kPictureRows = 200;
constexpr int kVoices = 8;

// The plug-in as orvalis-render sets it up: opened, the bank loaded, the program chosen.
class ProgramPlayer {
public:
    ProgramPlayer(const AnalysisOptions& options, int program) : options_(options), program_(program) {}

    std::unique_ptr<render::PluginInstance> open() const {
        auto plugin = std::make_unique<render::PluginInstance>(options_.pluginPath);
        plugin->open(kSampleRate, kBlockSize);
        render::Options choice;
        choice.presetPath = options_.bankPath;
        choice.program = program_;
        render::applyProgramAndPreset(*plugin, choice);
        return plugin;
    }

    // A fresh instance per render, so no render hears what an earlier one left.
    StereoAudio play(const Phrase& phrase, double tailSeconds, bool mpe) const {
        const auto plugin = open();
        if (mpe) switchOn(*plugin, "MPE Active");
        render::MemoryAudio memory;
        render::renderSong(*plugin, phrase.song, tailSeconds, memory);
        StereoAudio audio;
        audio.sampleRate = kSampleRate;
        audio.left = memory.samples.at(0);
        audio.right = memory.samples.size() > 1 ? memory.samples[1] : memory.samples[0];
        return audio;
    }

private:
    static void switchOn(render::PluginInstance& plugin, const std::string& parameter) {
        for (int i = 0; i < plugin.effect().numParams; ++i)
            if (plugin.parameterName(i) == parameter) plugin.setParameter(i, 1.0f);
    }

    const AnalysisOptions& options_;
    int program_;
};

double tailFor(const ProgramReport& report) {
    if (namesDrone(report.settings.name)) return kLongestTailSeconds;
    return std::min(report.releaseBudgetSeconds + 1.0, kLongestTailSeconds - 0.5) + 0.5;
}

void measurePhrase(ProgramReport& report, const ProgramPlayer& player, bool pictures) {
    const Phrase phrase = categoryPhrase(report.phrase);
    report.tailSeconds = tailFor(report);
    StereoAudio audio = player.play(phrase, report.tailSeconds, report.phrase == PhraseKind::MpeGestures);
    report.nonFiniteSamples += countAndClearNonFinite(audio);
    report.loudness = measureLoudness(audio);
    report.centroidHz = spectralCentroidHz(audio);
    const Envelope envelope = levelEnvelope(audio);
    report.attackSeconds = attackSeconds(envelope, phrase.firstNoteOnSeconds, phrase.firstNoteOffSeconds);
    report.releaseSeconds = releaseSeconds(envelope, phrase.lastNoteOffSeconds);
    report.returnsToSilence = endsInSilence(audio, kSilenceWindowSeconds);
    if (pictures) report.picture = spectrogram(audio, kPictureColumns, kPictureRows);
}

void measureProbe(ProgramReport& report, const ProgramPlayer& player) {
    const Phrase probe = probePhrase();
    StereoAudio audio = player.play(probe, tailFor(report), false);
    report.nonFiniteSamples += countAndClearNonFinite(audio);
    report.probeLoudness = measureLoudness(audio);
    report.probeReleaseSeconds = releaseSeconds(levelEnvelope(audio), probe.lastNoteOffSeconds);
    report.probeReturnsToSilence = endsInSilence(audio, kSilenceWindowSeconds);
    // A fixed stretch, so every program's envelope covers the same time.
    report.probeEnvelope = spectralEnvelope(audio, report.probeLoudness.integratedLufs, probe.lastNoteOffSeconds + 1.0);
}

void measureHeadroom(ProgramReport& report, const ProgramPlayer& player) {
    for (auto [phrase, peak] : {std::pair{fullVelocityChord(), &report.fullChordPeak},
                                std::pair{fullVelocityNote(), &report.fullNotePeak}}) {
        StereoAudio audio = player.play(phrase, kHeadroomTailSeconds, false);
        report.nonFiniteSamples += countAndClearNonFinite(audio);
        *peak = measureLoudness(audio).samplePeak;
    }
    const int notes = kVoices / unisonSize(report.settings);
    report.levelSumDb = 20.0 * std::log10(std::max(report.fullNotePeak * notes, 1e-10));
}

ProgramReport analyseProgram(const AnalysisOptions& options, int program) {
    const ProgramPlayer player(options, program);
    ProgramReport report;
    report.settings = readSettings(*player.open(), program);
    report.category = categoryOf(report.settings.name);
    report.phrase = phraseFor(report.category);
    report.releaseBudgetSeconds = releaseBudgetSeconds(report.settings, kTempoBpm);
    measurePhrase(report, player, options.pictures);
    measureProbe(report, player);
    measureHeadroom(report, player);
    return report;
}

std::vector<int> chosenPrograms(const AnalysisOptions& options, int programCount) {
    std::vector<int> programs;
    for (const int p : options.programs)
        if (p >= 0 && p < programCount) programs.push_back(p);
    if (options.programs.empty())
        for (int p = 0; p < programCount; ++p) programs.push_back(p);
    return programs;
}

}  // namespace

BankReport analyseBank(const AnalysisOptions& options, const AnalysisProgress& progress) {
    const auto started = std::chrono::steady_clock::now();
    BankReport bank;
    // This instance lives through the analysis, so the library and what its
    // instances share (the wave tables) are made once, not once per render.
    const auto keeper = ProgramPlayer(options, 0).open();
    const std::vector<int> programs = chosenPrograms(options, keeper->effect().numPrograms);
    for (int i = 0; i < keeper->effect().numParams; ++i)
        if (keeper->parameterName(i) == "Filter Type") bank.filterTypes = keeper->menuItems(i);

    bank.programs.resize(programs.size());
    std::atomic<size_t> next{0};
    std::atomic<int> done{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    const auto work = [&] {
        for (size_t i = next++; i < programs.size(); i = next++) {
            try {
                bank.programs[i] = analyseProgram(options, programs[i]);
            } catch (...) {
                const std::lock_guard lock(failureLock);
                if (!failure) failure = std::current_exception();
                next = programs.size();
            }
            const int finished = ++done;
            if (progress) {
                const std::lock_guard lock(failureLock);
                progress(finished, static_cast<int>(programs.size()));
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < std::max(options.threads, 1); ++t) threads.emplace_back(work);
    work();
    for (auto& thread : threads) thread.join();
    if (failure) std::rethrow_exception(failure);

    findNearestNeighbours(bank.programs);
    bank.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return bank;
}

void findNearestNeighbours(std::vector<ProgramReport>& programs) {
    for (auto& report : programs) {
        report.nearestProgram = -1;
        report.nearestDistanceDb = INFINITY;
    }
    for (size_t a = 0; a < programs.size(); ++a) {
        for (size_t b = a + 1; b < programs.size(); ++b) {
            const double distance = spectralDistanceDb(programs[a].probeEnvelope, programs[b].probeEnvelope);
            for (auto [self, other] : {std::pair{a, b}, std::pair{b, a}}) {
                if (distance < programs[self].nearestDistanceDb) {
                    programs[self].nearestDistanceDb = distance;
                    programs[self].nearestProgram = programs[other].settings.program;
                }
            }
        }
    }
}

}  // namespace sound_report
