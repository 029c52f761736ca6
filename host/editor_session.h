// The plug-in's editor driven by orvalis-render: drawn without a window into
// a PNG file, or shown in a top-level window of its own.
#pragma once

#include <string>

#include "host/options.h"
#include "host/plugin_instance.h"

namespace render {

// Opens the editor without a window at the chosen size and panel, lets it
// settle, and writes its pixels as PNG. Throws PluginError when the plug-in
// cannot draw without a window (only Orvalis 2 can) or the file cannot be written.
void writeEditorScreenshot(PluginInstance& plugin, const Options& options);

// Opens the editor in a window of its own and returns when the user closes it.
void runEditorWindow(PluginInstance& plugin, const Options& options);

}  // namespace render
