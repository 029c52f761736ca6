// What a host sees through the binary interface: identity, answers to its
// questions, and sound-free, NaN-free blocks at every rate and block size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/vst2_abi.h"
#include "plugin/vx_dsp_vst.h"
#include "support/test_host.h"

// Declared extern "C" so the test reaches the exported entry point the way a host does. It gives
// null for a null callback or for a host reporting version 0.
extern "C" vst::AEffect* VSTPluginMain(vst::HostCallback host);

namespace {

class PluginInterface : public ::testing::Test {
protected:
    // Clears the shared host log that the tests read and opens the effect. Further dispatcher
    // calls come only after this open.
    void SetUp() override {
        testHostLog() = {};
        effect = VSTPluginMain(testHostCallback);
        ASSERT_NE(effect, nullptr);
        call(vst::effOpen);
    }
    void TearDown() override {
        // Closes only if creation succeeded, because the ASSERT in SetUp can leave effect null.
        if (effect != nullptr) call(vst::effClose);
    }
    intptr_t call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    // The buffer is zero-filled, so an opcode that writes nothing reads back as an empty string.
    std::string text(int32_t opcode, int32_t index = 0) {
        char buffer[256] = {};
        call(opcode, index, 0, buffer);
        return buffer;
    }

    vst::AEffect* effect = nullptr;
};

TEST_F(PluginInterface, IdentityRecord) {
    EXPECT_EQ(effect->magic, vst::kEffectMagic);
    EXPECT_EQ(effect->uniqueID, vst::fourCC('O', 'r', 'V', 'l'));
    EXPECT_EQ(effect->numPrograms, 128);
    // Matches the host-visible ids 0..384; ids above that belong to the editor.
    EXPECT_EQ(effect->numParams, 385);
    EXPECT_EQ(effect->numInputs, 0);
    EXPECT_EQ(effect->numOutputs, 2);
    // The flags must equal exactly these four, with no others set.
    EXPECT_EQ(effect->flags, vst::effFlagsIsSynth | vst::effFlagsCanReplacing | vst::effFlagsProgramChunks |
                                 vst::effFlagsHasEditor);
    EXPECT_NE(effect->processReplacing, nullptr);
}

TEST_F(PluginInterface, IdentityQueries) {
    EXPECT_EQ(text(vst::effGetEffectName), "Orvalis 2");
    EXPECT_EQ(text(vst::effGetProductString), "Orvalis 2");
    EXPECT_EQ(text(vst::effGetVendorString), "Tarnovelle");
    EXPECT_EQ(call(vst::effGetVendorVersion), 2110);
    EXPECT_EQ(call(vst::effGetPlugCategory), vst::kPlugCategSynth);
    EXPECT_EQ(call(vst::effGetVstVersion), 2400);
    EXPECT_EQ(call(vst::effGetNumMidiInputChannels), 16);
    EXPECT_EQ(call(vst::effGetNumMidiOutputChannels), 16);
}

TEST_F(PluginInterface, OutputPinsAndSpeakers) {
    const char* labels[] = {"Left Out", "Right Out"};
    for (int pin = 0; pin < 2; ++pin) {
        vst::VstPinProperties properties{};
        ASSERT_EQ(call(vst::effGetOutputProperties, pin, 0, &properties), 1);
        EXPECT_STREQ(properties.label, labels[pin]);
        EXPECT_EQ(properties.flags, 3);
        EXPECT_EQ(properties.arrangementType, vst::kSpeakerArrStereo);
    }
    vst::VstPinProperties properties{};
    // Only two output pins exist and there is no input pin, so pin 2 and input 0 both answer 0.
    EXPECT_EQ(call(vst::effGetOutputProperties, 2, 0, &properties), 0);
    EXPECT_EQ(call(vst::effGetInputProperties, 0, 0, &properties), 0);

    vst::VstSpeakerArrangement* input = nullptr;
    vst::VstSpeakerArrangement* output = nullptr;
    // The value argument carries the address of the input pointer and ptr carries the output
    // pointer. Both point to arrangements filled by the plugin.
    ASSERT_EQ(call(vst::effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&input), &output), 1);
    EXPECT_EQ(input->numChannels, 0);
    EXPECT_EQ(output->numChannels, 2);
    EXPECT_EQ(output->type, vst::kSpeakerArrStereo);
}

// canDo answers 1 for yes, -1 for no and 0 for an unknown question.
TEST_F(PluginInterface, CanDoAnswers) {
    const struct {
        const char* question;
        intptr_t answer;
    } cases[] = {
        {"receiveVstEvents", 1}, {"receiveVstMidiEvent", 1}, {"receiveVstTimeInfo", 1},
        {"sendVstMidiEvent", 1}, {"sendVstEvents", -1},      {"offline", -1},
        {"bypass", -1},          {"midiProgramNames", -1},  {"unknown", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(vst::effCanDo, 0, 0, const_cast<char*>(c.question)), c.answer) << c.question;
    }
}

TEST_F(PluginInterface, AutomationAndProgramNameLimits) {
    EXPECT_EQ(call(vst::effCanBeAutomated, 0), 1);
    EXPECT_EQ(call(vst::effCanBeAutomated, 315), 1);
    // Ids 0..315 are automatable; 316 and negative ids are not.
    EXPECT_EQ(call(vst::effCanBeAutomated, 316), 0);
    EXPECT_EQ(call(vst::effCanBeAutomated, -1), 0);
    char name[vst::kProgramNameCapacity] = {};
    EXPECT_EQ(call(vst::effGetProgramNameIndexed, 127, -1, name), 1);
    // Programs are numbered 0..127, so index 128 fails.
    EXPECT_EQ(call(vst::effGetProgramNameIndexed, 128, -1, name), 0);
}

TEST_F(PluginInterface, ProgramNameIsCutTo24Characters) {
    call(vst::effSetProgramName, 0, 0, const_cast<char*>("A name far longer than twenty-four"));
    // The stored name keeps only the first 24 characters.
    EXPECT_EQ(text(vst::effGetProgramName), "A name far longer than t");
}

TEST_F(PluginInterface, UnknownAndOldOpcodesAnswerZero) {
    for (int32_t opcode : {9, 16, 17, 18, 20, 21, 22, 28, 30, 31, 32, 36, 41, 43, 46, 53, 55, 57, 62, 66, 70,
                           73, 74, 80, 1000}) {
        // Each opcode gets a writable scratch buffer in case it writes through ptr.
        char scratch[256] = {};
        EXPECT_EQ(call(opcode, 0, 0, scratch), 0) << opcode;
    }
}

TEST_F(PluginInterface, ParameterValuesReadBackAndIgnoreBadInput) {
    effect->setParameter(effect, 12, 0.25f);
    EXPECT_EQ(effect->getParameter(effect, 12), 0.25f);
    // Non-finite values are dropped, and the earlier 0.25 stays.
    effect->setParameter(effect, 12, std::nanf(""));
    effect->setParameter(effect, 12, INFINITY);
    EXPECT_EQ(effect->getParameter(effect, 12), 0.25f);
    // Out-of-range ids are ignored on set and read back as 0.
    effect->setParameter(effect, -5, 1.0f);
    effect->setParameter(effect, 100000, 1.0f);
    EXPECT_EQ(effect->getParameter(effect, 100000), 0.0f);
    EXPECT_EQ(text(vst::effGetParamName, 400), "z-");
}

// Right after a resume the host is not told of changes, though the values are still stored. Once a
// block has run, changes are reported, but only for host ids.
TEST(PluginAutomation, HostHearsOfUserChangesOnlyOnceAudioRuns) {
    testHostLog() = {};
    Vx_DSP_VST plugin(testHostCallback);
    plugin.resume();
    plugin.setParameterAutomated(3, 0.5f);  // right after a rebuilding resume
    EXPECT_TRUE(testHostLog().automated.empty());
    std::vector<float> left(32), right(32);
    float* outputs[] = {left.data(), right.data()};
    plugin.processReplacing(nullptr, outputs, 32);
    plugin.setParameterAutomated(3, 0.75f);
    plugin.setParameterAutomated(400, 0.75f);
    EXPECT_EQ(testHostLog().automated, std::vector<int>{3});
    EXPECT_EQ(plugin.getParameter(3), 0.75f);
}

TEST_F(PluginInterface, SilentBeforeTheFirstResume) {
    float left[64], right[64];
    // Filled with 1.0 so that a block leaving its outputs untouched fails the check.
    std::fill(std::begin(left), std::end(left), 1.0f);
    std::fill(std::begin(right), std::end(right), 1.0f);
    float* outputs[] = {left, right};
    effect->processReplacing(effect, nullptr, outputs, 64);
    for (int k = 0; k < 64; ++k) EXPECT_EQ(left[k] + right[k], 0.0f);
}

TEST_F(PluginInterface, RunsAtEveryRateAndBlockSizeWithoutNaN) {
    std::vector<float> left(4096), right(4096);
    float* outputs[] = {left.data(), right.data()};
    for (float rate : {22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f}) {
        for (int block : {1, 2, 3, 64, 500, 512, 4096}) {
            // Processing is switched off, the rate and block size are changed, and processing is
            // switched back on.
            call(vst::effMainsChanged, 0, 0);
            call(vst::effSetSampleRate, 0, 0, nullptr, rate);
            call(vst::effSetBlockSize, 0, block);
            call(vst::effMainsChanged, 0, 1);
            // Three blocks run at each setting so that state carried from block to block is also
            // checked.
            for (int n = 0; n < 3; ++n) {
                // Filling the left channel with NaN before each block exposes any sample the block
                // fails to write.
                std::fill(left.begin(), left.end(), NAN);
                effect->processReplacing(effect, nullptr, outputs, block);
                for (int k = 0; k < block; ++k) ASSERT_TRUE(std::isfinite(left[k]) && std::isfinite(right[k]));
            }
        }
    }
}

TEST(PluginEntry, AnOldHostGetsNoPlugin) {
    testHostLog() = {};
    testHostLog().version = 0;
    EXPECT_EQ(VSTPluginMain(testHostCallback), nullptr);
    EXPECT_EQ(VSTPluginMain(nullptr), nullptr);
    // Restores the host version so that later tests get a plugin again from the shared log.
    testHostLog().version = vst::kVstVersion;
}

}  // namespace
