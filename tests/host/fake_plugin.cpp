/*
 * Implements a fake VST 2 instrument: the entry point builds a Plugin record around an AEffect and
 * gives the host function pointers into this file. Every dispatcher call, parameter write, event
 * list and audio block is logged into one module-wide Journal, which tests read through
 * fake_plugin_journal(). Note-ons collected by receiveEvents become 1.0 marks in the next
 * processReplacing call. That call also asks the host for time info and sends one MIDI event back.
 * Turning the plug-in on through effMainsChanged triggers a round of host queries whose answers
 * are logged too.
 */
#include "tests/host/fake_plugin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using fake_plugin::Journal;

// One journal per loaded module, shared by every Plugin the entry point creates. Apart from
// hostCanDo, nothing in this file clears it; the test resets it.
Journal journal;

// object points back at this record, so self() turns the host's AEffect pointer into the owning
// Plugin. The record is freed by effClose.
struct Plugin {
    vst::AEffect effect{};
    vst::HostCallback host = nullptr;
    std::vector<int> noteOnFrames;  // pending marks for the next processReplacing call
    // Counts finished blocks, so each received event list can record how many blocks came before
    // it.
    int blocksProcessed = 0;
};

Plugin* self(vst::AEffect* effect) { return static_cast<Plugin*>(effect->object); }

constexpr const char* kParameterNames[fake_plugin::kNumParams] = {"Gain", "Tone", "Mode"};
constexpr const char* kParameterLabels[fake_plugin::kNumParams] = {"dB", "Hz", ""};

void copyName(void* destination, const char* text) { std::strcpy(static_cast<char*>(destination), text); }

// Copies each event's bytes into the journal, tagged with the current block count. For note-ons
// with nonzero velocity it also keeps deltaFrames for marking, so a velocity-0 note-on is logged
// but never marked.
void receiveEvents(Plugin& plugin, const vst::VstEvents& events) {
    for (int i = 0; i < events.numEvents; ++i) {
        fake_plugin::ReceivedMidi received;
        received.blockIndex = plugin.blocksProcessed;
        std::memcpy(&received.event, vst::eventSlots(events)[i], sizeof received.event);
        journal.midi.push_back(received);
        const auto status = static_cast<uint8_t>(received.event.midiData[0]);
        if ((status & 0xF0) == 0x90 && received.event.midiData[2] != 0)
            plugin.noteOnFrames.push_back(received.event.deltaFrames);
    }
}

// Asks each kCanDoQuestions entry in order, then the fixed queries, storing every answer.
// hostCanDo is cleared first so that turning on twice leaves a single set of answers.
void askHost(Plugin& plugin) {
    const auto ask = [&plugin](int32_t opcode, intptr_t value = 0, void* ptr = nullptr) {
        return plugin.host(&plugin.effect, opcode, 0, value, ptr, 0.0f);
    };
    journal.hostCanDo.clear();
    for (const char* question : fake_plugin::kCanDoQuestions)
        journal.hostCanDo.push_back(ask(vst::audioMasterCanDo, 0, const_cast<char*>(question)));
    char text[65] = {};
    ask(vst::audioMasterGetVendorString, 0, text);
    journal.hostVendor = text;
    ask(vst::audioMasterGetProductString, 0, text);
    journal.hostProduct = text;
    journal.hostVendorVersion = ask(vst::audioMasterGetVendorVersion);
    journal.hostSampleRate = ask(vst::audioMasterGetSampleRate);
    journal.hostBlockSize = ask(vst::audioMasterGetBlockSize);
    journal.hostCurrentId = ask(vst::audioMasterCurrentId);
    journal.hostWantMidi = ask(vst::audioMasterWantMidi, 1);
    journal.hostUnknownOpcode = ask(4);  // an old opcode with no meaning today
}

// Logs the opcode before handling it, so effClose appears in the journal even though it deletes
// the Plugin. Opcodes not listed return 0.
intptr_t dispatcher(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    journal.opcodes.push_back(opcode);
    Plugin& plugin = *self(effect);
    char text[32];
    switch (opcode) {
        // This frees the record that effect lives in, so neither effect nor plugin may be used
        // after this return.
        case vst::effClose: delete &plugin; return 1;
        case vst::effSetSampleRate: journal.sampleRate = opt; return 0;
        case vst::effSetBlockSize: journal.blockSize = value; return 0;
        case vst::effMainsChanged:
            // Only turning on (nonzero value) queries the host; turning off does nothing.
            if (value != 0) askHost(plugin);
            return 0;
        case vst::effSetProgram:
            journal.currentProgram = static_cast<int>(value);
            journal.programsSelected.push_back(static_cast<int>(value));
            return 0;
        // The current program lives in the journal, where setParameter reads it to tag each write.
        case vst::effGetProgram: return journal.currentProgram;
        case vst::effSetProgramName: journal.programNames.emplace_back(static_cast<const char*>(ptr)); return 0;
        case vst::effGetProgramNameIndexed:
            // Out-of-range indexes return 0 and leave the buffer untouched. In range the name is
            // Sound plus the index, e.g. index 2 gives Sound 2, the name the command-line test
            // selects.
            if (index < 0 || index >= fake_plugin::kNumPrograms) return 0;
            std::snprintf(text, sizeof text, "Sound %d", index);
            copyName(ptr, text);
            return 1;
        case vst::effGetParamName: copyName(ptr, kParameterNames[index]); return 0;
        case vst::effGetParamLabel: copyName(ptr, kParameterLabels[index]); return 0;
        case vst::effGetParamDisplay: {
            const float v = journal.parameters[static_cast<size_t>(index)];
            if (index == 2) {  // a menu
                static constexpr const char* kModes[] = {"Saw", "Square", "Noise"};
                // Rounds v * 2 to pick one of three items: 0 gives Saw (0.5 → 0), 0.5 gives Square
                // (1.5 → 1), 1 gives Noise (2.5 → 2). The clamp keeps values outside 0..1 on the
                // end items.
                copyName(ptr, kModes[std::clamp(static_cast<int>(v * 2.0f + 0.5f), 0, 2)]);
                return 0;
            }
            // The other parameters print their value with two decimals, so the initial 0 shows as
            // 0.00.
            std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
            copyName(ptr, text);
            return 0;
        }
        case vst::effSetChunk:
            journal.chunkIndex = index;
            // value is the chunk's byte length. index is stored for the tests, which expect 1
            // after a program file and 0 after a bank file.
            journal.chunk.assign(static_cast<const uint8_t*>(ptr), static_cast<const uint8_t*>(ptr) + value);
            return 1;
        case vst::effProcessEvents: receiveEvents(plugin, *static_cast<const vst::VstEvents*>(ptr)); return 1;
        case vst::effGetEffectName: copyName(ptr, "Fake Synth"); return 1;
        case vst::effGetVendorString: copyName(ptr, "Test Vendor"); return 1;
        case vst::effGetProductString: copyName(ptr, "Fake Product"); return 1;
        case vst::effGetVendorVersion: return 7;
        case vst::effGetPlugCategory: return vst::kPlugCategSynth;
        case vst::effGetVstVersion: return vst::kVstVersion;
        case vst::effGetNumMidiInputChannels: return 16;
        default: return 0;
    }
}

// Logs each write with the program current at that moment; this is how the bank test tells which
// program a value was written under.
void setParameter(vst::AEffect*, int32_t index, float value) {
    journal.parameters[static_cast<size_t>(index)] = value;
    journal.parameterWrites.push_back({journal.currentProgram, index, value});
}

float getParameter(vst::AEffect*, int32_t index) { return journal.parameters[static_cast<size_t>(index)]; }

// Passes a zeroed single-event list back through audioMasterProcessEvents, so every block
// exercises the host's handling of events coming from a plug-in.
void sendOneMidiEventBack(Plugin& plugin) {
    vst::VstMidiEvent event{};
    event.type = vst::kVstMidiType;
    event.byteSize = sizeof event;
    vst::EventList<1> list;
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<vst::VstEvent*>(&event);
    plugin.host(&plugin.effect, vst::audioMasterProcessEvents, 0, 0, list.asVstEvents(), 0.0f);
}

// Asks for time info with kVstTempoValid in value and logs a copy, or a zeroed record if the host
// returns null. Each channel is then filled with its constant, and marked frames are overwritten
// with 1.0 on every channel. Clearing the marks keeps them from reaching the next block.
void processReplacing(vst::AEffect* effect, float** /*inputs*/, float** outputs, int32_t frames) {
    Plugin& plugin = *self(effect);
    const auto* time = reinterpret_cast<const vst::VstTimeInfo*>(
        plugin.host(effect, vst::audioMasterGetTime, 0, vst::kVstTempoValid, nullptr, 0.0f));
    journal.timeAtBlock.push_back(time != nullptr ? *time : vst::VstTimeInfo{});
    journal.processedFrames.push_back(frames);
    for (int c = 0; c < effect->numOutputs; ++c)
        std::fill(outputs[c], outputs[c] + frames, 0.1f * static_cast<float>(c + 1));
    for (const int frame : plugin.noteOnFrames)
        for (int c = 0; c < effect->numOutputs; ++c) outputs[c][frame] = 1.0f;
    plugin.noteOnFrames.clear();
    ++plugin.blocksProcessed;
    sendOneMidiEventBack(plugin);
}

// The host version is asked first in every mode, so it is logged even when creation is refused.
// ReturnNull gives the host nothing. BadMagic builds a full record but returns a separate zeroed
// static AEffect instead.
vst::AEffect* create(vst::HostCallback host) {
    journal.hostVersion = host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f);
    if (journal.entryMode == fake_plugin::EntryMode::ReturnNull) return nullptr;
    auto* plugin = new Plugin;
    plugin->host = host;
    vst::AEffect& effect = plugin->effect;
    effect.magic = journal.entryMode == fake_plugin::EntryMode::BadMagic ? 0 : vst::kEffectMagic;
    effect.dispatcher = dispatcher;
    effect.setParameter = setParameter;
    effect.getParameter = getParameter;
    effect.processReplacing = processReplacing;
    effect.numPrograms = fake_plugin::kNumPrograms;
    effect.numParams = fake_plugin::kNumParams;
    // Channel counts come from the journal, so a test can set them before the host loads the
    // module.
    effect.numInputs = journal.numInputs;
    effect.numOutputs = journal.numOutputs;
    effect.flags = vst::effFlagsCanReplacing | vst::effFlagsProgramChunks | vst::effFlagsIsSynth;
    effect.object = plugin;
    effect.uniqueID = fake_plugin::kUniqueId;
    effect.version = 3;
    if (journal.entryMode == fake_plugin::EntryMode::BadMagic) {
        delete plugin;  // the host must not touch a record it rejects; keep the memory valid anyway
        static vst::AEffect rejected{};
        return &rejected;
    }
    return &effect;
}

}  // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// Exported with C linkage, so the fixture finds the journal by this exact symbol name.
FAKE_EXPORT fake_plugin::Journal* fake_plugin_journal() { return &journal; }
#ifdef FAKE_PLUGIN_OLD_ENTRY_NAME
// Older plug-ins export their entry point only under the name "main".
FAKE_EXPORT vst::AEffect* oldEntryPoint(vst::HostCallback host) __asm__("main");
FAKE_EXPORT vst::AEffect* oldEntryPoint(vst::HostCallback host) { return create(host); }
#else
// The standard VST 2 entry point name.
FAKE_EXPORT vst::AEffect* VSTPluginMain(vst::HostCallback host) { return create(host); }
#endif
