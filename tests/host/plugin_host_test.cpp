/*
 * Drives the fake VST 2 plug-in through PluginInstance and renderSong and checks what the
 * plug-in's journal recorded. That covers load failures, the order of lifecycle opcodes, host
 * callback answers, the plug-in's strings and parameters, the frames where MIDI events arrive, the
 * time info given per block and the audio collected in MemoryAudio. FakePluginTest supplies the
 * journal, and tests that render several times reset it between runs. Every render uses 48 kHz and
 * a 0.01 s tail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/plugin_instance.h"
#include "host/renderer.h"
#include "tests/host/fake_plugin_fixture.h"
#include "tests/host/smf_builder.h"

namespace {

using render::PluginError;
using render::PluginInstance;
using test_midi::Track;

using MemorySink = render::MemoryAudio;

// 120 BPM, 90 BPM (666667 us) from tick 960; 480 ticks per quarter.
render::MidiFile tempoChangeSong() {
    // The second track's events fall at ticks 0, 240, 959, 960, 961, 1440 and 1440, with the
    // controller at 961 as the fifth message.
    return render::parseMidiFile(test_midi::file(
        1, 480,
        {Track().tempo(0, 500000).tempo(960, 666667).end(),
         Track()
             .event(0, {0x90, 60, 100})
             .event(240, {0x90, 64, 90})
             .event(719, {0x80, 60, 0})
             .event(1, {0x90, 67, 80})
             .event(1, {0xB0, 1, 64})
             .event(479, {0x80, 64, 0})
             .event(0, {0x80, 67, 0})
             .end()}));
}
// Frames of the song's messages at 48 kHz, worked out with exact fractions.
const std::vector<int64_t> kSongFrames = {0, 12000, 47950, 48000, 48067, 80000, 80000};
// At 120 BPM and 480 ticks a quarter, a tick is 50 frames, so 240 gives 12000 and 959 gives 47950.
// After tick 960 a tick is 48000 × 0.666667 / 480 ≈ 66.67 frames, so 961 gives 48066.67, played at
// 48067, and 1440 gives 80000.016, played at 80000.
const std::vector<int64_t> kNoteOnFrames = {0, 12000, 48000};
constexpr int kRate = 48000;
constexpr double kTail = 0.01;
// The last message at frame 80000 needs 80001 frames, and the 0.01 s tail adds 480.
constexpr int64_t kSongLength = 80001 + 480;

// Builds a fresh instance on each call, so every call adds to the same journal unless it is reset.
MemorySink renderWith(int blockSize, const render::MidiFile& song = tempoChangeSong()) {
    PluginInstance plugin(FAKE_PLUGIN_PATH);
    plugin.open(kRate, blockSize);
    MemorySink sink;
    render::renderSong(plugin, song, kTail, sink);
    return sink;
}

class PluginHost : public FakePluginTest {};

TEST_F(PluginHost, RefusesFilesThatAreNotVst2Plugins) {
    const struct {
        const char* name;
        std::string path;
        fake_plugin::EntryMode mode;
        const char* messagePart;
    } cases[] = {
        {"missing file", "/nonexistent/plugin.so", fake_plugin::EntryMode::Normal, "cannot load plug-in"},
        {"no entry point", NOT_A_PLUGIN_PATH, fake_plugin::EntryMode::Normal, "no VSTPluginMain or main"},
        {"entry returns nothing", pluginPath(), fake_plugin::EntryMode::ReturnNull, "returned no effect"},
        {"wrong magic", pluginPath(), fake_plugin::EntryMode::BadMagic, "bad magic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // entryMode changes how the fake plug-in's entry function answers on the next load.
        journal().entryMode = c.mode;
        try {
            PluginInstance plugin(c.path);
            ADD_FAILURE() << "loaded";
        } catch (const PluginError& error) {
            EXPECT_NE(std::string(error.what()).find(c.messagePart), std::string::npos) << error.what();
        }
    }
}

TEST_F(PluginHost, FallsBackToTheOldEntryPointName) {
    // A library that exports only the older entry name still loads, and its effect carries the
    // fake plug-in's id.
    PluginInstance plugin(FAKE_PLUGIN_OLD_ENTRY_PATH);
    EXPECT_EQ(plugin.effect().uniqueID, fake_plugin::kUniqueId);
}

TEST_F(PluginHost, DrivesThePluginThroughItsLifecycleInOrder) {
    {
        PluginInstance plugin(pluginPath());
        EXPECT_EQ(journal().hostVersion, vst::kVstVersion);
        plugin.open(kRate, 256);
        MemorySink sink;
        render::renderSong(plugin, tempoChangeSong(), kTail, sink);
    }
    std::vector<int32_t> lifecycle;
    // effProcessEvents is left out because how often it is sent depends on the number of blocks.
    for (const int32_t opcode : journal().opcodes)
        if (opcode != vst::effProcessEvents) lifecycle.push_back(opcode);
    EXPECT_EQ(lifecycle, (std::vector<int32_t>{vst::effOpen, vst::effSetSampleRate, vst::effSetBlockSize,
                                               vst::effMainsChanged, vst::effStartProcess, vst::effStopProcess,
                                               vst::effMainsChanged, vst::effClose}));
    EXPECT_FLOAT_EQ(journal().sampleRate, float(kRate));
    EXPECT_EQ(journal().blockSize, 256);
}

TEST_F(PluginHost, AnswersThePluginsQuestions) {
    PluginInstance plugin(pluginPath());
    plugin.open(kRate, 128);
    plugin.resume();
    // The fake plug-in asks its can-do questions in a fixed order; the host answers yes to the
    // first five and no to the last two.
    EXPECT_EQ(journal().hostCanDo, (std::vector<intptr_t>{1, 1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(journal().hostVendor, "Tarnovelle");
    EXPECT_EQ(journal().hostProduct, "orvalis-render");
    EXPECT_GT(journal().hostVendorVersion, 0);
    EXPECT_EQ(journal().hostSampleRate, kRate);
    EXPECT_EQ(journal().hostBlockSize, 128);
    EXPECT_EQ(journal().hostCurrentId, fake_plugin::kUniqueId);
    EXPECT_EQ(journal().hostWantMidi, 1);
    EXPECT_EQ(journal().hostUnknownOpcode, 0);
}

TEST_F(PluginHost, ReadsThePluginsStrings) {
    PluginInstance plugin(pluginPath());
    EXPECT_EQ(plugin.effectName(), "Fake Synth");
    EXPECT_EQ(plugin.vendorString(), "Test Vendor");
    EXPECT_EQ(plugin.productString(), "Fake Product");
    // Parameter 0 is set first, so its display text reflects 0.5.
    plugin.setParameter(0, 0.5f);
    EXPECT_EQ(plugin.parameterName(0), "Gain");
    EXPECT_EQ(plugin.parameterDisplay(0), "0.50");
    EXPECT_EQ(plugin.parameterLabel(1), "Hz");
    EXPECT_FLOAT_EQ(plugin.getParameter(0), 0.5f);
}

TEST_F(PluginHost, EventsArriveAtExactFramesForEveryBlockSize) {
    // Sizes such as 3 and 500 put block boundaries away from the message frames, and 1 makes every
    // frame its own block.
    for (const int blockSize : {1, 3, 64, 500, 512, 4096}) {
        SCOPED_TRACE("block size " + std::to_string(blockSize));
        journal().reset();
        const MemorySink sink = renderWith(blockSize);

        std::vector<int64_t> frames;
        for (const auto& received : journal().midi) {
            EXPECT_EQ(received.event.type, vst::kVstMidiType);
            EXPECT_EQ(received.event.byteSize, 32);
            EXPECT_GE(received.event.deltaFrames, 0);
            EXPECT_LT(received.event.deltaFrames, blockSize);
            // Rebuilds the absolute frame as block index times block size plus offset. This holds
            // only if every call before the event's is a full block.
            frames.push_back(int64_t(received.blockIndex) * blockSize + received.event.deltaFrames);
        }
        EXPECT_EQ(frames, kSongFrames);
        ASSERT_EQ(journal().midi.size(), kSongFrames.size());
        // Message 4 is the controller at frame 48067.
        EXPECT_EQ(static_cast<uint8_t>(journal().midi[4].event.midiData[0]), 0xB0);

        // The plug-in marks each note-on in its audio; the marks land at the same frames in the file.
        ASSERT_EQ(sink.samples.size(), 2u);
        // The output holds exactly the song length, not a whole number of blocks.
        ASSERT_EQ(int64_t(sink.samples[0].size()), kSongLength);
        std::vector<int64_t> marks;
        for (size_t f = 0; f < sink.samples[1].size(); ++f)
            if (sink.samples[1][f] == 1.0f) marks.push_back(int64_t(f));
        EXPECT_EQ(marks, kNoteOnFrames);
    }
}

TEST_F(PluginHost, TimeInfoFollowsTheTempoMapAtEachBlock) {
    renderWith(512);
    const auto& times = journal().timeAtBlock;
    // One time-info request per 512-frame block: 80481 frames round up to 158 blocks.
    ASSERT_EQ(times.size(), size_t((kSongLength + 511) / 512));
    const int32_t expectedFlags = vst::kVstTransportPlaying | vst::kVstPpqPosValid | vst::kVstTempoValid |
                                  vst::kVstBarsValid | vst::kVstTimeSigValid;
    // Only the first block carries the transport-changed flag.
    EXPECT_EQ(times[0].flags, expectedFlags | vst::kVstTransportChanged);
    for (size_t k = 1; k < times.size(); ++k) {
        SCOPED_TRACE("block " + std::to_string(k));
        const double frame = double(k * 512);
        EXPECT_EQ(times[k].flags, expectedFlags);
        EXPECT_DOUBLE_EQ(times[k].samplePos, frame);
        EXPECT_DOUBLE_EQ(times[k].sampleRate, kRate);
        EXPECT_EQ(times[k].timeSigNumerator, 4);
        EXPECT_EQ(times[k].timeSigDenominator, 4);
        const bool afterChange = frame >= 48000;
        EXPECT_NEAR(times[k].tempo, afterChange ? 60e6 / 666667 : 120.0, 1e-9);
        // At 120 BPM there are two quarters a second. From frame 48000, which is quarter 2, each
        // second adds 1e6 / 666667 quarters.
        const double quarters = afterChange ? 2.0 + (frame - 48000) / kRate * 1e6 / 666667 : frame / kRate * 2.0;
        EXPECT_NEAR(times[k].ppqPos, quarters, 1e-9);
        // The tiny offset keeps a value just under a bar line from dropping a bar. Bars are four
        // quarters because the song sets no time signature.
        EXPECT_DOUBLE_EQ(times[k].barStartPos, std::floor(quarters / 4.0 + 1e-9) * 4.0);
    }
}

TEST_F(PluginHost, WritesTheFirstTwoOutputsOrOneForMono) {
    for (const int outputs : {1, 2, 3}) {
        SCOPED_TRACE(std::to_string(outputs) + " outputs");
        journal().reset();
        journal().numOutputs = outputs;
        journal().numInputs = 2;  // inputs are supplied (silent) even to an instrument that declares them
        const MemorySink sink = renderWith(512);
        // A plug-in with three outputs gives two channels, and a mono one gives one.
        ASSERT_EQ(sink.samples.size(), size_t(std::min(outputs, 2)));
        // The fake plug-in fills output c with 0.1 × (c + 1), so frame 100 shows which output went
        // to which channel.
        for (size_t c = 0; c < sink.samples.size(); ++c) EXPECT_FLOAT_EQ(sink.samples[c][100], 0.1f * float(c + 1));
    }
}

TEST_F(PluginHost, PluginWithoutOutputsCannotRender) {
    // A plug-in that declares zero outputs makes renderWith throw PluginError.
    journal().numOutputs = 0;
    EXPECT_THROW(renderWith(512), PluginError);
}

TEST_F(PluginHost, CountsMidiThePluginSendsBack) {
    PluginInstance plugin(pluginPath());
    plugin.open(kRate, 4096);
    MemorySink sink;
    render::renderSong(plugin, tempoChangeSong(), kTail, sink);
    // The test expects one event sent back per processing call, so the count equals the number of
    // calls recorded.
    EXPECT_EQ(plugin.midiEventsReceived(), int64_t(journal().processedFrames.size()));
}

TEST_F(PluginHost, SongWithoutMessagesRendersJustTheTail) {
    // With no messages the length is only the tail, 0.01 s at 48 kHz or 480 frames. That is not a
    // multiple of the block size 100, and the output is not padded to 500.
    const MemorySink sink = renderWith(100, render::parseMidiFile(test_midi::file(0, 96, {Track().end()})));
    ASSERT_EQ(sink.samples.size(), 2u);
    EXPECT_EQ(sink.samples[0].size(), 480u);
    EXPECT_TRUE(journal().midi.empty());
}

}  // namespace
