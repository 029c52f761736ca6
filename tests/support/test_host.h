// A minimal host for plug-in tests: answers the version request and records
// what the plug-in asks of it.
#pragma once

#include <vector>

#include "platform/vst2_abi.h"

// Each vector holds parameter indices in call order; midiOut gets one block per ProcessEvents
// call.
struct TestHostLog {
    std::vector<int> automated;
    std::vector<int> editsBegun;
    std::vector<int> editsEnded;
    int displayUpdates = 0;
    std::vector<std::vector<vst::VstMidiEvent>> midiOut;
    // The value answered to audioMasterVersion, which a test may change.
    intptr_t version = vst::kVstVersion;
};

// A function-local static, so all plug-in instances in one test binary write to the same log.
// Nothing here resets it, so entries from earlier tests stay unless a test clears them.
inline TestHostLog& testHostLog() {
    static TestHostLog log;
    return log;
}

// Unknown opcodes answer 0. Automate also answers 0, while the edit and display requests answer 1.
inline intptr_t testHostCallback(vst::AEffect*, int32_t opcode, int32_t index, intptr_t, void* ptr, float) {
    TestHostLog& log = testHostLog();
    switch (opcode) {
        case vst::audioMasterVersion: return log.version;
        case vst::audioMasterAutomate: log.automated.push_back(index); return 0;
        case vst::audioMasterBeginEdit: log.editsBegun.push_back(index); return 1;
        case vst::audioMasterEndEdit: log.editsEnded.push_back(index); return 1;
        case vst::audioMasterUpdateDisplay: ++log.displayUpdates; return 1;
        case vst::audioMasterProcessEvents: {
            auto* events = static_cast<vst::VstEvents*>(ptr);
            std::vector<vst::VstMidiEvent> block;
            for (int i = 0; i < events->numEvents; ++i) {
                // Each event is copied by value, so the log holds its own blocks rather than
                // pointers into the plug-in's event list.
                block.push_back(*reinterpret_cast<vst::VstMidiEvent*>(vst::eventSlots(*events)[i]));
            }
            log.midiOut.push_back(block);
            return 1;
        }
        default: return 0;
    }
}
