// orvalis-render with several MIDI channels: one instance of the plug-in per
// channel, each following its own program changes, mixed. Renders the real
// plug-in with a small bank of two programs that sound clearly apart.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "demo_midi/midi_writer.h"
#include "host/plugin_instance.h"
#include "host/renderer.h"
#include "tests/host/fake_plugin_fixture.h"
#include "tests/host/test_files.h"
#include "tests/support/fixture_bank.h"

namespace {

constexpr int kSawProgram = 0, kDarkProgram = 1;

// Two programs that sound clearly apart.
constexpr const char* kFixturePrograms =
    "[program 0] KY Bright Saw\nOsc:A Morph = on\nOsc:A Level = 50\n"
    "[program 1] KY Dark Square\nOsc:A Morph = on\nOsc:A Level = 50\nMorphA Wave1 = Square\nF.Cutoff = 40\n"
    "[unlisted like 0] Spare {number}\n";

struct Note {
    int tick, length, key, velocity;
};

struct Part {
    int channel;
    std::vector<std::pair<int, int>> programChanges;  // tick, program
    std::vector<Note> notes;
};

std::vector<uint8_t> songOf(const std::vector<Part>& parts) {
    std::vector<demo_midi::Track> tracks(1);
    tracks[0].tempo(0, 120.0);
    for (const Part& part : parts) {
        demo_midi::Track& track = tracks.emplace_back();
        for (const auto& [tick, program] : part.programChanges) track.program(part.channel, tick, program);
        for (const Note& n : part.notes) track.note(part.channel, n.tick, n.length, n.key, n.velocity);
    }
    return demo_midi::midiFile(tracks);
}

// A chord on channel 1, a melody on channel 2 that starts later, drums on channel 10.
const Part kChords{0, {{0, kSawProgram}}, {{0, 960, 60, 100}, {0, 960, 64, 90}, {0, 960, 67, 96}}};
const Part kMelody{1, {{0, kDarkProgram}}, {{240, 470, 69, 110}, {720, 480, 72, 100}}};
const Part kDrums{9, {}, {{0, 100, 36, 127}, {480, 100, 38, 127}}};

class MultitimbralRender : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fixture_bank::compile(MAKE_FACTORY_BANK_PATH, ORVALIS_FACTORY_PROGRAMS_PATH, kFixturePrograms, bank))
            << "the fixture bank does not compile";
    }

    // Renders the song through orvalis-render with the fixture bank; interleaved stereo.
    std::vector<float> render(const std::vector<Part>& parts, const std::string& name) {
        const std::string song = scratch.file(name + ".mid"), wav = scratch.file(name + ".wav");
        writeBytes(song, songOf(parts));
        const std::string command = std::string("'") + ORVALIS_RENDER_PATH + "' --quiet --tail 1 --plugin '" +
                                    ORVALIS_PLUGIN_PATH + "' --load '" + bank + "' '" + song + "' '" + wav + "'";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
        SF_INFO info{};
        SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
        if (file == nullptr) {
            ADD_FAILURE() << "no audio from " << command;
            return {};
        }
        EXPECT_EQ(info.channels, 2);
        std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
        sf_readf_float(file, samples.data(), info.frames);
        sf_close(file);
        return samples;
    }

    ScratchFolder scratch;
    std::string bank = scratch.file("bank.fxb");
};

float largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    float largest = 0.0f;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
        largest = std::max(largest, std::abs((i < a.size() ? a[i] : 0.0f) - (i < b.size() ? b[i] : 0.0f)));
    return largest;
}

TEST_F(MultitimbralRender, TwoChannelsMixToTheSumOfTheirOwnRendersAndChannelTenIsSkipped) {
    const auto mix = render({kChords, kMelody, kDrums}, "mix");
    const auto chords = render({kChords}, "chords");
    const auto melody = render({kMelody}, "melody");
    ASSERT_FALSE(chords.empty());
    ASSERT_FALSE(melody.empty());

    std::vector<float> sum(std::max(chords.size(), melody.size()), 0.0f);
    for (size_t i = 0; i < chords.size(); ++i) sum[i] += chords[i];
    for (size_t i = 0; i < melody.size(); ++i) sum[i] += melody[i];
    EXPECT_GE(mix.size(), sum.size());
    EXPECT_LT(largestDifference(mix, sum), 1e-6f);

    // Each instance followed its own channel's program: the melody on the
    // chords' program sounds otherwise.
    Part melodyOnSaw = kMelody;
    melodyOnSaw.programChanges = {{0, kSawProgram}};
    EXPECT_GT(largestDifference(melody, render({melodyOnSaw}, "melody-saw")), 0.05f);
}

// The host starts a processing call at the change's frame and hands the
// change over at its start; the plug-in plays that call out at full level
// and fades from the next one. So nothing changes before the frame, and the
// sound has changed by the end of the block the frame falls in.
TEST_F(MultitimbralRender, AProgramChangeActsAtItsOwnFrame) {
    // Tick 500 at 120 BPM is frame 22968.75, played at 22969, inside the block 22528..23040.
    constexpr int kChangeTick = 500;
    constexpr size_t kChangeFrame = 22969, kBlockEnd = 23040;
    const Part held{0, {{0, kSawProgram}}, {{0, 1400, 48, 100}, {0, 1400, 55, 100}}};
    Part changed = held;
    changed.programChanges.push_back({kChangeTick, kDarkProgram});
    // Two channels, so each plays through its own instance; the second is the same in both renders.
    const Part other{1, {{0, kSawProgram}}, {{0, 1400, 72, 80}}};

    for (const bool multitimbral : {false, true}) {
        SCOPED_TRACE(multitimbral ? "one instance per channel" : "one instance");
        auto parts = multitimbral ? std::vector<Part>{held, other} : std::vector<Part>{held};
        const auto before = render(parts, "held");
        parts[0] = changed;
        const auto after = render(parts, "changed");
        ASSERT_EQ(before.size(), after.size());
        size_t firstDifferent = before.size();
        for (size_t i = 0; i < before.size(); ++i)
            if (before[i] != after[i]) {
                firstDifferent = i / 2;
                break;
            }
        EXPECT_GE(firstDifferent, kChangeFrame) << "the change acted early";
        EXPECT_LE(firstDifferent, kBlockEnd) << "the change acted late";
    }
}

class ProgramChangeDelivery : public FakePluginTest {};

TEST_F(ProgramChangeDelivery, ACallStartsAtTheChangesFrameWithTheChangeFirst) {
    render::PluginInstance plugin(pluginPath());
    plugin.open(44100, 512);
    const Part part{0, {{0, 1}, {500, 2}}, {{0, 960, 60, 100}}};
    const std::vector<uint8_t> bytes = songOf({part});
    render::MemoryAudio sink;
    render::renderSong(plugin, render::parseMidiFile(bytes), 0.01, sink);

    const auto& journal = this->journal();
    std::vector<int64_t> callStarts{0};
    for (const int32_t frames : journal.processedFrames) callStarts.push_back(callStarts.back() + frames);
    int changes = 0;
    for (const auto& received : journal.midi) {
        if ((received.event.midiData[0] & 0xF0) != 0xC0 || received.event.midiData[1] != 2) continue;
        ++changes;
        EXPECT_EQ(callStarts.at(static_cast<size_t>(received.blockIndex)), 22969);
        EXPECT_EQ(received.event.deltaFrames, 0);
    }
    EXPECT_EQ(changes, 1);
}

}  // namespace
