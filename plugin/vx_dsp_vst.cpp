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
      scratchBank_(new ProgramRecord[kProgramCount]),
      bankChunk_(new ProgramRecord[kProgramCount]),
      editorEvents_(kEditorEventQueueSize),
      netlistBuilder_(netlist::builtIn().constants) {
    editor_ = std::make_unique<Vx_GUI_Editor>(*this);
    setEditor(editor_.get());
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
//
// The host serialises its lifecycle calls with processing, so they may touch
// the engine like the audio callback does. Every other thread hands its
// changes over (drainHostChanges) and never waits for the audio thread.

void Vx_DSP_VST::suspend() {
    AudioCallbackScope scope(this);
    routeHeldMidi(1);
    engine_.suspend();
    noteEngineState();
}

void Vx_DSP_VST::resume() {
    AudioCallbackScope scope(this);
    drainHostChanges();  // a program chosen while stopped loads at once, before the graph starts
    engine_.resume();
    noteEngineState();
}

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
    drainHostChanges();
    routeHeldMidi(frames);
    engine_.processBlock(outputs, frames);
    noteEngineState();
}

// Events are held until the block they belong to is processed: only then is
// its length known, and an event is never timed beyond it.
int32_t Vx_DSP_VST::processEvents(vst::VstEvents* events) {
    if (events == nullptr) return 0;
    AudioCallbackScope scope(this);
    holdMidiEvents(*events);
    return 1;
}

bool Vx_DSP_VST::onAudioThread() const { return tlsAudioCallbackOwner == this; }

void Vx_DSP_VST::noteEngineState() {
    running_.store(!engine_.suspended(), std::memory_order_relaxed);
    notifyHost_.store(engine_.hostIdleMarker() <= 0, std::memory_order_relaxed);
}

// Values first, then the program: a value set for the program being left is
// overwritten by the load, one set for the program chosen is part of it.
void Vx_DSP_VST::drainHostChanges() {
    EditorEvent event;
    while (editorEvents_.pop(event)) applyEditorEvent(event);
    pendingValues_.drain([this](int id, float value) { applyToEngine(id, value); });
    const int program = requestedProgram_.exchange(-1, std::memory_order_acquire);
    if (program >= 0) engine_.beginProgramChange(program);
}

void Vx_DSP_VST::applyEditorEvent(const EditorEvent& event) {
    switch (event.kind) {
        case EditorEvent::Kind::KeyboardNote: scheduleKeyboardNote(event.id, event.value); break;
        case EditorEvent::Kind::Value: applyToEngine(event.id, event.value); break;
    }
}

// ---------------------------------------------------------------------------
// Parameters
//
// A value is stored for the host at once, in the record of the program the
// host chose last (global ids in program 0's), whatever thread sets it; the
// engine gets it on the audio thread.

void Vx_DSP_VST::setParameter(int32_t id, float value) {
    if (!Vx_Parameters::isHostParameter(id) || !std::isfinite(value)) return;
    setHostValue(id, std::clamp(value, 0.0f, 1.0f));
}

void Vx_DSP_VST::setParameterAutomated(int32_t id, float value) {
    setElementValue(id, value);
    // Values set while the engine starts up are the plug-in's own, not the user's.
    if (Vx_Parameters::isHostParameter(id) && notifyHost_.load(std::memory_order_relaxed)) {
        callHost(vst::audioMasterAutomate, id, 0, nullptr, getParameter(id));
    }
}

void Vx_DSP_VST::setElementValue(int id, float value) {
    if (!Vx_Parameters::isElementId(id) || !std::isfinite(value)) return;
    if (Vx_Parameters::isHostParameter(id)) {
        setHostValue(id, std::clamp(value, 0.0f, 1.0f));
    } else if (id == param_id::kProgramNameField) {
        // Its value is a program number for the action hub, not a setting.
        setEditorValue(id, std::clamp(value, 0.0f, static_cast<float>(kProgramCount - 1)));
    } else {
        setEditorValue(id, parameters_.snap(id, std::clamp(value, 0.0f, 1.0f)));
    }
}

void Vx_DSP_VST::setHostValue(int id, float value) {
    value = parameters_.snap(id, value);
    // A value whose engine value overflows is refused whole.
    if (!std::isfinite(parameters_.engineValueOf(id, value))) return;
    programs_.setValue(recordOf(id, selectedProgram_.load(std::memory_order_acquire)), id, value);
    editorMail_.postValue(id, value);
    if (onAudioThread()) {
        applyToEngine(id, value);
    } else {
        pendingValues_.post(static_cast<std::size_t>(id), value);
    }
}

void Vx_DSP_VST::setEditorValue(int id, float value) {
    editorMail_.postValue(id, value);
    if (onAudioThread()) {
        applyToEngine(id, value);
    } else {
        queueEditorValue(id, value);
    }
}

// The editor's own values keep their order (a button pressed and released
// within one block is both). Should the queue ever fill, the id's latest
// value waits in its cell instead, and so do its later values until taken.
void Vx_DSP_VST::queueEditorValue(int id, float value) {
    const auto index = static_cast<std::size_t>(id);
    const bool room = editorEvents_.approximateSize() + kNoteOffReserve < editorEvents_.capacity();
    if (!pendingValues_.isPending(index) && room && editorEvents_.push({EditorEvent::Kind::Value, id, value})) return;
    pendingValues_.post(index, value);
}

// Audio thread: the engine value cell and the events to every linked input.
void Vx_DSP_VST::applyToEngine(int id, float value) {
    if (id == param_id::kProgramNameField) {
        parameters_.sendParameterEvent(engine_.clock(), id, 0, static_cast<int32_t>(value), value);
        return;
    }
    parameters_.send(engine_.clock(), id, parameters_.engineValueOf(id, value));
}

// Global values live in the first record whatever program plays.
int Vx_DSP_VST::recordOf(int id, int program) const { return parameters_.isGlobal(id) ? 0 : program; }

float Vx_DSP_VST::storedValue(int id) const {
    if (!Vx_Parameters::isHostParameter(id)) return 0.0f;
    return programs_.value(recordOf(id, selectedProgram_.load(std::memory_order_acquire)), id);
}

void Vx_DSP_VST::setParameterAt(int id, float value, EngineTime time) {
    Vx_Engine::ClockOverride at(engine_, time);
    setElementValue(id, value);
}

// A module's value belongs to the program the engine plays.
void Vx_DSP_VST::setEngineValue(int id, float engineValue, bool notify) {
    if (parameters_.descriptor(id) == nullptr || !std::isfinite(engineValue)) return;
    parameters_.cell(id) = engineValue;
    if (Vx_Parameters::isHostParameter(id)) {
        const float value = parameters_.normalisedOf(id, engineValue);
        programs_.setValue(recordOf(id, loadedProgram_), id, value);
        editorMail_.postValue(id, value);
    }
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
    programs_.assignController(id, controller);
}

int Vx_DSP_VST::controllerOf(int id) const { return programs_.controller(0, id); }

// ---------------------------------------------------------------------------
// Programs
//
// Choosing a program makes its record the current one for every host call at
// once, on any thread, and brings the record up to date (limits, upgrade,
// snapping) so that what the host reads back is what will play. The engine
// follows on the audio thread: through its fade while audio runs, at once
// while it is idle (before the first block, and while suspended).

namespace {

// Whole-record work of the host's and the editor's threads, one at a time.
// The audio thread, which must never wait, works through atomics alone.
class HostSideLock {
public:
    HostSideLock(std::mutex& mutex, bool onAudioThread) : mutex_(onAudioThread ? nullptr : &mutex) {
        if (mutex_ != nullptr) mutex_->lock();
    }
    ~HostSideLock() {
        if (mutex_ != nullptr) mutex_->unlock();
    }
    HostSideLock(const HostSideLock&) = delete;
    HostSideLock& operator=(const HostSideLock&) = delete;

private:
    std::mutex* mutex_;
};

}  // namespace

void Vx_DSP_VST::setProgram(int32_t program) {
    if (!Vx_ProgramStore::isProgram(program)) return;
    HostSideLock lock(hostSide_, onAudioThread());
    selectProgram(program);
}

void Vx_DSP_VST::selectProgram(int program) {
    selectedProgram_.store(program, std::memory_order_release);
    prepareRecord(program);
    postProgramToEditor(program);
    if (onAudioThread()) {
        engine_.beginProgramChange(program);
    } else {
        requestedProgram_.store(program, std::memory_order_release);
    }
}

// What loading does to the stored values: each limited to 0..1 where it is
// stored, an older record upgraded once, every value snapped as setParameter
// snaps it; and program 0's controller map, repaired, shared by all records.
void Vx_DSP_VST::prepareRecord(int program) {
    ProgramRecord record;
    programs_.readRecord(program, record);
    if (program_record::upgrade(record)) {
        for (int id = 0; id < kHostParameterCount; ++id) programs_.setValue(program, id, record.values[id]);
    }
    for (int id = 0; id < kHostParameterCount; ++id) {
        const int where = recordOf(id, program);
        const float stored = programs_.value(where, id);
        const float prepared = parameters_.snap(id, program_record::limitStoredValue(stored));
        if (!(prepared == stored)) programs_.setValue(where, id, prepared);
    }
    programs_.repairAndShareFirstControllerMap();
}

// The editor shows the chosen record at once; its values are also what a
// double-click returns a control to, and held on-screen keys let go.
void Vx_DSP_VST::postProgramToEditor(int program) {
    for (int id = 0; id < kHostParameterCount; ++id) {
        const float value = programs_.value(recordOf(id, program), id);
        editorMail_.postValue(id, value);
        editorMail_.recordProgramStart(id, value);
    }
    editorMail_.postProgramLoaded();
    char name[kProgramNameLength + 1];
    programs_.readName(program, name, sizeof name);
    editorMail_.postProgramName(name);
}

int32_t Vx_DSP_VST::getProgram() { return selectedProgram_.load(std::memory_order_acquire); }

// Engine side, on the audio thread (or a lifecycle call): every module is
// cleared and every stored value of the record goes to the engine.
void Vx_DSP_VST::loadProgram(int program) {
    if (!Vx_ProgramStore::isProgram(program)) return;
    loadedProgram_ = program;
    for (int i = 0; i < engine_.moduleCount(); ++i) engine_.module(i)->clear();
    for (int id = 0; id < kHostParameterCount; ++id) {
        const float stored = program_record::limitStoredValue(programs_.value(recordOf(id, program), id));
        applyToEngine(id, parameters_.snap(id, stored));
    }
}

bool Vx_DSP_VST::loadBankFile(std::span<const uint8_t> file) {
    programs_.readBank(scratchBank());
    if (!program_files::loadBank(file, scratchBank())) return false;
    programs_.writeBank(scratchBank());
    programs_.repairAndShareFirstControllerMap();
    return true;
}

void Vx_DSP_VST::loadFactoryBank(const char* resourceName) {
    HostSideLock lock(hostSide_, onAudioThread());
    loadBankFile(platform::dataResource(resourceName));
}

// The user's own default bank replaces the factory bank when there is a valid one.
void Vx_DSP_VST::loadUserDefaultBank() {
    const std::string folder = platform::userFolder();
    if (folder.empty()) return;
    const auto file = platform::readFile(folder + kDefaultBankFile, kLargestBankFile);
    if (!file) return;
    HostSideLock lock(hostSide_, onAudioThread());
    loadBankFile(*file);
}

void Vx_DSP_VST::reloadProgram() { setProgram(getProgram()); }
void Vx_DSP_VST::nextProgram() {
    const int current = getProgram();
    if (current < kProgramCount - 1) setProgram(current + 1);
}
void Vx_DSP_VST::previousProgram() {
    const int current = getProgram();
    if (current > 0) setProgram(current - 1);
}

void Vx_DSP_VST::setProgramName(const char* name) {
    if (name == nullptr) return;
    const int program = getProgram();
    programs_.writeName(program, name);
    char stored[kProgramNameLength + 1];
    programs_.readName(program, stored, sizeof stored);
    editorMail_.postProgramName(stored);
}

void Vx_DSP_VST::getProgramName(char* name) { programs_.readName(getProgram(), name, vst::kProgramNameCapacity); }

std::string Vx_DSP_VST::currentProgramName() const {
    return programName(selectedProgram_.load(std::memory_order_acquire));
}

std::string Vx_DSP_VST::programName(int program) const {
    char name[kProgramNameLength + 1];
    programs_.readName(program, name, sizeof name);
    return name;
}

bool Vx_DSP_VST::getProgramNameIndexed(int32_t /*category*/, int32_t index, char* text) {
    if (!Vx_ProgramStore::isProgram(index)) return false;
    programs_.readName(index, text, vst::kProgramNameCapacity);
    return true;
}

// The host gets a copy that stays as it is until its next getChunk.
int32_t Vx_DSP_VST::getChunk(void** data, bool isPreset) {
    HostSideLock lock(hostSide_, onAudioThread());
    if (isPreset) {
        programs_.readRecord(getProgram(), presetChunk_);
        *data = &presetChunk_;
        return kProgramSize;
    }
    programs_.readBank({bankChunk_.get(), static_cast<std::size_t>(kProgramCount)});
    *data = bankChunk_.get();
    return kBankSize;
}

// A program-sized chunk is one program whatever the flag says; anything else
// fills the bank from its start, cut at the bank's size. The current program
// is then chosen again, so its new values play (through the fade while audio
// runs; a fade already under way simply ends in the new values).
int32_t Vx_DSP_VST::setChunk(void* data, int32_t size, bool /*isPreset*/) {
    if (data == nullptr || size <= 0) return 0;
    HostSideLock lock(hostSide_, onAudioThread());
    const int current = getProgram();
    if (size == kProgramSize) {
        ProgramRecord record;
        std::memcpy(&record, data, kProgramSize);
        program_record::sanitise(record);
        programs_.writeRecord(current, record);
    } else {
        const int copied = std::min(size, kBankSize);
        const int touched = (copied + kProgramSize - 1) / kProgramSize;
        std::span<ProgramRecord> scratch = scratchBank();
        programs_.readBank(scratch.first(static_cast<std::size_t>(touched)));
        std::memcpy(scratch.data(), data, static_cast<std::size_t>(copied));
        for (int p = 0; p < touched; ++p) program_record::sanitise(scratch[static_cast<std::size_t>(p)]);
        programs_.writeBank(scratch.first(static_cast<std::size_t>(touched)));
    }
    programs_.repairAndShareFirstControllerMap();
    selectProgram(current);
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
        setElementValue(param_id::kMpeBendFirst + ch, 0.5f);
        setElementValue(param_id::kMpePressureFirst + ch, 0.0f);
        setElementValue(param_id::kMpeTimbreFirst + ch, 0.0f);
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
    if (onAudioThread()) {
        if (!engine_.suspended()) scheduleKeyboardNote(code, value);
        return;
    }
    if (!running_.load(std::memory_order_relaxed)) return;
    // A note-on needs room for the note-offs of every key that may still be down.
    const bool noteOn = code >= 256;
    const std::size_t reserve = noteOn ? kNoteOffReserve : 0;
    if (editorEvents_.approximateSize() + reserve >= editorEvents_.capacity() ||
        !editorEvents_.push({EditorEvent::Kind::KeyboardNote, code, value})) {
        droppedEditorEvents_.fetch_add(1, std::memory_order_relaxed);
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
