// Runs the orvalis-render program itself: exit status, messages and files.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/host/smf_builder.h"
#include "tests/host/test_files.h"

namespace {

using test_midi::Track;

// Result of one run. status is the exit code, or -1 when the process did not exit normally (for
// instance killed by a signal); out and err hold the two captured streams.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Builds a shell command that sends stdout and stderr to files in the scratch folder and reads
// stdin from /dev/null, so the program can never wait for input. arguments are pasted in unquoted,
// so callers quote anything with spaces themselves, as the 'Sound 2' case does. program can also
// be a wrapper command such as timeout, which then receives the render path among its arguments.
Outcome run(const ScratchFolder& scratch, const std::string& arguments, const std::string& program = ORVALIS_RENDER_PATH,
            const std::string& workingFolder = "") {
    const std::string outPath = scratch.file("stdout.txt");
    const std::string errPath = scratch.file("stderr.txt");
    std::string command = "'" + program + "' " + arguments + " >'" + outPath + "' 2>'" + errPath + "' </dev/null";
    // Changing folder first is what lets the lookup test control which Orvalis2.so the working
    // folder holds.
    if (!workingFolder.empty()) command = "cd '" + workingFolder + "' && " + command;
    const int raw = std::system(command.c_str());
    Outcome outcome;
    // std::system returns a wait status. Without the WIFEXITED check, a run killed by a signal
    // could show an exit code that a case happens to expect.
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // Both files are overwritten by each redirection, so an Outcome only ever holds its own run's
    // output.
    outcome.out = readText(outPath);
    outcome.err = readText(errPath);
    return outcome;
}

// Half a second of silence, then a C major chord for half a second.
std::vector<uint8_t> shortChordSong() {
    // Format 0 with 480 ticks per quarter and a tempo of 500000 microseconds per quarter, so each
    // 480-tick delta is 0.5 s. The note-ons land at 0.5 s and the note-offs at 1.0 s. The second
    // and third events of each group have no status byte and rely on MIDI running status.
    return test_midi::file(0, 480, {Track()
                                        .tempo(0, 500000)
                                        .event(480, {0x90, 60, 100})
                                        .event(0, {64, 90})
                                        .event(0, {67, 80})
                                        .event(480, {0x80, 60, 0})
                                        .event(0, {64, 0})
                                        .event(0, {67, 0})
                                        .end()});
}

// Header and samples of a file read by libsndfile. samples holds frames * channels floats, so
// channel c of frame f is at f * channels + c.
struct Audio {
    SF_INFO info{};
    std::vector<float> samples;  // interleaved
};

// If the file cannot be opened, this records a non-fatal failure and returns an Audio with zeroed
// info and no samples.
Audio readAudio(const std::string& path) {
    Audio audio;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &audio.info);
    if (file == nullptr) {
        ADD_FAILURE() << "cannot read " << path;
        return audio;
    }
    // Sized first because sf_readf_float writes into caller memory and counts frames, not samples.
    audio.samples.resize(size_t(audio.info.frames * audio.info.channels));
    sf_readf_float(file, audio.samples.data(), audio.info.frames);
    sf_close(file);
    return audio;
}

// Splits each line at its first ": " into key and value; "name: Fake Synth" maps name to Fake
// Synth. Lines without that separator are skipped, and a repeated key keeps its last value.
std::map<std::string, std::string> keyValueLines(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(": ");
        if (colon != std::string::npos) values[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return values;
}

// Each test gets a fresh scratch folder with the chord song written as song.mid. song can be
// initialised from scratch because members are built in declaration order.
class CommandLine : public ::testing::Test {
protected:
    ScratchFolder scratch;
    std::string song = scratch.file("song.mid");
    void SetUp() override { writeBytes(song, shortChordSong()); }
};

TEST_F(CommandLine, HelpDescribesThePluginLookup) {
    const Outcome outcome = run(scratch, "--help");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find("Orvalis2.so is taken from"), std::string::npos) << outcome.out;
    EXPECT_TRUE(outcome.err.empty());
}

// In every case the run must fail with its listed status: 2 for bad or out-of-range options, 1 for
// failures while opening, loading or writing. It must also print exactly one stderr line starting
// with the program name, write nothing to stdout and leave no output file.
TEST_F(CommandLine, FailuresGiveOneLineAndTheirExitStatus) {
    // Most cases name the fake plug-in so the run gets past plug-in loading to the failure the
    // case is about.
    const std::string fake = std::string("--plugin ") + FAKE_PLUGIN_PATH + " ";
    const std::string invalidMidi = scratch.file("invalid.mid");
    writeBytes(invalidMidi, {'n', 'o', 't', ' ', 'm', 'i', 'd', 'i', 0, 0, 0, 0, 0, 0, 0});
    const std::string out = scratch.file("out.wav");
    const struct {
        std::string arguments;
        int status;
        const char* messagePart;
    } cases[] = {
        {"--bogus " + song + " " + out, 2, "unknown option"},
        {"--rate 8000 " + song + " " + out, 2, "out of range"},
        {"--block", 2, "needs a value"},
        {song + " " + scratch.file("out.ogg"), 2, "unknown output file type"},
        {fake + "--program 4 " + song + " " + out, 2, "out of range"},
        {fake + "--program Nothing " + song + " " + out, 2, "no program named \"Nothing\""},
        {fake + scratch.file("missing.mid") + " " + out, 1, "cannot open MIDI file"},
        {fake + invalidMidi + " " + out, 1, "invalid MIDI file"},
        {"--plugin /nonexistent/plugin.so " + song + " " + out, 1, "cannot load plug-in"},
        {std::string("--plugin ") + NOT_A_PLUGIN_PATH + " " + song + " " + out, 1, "is not a VST 2 plug-in"},
        {fake + song + " /nonexistent/folder/out.wav", 1, "cannot write"},
        {fake + "--load " + scratch.file("missing.fxp") + " " + song + " " + out, 1, "cannot open"},
        {fake + "--max-length 0.5 " + song + " " + out, 1, "longer than the limit of 0.5 s"},
        {fake + "--max-length 90000 " + song + " " + out, 2, "out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome outcome = run(scratch, c.arguments);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err.rfind("orvalis-render: ", 0), 0u) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_NE(outcome.err.find(c.messagePart), std::string::npos) << outcome.err;
        EXPECT_TRUE(outcome.out.empty()) << outcome.out;
        // Every case shares the same out path, so this also catches a failing run that leaves a
        // partial file behind.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// 40 bytes: the slowest tempo, then a note after the longest delta a file can
// hold; at one tick a quarter that is 143 years of audio.
TEST_F(CommandLine, ASongOfYearsIsRefusedAtOnceAndWritesNothing) {
    const std::string hostile = scratch.file("years.mid");
    // One tick per quarter at 0xFFFFFF microseconds per quarter (about 16.78 s), times a
    // 0x0FFFFFFF-tick delta (268435455), is about 4.5e9 s, which prints as 143 years.
    const auto bytes = test_midi::file(0, 1, {Track().tempo(0, 0xFFFFFF).event(0x0FFFFFFF, {0x90, 60, 100}).end()});
    // Pins the builder's encoding, so the test stays about a file this small.
    ASSERT_EQ(bytes.size(), 40u);
    writeBytes(hostile, bytes);
    const std::string out = scratch.file("years.wav");
    // A render that ran would take years; `timeout` turns that into a failure.
    const Outcome outcome = run(
        scratch, std::string("20 '" ORVALIS_RENDER_PATH "' --plugin ") + FAKE_PLUGIN_PATH + " " + hostile + " " + out,
        "timeout");
    // timeout exits with 124 when it has to stop the command, so status 1 shows the program
    // refused on its own, well within 20 s.
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_EQ(outcome.err, "orvalis-render: the song asks for a render of 143 years, longer than the limit of 1 h "
                           "(raise it with --max-length SECONDS)\n");
    EXPECT_FALSE(std::filesystem::exists(out));
}

// The expected values are what the fake reports through its dispatcher and AEffect fields.
// unique-id prints its four-character code, programs and params come from its counts, and flags
// gives the raw value followed by the names of the three flags it sets.
TEST_F(CommandLine, InfoPrintsOneKeyValuePerLine) {
    const Outcome outcome = run(scratch, std::string("--info --plugin ") + FAKE_PLUGIN_PATH);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    auto info = keyValueLines(outcome.out);
    EXPECT_EQ(info["name"], "Fake Synth");
    EXPECT_EQ(info["vendor"], "Test Vendor");
    EXPECT_EQ(info["product"], "Fake Product");
    EXPECT_EQ(info["vendor-version"], "7");
    EXPECT_EQ(info["unique-id"], "FkSy");
    EXPECT_EQ(info["version"], "3");
    EXPECT_EQ(info["category"], "synth");
    EXPECT_EQ(info["programs"], "4");
    EXPECT_EQ(info["params"], "3");
    EXPECT_EQ(info["inputs"], "0");
    EXPECT_EQ(info["outputs"], "2");
    EXPECT_EQ(info["flags"], "0x130 replacing chunks synth");
    EXPECT_EQ(info["midi-input-channels"], "16");
    EXPECT_EQ(info["midi-output-channels"], "0");
}

// Each parameter line holds index, name, display, label and menu items, each field ended by a tab
// and each item by a comma. 0.00 is how the fake displays its zero start values, and only Mode,
// its menu parameter, has items.
TEST_F(CommandLine, ListParamsPrintsTabSeparatedLinesWithMenuItems) {
    const Outcome outcome = run(scratch, std::string("--list-params --plugin ") + FAKE_PLUGIN_PATH);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "0\tGain\t0.00\tdB\t\n1\tTone\t0.00\tHz\t\n2\tMode\tSaw\t\tSaw,Square,Noise,\n");
}

TEST_F(CommandLine, RendersAWavFileOfTheSongAndTail) {
    const std::string out = scratch.file("out.wav");
    const Outcome outcome =
        run(scratch, std::string("--plugin ") + FAKE_PLUGIN_PATH + " --rate 48000 --tail 0.5 " + song + " " + out);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("wrote "), std::string::npos);
    EXPECT_TRUE(outcome.err.empty()) << "no progress bar when stderr is not a terminal: " << outcome.err;
    const Audio audio = readAudio(out);
    EXPECT_EQ(audio.info.channels, 2);
    EXPECT_EQ(audio.info.samplerate, 48000);
    EXPECT_EQ(audio.info.frames, 48000 + 1 + 24000);  // through the note-offs at 1 s, then the tail
    // Index 2 * 24000 is channel 0 of frame 24000, i.e. 0.5 s at 48000 Hz, where the chord starts.
    // There the fake writes 1.0 instead of its constant 0.1.
    EXPECT_FLOAT_EQ(audio.samples[2 * 24000], 1.0f);  // the fake plug-in's mark of the chord at 0.5 s

    // This run must stay silent on stdout with --quiet. The shell passes 'Sound 2' as a single
    // argument.
    const Outcome quiet =
        run(scratch, std::string("--quiet --program 'Sound 2' --plugin ") + FAKE_PLUGIN_PATH + " " + song + " " +
                         scratch.file("q.wav"));
    EXPECT_EQ(quiet.status, 0) << quiet.err;  // a program chosen by its name
    EXPECT_TRUE(quiet.out.empty());
}

// Copies the program to a folder of its own so no Orvalis2.so from the build is beside it. It then
// checks three states in order: none anywhere fails with status 1, one in the working folder is
// found, and after that one is removed, one next to the program is found.
TEST_F(CommandLine, FindsOurPluginNextToTheProgramOrInTheWorkingFolder) {
    namespace fs = std::filesystem;
    const fs::path programFolder = scratch.path() / "bin";
    const fs::path workFolder = scratch.path() / "work";
    fs::create_directories(programFolder);
    fs::create_directories(workFolder);
    const fs::path program = programFolder / "orvalis-render";
    fs::copy_file(ORVALIS_RENDER_PATH, program);

    const Outcome missing = run(scratch, "--info", program.string(), workFolder.string());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot find Orvalis2.so"), std::string::npos) << missing.err;

    fs::copy_file(FAKE_PLUGIN_PATH, workFolder / "Orvalis2.so");
    EXPECT_EQ(keyValueLines(run(scratch, "--info", program.string(), workFolder.string()).out)["name"], "Fake Synth");

    fs::remove(workFolder / "Orvalis2.so");
    fs::copy_file(FAKE_PLUGIN_PATH, programFolder / "Orvalis2.so");
    EXPECT_EQ(keyValueLines(run(scratch, "--info", program.string(), workFolder.string()).out)["name"], "Fake Synth");
}

// Runs only where amsynth is installed at that path, once for WAV and once for FLAC. The expected
// frame count is 1 s of song plus one frame plus 88200 more, all at 44100 Hz.
TEST_F(CommandLine, RendersThroughAmsynth) {
    const std::string amsynth = "/usr/lib/vst/amsynth_vst.so";
    if (!std::filesystem::exists(amsynth)) GTEST_SKIP() << amsynth << " is not installed";
    for (const char* name : {"amsynth.wav", "amsynth.flac"}) {
        SCOPED_TRACE(name);
        const std::string out = scratch.file(name);
        const Outcome outcome = run(scratch, "--plugin " + amsynth + " --block 100 " + song + " " + out);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const Audio audio = readAudio(out);
        ASSERT_EQ(audio.info.channels, 2);
        ASSERT_EQ(audio.info.frames, 44100 + 1 + 88200);

        // Sums squared samples in two windows. before covers frames 0 to 21999, kept clear of the
        // chord's start at frame 22050 (0.5 s); during covers frames 22050 to 44099. Each RMS
        // divides by the window's sample count over two channels: 22000 × 2 = 44000 and 22050 × 2
        // = 44100.
        double before = 0.0, during = 0.0;
        for (size_t i = 0; i < audio.samples.size(); ++i) {
            // Checks every sample for NaN or infinity, not only those inside the two windows.
            ASSERT_TRUE(std::isfinite(audio.samples[i])) << "sample " << i;
            const double square = double(audio.samples[i]) * audio.samples[i];
            const size_t frame = i / 2;
            if (frame < 22000) before += square;
            else if (frame >= 22050 && frame < 44100) during += square;
        }
        EXPECT_LT(std::sqrt(before / 44000), 1e-4) << "sound before the chord starts";
        EXPECT_GT(std::sqrt(during / 44100), 0.01) << "the chord is silent";
    }
}

}  // namespace
