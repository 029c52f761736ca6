/*
 * Interprets a program's parameter display texts. readSettings copies every parameter's name and
 * display text from the plug-in once, and everything else only reads that map. value parses the
 * leading number of a text and on treats any positive number as switched on. From these the file
 * decides which effects a program uses and how long its echo and reverb keep sounding.
 * releaseBudgetSeconds adds those tails to the amplifier's release and a fixed half-second margin.
 */
#include "tools/sound_report/program_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sound_report {

namespace {

constexpr double kMarginSeconds = 0.5;

// Beats of each "Delay H.Sync" item.
double syncBeats(const std::string& item) {
    // Beats at the host tempo: "1b" is four beats, triplet items are two thirds of the plain value
    // and "1/4." is one and a half beats. An unknown item counts as four beats, the longest here,
    // so the budget comes out long rather than short.
    static const std::map<std::string, double> kBeats = {
        {"1b", 4.0},  {"1/2", 2.0},     {"1/4", 1.0},   {"1/8", 0.5},    {"1/4T", 2.0 / 3.0},
        {"1/8T", 1.0 / 3.0}, {"1/16", 0.25}, {"1/32", 0.125}, {"1/16T", 1.0 / 6.0}, {"1/4.", 1.5},
    };
    const auto found = kBeats.find(item);
    return found != kBeats.end() ? found->second : 4.0;  // unknown: the longest
}

// "Rvb Type" scales "Reverb Decay" by these factors.
double reverbDecayFactor(const std::string& type) {
    static const std::map<std::string, double> kFactors = {
        {"R1", 0.05}, {"R2", 0.4}, {"R3", 1.0}, {"R4", 1.0}, {"R5", 0.3}, {"R6", 1.0}, {"R7", 1.0}, {"Std", 1.0},
    };
    const auto found = kFactors.find(type);
    return found != kFactors.end() ? found->second : 1.0;
}

}  // namespace

const std::string& ProgramSettings::text(const std::string& parameter) const {
    // A missing parameter gets a reference to one static empty string, so the returned reference
    // stays valid after the call.
    static const std::string kNone;
    const auto found = display.find(parameter);
    return found != display.end() ? found->second : kNone;
}

double ProgramSettings::value(const std::string& parameter) const {
    const std::string& shown = text(parameter);
    char* end = nullptr;
    // strtod reads the leading number and ignores any unit after it, so "12.5 ms" gives 12.5. Text
    // that starts with no number, or parses to inf or NaN, counts as 0, which on() reads as off.
    const double value = std::strtod(shown.c_str(), &end);
    return end != shown.c_str() && std::isfinite(value) ? value : 0.0;
}

ProgramSettings readSettings(render::PluginInstance& plugin, int program) {
    ProgramSettings settings;
    settings.program = program;
    settings.name = plugin.programName(program);
    // Keys are parameter names, so if two parameters share a name only the later one's text is
    // kept.
    for (int i = 0; i < plugin.effect().numParams; ++i) settings.display[plugin.parameterName(i)] = plugin.parameterDisplay(i);
    return settings;
}

const char* effectName(Effect effect) {
    switch (effect) {
        case Effect::Distortion: return "distortion";
        case Effect::Equaliser: return "equaliser";
        case Effect::Echo: return "echo";
        case Effect::Chorus: return "chorus";
        case Effect::Ensemble: return "ensemble";
        case Effect::Phaser: return "phaser";
        case Effect::Reverb: return "reverb";
    }
    return "";
}

std::vector<Effect> effectsUsed(const ProgramSettings& s) {
    // The equaliser is flat at these positions of its gain knobs.
    const bool equalising = std::abs(s.value("Low Gain") - 50.0) > 0.5 || std::abs(s.value("Mid Gain") - 85.7) > 0.5 ||
                            std::abs(s.value("High Gain") - 50.0) > 0.5;
    // Each effect needs its switch and, where it has one, a positive level. The equaliser instead
    // needs the distortion switch and a gain more than 0.5 from its flat position: Mid Gain 85.0
    // counts, 85.5 does not.
    const std::pair<Effect, bool> uses[] = {
        {Effect::Distortion, s.on("Dist OnOff") && s.on("Dist Gain %")},
        {Effect::Equaliser, s.on("Dist OnOff") && equalising},
        {Effect::Echo, s.on("Delay On/Off") && s.on("Delay Level %")},
        {Effect::Chorus, s.on("Chorus On/Off") && s.on("Chorus Level %")},
        {Effect::Ensemble, s.on("Ens On/Off") && s.on("Ens Level")},
        {Effect::Phaser, s.on("Phaser On/Off")},
        {Effect::Reverb, s.on("Reverb Active") && s.on("Reverb Level")},
    };
    std::vector<Effect> used;
    for (const auto& [effect, inUse] : uses)
        if (inUse) used.push_back(effect);
    return used;
}

double echoTailSeconds(const ProgramSettings& s, double tempoBpm) {
    if (!(s.on("Delay On/Off") && s.on("Delay Level %"))) return 0.0;
    const double feedback = std::clamp(s.value("Delay FBK %") / 100.0, 0.0, 1.0);
    // A synced "1/8" at 120 BPM gives 0.5 × 60 / 120 = 0.25 s; unsynced, the millisecond value is
    // converted to seconds.
    double tap = s.on("Delay Sync") ? syncBeats(s.text("Delay H.Sync")) * 60.0 / tempoBpm : s.value("Delay Speed (ms)") / 1000.0;
    if (s.on("Delay Rx2")) tap *= 8.0;  // the longest feedback tap of the echo patterns
    // Feedback of 0.999 or more is treated as never dying away, which makes the whole budget
    // infinite.
    if (feedback >= 0.999) return INFINITY;
    // Each repeat loses -20 log10(feedback) dB. At feedback 0.5 that is about 6.02 dB, so about
    // 9.97 repeats reach -60 dB, and a 0.25 s tap gives 0.25 × 10.97 ≈ 2.74 s. Feedback of 0.001
    // or less leaves the single tap.
    const double repeats = feedback > 0.001 ? 60.0 / (-20.0 * std::log10(feedback)) : 0.0;
    return tap * (1.0 + repeats);
}

// The combs' feedback (1 - length / (1000 D))^6 loses about 52 length / (1000 D)
// dB per pass, so every comb takes about 11.5 D seconds to fall by 60 dB,
// whatever its length (shorter with damping); plus the 0.24 s pre-delay.
double reverbTailSeconds(const ProgramSettings& s) {
    if (!(s.on("Reverb Active") && s.on("Reverb Level"))) return 0.0;
    // "Reverb Decay" shows 1..100 for the engine's 0.1..12; D is a tenth of that.
    const double engineDecay = 0.1 + (std::clamp(s.value("Reverb Decay"), 1.0, 100.0) - 1.0) / 99.0 * 11.9;
    const double d = engineDecay / 10.0 * reverbDecayFactor(s.text("Rvb Type"));
    return 11.5 * d + 0.24;
}

double releaseBudgetSeconds(const ProgramSettings& s, double tempoBpm) {
    // "Amp Env Rel" is taken directly as seconds. With "Env Release" off, the amplifier
    // contributes 3 ms.
    const double amp = s.on("Env Release") ? s.value("Amp Env Rel") : 0.003;
    return amp + echoTailSeconds(s, tempoBpm) + reverbTailSeconds(s) + kMarginSeconds;
}

// Rounds to the nearest whole number and clamps to 1..5, so a missing or non-numeric "Unison"
// gives 1.
int unisonSize(const ProgramSettings& s) { return std::clamp(static_cast<int>(std::lround(s.value("Unison"))), 1, 5); }

// A case-sensitive search for "Drone" anywhere in the name.
bool namesDrone(const std::string& programName) { return programName.find("Drone") != std::string::npos; }

}  // namespace sound_report
