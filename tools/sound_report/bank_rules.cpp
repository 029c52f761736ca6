#include "tools/sound_report/bank_rules.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace sound_report {

namespace {

std::string figure(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string who(const ProgramReport& report) {
    return std::to_string(report.settings.program) + " \"" + report.settings.name + "\"";
}

bool within(double value, const LoudnessWindow& window) {
    return value >= window.lowLufs - 1e-9 && value <= window.highLufs + 1e-9;
}

}  // namespace

LoudnessWindow phraseWindow(Category category) {
    const double low = kTargetLufs - kWindowLu - (category == Category::Effects ? kEffectsLowerByLu : 0.0);
    return {low, kTargetLufs + kWindowLu};
}

LoudnessWindow probeWindow(Category category) {
    const double low = kTargetLufs - kProbeWindowLu - (category == Category::Effects ? kEffectsLowerByLu : 0.0);
    return {low, kTargetLufs + kProbeWindowLu};
}

std::vector<Problem> programProblems(const ProgramReport& r) {
    std::vector<Problem> problems;
    const int p = r.settings.program;
    const auto add = [&](Rule rule, const std::string& text) { problems.push_back({rule, p, who(r) + ": " + text}); };

    const LoudnessWindow phrase = phraseWindow(r.category), probe = probeWindow(r.category);
    if (!within(r.loudness.integratedLufs, phrase))
        add(Rule::Loudness, figure("phrase at %.1f LUFS", r.loudness.integratedLufs) +
                                figure(", outside %.0f", phrase.lowLufs) + figure("..%.0f", phrase.highLufs));
    if (!within(r.probeLoudness.integratedLufs, probe))
        add(Rule::Loudness, figure("probe at %.1f LUFS", r.probeLoudness.integratedLufs) +
                                figure(", outside %.0f", probe.lowLufs) + figure("..%.0f", probe.highLufs));
    const double truePeak = std::max(r.loudness.truePeakDbtp, r.probeLoudness.truePeakDbtp);
    if (truePeak > kTruePeakLimitDbtp) add(Rule::TruePeak, figure("true peak %.1f dBTP", truePeak));
    if (r.nonFiniteSamples > 0) add(Rule::NonFinite, std::to_string(r.nonFiniteSamples) + " non-finite samples");

    if (!namesDrone(r.settings.name)) {
        for (const double release : {r.releaseSeconds, r.probeReleaseSeconds})
            if (release < 0.0 || release > r.releaseBudgetSeconds) {
                add(Rule::Release, (release < 0.0 ? std::string("still sounding at the end")
                                                  : figure("sounds %.2f s", release)) +
                                       figure(" after its notes end; its release allows %.2f s", r.releaseBudgetSeconds));
                break;
            }
    }
    if (!r.returnsToSilence || !r.probeReturnsToSilence)
        add(Rule::Silence, figure("not silent %.1f s after its notes end", r.tailSeconds));
    if (r.fullChordPeak >= 1.0) add(Rule::Headroom, figure("8-note chord at velocity 127 peaks at %.2f", r.fullChordPeak));
    if (r.levelSumDb > kLevelSumLimitDb)
        add(Rule::LevelSum, figure("levels summed over 8 voices reach %+.1f dB over full scale", r.levelSumDb));
    if (r.nearestProgram >= 0 && r.nearestDistanceDb < kAlikeBelowDb)
        add(Rule::Alike, "sounds like program " + std::to_string(r.nearestProgram) +
                             figure(" (distance %.2f dB)", r.nearestDistanceDb));
    return problems;
}

std::vector<Problem> bankProblems(const BankReport& bank) {
    std::vector<Problem> all;
    for (const ProgramReport& report : bank.programs) {
        auto problems = programProblems(report);
        all.insert(all.end(), problems.begin(), problems.end());
    }
    return all;
}

std::vector<std::string> unusedFilterTypes(const BankReport& bank) {
    std::set<std::string> used;
    for (const ProgramReport& report : bank.programs) used.insert(report.settings.text("Filter Type"));
    std::vector<std::string> unused;
    for (const std::string& type : bank.filterTypes)
        if (!used.contains(type)) unused.push_back(type);
    return unused;
}

std::vector<std::string> unusedEffects(const BankReport& bank) {
    std::set<Effect> used;
    for (const ProgramReport& report : bank.programs)
        for (const Effect effect : effectsUsed(report.settings)) used.insert(effect);
    std::vector<std::string> unused;
    for (const Effect effect : kEffects)
        if (!used.contains(effect)) unused.push_back(effectName(effect));
    return unused;
}

std::vector<std::string> problemLines(const BankReport& bank, bool wholeBank) {
    std::vector<std::string> lines;
    for (const Problem& problem : bankProblems(bank)) lines.push_back(problem.text);
    if (!wholeBank) return lines;
    for (const auto& type : unusedFilterTypes(bank)) lines.push_back("no program uses the filter type " + type);
    for (const auto& effect : unusedEffects(bank)) lines.push_back("no program uses the " + effect);
    return lines;
}

}  // namespace sound_report
