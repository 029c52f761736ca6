/*
 * Turns the command line's preset and program options into calls on an opened plug-in. The preset
 * file is read once and applied before or after the program choice, depending on whether it is a
 * bank.
 */
#include "host/program_choice.h"

#include <optional>

#include "host/fx_file.h"

namespace render {

void selectProgram(PluginInstance& plugin, int program) {
    const int count = plugin.effect().numPrograms;
    // Programs count from zero, so a plug-in with 4 programs refuses 4 and above.
    if (program >= count)
        throw UsageError("--program " + std::to_string(program) + " is out of range (the plug-in has " +
                         std::to_string(count) + " programs)");
    plugin.dispatch(vst::effSetProgram, 0, program);
}

int programNumber(PluginInstance& plugin, const std::string& name) {
    // Asks for each program's name in turn and returns the first exact match, so a duplicate name
    // gives the lowest number.
    for (int p = 0; p < plugin.effect().numPrograms; ++p) {
        if (plugin.programName(p) == name) return p;
    }
    throw UsageError("--program: the plug-in has no program named \"" + name + "\"");
}

void applyProgramAndPreset(PluginInstance& plugin, const Options& options) {
    std::optional<FxFile> preset;
    if (options.presetPath) preset = readFxFile(*options.presetPath);
    if (preset && preset->isBank()) applyFxFile(plugin, *preset);
    if (options.program) selectProgram(plugin, *options.program);
    // A number and a name may both be given; the name is selected last and wins.
    if (options.programName) selectProgram(plugin, programNumber(plugin, *options.programName));
    if (preset && !preset->isBank()) applyFxFile(plugin, *preset);
}

}  // namespace render
