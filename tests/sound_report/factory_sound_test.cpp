// The designed factory bank's demo song: rendered as the README's first
// command renders it, it neither clips nor strays from its loudness; and the
// committed song is the one its tool writes from the current factory text.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "tools/sound_report/audio_analysis.h"

namespace {

// The song must measure within 1.5 LU of -16 LUFS, so between -17.5 and -14.5, with a true peak no
// higher than -1 dBTP.
constexpr double kSongTargetLufs = -16.0;
constexpr double kSongWindowLu = 1.5;
constexpr double kSongTruePeakLimitDbtp = -1.0;

std::filesystem::path scratchFolder() {
    // The process id in the name keeps concurrent test runs from sharing a folder.
    const auto folder = std::filesystem::temp_directory_path() / ("orvalis-demo-song-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool runs(const std::string& command) {
    // std::system returns a wait status; only a normal exit with code 0 counts, so a process
    // killed by a signal fails.
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
}

sound_report::StereoAudio readStereo(const std::string& path) {
    sound_report::StereoAudio audio;
    SF_INFO info{};
    // If the file cannot be opened, the audio comes back with no frames, which the ASSERT_GT in
    // the test catches.
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return audio;
    // libsndfile delivers frames interleaved, one sample per channel per frame.
    std::vector<float> frames(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    audio.sampleRate = info.samplerate;
    for (size_t f = 0; f < static_cast<size_t>(info.frames); ++f) {
        audio.left.push_back(frames[f * static_cast<size_t>(info.channels)]);
        // For a mono file the offset is 0, so the right channel copies the left.
        audio.right.push_back(frames[f * static_cast<size_t>(info.channels) + (info.channels > 1 ? 1 : 0)]);
    }
    return audio;
}

TEST(DemoSong, RendersWithoutClippingNearItsLoudness) {
    const auto folder = scratchFolder();
    const std::string wav = (folder / "demo.wav").string();
    // As build.sh demo renders it.
    ASSERT_TRUE(runs(std::string("'") + ORVALIS_RENDER_PATH + "' --quiet --tail 3 --plugin '" + ORVALIS_PLUGIN_PATH +
                     "' '" + ORVALIS_DEMO_SONG_PATH + "' '" + wav + "'"));
    // The audio is read before the folder is removed, because the removal deletes the rendered
    // file.
    sound_report::StereoAudio audio = readStereo(wav);
    std::filesystem::remove_all(folder);
    ASSERT_GT(audio.frames(), 0);

    // Non-finite samples must number zero before loudness is measured.
    EXPECT_EQ(sound_report::countAndClearNonFinite(audio), 0);
    const auto loudness = sound_report::measureLoudness(audio);
    EXPECT_LE(loudness.truePeakDbtp, kSongTruePeakLimitDbtp);
    EXPECT_NEAR(loudness.integratedLufs, kSongTargetLufs, kSongWindowLu);
}

TEST(DemoSong, IsWrittenFromTheCurrentFactoryTextWithEverySoundFoundByName) {
    const auto folder = scratchFolder();
    const auto song = folder / "demo_song.mid", choices = folder / "choices.txt";
    // The tool's listing of the sounds it chose goes to stdout, which is redirected into
    // choices.txt.
    ASSERT_TRUE(runs(std::string("'") + MAKE_DEMO_MIDI_PATH + "' --song '" + ORVALIS_FACTORY_PROGRAMS_PATH + "' '" +
                     song.string() + "' >'" + choices.string() + "'"));
    const std::string written = readFile(song), chosen = readFile(choices);
    std::filesystem::remove_all(folder);
    // The failure message treats any " (" in the listing as a sound that was not found in the bank
    // by name.
    EXPECT_EQ(chosen.find(" ("), std::string::npos) << "a sound of the song is not in the bank:\n" << chosen;
    // A byte-for-byte comparison, so any change to the factory text that alters the song fails
    // until the committed file is rewritten.
    EXPECT_TRUE(written == readFile(ORVALIS_DEMO_SONG_PATH))
        << "resources/demo_song.mid is out of date; rewrite it with\n  make_demo_midi --song "
           "resources/factory_programs.txt resources/demo_song.mid";
}

}  // namespace
