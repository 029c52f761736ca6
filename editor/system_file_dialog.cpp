/*
 * Prefers the platform dialog and falls back to the in-window chooser.
 */
#include "editor/system_file_dialog.h"

#include "editor/file_chooser.h"
#include "platform/file_dialog.h"

std::unique_ptr<Vx_FileDialog> Vx_defaultFileDialog(Vx_GUI_Editor& editor) {
    if (auto system = platform::createSystemFileDialog()) return system;
    return std::make_unique<Vx_FileChooser>(editor);
}
