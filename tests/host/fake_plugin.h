// A minimal VST 2 instrument built as a module for the host tests. It records
// what the host does to it in a journal the tests read through the exported
// fake_plugin_journal(); the host under test loads the same module by path.
//
// Its audio: output channel c is the constant 0.1 * (c + 1), except at the
// frame of each note-on it receives, where every channel is 1.0. That marks
// in the rendered audio exactly where the host placed each event.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vst2_abi.h"

namespace fake_plugin {

enum class EntryMode { Normal, ReturnNull, BadMagic };

constexpr int32_t kUniqueId = vst::fourCC('F', 'k', 'S', 'y');
constexpr int kNumPrograms = 4;
constexpr int kNumParams = 3;

struct ReceivedMidi {
    int blockIndex = 0;  // number of processReplacing calls before the event list arrived
    vst::VstMidiEvent event{};
};

inline constexpr const char* kCanDoQuestions[] = {
    "sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents",
    "receiveVstMidiEvent", "offline", "sizeWindow",
};

struct ParameterWrite {
    int program = 0;
    int index = 0;
    float value = 0.0f;
};

struct Journal {
    // Set by the test before the host loads the module.
    EntryMode entryMode = EntryMode::Normal;
    int numOutputs = 2;
    int numInputs = 0;

    // Filled by the plug-in.
    std::vector<int32_t> opcodes;  // every dispatcher call, in order
    intptr_t hostVersion = 0;      // answer to audioMasterVersion asked by the entry point
    float sampleRate = 0.0f;
    intptr_t blockSize = 0;
    std::vector<ReceivedMidi> midi;
    std::vector<int32_t> processedFrames;        // frames of each processReplacing call
    std::vector<vst::VstTimeInfo> timeAtBlock;   // getTime answer at each processReplacing call
    std::vector<int32_t> programsSelected;
    std::vector<std::string> programNames;       // effSetProgramName calls
    std::vector<float> parameters = std::vector<float>(kNumParams, 0.0f);
    std::vector<ParameterWrite> parameterWrites;
    // What the host answered through its callback when the plug-in resumed.
    std::vector<intptr_t> hostCanDo;  // for kCanDoQuestions, in order
    std::string hostVendor;
    std::string hostProduct;
    intptr_t hostVendorVersion = 0;
    intptr_t hostSampleRate = 0;
    intptr_t hostBlockSize = 0;
    intptr_t hostCurrentId = 0;
    intptr_t hostWantMidi = 0;
    intptr_t hostUnknownOpcode = -1;
    int32_t chunkIndex = -1;
    std::vector<uint8_t> chunk;
    int currentProgram = 0;

    void reset() { *this = Journal{}; }
};

}  // namespace fake_plugin

extern "C" fake_plugin::Journal* fake_plugin_journal();
