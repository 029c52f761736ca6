// The system's dialogs and links on Linux: the argument vectors the dialog
// programs get, a stand-in "zenity" answering through the file selector, and
// which link targets are ever handed to the system.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "editor/file_selector.h"
#include "editor/link_targets.h"
#include "editor/system_file_dialog.h"
#include "platform/file_dialog.h"
#include "platform/links.h"

namespace fs = std::filesystem;

namespace {

// Exercises the Linux system dialogs from three sides: the exact argument vectors built for zenity
// and kdialog, a zenity script put first on PATH that the file selector starts and later hears
// from, and which link targets may be opened. FakeZenity writes that script into a temporary
// folder and changes PATH, DISPLAY and XDG_CURRENT_DESKTOP through its ScopedEnvironment, which
// restores them when it is destroyed. The script blocks until a go file appears, so a test can
// read its arguments and check that ticks do not wait before calling letGo. Answers collects each
// path passed to the selector's callback, and tickUntilAnswered polls tick until one arrives.
TEST(SystemDialog, ArgumentVectorsCarryTitleStartFilterAndSaveMode) {
    using platform::DialogProgram;
    // The last field is the name, empty for Open; for Save it is appended straight onto the
    // folder, as the expected --filename and kdialog start arguments show.
    const platform::FileDialogRequest open{platform::FileDialogRequest::Mode::Open, "LOAD/Import Orvalis2 Preset", "Orvalis2 Preset (.fxp)", ".fxp",
                                           "/home/u/Documents/Orvalis/Presets/", ""};
    platform::FileDialogRequest save = open;
    save.mode = platform::FileDialogRequest::Mode::Save;
    save.title = "Save OSC Preset";
    save.fileType = "Orvalis2 OSC Section Preset (.OSp)";
    save.extension = ".OSp";
    save.name = "Bright; rm -rf ~";  // one argument, never read by a shell
    struct Case {
        DialogProgram program;
        // A reference into open or save, which both outlive the cases array.
        const platform::FileDialogRequest& request;
        std::vector<std::string> arguments;
    };
    // zenity gets one --name=value argument each, its filter written as "label | *ext", and only
    // Save adds --save and --confirm-overwrite; kdialog takes the title as a separate argument,
    // picks --getopenfilename or --getsavefilename, and writes its filter as "*ext|label".
    const Case cases[] = {
        {DialogProgram::Zenity, open,
         {"zenity", "--file-selection", "--title=LOAD/Import Orvalis2 Preset",
          "--filename=/home/u/Documents/Orvalis/Presets/", "--file-filter=Orvalis2 Preset (.fxp) | *.fxp"}},
        {DialogProgram::Zenity, save,
         {"zenity", "--file-selection", "--title=Save OSC Preset",
          "--filename=/home/u/Documents/Orvalis/Presets/Bright; rm -rf ~",
          "--file-filter=Orvalis2 OSC Section Preset (.OSp) | *.OSp", "--save", "--confirm-overwrite"}},
        {DialogProgram::Kdialog, open,
         {"kdialog", "--title", "LOAD/Import Orvalis2 Preset", "--getopenfilename",
          "/home/u/Documents/Orvalis/Presets/", "*.fxp|Orvalis2 Preset (.fxp)"}},
        {DialogProgram::Kdialog, save,
         {"kdialog", "--title", "Save OSC Preset", "--getsavefilename",
          "/home/u/Documents/Orvalis/Presets/Bright; rm -rf ~", "*.OSp|Orvalis2 OSC Section Preset (.OSp)"}},
    };
    // Whole vectors are compared, so order and count of arguments matter as much as their text.
    for (const Case& c : cases) EXPECT_EQ(platform::dialogArguments(c.program, c.request), c.arguments);
}

// Environment variables set for one test and put back after it.
class ScopedEnvironment {
public:
    // The previous value is recorded before the change, and a null value unsets the variable
    // instead of setting it empty.
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        // Restoring in reverse means a name set twice ends with its value from before the first
        // set.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }

private:
    // Each variable's name and its earlier value, with nullopt meaning it was unset.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A folder on PATH holding a stand-in "zenity": it writes its arguments and
// its pid, waits until the test lets it go, prints `answer` and exits with `status`.
struct FakeZenity {
    // The process id in the folder name keeps test processes running at the same time out of each
    // other's folders.
    fs::path folder = fs::temp_directory_path() / ("orvalis-fake-zenity-" + std::to_string(::getpid()));
    ScopedEnvironment environment;

    FakeZenity(const std::string& answer, int status) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path script = folder / "zenity";
        // Each argument goes on its own line for arguments() to read back; $$ is the shell's own
        // pid, written only after the arguments file.
        std::ofstream(script) << "#!/bin/sh\n"
                              << "for a in \"$@\"; do echo \"$a\"; done > '" << (folder / "arguments").string() << "'\n"
                              << "echo $$ > '" << (folder / "pid").string() << "'\n"
                              << "while [ ! -e '" << (folder / "go").string() << "' ]; do sleep 0.01; done\n"
                              << "printf '%s\\n' '" << answer << "'\n"
                              << "exit " << status << "\n";
        // owner_all includes execute permission, without which the program could not be started.
        fs::permissions(script, fs::perms::owner_all);
        // The folder comes first so its zenity is found before any installed one; /usr/bin and
        // /bin stay for sh and sleep.
        environment.set("PATH", (folder.string() + ":/usr/bin:/bin").c_str());
        // A display must be set, or createSystemFileDialog returns null as the display test shows.
        environment.set("DISPLAY", ":97");
        environment.set("XDG_CURRENT_DESKTOP", nullptr);
    }
    // The body removes the folder first; the environment member is destroyed afterwards and puts
    // PATH and the rest back.
    ~FakeZenity() { fs::remove_all(folder); }

    void letGo() { std::ofstream(folder / "go") << ""; }
    // Empty when the script has not yet written its arguments file.
    std::vector<std::string> arguments() const {
        std::ifstream in(folder / "arguments");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Polls for up to 500 tries of 10 ms, about five seconds; -1 if no positive pid was read in
    // that time.
    pid_t pid() const {
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(folder / "pid");
            pid_t pid = 0;
            if (in >> pid && pid > 0) return pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
};

// record's callback captures this, so Answers must outlive every use of the callback by the
// selector.
struct Answers {
    std::vector<std::optional<std::string>> received;
    Vx_FileSelector::Chosen record() {
        return [this](const std::optional<std::string>& path) { received.push_back(path); };
    }
};

// A Save request named "Init" with extension .fxp; a printed answer without .fxp has it appended.
const Vx_FileRequest kSavePreset{Vx_FileRequest::Mode::Save, "Save Preset", "Orvalis2 Preset (.fxp)", ".fxp",
                                 "/tmp/Presets/", "Init"};

// Ticks until the selector answers, for at most five seconds.
void tickUntilAnswered(Vx_FileSelector& selector, const Answers& answers) {
    // 500 ticks of 10 ms, leaving as soon as the first answer is recorded.
    for (int i = 0; i < 500 && answers.received.empty(); ++i) {
        selector.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(SystemDialog, TheProgramsAnswerArrivesThroughTheSelectorOnALaterTick) {
    struct Case {
        std::string printed;
        int status;
        std::optional<std::string> answer;
    };
    // "My Lead" gains .fxp, a name already ending in .fxp is kept as printed, and a nonzero status
    // gives nullopt even when a path was printed.
    const Case cases[] = {
        {"/tmp/Presets/My Lead", 0, "/tmp/Presets/My Lead.fxp"},
        {"/tmp/Presets/Ünïcode Pad.fxp", 0, "/tmp/Presets/Ünïcode Pad.fxp"},
        {"", 1, std::nullopt},                         // cancelled
        {"/tmp/Presets/Half", 5, std::nullopt},        // failed
    };
    for (const Case& c : cases) {
        // Each case gets a fresh script, folder and environment.
        FakeZenity zenity(c.printed, c.status);
        Vx_FileSelector selector(platform::createSystemFileDialog());
        Answers answers;
        ASSERT_TRUE(selector.request(kSavePreset, answers.record()));
        // The pid file is written after the arguments file, so once the pid can be read the
        // arguments are complete.
        zenity.pid();  // started: its arguments are written
        const std::vector<std::string> asked = platform::dialogArguments(platform::DialogProgram::Zenity, kSavePreset);
        // The script's "$@" excludes its own name, hence asked[0] is skipped.
        EXPECT_EQ(zenity.arguments(), std::vector<std::string>(asked.begin() + 1, asked.end()));  // after its name
        EXPECT_FALSE(selector.request(kSavePreset, answers.record()));  // one at a time
        selector.tick();
        EXPECT_TRUE(answers.received.empty());  // the tick never waits for the user
        zenity.letGo();
        tickUntilAnswered(selector, answers);
        ASSERT_EQ(answers.received.size(), 1u) << c.printed;
        EXPECT_EQ(answers.received[0], c.answer);
        // No longer busy once answered, so a new request would be accepted.
        EXPECT_FALSE(selector.busy());
    }
}

TEST(SystemDialog, AbandoningEndsTheProgramAndReapsIt) {
    FakeZenity zenity("/tmp/never", 0);
    Answers answers;
    {
        Vx_FileSelector selector(platform::createSystemFileDialog());
        ASSERT_TRUE(selector.request(kSavePreset, answers.record()));
        const pid_t pid = zenity.pid();
        ASSERT_GT(pid, 0);
        selector.abandon();
        // kill with signal 0 still succeeds on an unreaped zombie, so ESRCH shows the process was
        // both ended and waited for.
        EXPECT_EQ(kill(pid, 0), -1);  // gone, and no zombie left behind
        EXPECT_EQ(errno, ESRCH);
        // Abandoning frees the selector for a new request straight away.
        EXPECT_TRUE(selector.request(kSavePreset, answers.record()));
    }  // closing with a dialog open ends it too
    // The script was never let go, and neither abandon nor destruction passes anything to the
    // callback.
    EXPECT_TRUE(answers.received.empty());
}

TEST(SystemDialog, WithoutADialogProgramOrADisplayTheEditorDrawsItsOwn) {
    struct Case {
        const char* path;
        const char* display;
    };
    // Supplies the zenity folder; the first case hides it with a PATH that lacks it, the second
    // keeps its PATH but clears every display.
    FakeZenity zenity("", 0);
    for (const Case c : {Case{"/nonexistent", ":97"}, Case{nullptr, nullptr}}) {
        // Scoped per case, so the next case starts from FakeZenity's environment again.
        ScopedEnvironment environment;
        if (c.path) environment.set("PATH", c.path);
        environment.set("DISPLAY", c.display);
        environment.set("WAYLAND_DISPLAY", nullptr);
        EXPECT_EQ(platform::createSystemFileDialog(), nullptr);
    }
}

TEST(SystemDialog, ProgramsAreFoundOnlyInAbsoluteFoldersOfPath) {
    FakeZenity zenity("", 0);
    EXPECT_EQ(platform::findProgram("zenity"), (zenity.folder / "zenity").string());
    // A name containing a slash is refused rather than resolved.
    EXPECT_EQ(platform::findProgram("../zenity"), "");
    ScopedEnvironment environment;
    const std::string here = fs::current_path().string();
    // The current folder holds zenity, so only skipping the empty, "." and relative PATH entries
    // can make the search fail.
    fs::current_path(zenity.folder);
    environment.set("PATH", ":.:relative");  // the current folder is never searched
    EXPECT_EQ(platform::findProgram("zenity"), "");
    // Restored before environment is destroyed at the end of the scope.
    fs::current_path(here);
}

TEST(WebLinkTargets, OnlyWebPagesOverHttpsAndMailAddressesAreOpened) {
    struct Case {
        std::string_view target;
        bool opened;
    };
    const Case cases[] = {
        {"https://orvalis.audio/", true},
        {"mailto:support@orvalis.audio?subject=Orvalis%202", true},
        {"HTTPS://orvalis.audio/", true},
        {"http://orvalis.audio/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},
        {" https://orvalis.audio/", false},
        {"https://orvalis.audio/\n--help", false},
        {"https:", false},
        {"", false},
    };
    // Only https and mailto pass, with the scheme matched regardless of case; http, leading space,
    // an embedded newline, a bare scheme and the empty string are all refused.
    for (const Case& c : cases) EXPECT_EQ(platform::isOpenableLink(c.target), c.opened) << c.target;
}

TEST(WebLinkTargets, TheLogosLeadToTheSiteAndTheMailAndEveryOtherTargetIsEmpty) {
    EXPECT_EQ(link_targets::target(0), "https://orvalis.audio/");
    EXPECT_EQ(link_targets::target(3), "mailto:support@orvalis.audio?subject=Orvalis%202");
    // Indexes 1 and 2, kSecondGroup and beyond, negatives and large values all give an empty
    // target, and openLink refuses an empty target.
    for (const int index : {1, 2, link_targets::kSecondGroup, link_targets::kSecondGroup + 5, -1, 1000}) {
        EXPECT_EQ(link_targets::target(index), "") << index;
        EXPECT_FALSE(platform::openLink(link_targets::target(index))) << index;
    }
}

}  // namespace
