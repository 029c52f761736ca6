/*
 * Checks the standard MIDI file reader. test_midi builds byte images of files, and parseMidiFile
 * turns them into one MidiFile whose messages carry absolute ticks, with tempo and time-signature
 * lists kept apart from the messages. The accepted files cover delta-time sums, running status,
 * skipped sysex, meta and foreign chunks, and the merge of format 1 tracks. The rejected files
 * must raise a MidiFileError whose text holds a given fragment, and readMidiFile must name a path
 * it cannot open.
 */
#include "host/midi_file.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/host/smf_builder.h"

namespace {

using render::MidiFile;
using render::MidiFileError;
using render::parseMidiFile;
using test_midi::Bytes;
using test_midi::Track;

// One expected channel message. data2 is 0 for messages with one data byte, and size counts the
// status byte, so it is 2 or 3.
struct Expected {
    int64_t tick;
    uint8_t status, data1, data2, size;
};

// The count is checked first with ASSERT, so the loop never indexes past the parsed list.
// SCOPED_TRACE tags each failure with the message index.
void expectMessages(const MidiFile& file, const std::vector<Expected>& expected) {
    ASSERT_EQ(file.messages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& got = file.messages[i];
        SCOPED_TRACE("message " + std::to_string(i));
        EXPECT_EQ(got.tick, expected[i].tick);
        EXPECT_EQ(got.status, expected[i].status);
        EXPECT_EQ(got.data1, expected[i].data1);
        EXPECT_EQ(got.data2, expected[i].data2);
        EXPECT_EQ(got.size, expected[i].size);
    }
}

TEST(MidiFile, FormatZeroReadsMessagesOfOneAndTwoDataBytes) {
    // Delta times add up, so the messages sit at ticks 0, 10, 10, 210 and 230.
    const Bytes bytes = test_midi::file(0, 96, {Track()
                                                    .event(0, {0xC0, 5})           // program change
                                                    .event(10, {0x90, 60, 100})    // note on
                                                    .event(0, {0xD0, 40})          // channel pressure
                                                    .event(200, {0xE0, 0x00, 0x50})  // pitch bend
                                                    .event(20, {0x80, 60, 64})
                                                    .end()});
    const MidiFile file = parseMidiFile(bytes);
    EXPECT_EQ(file.format, 0);
    EXPECT_EQ(file.ticksPerQuarter, 96);
    // Program change and channel pressure carry one data byte, so they report size 2 with data2
    // left at 0.
    expectMessages(file, {{0, 0xC0, 5, 0, 2},
                          {10, 0x90, 60, 100, 3},
                          {10, 0xD0, 40, 0, 2},
                          {210, 0xE0, 0x00, 0x50, 3},
                          {230, 0x80, 60, 64, 3}});
}

TEST(MidiFile, RunningStatusRepeatsTheLastChannelStatus) {
    // Running status for two-byte and one-byte messages, kept across a meta event.
    const Bytes bytes = test_midi::file(0, 96, {Track()
                                                    .event(0, {0x91, 60, 100})
                                                    .event(5, {64, 90})
                                                    .event(5, {60, 0})
                                                    .event(0, {0xFF, 0x01, 0x02, 'h', 'i'})
                                                    .event(1, {64, 0})
                                                    .event(0, {0xC2, 7})
                                                    .event(3, {9})
                                                    .end()});
    // Ticks run 0, 5 and 10, then the meta event at 10 and the next message at 11. After 0xC2 the
    // lone 9 is one data byte, read as a second program change at 11 + 3 = 14.
    expectMessages(parseMidiFile(bytes), {{0, 0x91, 60, 100, 3},
                                          {5, 0x91, 64, 90, 3},
                                          {10, 0x91, 60, 0, 3},
                                          {11, 0x91, 64, 0, 3},
                                          {11, 0xC2, 7, 0, 2},
                                          {14, 0xC2, 9, 0, 2}});
}

TEST(MidiFile, SkipsSysExMetaAndUnknownChunks) {
    // The header declares one track, so the foreign chunk that follows must not count as a track.
    Bytes bytes = test_midi::header(0, 1, 480);
    // A chunk with an unknown four-letter id and length 3. The reader must skip exactly its three
    // bytes to find the MTrk that follows.
    const Bytes alien{'X', 'y', 'z', 'w', 0, 0, 0, 3, 1, 2, 3};
    bytes.insert(bytes.end(), alien.begin(), alien.end());
    const Bytes track = Track()
                            .event(0, {0xF0, 0x03, 0x7E, 0x01, 0xF7})        // sysex
                            .event(4, {0xF7, 0x02, 0x01, 0x02})              // sysex continuation
                            .event(0, {0xFF, 0x03, 0x04, 'L', 'e', 'a', 'd'})  // track name
                            .event(6, {0x90, 48, 80})
                            .end()
                            .chunk();
    bytes.insert(bytes.end(), track.begin(), track.end());
    // Delta times of skipped events still count: 0 + 4 + 0 + 6 puts the note at tick 10.
    expectMessages(parseMidiFile(bytes), {{10, 0x90, 48, 80, 3}});
}

TEST(MidiFile, FormatOneMergesTracksByTickKeepingTrackOrderOnTies) {
    // The first track holds only tempo events, so it adds no messages.
    const Bytes bytes = test_midi::file(1, 480,
                                        {Track().tempo(0, 400000).tempo(960, 600000).end(),
                                         Track().event(0, {0x90, 60, 1}).event(480, {0x80, 60, 0}).end(),
                                         Track().event(480, {0x91, 72, 2}).event(100, {0x81, 72, 0}).end()});
    const MidiFile file = parseMidiFile(bytes);
    EXPECT_EQ(file.format, 1);
    EXPECT_EQ(file.trackCount, 3);
    // At tick 480 the second track's note-off comes before the third track's note-on, following
    // track order. The third track's note-off lands at 480 + 100 = 580.
    expectMessages(file, {{0, 0x90, 60, 1, 3}, {480, 0x80, 60, 0, 3}, {480, 0x91, 72, 2, 3}, {580, 0x81, 72, 0, 3}});
    ASSERT_EQ(file.tempoChanges.size(), 2u);
    EXPECT_EQ(file.tempoChanges[0].tick, 0);
    EXPECT_EQ(file.tempoChanges[0].microsecondsPerQuarter, 400000u);
    EXPECT_EQ(file.tempoChanges[1].tick, 960);
    EXPECT_EQ(file.tempoChanges[1].microsecondsPerQuarter, 600000u);
}

TEST(MidiFile, CollectsTempoAndTimeSignaturesFromAnyTrack) {
    // The time signature's second value is the exponent stored in the file, so 3 gives a
    // denominator of 8 and 2 gives 4.
    const Bytes bytes = test_midi::file(1, 96,
                                        {Track().timeSignature(0, 6, 3).end(),
                                         Track().event(0, {0x90, 60, 1}).tempo(192, 750000).timeSignature(0, 3, 2).end()});
    const MidiFile file = parseMidiFile(bytes);
    ASSERT_EQ(file.timeSignatures.size(), 2u);
    EXPECT_EQ(file.timeSignatures[0].numerator, 6);
    EXPECT_EQ(file.timeSignatures[0].denominator, 8);
    EXPECT_EQ(file.timeSignatures[1].tick, 192);
    EXPECT_EQ(file.timeSignatures[1].numerator, 3);
    EXPECT_EQ(file.timeSignatures[1].denominator, 4);
    // The tempo follows the note after a delta of 192, and the second time signature has delta 0,
    // so both sit at tick 192.
    ASSERT_EQ(file.tempoChanges.size(), 1u);
    EXPECT_EQ(file.tempoChanges[0].tick, 192);
}

TEST(MidiFile, StopsAtEndOfTrackAndAcceptsAMissingOne) {
    // An event written after the end-of-track marker lies inside the chunk but is not read.
    Bytes trailing = test_midi::file(0, 96, {Track().event(0, {0x90, 1, 1}).end().event(0, {0x90, 2, 2})});
    EXPECT_EQ(parseMidiFile(trailing).messages.size(), 1u);
    // A track with no end-of-track marker is still accepted when its last event ends at the
    // chunk's end.
    EXPECT_EQ(parseMidiFile(test_midi::file(0, 96, {Track().event(7, {0x90, 1, 1})})).messages.size(), 1u);
}

// One rejection case: the bytes, plus a fragment the error text must contain.
struct BadFile {
    const char* name;
    Bytes bytes;
    const char* messagePart;
};

// Overwrites the first track's length field, most significant byte first, so 1000 becomes 0, 0, 3,
// 232. The input needs at least 22 bytes.
Bytes withTrackLength(Bytes bytes, uint32_t length) {
    // Track length field follows the 14-byte header and "MTrk".
    for (int i = 0; i < 4; ++i) bytes[18 + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (24 - 8 * i));
    return bytes;
}

// Wraps raw bytes in a track chunk without the Track builder, so the body can hold a malformed
// delta time. The header declares format 0, one track and 96 ticks per quarter.
Bytes fileWithRawTrack(const Bytes& body) {
    Bytes bytes = test_midi::header(0, 1, 96);
    const Bytes id{'M', 'T', 'r', 'k'};
    bytes.insert(bytes.end(), id.begin(), id.end());
    test_midi::appendU32(bytes, static_cast<uint32_t>(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

TEST(MidiFile, RejectsInvalidAndTruncatedFiles) {
    const Track note = Track().event(0, {0x90, 60, 100}).end();
    const Bytes good = test_midi::file(0, 96, {note});
    // Each case breaks one rule: an absent or wrong header, an unsupported format or division, a
    // track count that disagrees with the header, a length or message running past its end, or a
    // status where a data byte belongs. The rest cover a delta time of five bytes where four is
    // the limit, a system common status in a track, and a tempo meta event that is not three bytes
    // or is zero.
    const std::vector<BadFile> cases = {
        {"empty", {}, "too short"},
        {"not a MIDI file", Bytes(20, 'a'), "no MThd"},
        {"format 2", test_midi::file(2, 96, {note}), "format 2"},
        {"SMPTE division", test_midi::file(0, 0xE728, {note}), "SMPTE"},
        {"zero division", test_midi::file(0, 0, {note}), "division"},
        {"format 0 with two tracks", test_midi::file(0, 96, {note, note}), "exactly one track"},
        {"missing track", test_midi::header(1, 2, 96), "expected 2 tracks"},
        {"track longer than file", withTrackLength(good, 1000), "truncated"},
        {"message cut by track end", test_midi::file(0, 96, {Track().event(0, {0x90, 60})}), "truncated"},
        {"data byte without status", test_midi::file(0, 96, {Track().event(0, {60, 100})}), "running status"},
        {"status inside message", test_midi::file(0, 96, {Track().event(0, {0x90, 60, 0x80, 1})}), "cut short"},
        {"five-byte delta time", fileWithRawTrack({0x81, 0x82, 0x83, 0x84, 0x05, 0x90, 60, 1}), "variable-length"},
        {"system common status", test_midi::file(0, 96, {Track().event(0, {0xF2, 1, 2})}), "unexpected status"},
        {"tempo of two bytes", test_midi::file(0, 96, {Track().event(0, {0xFF, 0x51, 0x02, 1, 2})}), "tempo"},
        {"tempo zero", test_midi::file(0, 96, {Track().tempo(0, 0)}), "tempo"},
        {"sysex longer than track", test_midi::file(0, 96, {Track().event(0, {0xF0, 0x20, 1})}), "truncated"},
    };
    // A parse that returns counts as a failure. Any exception other than MidiFileError escapes the
    // loop and fails the test.
    for (const BadFile& bad : cases) {
        SCOPED_TRACE(bad.name);
        try {
            parseMidiFile(bad.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const MidiFileError& error) {
            EXPECT_NE(std::string(error.what()).find(bad.messagePart), std::string::npos) << error.what();
        }
    }
}

TEST(MidiFile, ReadingAMissingFileNamesIt) {
    try {
        // The path lies in a folder that does not exist, so opening fails and the error must quote
        // the path.
        render::readMidiFile("/nonexistent/song.mid");
        FAIL() << "no error";
    } catch (const MidiFileError& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent/song.mid"), std::string::npos);
    }
}

}  // namespace
