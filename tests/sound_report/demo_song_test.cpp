// The demo song: its programs chosen by name from the factory text, and the
// committed file holding what the demo promises.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "demo_midi/demo_song.h"
#include "demo_midi/program_names.h"
#include "host/midi_file.h"
#include "host/render_schedule.h"

namespace {

using namespace demo_midi;

// The bracket in the first comment must not be read as a header, the header comment must be
// stripped, the defaults section carries no name, and the unlisted pattern fills every slot not
// listed.
constexpr const char* kBankText = R"(# a comment [program 9] not a header
[defaults]
Master Volume = 50
[program 0] BS First   # a comment
[program 1] BS Second
[program 2] LD Only
[program 127] Initialize*
[unlisted like 127] Spare {number}
)";

// Slot 9 is filled from the pattern, with {number} written as three digits one above the slot: 9
// becomes "Spare 010".
TEST(DemoSongPrograms, NamesComeFromHeadersAndTheUnlistedPattern) {
    std::istringstream text(kBankText);
    const auto names = readProgramNames(text);
    ASSERT_EQ(names.size(), 128u);
    EXPECT_EQ(names[0], "BS First");
    EXPECT_EQ(names[2], "LD Only");
    EXPECT_EQ(names[9], "Spare 010");
    EXPECT_EQ(names[127], "Initialize*");

    // A header without its closing bracket throws rather than being read as a name.
    std::istringstream broken("[program 1 BS Open\n");
    EXPECT_THROW(readProgramNames(broken), std::runtime_error);
}

// A wish holds names tried in order, a prefix, and the index of the program wanted among those
// with that prefix.
TEST(DemoSongPrograms, ANameWinsThenThePrefixThenTheInitialProgram) {
    std::istringstream text(kBankText);
    const auto names = readProgramNames(text);
    const struct {
        const char* what;
        SoundWish wish;
        int program;
        ChosenBy by;
    } cases[] = {
        {"the first name the bank has", {{"BS Gone", "BS Second", "BS First"}, "BS ", 0}, 1, ChosenBy::Name},
        {"no name: the first of the prefix", {{"BS Gone"}, "BS ", 0}, 0, ChosenBy::Prefix},
        {"no name: the second of the prefix", {{}, "BS ", 1}, 1, ChosenBy::Prefix},
        {"fewer of the prefix than asked", {{}, "LD ", 1}, 127, ChosenBy::Initial},
        {"no program of the prefix", {{}, "PD ", 0}, 127, ChosenBy::Initial},
    };
    // In the first case "BS Gone" is absent and "BS Second" comes before "BS First", so list order
    // picks program 1. With "LD " at index 1, only one LD program exists, so program 127 is
    // chosen.
    for (const auto& c : cases) {
        const SoundChoice choice = chooseProgram(names, c.wish);
        EXPECT_EQ(choice.program, c.program) << c.what;
        EXPECT_EQ(choice.by, c.by) << c.what;
    }
}

// What the committed song must hold whatever programs it names.
TEST(DemoSongFile, IsAMinuteOfSeveralPartsWithProgramChangesAndSweeps) {
    // The timeline turns MIDI ticks into frames at 44100 Hz, so the last message's frame gives the
    // song's length in seconds.
    const render::MidiFile song = render::readMidiFile(ORVALIS_DEMO_SONG_PATH);
    const render::SongTimeline timeline(song, 44100);
    const double seconds = double(timeline.frameAtTick(song.messages.back().tick)) / 44100;
    EXPECT_GE(seconds, 50.0);
    EXPECT_LE(seconds, 75.0);

    std::set<int> playingChannels, laterProgramChanges;
    std::map<int, std::set<int>> controllerValues;  // by controller number
    std::map<int, std::set<int>> sounding;          // keys by channel
    size_t mostOnOneChannel = 0;
    for (const auto& m : song.messages) {
        // The high nibble of the status is the message kind and the low nibble is the channel, 0
        // to 15.
        const int kind = m.status & 0xF0, channel = m.status & 0x0F;
        // A note-on with velocity 0 acts as a note-off, so it falls through to the erase below.
        if (kind == 0x90 && m.data2 > 0) {
            playingChannels.insert(channel);
            // insert returns false in .second when the key is already held, which means the same
            // key was struck twice without a release.
            EXPECT_TRUE(sounding[channel].insert(m.data1).second) << "key " << int(m.data1) << " struck while held";
            mostOnOneChannel = std::max(mostOnOneChannel, sounding[channel].size());
        } else if (kind == 0x80 || kind == 0x90) {
            sounding[channel].erase(m.data1);
        } else if (kind == 0xC0 && m.tick > 0) {
            // Program changes at tick 0 set the opening sounds, so only later ones count as
            // changes during the song.
            laterProgramChanges.insert(channel);
        } else if (kind == 0xB0) {
            // Counts distinct values per controller; a sweep shows up as many different values.
            controllerValues[m.data1].insert(m.data2);
        }
    }
    EXPECT_GE(playingChannels.size(), 5u);
    // Channel index 9 is MIDI channel 10, the drum channel in General MIDI.
    EXPECT_FALSE(playingChannels.contains(9)) << "channel 10 is not played";
    EXPECT_GE(laterProgramChanges.size(), 2u) << "program changes during the song";
    // Controller 74 must take at least 20 distinct values, and controller 1, the mod wheel, must
    // do the same.
    EXPECT_GE(controllerValues[74].size(), 20u) << "a filter sweep";
    EXPECT_GE(controllerValues[1].size(), 20u) << "a mod-wheel sweep";
    // At most 8 keys held at once on any one channel.
    EXPECT_LE(mostOnOneChannel, 8u) << "more notes than one instance has voices";
    // After the last message every channel must have released all its keys.
    for (const auto& [channel, keys] : sounding) EXPECT_TRUE(keys.empty()) << "notes left hanging on channel " << channel;
}

}  // namespace
