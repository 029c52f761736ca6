// Choosing what a freshly opened plug-in plays: a bank or preset file and a
// program, by number or by name, as the command line asks.
#pragma once

#include <string>

#include "host/options.h"
#include "host/plugin_instance.h"

namespace render {

// Throws UsageError when the plug-in has no such program.
void selectProgram(PluginInstance& plugin, int program);
int programNumber(PluginInstance& plugin, const std::string& name);

// A bank replaces every program, so the program is chosen after it; a preset
// goes into the program chosen before it.
void applyProgramAndPreset(PluginInstance& plugin, const Options& options);

}  // namespace render
