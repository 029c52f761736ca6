// The whole graph behind the plug-in: host notes travel through the merger
// and the arpeggiator to the voice allocator, which wakes voice groups of the
// real voice block; on-screen keyboard notes come back on the host's MIDI output.
#include <gtest/gtest.h>

#include "midi/Midi_to_Poly_Gen2.h"
#include "support/plugin_fixture.h"

namespace {

// Module layout of program 127's graph: voice v's module m sits at 42 + 34 * v + m, so voice 1
// starts at 76 and the eight voices span 42 to 313.
constexpr int kAllocatorIndex = 41;
constexpr int kFirstVoiceIndex = 42;
constexpr int kModulesPerVoice = 34;
constexpr int kBlock = 256;

// The plug-in is built by the member initializer before SetUp runs; SetUp renders four blocks
// before looking up the allocator, so each test starts from an engine that has already rendered
// blocks under program 127.
class VoicePath : public ::testing::Test {
protected:
    void SetUp() override {
        plugin->setSampleRate(44100.0f);
        plugin->setBlockSize(kBlock);
        plugin->setProgram(127);
        plugin->resume();
        run(4);
        // dynamic_cast gives null when module 41 is of another type, and the ASSERT then ends the
        // test before any null dereference.
        allocator = dynamic_cast<Vx_DSP_Midi_to_Poly_Gen2*>(plugin->engine().module(kAllocatorIndex));
        ASSERT_NE(allocator, nullptr);
    }
    // Inputs are null and the output is thrown away; only engine state is inspected afterwards.
    void run(int blocks) {
        std::vector<float> left(kBlock), right(kBlock);
        float* outputs[] = {left.data(), right.data()};
        for (int b = 0; b < blocks; ++b) plugin->processReplacing(nullptr, outputs, kBlock);
    }
    // Tests follow each play with run, so the queued events are rendered before anything is
    // checked.
    void play(std::vector<MidiList::Message> messages) {
        MidiList list(std::move(messages));
        plugin->processEvents(list.get());
    }
    // A voice counts as parked only if every one of its 34 modules has kParked set; a single awake
    // module makes it false.
    bool voiceParked(int voice) {
        for (int m = 0; m < kModulesPerVoice; ++m) {
            if ((plugin->engine().stateWord(kFirstVoiceIndex + kModulesPerVoice * voice + m) & Vx_Engine::kParked) == 0) {
                return false;
            }
        }
        return true;
    }

    std::unique_ptr<Vx_DSP_VST> plugin = std::make_unique<Vx_DSP_VST>(testHostCallback);
    Vx_DSP_Midi_to_Poly_Gen2* allocator = nullptr;
};

TEST_F(VoicePath, EightHeldNotesTakeEightVoicesAndANinthSteals) {
    for (int v = 0; v < 8; ++v) EXPECT_TRUE(voiceParked(v));
    std::vector<MidiList::Message> chord;
    // Deltas 0, 8, ..., 56 all fall inside one 256-frame block, so one run delivers the whole
    // chord.
    for (int n = 0; n < 8; ++n) chord.push_back({n * 8, 0x90, 60 + n, 100});
    play(chord);
    run(1);
    for (int v = 0; v < 8; ++v) {
        EXPECT_FALSE(voiceParked(v)) << v;
        // The expected status pairs kSounding with the note number, for example kSounding | 63 for
        // voice 3.
        EXPECT_EQ(allocator->voiceStatus(v), Vx_DSP_Midi_to_Poly_Gen2::kSounding | static_cast<uint32_t>(60 + v));
    }
    // With all eight voices held, note 72 has to take voice 0: first its fade bits are set, and
    // after 20 more blocks voice 0 plays 72.
    play({{0, 0x90, 72, 100}});
    run(1);
    EXPECT_NE(allocator->voiceStatus(0) & Vx_DSP_Midi_to_Poly_Gen2::kFadeBits, 0u);
    run(20);
    EXPECT_EQ(allocator->noteVoice(72), 0);
    EXPECT_EQ(allocator->voiceStatus(0), Vx_DSP_Midi_to_Poly_Gen2::kSounding | 72u);
}

TEST_F(VoicePath, ProgramChangeDuringAStealLeavesNoNoteWaiting) {
    std::vector<MidiList::Message> chord;
    // The ninth note, 68, finds every voice busy, so it is left waiting on a steal when the
    // program change arrives.
    for (int n = 0; n < 9; ++n) chord.push_back({n * 8, 0x90, 60 + n, 100});
    play(chord);
    plugin->setProgram(3);  // fades out, then loads: every module is cleared
    // 80 blocks of 256 frames are 20480 frames, about 0.46 s at 44100 Hz, for the fade and the
    // load.
    run(80);
    EXPECT_EQ(allocator->noteVoice(68), -1);
}

TEST_F(VoicePath, AReleasedNoteParksItsVoiceWhenTheEnvelopeEnds) {
    play({{0, 0x90, 60, 100}});
    run(10);
    EXPECT_FALSE(voiceParked(0));
    play({{0, 0x80, 60, 0}});
    // 200 blocks are 51200 frames, about 1.16 s, well past the 0.3 s release.
    run(200);  // "Initialize*" releases in 0.3 s
    EXPECT_TRUE(voiceParked(0));
    EXPECT_EQ(allocator->voiceStatus(0), Vx_DSP_Midi_to_Poly_Gen2::kFree);
}

TEST_F(VoicePath, KeyboardNotesComeBackOnTheHostMidiOutput) {
    // Cleared so that only the output of this one block is counted.
    testHostLog().midiOut.clear();
    plugin->keyboardNote(256 + 64, 1.0f);
    run(1);
    // One outgoing batch for the block, holding exactly one event.
    ASSERT_EQ(testHostLog().midiOut.size(), 1u);
    ASSERT_EQ(testHostLog().midiOut[0].size(), 1u);
    const vst::VstMidiEvent& on = testHostLog().midiOut[0][0];
    EXPECT_EQ(static_cast<uint8_t>(on.midiData[0]), 0x91);  // the keyboard's channel value rides in the status
    EXPECT_EQ(on.midiData[1], 64);
    EXPECT_EQ(on.midiData[2], 90);
    EXPECT_EQ(allocator->noteVoice(64), 0);  // and the note plays
}

// A host that plays at a fixed tempo.
vst::VstTimeInfo hostTime{};

// Answers only the time query itself, with the address of the global hostTime, which stays valid
// for the whole program; every other opcode goes to testHostCallback.
intptr_t hostAtFixedTempo(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (opcode == vst::audioMasterGetTime) return reinterpret_cast<intptr_t>(&hostTime);
    return testHostCallback(effect, opcode, index, value, ptr, opt);
}

TEST(ArpeggiatorInThePlugin, StepsFollowTheHostTempo) {
    for (double bpm : {120.0, 240.0}) {
        // Reset on each pass so that nothing set for 120 BPM carries over to 240 BPM.
        hostTime = {};
        hostTime.tempo = bpm;
        hostTime.sampleRate = 44100.0;
        hostTime.flags = vst::kVstTempoValid | vst::kVstTransportPlaying;
        auto plugin = std::make_unique<Vx_DSP_VST>(hostAtFixedTempo);
        plugin->setProgram(127);
        plugin->setParameter(159, 1.0f);  // "Arp OnOff"; "Arp Speed" is 1/8 and "Tempo Sync" on in the program
        plugin->setBlockSize(64);
        plugin->resume();
        auto* allocator = dynamic_cast<Vx_DSP_Midi_to_Poly_Gen2*>(plugin->engine().module(kAllocatorIndex));
        ASSERT_NE(allocator, nullptr);
        std::vector<float> left(64), right(64);
        float* outputs[] = {left.data(), right.data()};
        plugin->processReplacing(nullptr, outputs, 64);
        MidiList chord({{0, 0x90, 60, 100}, {0, 0x90, 64, 100}});
        plugin->processEvents(chord.get());
        // Frames at which the sounding note changes, over two seconds.
        std::vector<int> changes;
        int lastNote = -1;
        // 88200 frames in steps of 64 are 1379 blocks; notes are sampled once per block, so a step
        // is seen up to 64 frames late, which is the tolerance below.
        for (int frame = 0; frame < 2 * 44100; frame += 64) {
            plugin->processReplacing(nullptr, outputs, 64);
            int sounding = -1;
            for (int note : {60, 64}) {
                if (allocator->noteVoice(note) >= 0) sounding = note;
            }
            // A change is logged only when a different note starts sounding; blocks with no note
            // leave lastNote as it was.
            if (sounding >= 0 && sounding != lastNote) changes.push_back(frame);
            if (sounding >= 0) lastNote = sounding;
        }
        ASSERT_GE(changes.size(), 4u) << bpm;
        // One eighth note is 11025 frames at 120 BPM and 5512.5 at 240 BPM.
        const double eighth = 44100.0 * 60.0 / bpm / 2.0;
        // Skips the first change and averages the intervals after it: changes at 0, 11025, 22050
        // and 33075 give (33075 - 11025) / 2 = 11025.
        const double measured = static_cast<double>(changes.back() - changes[1]) / static_cast<double>(changes.size() - 2);
        EXPECT_NEAR(measured, eighth, 64.0) << bpm << " BPM";
    }
}

}  // namespace
