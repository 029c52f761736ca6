// Keeps the committed demo phrase within what the instrument and the demo promise.
#include <gtest/gtest.h>

#include <set>

#include "host/midi_file.h"
#include "host/render_schedule.h"

namespace {

// Checks the committed demo file: format 1 with a tempo change after tick 0, a length of 12 to 16
// s up to its last message, at most and at least once exactly eight notes sounding together, every
// key from 36 to 84, eight or more distinct velocities, and at least one pitch bend and one
// nonzero mod wheel move.
TEST(DemoMidi, IsAShortEightVoicePhraseThatEndsInSilence) {
    const render::MidiFile song = render::readMidiFile(ORVALIS_DEMO_MIDI_PATH);
    EXPECT_EQ(song.format, 1);
    EXPECT_GE(song.trackCount, 2);
    EXPECT_GE(song.tempoChanges.size(), 2u);
    EXPECT_GT(song.tempoChanges.back().tick, 0) << "tempo changes part-way";

    const render::SongTimeline timeline(song, 44100);
    const double seconds = double(timeline.frameAtTick(song.messages.back().tick)) / 44100;
    EXPECT_GE(seconds, 12.0);
    EXPECT_LE(seconds, 16.0);

    std::set<std::pair<int, int>> sounding;  // (channel, key)
    size_t mostSounding = 0;
    std::set<int> velocities;
    bool bends = false, modWheel = false;
    for (const auto& message : song.messages) {
        // A note-on with velocity 0 counts as a note-off, as MIDI allows. Notes are keyed by
        // channel and key, so the same key on two channels counts twice.
        const int kind = message.status & 0xF0, channel = message.status & 0x0F;
        if (kind == 0x90 && message.data2 > 0) {
            EXPECT_GE(message.data1, 36) << "below C2";
            EXPECT_LE(message.data1, 84) << "above C6";
            sounding.insert({channel, message.data1});
            velocities.insert(message.data2);
            mostSounding = std::max(mostSounding, sounding.size());
        } else if (kind == 0x80 || kind == 0x90) {
            sounding.erase({channel, message.data1});
        }
        bends = bends || kind == 0xE0;
        modWheel = modWheel || (kind == 0xB0 && message.data1 == 1 && message.data2 > 0);
    }
    EXPECT_EQ(mostSounding, 8u);
    EXPECT_TRUE(sounding.empty()) << "notes left hanging";
    EXPECT_GE(velocities.size(), 8u);
    EXPECT_TRUE(bends);
    EXPECT_TRUE(modWheel);
}

}  // namespace
