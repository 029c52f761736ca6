// The dialog an editor asks with by default: the system's own where there is
// one, else the chooser drawn in the window.
#pragma once

#include <memory>

#include "editor/file_selector.h"

class Vx_GUI_Editor;

std::unique_ptr<Vx_FileDialog> Vx_defaultFileDialog(Vx_GUI_Editor& editor);
