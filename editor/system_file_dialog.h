// The dialog an editor asks with by default: the system's own where there is
// one, else the chooser drawn in the window.
#pragma once

#include <memory>

#include "editor/file_selector.h"

class Vx_GUI_Editor;

namespace platform {
class FileDialog;
}

// Asks through a system dialog.
std::unique_ptr<Vx_FileDialog> Vx_systemFileDialog(std::unique_ptr<platform::FileDialog> dialog);
std::unique_ptr<Vx_FileDialog> Vx_defaultFileDialog(Vx_GUI_Editor& editor);
