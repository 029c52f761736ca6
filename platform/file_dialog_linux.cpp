// The dialogs are separate programs: zenity (GNOME and most desktops) or
// kdialog (KDE), started with an argument vector and read through a pipe on
// each tick, so the editor keeps drawing while the user chooses.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/child_process_linux.h"
#include "platform/file_dialog.h"

namespace platform {

namespace {

// Cap on the collected answer. Once `output_` holds 64 KiB, later chunks are still read, so the
// pipe keeps draining, but they are dropped; the last chunk kept can carry it up to 4095 bytes
// past the cap.
constexpr std::size_t kLongestAnswer = 64 * 1024;

// Runs one dialog program at a time: `start` spawns it, `poll` is called on each tick until it
// returns true, and `abandon` or the destructor ends it early. `child_.pid > 0` means a dialog is
// running.
class ProgramDialog : public FileDialog {
public:
    ProgramDialog(DialogProgram program, std::string path) : program_(program), path_(std::move(path)) {}
    ~ProgramDialog() override { abandon(); }

    bool start(const FileDialogRequest& request) override {
        // A second `start` is refused while a dialog runs. Once `poll` has returned true, a new
        // one can begin.
        if (child_.pid > 0) return false;
        child_ = spawnChild(path_, dialogArguments(program_, request), true);
        output_.clear();
        return child_.pid > 0;
    }

    bool poll(std::optional<std::string>& path) override {
        if (child_.pid <= 0) return false;
        // Reads before checking for exit, so the pipe keeps being emptied while the program is
        // still open.
        readAvailable();
        int status = 0;
        // WNOHANG keeps `poll` from blocking: 0 means the program is still open. Any other result,
        // including -1 when someone else reaped it, ends the dialog.
        const pid_t ended = waitpid(child_.pid, &status, WNOHANG);
        if (ended == 0) return false;
        // Reaped by us, or by a host that reaps every child (status unknown then).
        const bool statusKnown = ended == child_.pid;
        // Reads once more after exit to pick up the answer the program wrote just before it ended.
        readAvailable();
        finish();
        // Exit status 1, which is how a cancel ends, yields no path even if something was printed.
        // An unknown status trusts the output alone.
        const bool accepted = !statusKnown || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // Only the first line is the path: "/home/u/a.fxp\n" gives "/home/u/a.fxp". Output without
        // a newline is taken whole.
        const std::string chosen = output_.substr(0, output_.find('\n'));
        path.reset();
        if (accepted && !chosen.empty()) path = chosen;
        return true;
    }

    // Asks politely first: SIGTERM, then up to 20 checks 10 ms apart (about 200 ms). Only after
    // that comes SIGKILL and a blocking wait, so the child is always reaped before returning.
    void abandon() override {
        if (child_.pid <= 0) return;
        kill(child_.pid, SIGTERM);
        for (int i = 0; i < 20; ++i) {
            const pid_t ended = waitpid(child_.pid, nullptr, WNOHANG);
            if (ended != 0) {
                finish();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(child_.pid, SIGKILL);
        waitpid(child_.pid, nullptr, 0);
        finish();
    }

private:
    void readAvailable() {
        if (child_.output < 0) return;
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(child_.output, buffer, sizeof buffer);
            if (n > 0) {
                if (output_.size() < kLongestAnswer) output_.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return;  // nothing more now (EAGAIN), or the end
        }
    }

    // Closes the pipe and clears the child handle. Every ending path (`poll`, `abandon`) goes
    // through here, so each dialog's descriptor is closed once.
    void finish() {
        if (child_.output >= 0) close(child_.output);
        child_ = {};
    }

    DialogProgram program_;
    std::string path_;
    ChildProcess child_;
    std::string output_;
};

// A substring test, so any value that contains "KDE" counts.
bool onKdeDesktop() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    return desktop != nullptr && std::string(desktop).find("KDE") != std::string::npos;
}

}  // namespace

// Names that are empty or contain '/' are refused outright. Relative and empty $PATH entries are
// skipped, so only absolute folders are searched. With "/usr/bin::/bin" it tries /usr/bin/zenity,
// then /bin/zenity.
std::string findProgram(const std::string& program) {
    const char* searchPath = std::getenv("PATH");
    if (searchPath == nullptr || program.empty() || program.find('/') != std::string::npos) return {};
    const std::string folders = searchPath;
    std::size_t start = 0;
    // `<=` lets the last entry, after the final ':', be checked too. A trailing ':' yields an
    // empty entry, which is skipped, and then `start` passes the end.
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        // An empty entry would mean the current folder: never searched.
        if (!folder.empty() && folder[0] == '/') {
            const std::string candidate = folder + "/" + program;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return {};
}

// `folder` ends with '/', so joining it with `name` gives the starting file. With ".fxp" and
// "Preset", kdialog gets "*.fxp|Preset" and zenity gets "--file-filter=Preset | *.fxp": the two
// programs take pattern and description in opposite order.
std::vector<std::string> dialogArguments(DialogProgram program, const FileDialogRequest& request) {
    const std::string startAt = request.folder + request.name;
    const std::string pattern = "*" + request.extension;
    if (program == DialogProgram::Kdialog) {
        return {"kdialog", "--title", request.title, request.saves() ? "--getsavefilename" : "--getopenfilename",
                startAt, pattern + "|" + request.fileType};
    }
    // Zenity opens a file by default. Saving adds --save, and --confirm-overwrite so the program
    // itself asks before replacing a file.
    std::vector<std::string> arguments{"zenity", "--file-selection", "--title=" + request.title,
                                       "--filename=" + startAt, "--file-filter=" + request.fileType + " | " + pattern};
    if (request.saves()) {
        arguments.push_back("--save");
        arguments.push_back("--confirm-overwrite");
    }
    return arguments;
}

std::unique_ptr<FileDialog> createSystemFileDialog() {
    // Without a display the programs could only fail; the editor then draws its own chooser.
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Neither variable is set or both are empty, so no display is reachable.
    if ((x == nullptr || *x == 0) && (wayland == nullptr || *wayland == 0)) return nullptr;
    const std::string zenity = findProgram("zenity");
    const std::string kdialog = findProgram("kdialog");
    // kdialog wins only when zenity is absent or the desktop is KDE. Otherwise zenity is used when
    // found.
    if (!kdialog.empty() && (zenity.empty() || onKdeDesktop())) {
        return std::make_unique<ProgramDialog>(DialogProgram::Kdialog, kdialog);
    }
    if (!zenity.empty()) return std::make_unique<ProgramDialog>(DialogProgram::Zenity, zenity);
    return nullptr;
}

}  // namespace platform
