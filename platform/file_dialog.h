// The system's dialogs for choosing a file to open or save. Asking never
// blocks the caller's tick where the system allows: on Linux the dialog is a
// separate program (zenity or kdialog) whose answer is read as it arrives; on
// Windows the common dialog is modal: it runs from the first poll after `start`
// and answers when it closes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct FileDialogRequest {
    enum class Mode { Open, Save };
    Mode mode = Mode::Open;
    std::string title;
    std::string fileType;   // the filter's description, e.g. "Orvalis2 Preset (.fxp)"
    std::string extension;  // with its dot, e.g. ".fxp"
    std::string folder;     // where the dialog starts; '/' separators, ending with '/'
    std::string name;       // the file name it starts with; may be empty

    bool saves() const { return mode == Mode::Save; }
};

class FileDialog {
public:
    virtual ~FileDialog() = default;
    // False when no dialog could be started.
    virtual bool start(const FileDialogRequest& request) = 0;
    // True once the dialog has ended, with the chosen path ('/' separators) or nothing when cancelled.
    virtual bool poll(std::optional<std::string>& path) = 0;
    // Ends a running dialog without an answer.
    virtual void abandon() {}
};

// The system's dialog, or null when the system offers none (Linux without zenity or kdialog).
std::unique_ptr<FileDialog> createSystemFileDialog();

#ifndef _WIN32
// The dialog programs, in the order they are preferred.
enum class DialogProgram { Zenity, Kdialog };
// The full path of `program` found in the folders of $PATH; empty when it is not there.
std::string findProgram(const std::string& program);
// The argument vector (program name first) that asks `program` for `request`.
std::vector<std::string> dialogArguments(DialogProgram program, const FileDialogRequest& request);
#endif

}  // namespace platform
