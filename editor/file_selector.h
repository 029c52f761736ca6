// Choosing a file to load or save beyond the pop-up file list: the system's
// open and save dialogs, or a chooser drawn in our own window where the
// system has none. Asking never blocks the UI thread's tick: a dialog runs
// beside it, and its answer is handed back from a later tick.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_dialog.h"

// The editor's own chooser and a test's script ask through the same
// interface as the system's dialogs.
using Vx_FileRequest = platform::FileDialogRequest;
using Vx_FileDialog = platform::FileDialog;

class Vx_FileSelector {
public:
    using Chosen = std::function<void(const std::optional<std::string>& path)>;

    explicit Vx_FileSelector(std::unique_ptr<Vx_FileDialog> dialog = nullptr) : dialog_(std::move(dialog)) {}
    ~Vx_FileSelector() { abandon(); }

    // Starts a dialog. False, and `chosen` is never called, while another is
    // open or when no dialog can be shown. Otherwise `chosen` is called once,
    // from a later tick: with the path (the request's extension appended when
    // the chosen name has no '.'), or with nothing when the user cancelled.
    bool request(const Vx_FileRequest& request, Chosen chosen);
    void tick();
    bool busy() const { return static_cast<bool>(chosen_); }
    // The editor closes: any open dialog ends, and its answer is dropped.
    void abandon();
    void useDialog(std::unique_ptr<Vx_FileDialog> dialog);

private:
    std::unique_ptr<Vx_FileDialog> dialog_;
    Vx_FileRequest pending_;
    Chosen chosen_;
};
