// Choosing a file to load or save beyond the pop-up file list: the system's
// open and save dialogs, or a chooser drawn in our own window where the
// system has none. Asking never blocks the UI thread's tick: a dialog runs
// beside it, and its answer is handed back from a later tick.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

struct Vx_FileRequest {
    enum class Mode { Open, Save };
    Mode mode = Mode::Open;
    std::string title;      // the dialog's title
    std::string fileType;   // the filter's description, e.g. "Orvalis2 Preset (.fxp)"
    std::string extension;  // with its dot, e.g. ".fxp"
    std::string folder;     // where the dialog starts; '/' separators, ending with '/'
    std::string name;       // the file name it starts with; may be empty
};

// One way of asking: a platform dialog, the in-window chooser, or a test's script.
class Vx_FileDialog {
public:
    virtual ~Vx_FileDialog() = default;
    // False when it cannot ask now; nothing is then pending.
    virtual bool start(const Vx_FileRequest& request) = 0;
    // Called on each tick while a request runs. True once it has ended, with
    // the chosen path in `path` ('/' separators), or nothing when cancelled.
    virtual bool poll(std::optional<std::string>& path) = 0;
    // The editor closes while a request runs: end it without an answer.
    virtual void abandon() {}
};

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
