// A program's settings as the plug-in shows them (parameter name -> display
// text), and what the report derives from them: the release it promises,
// the effects it uses, its unison size.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/plugin_instance.h"

namespace sound_report {

struct ProgramSettings {
    int program = 0;
    std::string name;
    std::map<std::string, std::string> display;  // by parameter name

    const std::string& text(const std::string& parameter) const;
    // The display text read as a number; 0 for a text that is none.
    double value(const std::string& parameter) const;
    bool on(const std::string& parameter) const { return value(parameter) > 0.0; }
};

// Reads every parameter of the plug-in's current program.
ProgramSettings readSettings(render::PluginInstance& plugin, int program);

enum class Effect { Distortion, Equaliser, Echo, Chorus, Ensemble, Phaser, Reverb };
inline constexpr Effect kEffects[] = {Effect::Distortion, Effect::Equaliser, Effect::Echo,  Effect::Chorus,
                                      Effect::Ensemble,   Effect::Phaser,    Effect::Reverb};
const char* effectName(Effect effect);
std::vector<Effect> effectsUsed(const ProgramSettings& settings);

// How long after its last note-off the program may go on sounding: the
// amplifier's release, the echo's repeats down to -60 dB and the reverb's
// decay time, plus half a second for the rest (chorus, ensemble, pending
// arpeggio notes). Infinite for an echo that feeds back at full level.
double releaseBudgetSeconds(const ProgramSettings& settings, double tempoBpm);
double echoTailSeconds(const ProgramSettings& settings, double tempoBpm);
double reverbTailSeconds(const ProgramSettings& settings);

// Voices one note takes ("Unison", 1..5).
int unisonSize(const ProgramSettings& settings);
bool namesDrone(const std::string& programName);

}  // namespace sound_report
