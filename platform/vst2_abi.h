// Binary interface of VST 2.4 plug-ins: the records, opcodes and flags that a
// plug-in and a host exchange. Written from the published binary layout; no
// vendor header is used. Layouts follow the platform's natural C alignment.
#pragma once

#include <cstdint>

namespace vst {

// Declared ahead so that the callback types below can take a pointer to the record they belong to.
struct AEffect;

using HostCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                  void* ptr, float opt);
using DispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                    void* ptr, float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t frames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, int32_t frames);
using SetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, int32_t index);
using EntryProc = AEffect* (*)(HostCallback host);

// Packs four characters into one integer with the first in the most significant byte, so 'V' of
// fourCC('V','s','t','P') lands in bits 24..31. Each char passes through uint8_t so that a
// negative char cannot sign-extend into the upper bits.
constexpr int32_t fourCC(char a, char b, char c, char d) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

// The value expected in AEffect::magic.
constexpr int32_t kEffectMagic = fourCC('V', 's', 't', 'P');

// The record a plug-in returns from its entry point: the host calls through its function pointers
// and reads its counts and flags. Field order and types fix the binary layout, so no field may be
// moved, added or resized.
struct AEffect {
    int32_t magic;
    DispatcherProc dispatcher;
    ProcessProc process;  // old accumulating form
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    intptr_t resvd1;
    intptr_t resvd2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object;
    void* user;
    int32_t uniqueID;
    int32_t version;
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    // Reserved bytes that complete the record's binary size.
    char future[56];
};

// Bits of AEffect::flags, combined with bitwise or.
enum EffectFlags : int32_t {
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Host -> plug-in requests.
enum EffectOpcode : int32_t {
    // The numbers are fixed by the binary interface and have gaps, so none may be renumbered or
    // filled in.
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effSetSpeakerArrangement = 42,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetSpeakerArrangement = 69,
    effStartProcess = 71,
    effStopProcess = 72,
    effBeginLoadBank = 75,
    effBeginLoadProgram = 76,
    effSetProcessPrecision = 77,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

// Plug-in -> host requests.
enum HostOpcode : int32_t {
    // Fixed by the binary interface like the effect opcodes; the gaps are deliberate.
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

// Values answered for effGetPlugCategory.
enum PlugCategory : int32_t { kPlugCategUnknown = 0, kPlugCategEffect = 1, kPlugCategSynth = 2 };

// Version 2.4 of the interface, written as 2400.
constexpr int32_t kVstVersion = 2400;

// String capacities (including the terminating zero) the host provides.
constexpr int kProgramNameCapacity = 25;
// For example, a parameter text buffer of 9 bytes holds at most 8 visible characters.
constexpr int kParamTextCapacity = 9;
constexpr int kEffectNameCapacity = 33;
constexpr int kVendorStringCapacity = 65;

enum EventType : int32_t { kVstMidiType = 1, kVstSysExType = 6 };

// A generic event header: type says which concrete event it is. MIDI events share its first four
// fields and its 32-byte size, so a slot pointer can be reinterpreted once type is checked.
struct VstEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};

struct VstMidiEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};
// Both event records must keep the 32-byte size the interface fixes; any layout change stops
// compilation here.
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(sizeof(VstEvent) == 32);

// Declared with two slots; real lists are allocated larger (see EventList).
struct VstEvents {
    int32_t numEvents;
    intptr_t reserved;
    VstEvent* events[2];
};

// The slots of a list, as a pointer to the first: indexing the declared
// two-slot array past its end is undefined, walking from its first element
// through the storage the host allocated is not.
inline VstEvent* const* eventSlots(const VstEvents& list) { return &list.events[0]; }
// The writable form of the same walk, for filling a list in place.
inline VstEvent** eventSlots(VstEvents& list) { return &list.events[0]; }

// A VstEvents with room for N events, laid out exactly as the host expects.
template <int N>
struct EventList {
    // Field order and types match VstEvents, so the cast below finds numEvents, reserved and the
    // slots where the host looks for them. numEvents starts at 0 and must stay at or below N.
    int32_t numEvents = 0;
    intptr_t reserved = 0;
    VstEvent* events[N] = {};
    // The result points into this object, so it is only valid while the EventList lives.
    VstEvents* asVstEvents() { return reinterpret_cast<VstEvents*>(this); }
};

// Bits of VstTimeInfo::flags; the Valid bits tell which optional fields of a time record carry
// meaningful values.
enum TimeInfoFlags : int32_t {
    kVstTransportChanged = 1,
    kVstTransportPlaying = 2,
    kVstTransportCycleActive = 4,
    kVstTransportRecording = 8,
    kVstAutomationWriting = 64,
    kVstAutomationReading = 128,
    kVstNanosValid = 256,
    kVstPpqPosValid = 512,
    kVstTempoValid = 1024,
    kVstBarsValid = 2048,
    kVstCyclePosValid = 4096,
    kVstTimeSigValid = 8192,
    kVstSmpteValid = 16384,
    kVstClockValid = 32768,
};

// Transport and timing state exchanged through audioMasterGetTime; flags says which of the later
// fields hold data.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};

enum PinFlags : int32_t { kVstPinIsActive = 1, kVstPinIsStereo = 2, kVstPinUseSpeaker = 4 };
enum SpeakerArrangementType : int32_t { kSpeakerArrMono = 0, kSpeakerArrStereo = 1 };

struct VstPinProperties {
    char label[64];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};
// 64 + 4 + 4 + 8 + 48 = 128 bytes, the size the interface fixes.
static_assert(sizeof(VstPinProperties) == 128);

// One speaker's description; future pads it to its fixed binary size.
struct VstSpeakerProperties {
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[64];
    int32_t type;
    char future[28];
};

struct VstSpeakerArrangement {
    int32_t type;
    int32_t numChannels;
    // Room for eight speakers is declared; numChannels says how many are in use.
    VstSpeakerProperties speakers[8];
};

// Fields run top, left, bottom, right, each 16 bits, so the order differs from the common left,
// top, right, bottom.
struct ERect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

// Preset (fxp) and bank (fxb) files; every number in them is big-endian.
constexpr int32_t kChunkMagic = fourCC('C', 'c', 'n', 'K');
// After the chunk magic, these kind words tell a chunk preset from a chunk bank, or from the
// parameter-list forms.
constexpr int32_t kFxProgramChunkMagic = fourCC('F', 'P', 'C', 'h');
constexpr int32_t kFxBankChunkMagic = fourCC('F', 'B', 'C', 'h');
constexpr int32_t kFxProgramParamsMagic = fourCC('F', 'x', 'C', 'k');
constexpr int32_t kFxBankParamsMagic = fourCC('F', 'x', 'B', 'k');
// Bytes before the chunk in a chunk preset (60) and a chunk bank (160); each header ends with the
// 32-bit chunk size.
constexpr int kFxProgramChunkHeaderSize = 60;
constexpr int kFxBankChunkHeaderSize = 160;

}  // namespace vst
