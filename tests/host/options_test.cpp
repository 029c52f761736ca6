/*
 * Checks the command-line parser and the plug-in lookup. Each test line is split on whitespace
 * into words for parseOptions, which either fills an Options with defaults for what is left out or
 * throws UsageError. One table lists accepted lines with a check each, and the other lists
 * rejected lines with a fragment of the expected message. The lookup test moves the working folder
 * with WorkingFolder and creates candidate files step by step to show which location
 * resolvePluginPath prefers.
 */
#include "host/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "tests/host/test_files.h"

namespace {

using render::Action;
using render::Options;
using render::UsageError;

// Splits on any run of whitespace, so an empty line gives no words and quoted arguments cannot
// hold spaces.
std::vector<std::string> split(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

Options parse(const std::string& line) { return render::parseOptions(split(line)); }

TEST(Options, DefaultsForAPlainRender) {
    // Only the two positional words are given, so every other field shows its default.
    const Options options = parse("song.mid out.wav");
    EXPECT_EQ(options.action, Action::Render);
    EXPECT_EQ(options.midiPath, "song.mid");
    EXPECT_EQ(options.outputPath, "out.wav");
    EXPECT_EQ(options.sampleRate, 44100);
    EXPECT_EQ(options.blockSize, 512);
    EXPECT_DOUBLE_EQ(options.tailSeconds, 2.0);
    EXPECT_FALSE(options.program);
    EXPECT_FALSE(options.pluginPath);
    EXPECT_FALSE(options.presetPath);
    EXPECT_FALSE(options.quiet);
}

TEST(Options, AcceptsGoodCommandLines) {
    // The two tables together bound the values: rates 22050 to 192000, blocks 1 to 4096, a program
    // of 0 or more, and a tail of 0 or more finite seconds.
    const struct {
        const char* line;
        std::function<void(const Options&)> check;
    } cases[] = {
        {"--rate 22050 a.mid b.wav", [](const Options& o) { EXPECT_EQ(o.sampleRate, 22050); }},
        {"--rate=192000 a.mid b.flac", [](const Options& o) { EXPECT_EQ(o.sampleRate, 192000); }},
        {"a.mid --block 1 b.wav", [](const Options& o) { EXPECT_EQ(o.blockSize, 1); }},
        {"--block 4096 a.mid b.WAV", [](const Options& o) { EXPECT_EQ(o.blockSize, 4096); }},
        {"--program 7 a.mid b.wav", [](const Options& o) { EXPECT_EQ(o.program, 7); }},
        {"--program Initialize* a.mid b.wav",
         [](const Options& o) {
             // A --program value that is not a number is kept as a name and leaves the numeric
             // program unset.
             EXPECT_FALSE(o.program);
             EXPECT_EQ(o.programName, "Initialize*");
         }},
        {"--tail 0.25 a.mid b.wav", [](const Options& o) { EXPECT_DOUBLE_EQ(o.tailSeconds, 0.25); }},
        {"--tail 0 a.mid b.wav", [](const Options& o) { EXPECT_DOUBLE_EQ(o.tailSeconds, 0.0); }},
        {"--load x.fxb --plugin p.so a.mid b.wav",
         [](const Options& o) {
             EXPECT_EQ(o.presetPath, "x.fxb");
             EXPECT_EQ(o.pluginPath, "p.so");
         }},
        {"--quiet a.mid b.wav", [](const Options& o) { EXPECT_TRUE(o.quiet); }},
        {"--info --plugin p.so", [](const Options& o) { EXPECT_EQ(o.action, Action::Info); }},
        {"--list-params --program 3", [](const Options& o) { EXPECT_EQ(o.action, Action::ListParameters); }},
        {"--help --bogus", [](const Options& o) { EXPECT_EQ(o.action, Action::Help); }},
        {"-- -odd.mid b.wav", [](const Options& o) { EXPECT_EQ(o.midiPath, "-odd.mid"); }},
    };
    // --help wins over an unknown option that follows it, and --list-params accepts --program
    // without files. The output extension is matched without regard to case, and -- ends option
    // parsing, so -odd.mid is read as a file name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        try {
            c.check(parse(c.line));
        } catch (const UsageError& error) {
            ADD_FAILURE() << error.what();
        }
    }
}

// "expected an input MIDI file" covers zero, one and three positional words: a render needs
// exactly two.
TEST(Options, RejectsBadCommandLines) {
    const struct {
        const char* line;
        const char* messagePart;
    } cases[] = {
        {"", "expected an input MIDI file"},
        {"a.mid", "expected an input MIDI file"},
        {"a.mid b.wav c.wav", "expected an input MIDI file"},
        {"--bogus a.mid b.wav", "unknown option '--bogus'"},
        {"a.mid b.wav --rate", "--rate needs a value"},
        {"--rate 22049 a.mid b.wav", "out of range"},
        {"--rate 192001 a.mid b.wav", "out of range"},
        {"--rate 44.1k a.mid b.wav", "whole number"},
        {"--block 0 a.mid b.wav", "out of range"},
        {"--block 4097 a.mid b.wav", "out of range"},
        {"--program -1 a.mid b.wav", "out of range"},
        {"--tail -1 a.mid b.wav", "out of range"},
        {"--tail nan a.mid b.wav", "seconds"},
        {"--tail 2s a.mid b.wav", "seconds"},
        {"a.mid b.mp3", "unknown output file type"},
        {"a.mid b", "unknown output file type"},
        {"--info a.mid b.wav", "take no MIDI or output file"},
        {"--info --list-params", "cannot be combined"},
        {"--quiet=1 a.mid b.wav", "takes no value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        try {
            parse(c.line);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            EXPECT_NE(std::string(error.what()).find(c.messagePart), std::string::npos) << error.what();
        }
    }
}

// Changes the working folder for one test and restores it.
class WorkingFolder {
public:
    // Saves the current folder before changing it, so the destructor can return there even when an
    // assertion ends the test early.
    explicit WorkingFolder(const std::filesystem::path& path) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingFolder() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

// Files are added from the lowest priority up. With nothing present the result is empty, and a
// file in the working folder is then found. A file beside the program takes precedence over it,
// and an explicit path wins without being checked on disk.
TEST(PluginLookup, ExplicitPathThenNextToTheProgramThenTheWorkingFolder) {
    ScratchFolder scratch;
    const auto programFolder = scratch.path() / "bin";
    const auto workFolder = scratch.path() / "work";
    std::filesystem::create_directories(programFolder);
    std::filesystem::create_directories(workFolder);
    // The program file itself is never created; only its folder is used for the lookup.
    const std::string program = (programFolder / "orvalis-render").string();
    const std::string name = render::defaultPluginFileName();
    WorkingFolder inWork(workFolder);

    Options options;
    EXPECT_FALSE(render::resolvePluginPath(options, program));

    // A one-byte placeholder is enough, so the lookup goes by the file's presence, not by what it
    // holds.
    writeBytes((workFolder / name).string(), {0});
    EXPECT_EQ(render::resolvePluginPath(options, program), (workFolder / name).string());

    writeBytes((programFolder / name).string(), {0});
    EXPECT_EQ(render::resolvePluginPath(options, program), (programFolder / name).string());

    options.pluginPath = "/elsewhere/x.so";
    EXPECT_EQ(render::resolvePluginPath(options, program), "/elsewhere/x.so");
}

}  // namespace
