#include "plugin/vx_dsp_vst.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "editor/vx_gui_editor.h"
#include "engine/netlist.h"
#include "platform/denormals.h"
#include "platform/editor_extension.h"
#include "platform/resources.h"
#include "platform/user_folder.h"
#include "plugin/program_bank.h"
#include "plugin/program_files.h"

namespace {

constexpr char kEffectName[] = "Orvalis 2";
constexpr char kVendorName[] = "Tarnovelle";

// The instance whose audio callback is running on this thread, if any.
thread_local const Vx_DSP_VST* tlsAudioCallbackOwner = nullptr;

class AudioCallbackScope {
public:
    explicit AudioCallbackScope(const Vx_DSP_VST* plugin) : saved_(tlsAudioCallbackOwner) {
        tlsAudioCallbackOwner = plugin;
    }
    ~AudioCallbackScope() { tlsAudioCallbackOwner = saved_; }
    AudioCallbackScope(const AudioCallbackScope&) = delete;
    AudioCallbackScope& operator=(const AudioCallbackScope&) = delete;

private:
    const Vx_DSP_VST* saved_;
};

void copyText(char* destination, const char* source, std::size_t capacity) {
    if (capacity == 0) return;
    std::size_t length = std::strlen(source);
    if (length >= capacity) length = capacity - 1;
    std::memcpy(destination, source, length);
    destination[length] = 0;
}

// Bank files are a few hundred kilobytes; anything far larger is not one.
constexpr std::size_t kLargestBankFile = 16u << 20;

void setStereoArrangement(vst::VstSpeakerArrangement& arrangement, int channels) {
    arrangement = {};
    arrangement.type = vst::kSpeakerArrStereo;
    arrangement.numChannels = channels;
}

}  // namespace

Vx_DSP_VST::Vx_DSP_VST(vst::HostCallback host)
    : AudioEffectX(host, kProgramCount, kHostParameterCount),
      engine_(*this, sampleRate_),
      parameters_(engine_),
      bank_(new ProgramRecord[kProgramCount]),
      commands_(kCommandQueueSize),
      netlistBuilder_(netlist::builtIn().constants) {
    editor_ = std::make_unique<Vx_GUI_Editor>(*this);
    setEditor(editor_.get());
    for (ProgramRecord& record : bank()) program_record::initialise(record);
    loadFactoryBank(kFactoryBankResource);
    loadUserDefaultBank();
    setStereoArrangement(inputArrangement_, 0);
    setStereoArrangement(outputArrangement_, 2);
    for (int i = 0; i < Vx_Engine::kMidiOutCapacity; ++i) {
        midiOutList_.events[i] = reinterpret_cast<vst::VstEvent*>(&midiOutEvents_[i]);
    }

    setNumInputs(0);
    setNumOutputs(2);
    setUniqueID(kUniqueId);
    setFlag(vst::effFlagsIsSynth, true);
    setFlag(vst::effFlagsCanReplacing, true);
    setFlag(vst::effFlagsProgramChunks, true);
    setFlag(vst::effFlagsHasEditor, true);
    setFlag(vst::effFlagsNoSoundInStop, false);
    if (hasHost()) wantEvents(1);
    setProgram(0);
}

Vx_DSP_VST::~Vx_DSP_VST() = default;

// ---------------------------------------------------------------------------
// Lifecycle and audio

void Vx_DSP_VST::suspend() { engine_.suspend(); }

void Vx_DSP_VST::resume() { engine_.resume(); }

void Vx_DSP_VST::setSampleRate(float rate) {
    AudioEffectX::setSampleRate(rate);
    engine_.setSampleRate(rate);
}

void Vx_DSP_VST::setBlockSize(int32_t size) {
    AudioEffectX::setBlockSize(size);
    engine_.setBlockSize(size);
}

void Vx_DSP_VST::processReplacing(float** /*inputs*/, float** outputs, int32_t frames) {
    if (outputs == nullptr || outputs[0] == nullptr || outputs[1] == nullptr) return;
    AudioCallbackScope scope(this);
    ScopedDenormalFlush flush;
    drainCommands();
    engine_.processBlock(outputs, frames);
}

int32_t Vx_DSP_VST::processEvents(vst::VstEvents* events) {
    if (events == nullptr) return 0;
    AudioCallbackScope scope(this);
    drainCommands();
    routeMidiEvents(*events);
    return 1;
}

// Engine state may be touched directly from the audio callback, and from any
// thread while the host holds processing suspended; otherwise changes queue.
bool Vx_DSP_VST::canTouchEngine() const { return tlsAudioCallbackOwner == this || engine_.suspended(); }

void Vx_DSP_VST::drainCommands() {
    Command command;
    while (commands_.pop(command)) applyCommand(command);
}

void Vx_DSP_VST::applyCommand(const Command& command) {
    switch (command.kind) {
        case Command::Kind::Parameter: applyParameter(command.id, command.value); break;
        case Command::Kind::KeyboardNote: scheduleKeyboardNote(command.id, command.value); break;
        case Command::Kind::Program: engine_.beginProgramChange(command.id); break;
    }
}

// ---------------------------------------------------------------------------
// Parameters

void Vx_DSP_VST::setParameter(int32_t id, float value) {
    if (!Vx_Parameters::isElementId(id) || !std::isfinite(value)) return;
    if (id != param_id::kProgramNameField) {
        value = parameters_.snap(id, value);
        // A value whose engine value overflows is refused whole.
        if (!std::isfinite(parameters_.engineValueOf(id, value))) return;
    }
    if (!Vx_Parameters::isHostParameter(id)) editorMail_.postValue(id, value);  // stored ones post as they are stored
    if (canTouchEngine()) {
        applyParameter(id, value);
        return;
    }
    storeValue(id, value);  // the host reads its own value back at once
    commands_.push({Command::Kind::Parameter, id, value});
}

void Vx_DSP_VST::setParameterAutomated(int32_t id, float value) {
    setParameter(id, value);
    // Values set while the engine starts up are the plug-in's own, not the user's.
    if (Vx_Parameters::isHostParameter(id) && engine_.hostIdleMarker() <= 0) {
        callHost(vst::audioMasterAutomate, id, 0, nullptr, getParameter(id));
    }
}

// The program name field's value is a program number for the action hub, not a setting.
void Vx_DSP_VST::applyParameter(int id, float value) {
    if (id == param_id::kProgramNameField) {
        parameters_.sendParameterEvent(engine_.clock(), id, 0, static_cast<int32_t>(value), value);
        return;
    }
    storeValue(id, value);
    parameters_.send(engine_.clock(), id, parameters_.engineValueOf(id, value));
}

// Global values live in the first record whatever program plays.
void Vx_DSP_VST::storeValue(int id, float value) {
    if (!Vx_Parameters::isHostParameter(id)) return;
    ProgramRecord& record = parameters_.isGlobal(id) ? bank_[0] : currentRecord();
    record.values[id] = value;
    editorMail_.postValue(id, value);
}

float Vx_DSP_VST::storedValue(int id) const {
    if (!Vx_Parameters::isHostParameter(id)) return 0.0f;
    const ProgramRecord& record = parameters_.isGlobal(id) ? bank_[0] : currentRecord();
    return record.values[id];
}

void Vx_DSP_VST::setParameterAt(int id, float value, EngineTime time) {
    Vx_Engine::ClockOverride at(engine_, time);
    setParameter(id, value);
}

void Vx_DSP_VST::setEngineValue(int id, float engineValue, bool notify) {
    if (parameters_.descriptor(id) == nullptr || !std::isfinite(engineValue)) return;
    parameters_.cell(id) = engineValue;
    storeValue(id, parameters_.normalisedOf(id, engineValue));
    if (notify) {
        parameters_.sendParameterEvent(0, id, 0, Vx_Parameters::roundForDisplay(engineValue * 10.0f), engineValue);
    }
}

float Vx_DSP_VST::getParameter(int32_t id) { return storedValue(id); }

void Vx_DSP_VST::getParameterName(int32_t id, char* text) { parameters_.nameOf(id, text); }

void Vx_DSP_VST::getParameterDisplay(int32_t id, char* text) { parameters_.displayOf(id, storedValue(id), text); }

bool Vx_DSP_VST::canParameterBeAutomated(int32_t id) { return id >= 0 && id <= param_id::kLastAutomatable; }

void Vx_DSP_VST::sendParameterEvent(EngineTime time, int id, int tag, int32_t integer, float value) {
    parameters_.sendParameterEvent(time, id, tag, integer, value);
}

void Vx_DSP_VST::addParameterLink(Vx_ModuleBase& module, int moduleIndex, int id, int port, int count, int stride,
                                  int copy) {
    parameters_.addParameterLink(module, moduleIndex, id, port, count, stride, copy);
}

void Vx_DSP_VST::assignController(int id, int controller) {
    if (id < 0 || id >= kHostParameterCount) return;
    for (int p = 0; p < kProgramCount; ++p) bank_[p].controllerMap[id] = static_cast<int16_t>(controller);
}

int Vx_DSP_VST::controllerOf(int id) const {
    return id >= 0 && id < kHostParameterCount ? bank_[0].controllerMap[id] : -1;
}

// ---------------------------------------------------------------------------
// Programs

void Vx_DSP_VST::setProgram(int32_t program) {
    if (program < 0 || program >= kProgramCount) return;
    currentProgram_ = program;
    if (canTouchEngine()) {
        engine_.beginProgramChange(program);
    } else {
        commands_.push({Command::Kind::Program, program, 0.0f});
    }
}

int32_t Vx_DSP_VST::getProgram() { return currentProgram_; }

void Vx_DSP_VST::loadProgram(int program) {
    if (program < 0 || program >= kProgramCount) return;
    loadedProgram_ = program;
    limitStoredValues();
    program_record::upgrade(currentRecord());
    for (int i = 0; i < engine_.moduleCount(); ++i) engine_.module(i)->clear();
    for (int id = 0; id < kHostParameterCount; ++id) {
        applyParameter(id, storedValue(id));
        editorMail_.recordProgramStart(id, storedValue(id));
    }
    // Routing reads program 0's map; every record carries the same one.
    program_record::repairControllerMap(bank_[0]);
    program_record::shareFirstControllerMap(bank());
    editorMail_.postProgramName(currentRecord().name);
    editorMail_.postProgramLoaded();
}

// Each value in the record it is stored in: global values in program 0's.
void Vx_DSP_VST::limitStoredValues() {
    for (int id = 0; id < kHostParameterCount; ++id) storeValue(id, program_record::limitStoredValue(storedValue(id)));
}

void Vx_DSP_VST::loadFactoryBank(const char* resourceName) {
    if (program_files::loadBank(platform::dataResource(resourceName), bank())) {
        program_record::shareFirstControllerMap(bank());
    }
}

// The user's own default bank replaces the factory bank when there is a valid one.
void Vx_DSP_VST::loadUserDefaultBank() {
    const std::string folder = platform::userFolder();
    if (folder.empty()) return;
    const auto file = platform::readFile(folder + kDefaultBankFile, kLargestBankFile);
    if (file && program_files::loadBank(*file, bank())) program_record::shareFirstControllerMap(bank());
}

void Vx_DSP_VST::reloadProgram() { setProgram(currentProgram_); }
void Vx_DSP_VST::nextProgram() {
    if (currentProgram_ < kProgramCount - 1) setProgram(currentProgram_ + 1);
}
void Vx_DSP_VST::previousProgram() {
    if (currentProgram_ > 0) setProgram(currentProgram_ - 1);
}

void Vx_DSP_VST::setProgramName(const char* name) {
    copyText(currentRecord().name, name, kProgramNameLength + 1);
    editorMail_.postProgramName(currentRecord().name);
}

void Vx_DSP_VST::getProgramName(char* name) { copyText(name, currentRecord().name, vst::kProgramNameCapacity); }

const char* Vx_DSP_VST::currentProgramName() const { return currentRecord().name; }

const char* Vx_DSP_VST::programName(int program) const {
    return program >= 0 && program < kProgramCount ? bank_[program].name : nullptr;
}

bool Vx_DSP_VST::getProgramNameIndexed(int32_t /*category*/, int32_t index, char* text) {
    if (index < 0 || index >= kProgramCount) return false;
    copyText(text, bank_[index].name, vst::kProgramNameCapacity);
    return true;
}

int32_t Vx_DSP_VST::getChunk(void** data, bool isPreset) {
    if (isPreset) {
        *data = &currentRecord();
        return kProgramSize;
    }
    *data = bank_.get();
    return kBankSize;
}

// A program-sized chunk is one program whatever the flag says; anything else
// fills the bank from its start, cut at the bank's size.
int32_t Vx_DSP_VST::setChunk(void* data, int32_t size, bool /*isPreset*/) {
    if (data == nullptr || size <= 0) return 0;
    if (size == kProgramSize) {
        std::memcpy(&currentRecord(), data, kProgramSize);
        program_record::sanitise(currentRecord());
    } else {
        const int copied = std::min(size, kBankSize);
        std::memcpy(bank_.get(), data, static_cast<std::size_t>(copied));
        const int touched = (copied + kProgramSize - 1) / kProgramSize;
        for (int p = 0; p < touched; ++p) program_record::sanitise(bank_[p]);
    }
    program_record::shareFirstControllerMap(bank());
    if (engine_.fadeState() != Vx_Engine::kFadeOut) setProgram(currentProgram_);
    return size;
}

// ---------------------------------------------------------------------------
// Identity

int32_t Vx_DSP_VST::canDo(const char* text) {
    static constexpr const char* kYes[] = {"receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo",
                                           "sendVstMidiEvent"};
    static constexpr const char* kNo[] = {"sendVstEvents", "offline", "bypass", "midiProgramNames"};
    for (const char* yes : kYes) {
        if (std::strcmp(text, yes) == 0) return 1;
    }
    for (const char* no : kNo) {
        if (std::strcmp(text, no) == 0) return -1;
    }
    return 0;
}

bool Vx_DSP_VST::getEffectName(char* name) {
    copyText(name, kEffectName, vst::kEffectNameCapacity);
    return true;
}

bool Vx_DSP_VST::getProductString(char* text) {
    copyText(text, kEffectName, vst::kVendorStringCapacity);
    return true;
}

bool Vx_DSP_VST::getVendorString(char* text) {
    copyText(text, kVendorName, vst::kVendorStringCapacity);
    return true;
}

int32_t Vx_DSP_VST::getVendorVersion() { return kVendorVersion; }
int32_t Vx_DSP_VST::getPlugCategory() { return vst::kPlugCategSynth; }
int32_t Vx_DSP_VST::getNumMidiInputChannels() { return kMidiChannels; }
int32_t Vx_DSP_VST::getNumMidiOutputChannels() { return kMidiChannels; }

bool Vx_DSP_VST::getOutputProperties(int32_t index, vst::VstPinProperties* properties) {
    if (index < 0 || index > 1) return false;
    *properties = {};
    copyText(properties->label, index == 0 ? "Left Out" : "Right Out", sizeof properties->label);
    copyText(properties->shortLabel, index == 0 ? "L Out" : "R Out", sizeof properties->shortLabel);
    properties->flags = vst::kVstPinIsActive | vst::kVstPinIsStereo;
    properties->arrangementType = vst::kSpeakerArrStereo;
    return true;
}

bool Vx_DSP_VST::getSpeakerArrangement(vst::VstSpeakerArrangement** input, vst::VstSpeakerArrangement** output) {
    if (input != nullptr) *input = &inputArrangement_;
    if (output != nullptr) *output = &outputArrangement_;
    return true;
}

// orvalis-render's window-less editor: panel and size choice, and the pixels.
intptr_t Vx_DSP_VST::vendorSpecific(int32_t index, intptr_t value, void* ptr, float /*opt*/) {
    using namespace editor_extension;
    if (index != kEditorExtension || ptr == nullptr || !editor_->isOpen()) return 0;
    auto& request = *static_cast<EditorRequest*>(ptr);
    switch (value) {
        case kFramebuffer: {
            const platform::FramebufferView view = editor_->framebuffer();
            request.pixels = view.pixels;
            request.width = view.width;
            request.height = view.height;
            request.stride = view.stride;
            return 1;
        }
        // Edits only without a window: with one, its own thread may be drawing.
        case kEditElement: return editor_->editElement(request.id, request.value) ? 1 : 0;
        default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Graph and engine callbacks

int Vx_DSP_VST::buildGraph() {
    engine_.rebuild();
    return engine_.moduleCount();
}

bool Vx_DSP_VST::buildGraph(Vx_Engine& engine) {
    if (graphBuilder_) {
        parameters_.clearLinks();
        return graphBuilder_(*this, engine);
    }
    return netlistBuilder_.build(engine, parameters_, netlist::builtIn().records) > 0;
}

void Vx_DSP_VST::sendAllEngineValues() { parameters_.sendAllEngineValues(); }

void Vx_DSP_VST::sendAllNotesOff(EngineTime time) {
    constexpr int32_t kAllNotesOff = 0xB0 | (123 << 8);
    parameters_.sendParameterEvent(time, param_id::kMidiInput, 0, kAllNotesOff, 0.0f);
}

void Vx_DSP_VST::resetKeyboardDisplay() { editorMail_.postAllKeysOff(); }

void Vx_DSP_VST::refreshEditorControl(int id, float value) { editorMail_.postDisplay(id, value); }

void Vx_DSP_VST::mpeModeChanged(int /*mode*/) {
    sendAllNotesOff(0);
    resetKeyboardDisplay();
    for (int ch = 0; ch < param_id::kMpeChannelCount; ++ch) {
        applyParameter(param_id::kMpeBendFirst + ch, 0.5f);
        applyParameter(param_id::kMpePressureFirst + ch, 0.0f);
        applyParameter(param_id::kMpeTimbreFirst + ch, 0.0f);
    }
}

void Vx_DSP_VST::sendMidiToHost(const Vx_MidiOutEvent* events, int count) {
    count = std::min(count, Vx_Engine::kMidiOutCapacity);
    for (int i = 0; i < count; ++i) {
        vst::VstMidiEvent& out = midiOutEvents_[i];
        out = {};
        out.type = vst::kVstMidiType;
        out.byteSize = sizeof(vst::VstMidiEvent);
        out.deltaFrames = events[i].deltaFrames;
        for (int b = 0; b < 3; ++b) out.midiData[b] = static_cast<char>(events[i].bytes[b]);
    }
    midiOutList_.numEvents = count;
    sendVstEventsToHost(midiOutList_.asVstEvents());
}

// ---------------------------------------------------------------------------
// On-screen keyboard

void Vx_DSP_VST::keyboardNote(int code, float value) {
    if (engine_.suspended()) return;
    if (tlsAudioCallbackOwner == this) {
        scheduleKeyboardNote(code, value);
    } else {
        commands_.push({Command::Kind::KeyboardNote, code, value});
    }
}

void Vx_DSP_VST::scheduleKeyboardNote(int code, float value) {
    const bool noteOn = code >= 256;
    const int note = code & 0x7F;
    const EngineTime time = engine_.clock() + (noteOn ? 0 : kKeyboardNoteOffDelay);
    const int status = noteOn ? 0x90 : 0x80;
    const int velocity = noteOn ? keyboardNoteOnVelocity_ : keyboardNoteOffVelocity_;
    const int32_t packed = status + note * 256 + velocity * 65536 + keyboardChannelValue_;
    parameters_.sendParameterEvent(time, param_id::kKeyboardNotes, 0, packed, value);
}

// ---------------------------------------------------------------------------
// Host transport, for the tempo module

bool Vx_DSP_VST::hostTransport(Vx_HostTransport& transport) {
    const vst::VstTimeInfo* info = getTimeInfo(vst::kVstTempoValid | vst::kVstPpqPosValid | vst::kVstBarsValid);
    if (info == nullptr) return false;
    transport = {};
    transport.tempoValid = (info->flags & vst::kVstTempoValid) != 0 && std::isfinite(info->tempo) && info->tempo > 0.0;
    transport.tempo = transport.tempoValid ? info->tempo : 0.0;
    transport.positionValid = (info->flags & vst::kVstPpqPosValid) != 0 && std::isfinite(info->ppqPos);
    transport.beatPosition = transport.positionValid ? info->ppqPos : 0.0;
    const bool barValid = (info->flags & vst::kVstBarsValid) != 0 && std::isfinite(info->barStartPos);
    transport.barStartPosition = barValid ? info->barStartPos : 0.0;
    transport.playing = (info->flags & vst::kVstTransportPlaying) != 0;
    return true;
}
