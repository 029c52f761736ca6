/*
 * Hosts one VST 2 plug-in. The constructor loads the library, calls its entry point and keeps the
 * effect record, and every later call into the plug-in goes through that record's dispatcher and
 * function pointers. Calls back from the plug-in reach one static callback, which finds the owning
 * instance through the record's user field, or through a thread-local pointer while the entry
 * point is still running. The expected order is construction, open(), resume(), then
 * setTransport(), sendMidi() and process() for each block, and finally the destructor. Buffers and
 * event lists are reallocated only by open() and reserveMidiEvents().
 */
#include "host/plugin_instance.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace render {

namespace {

// The plug-in being created: its entry point may call back before the
// effect record exists, so the callback finds its host here until then.
thread_local PluginInstance* instanceBeingCreated = nullptr;

// Generous text buffer for string queries: plug-ins often write past the old
// 8- and 24-character limits, and a zeroed large buffer keeps that harmless.
constexpr size_t kTextBufferSize = 256;

// The only capability names that audioMasterCanDo answers yes to; the match is exact and
// case-sensitive.
constexpr std::string_view kSupportedHostCapabilities[] = {
    "sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents", "receiveVstMidiEvent",
};

// A null query is answered no; otherwise the text is read up to its terminator and looked up in
// the list above.
bool hostCanDo(const void* text) {
    if (text == nullptr) return false;
    const std::string_view asked(static_cast<const char*>(text));
    return std::find(std::begin(kSupportedHostCapabilities), std::end(kSupportedHostCapabilities), asked) !=
           std::end(kSupportedHostCapabilities);
}

// Returns 1 once the text is copied and 0 when the plug-in passed no buffer.
intptr_t copyText(void* destination, const char* text) {
    if (destination == nullptr) return 0;
    std::strcpy(static_cast<char*>(destination), text);  // hosts' strings fit the plug-in's 64-byte buffer
    return 1;
}

// eventListStorage_ is an array of pointer-sized words: the VstEvents header fills this many of
// them and the event pointer array follows.
size_t eventListHeaderWords() { return offsetof(vst::VstEvents, events) / sizeof(void*); }

}  // namespace

PluginInstance::PluginInstance(const std::string& path) : path_(path) {
    if (!library_.open(path)) throw PluginError("cannot load plug-in '" + path + "': " + library_.lastError());
    // The entry point names are tried in order, VSTPluginMain then main, and the first one found
    // is called with the static callback.
    void* entry = library_.symbol("VSTPluginMain");
    if (entry == nullptr) entry = library_.symbol("main");
    if (entry == nullptr)
        throw PluginError("'" + path + "' is not a VST 2 plug-in (no VSTPluginMain or main entry point)");

    // Set only around the entry-point call, because callbacks made during it have no effect record
    // yet; clearing it afterwards keeps a later plug-in on this thread from being routed here.
    instanceBeingCreated = this;
    effect_ = reinterpret_cast<vst::EntryProc>(entry)(&PluginInstance::hostCallback);
    instanceBeingCreated = nullptr;
    if (effect_ == nullptr) throw PluginError("'" + path + "' is not a VST 2 plug-in (its entry point returned no effect)");
    if (effect_->magic != vst::kEffectMagic) {
        effect_ = nullptr;  // not ours to call into
        throw PluginError("'" + path + "' is not a VST 2 plug-in (bad magic in its effect record)");
    }
    // From here on, hostCallback routes this plug-in's calls through the user field.
    effect_->user = this;
}

PluginInstance::~PluginInstance() { shutDown(); }

// Processing is stopped before effClose, undoing resume(); because effect_ is cleared, a second
// call does nothing.
void PluginInstance::shutDown() {
    if (effect_ == nullptr) return;
    if (resumed_) suspend();
    // effClose makes the plug-in delete itself; it is called even if effOpen
    // was not, so that the object created by the entry point is released.
    dispatch(vst::effClose);
    effect_ = nullptr;
    opened_ = false;
}

// Forwards straight to the plug-in's dispatcher; effect_ must be non-null, which holds from
// construction until shutDown().
intptr_t PluginInstance::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void PluginInstance::setParameter(int index, float value) { effect_->setParameter(effect_, index, value); }

float PluginInstance::getParameter(int index) { return effect_->getParameter(effect_, index); }

// May be called again with new settings: effOpen is sent only the first time, while the sample
// rate and block size are sent and the buffers rebuilt on every call. One buffer of blockSize
// floats is made for each declared input and output, and a negative count gives none.
void PluginInstance::open(int sampleRate, int blockSize) {
    sampleRate_ = sampleRate;
    blockSize_ = blockSize;
    if (!opened_) {
        dispatch(vst::effOpen);
        opened_ = true;
    }
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    dispatch(vst::effSetBlockSize, 0, blockSize);

    const auto allocate = [blockSize](int count, auto& buffers, auto& pointers) {
        buffers.assign(static_cast<size_t>(std::max(count, 0)), std::vector<float>(static_cast<size_t>(blockSize)));
        pointers.clear();
        // The pointers are taken after assign, so they address the new buffers and stay valid
        // until the next open().
        for (auto& buffer : buffers) pointers.push_back(buffer.data());
    };
    allocate(effect_->numInputs, inputBuffers_, inputPointers_);
    allocate(effect_->numOutputs, outputBuffers_, outputPointers_);
    // The started flag that setTransport() has just set is cleared, so the first setTransport() of
    // the render again reports kVstTransportChanged.
    setTransport(0, TransportPosition{});
    transportStarted_ = false;
}

// Does nothing if already resumed; power on (mainsChanged 1) comes before startProcess, and
// suspend() undoes them in reverse order.
void PluginInstance::resume() {
    if (resumed_) return;
    dispatch(vst::effMainsChanged, 0, 1);
    dispatch(vst::effStartProcess);
    resumed_ = true;
}

void PluginInstance::suspend() {
    if (!resumed_) return;
    dispatch(vst::effStopProcess);
    dispatch(vst::effMainsChanged, 0, 0);
    resumed_ = false;
}

std::string PluginInstance::queryString(int32_t opcode, int32_t index, intptr_t value) {
    // Zeroed so that a plug-in that writes nothing gives an empty string; the last byte is forced
    // to the terminator, so an overlong answer is cut at 255 characters.
    char buffer[kTextBufferSize] = {};
    dispatch(opcode, index, value, buffer);
    buffer[kTextBufferSize - 1] = '\0';
    return buffer;
}

// The category argument -1 asks for the program list as a whole.
std::string PluginInstance::programName(int index) { return queryString(vst::effGetProgramNameIndexed, index, -1); }

std::string PluginInstance::effectName() { return queryString(vst::effGetEffectName); }
std::string PluginInstance::vendorString() { return queryString(vst::effGetVendorString); }
std::string PluginInstance::productString() { return queryString(vst::effGetProductString); }
std::string PluginInstance::parameterName(int index) { return queryString(vst::effGetParamName, index); }
std::string PluginInstance::parameterDisplay(int index) { return queryString(vst::effGetParamDisplay, index); }
std::string PluginInstance::parameterLabel(int index) { return queryString(vst::effGetParamLabel, index); }

// A menu shows few texts across its range while a continuous parameter shows many.
std::vector<std::string> PluginInstance::menuItems(int index) {
    // Sweeps 256 evenly spaced values k/255 and keeps each display text that differs from the one
    // before, stopping once more than 64 are collected. A three-way switch gives three texts,
    // while a continuous gain changes text almost every step and is dropped. A text that comes
    // back after a different one is counted again.
    constexpr int kSweepSteps = 256;
    constexpr std::size_t kMostItems = kSweepSteps / 4;
    const float saved = getParameter(index);
    std::vector<std::string> items;
    for (int k = 0; k < kSweepSteps && items.size() <= kMostItems; ++k) {
        setParameter(index, static_cast<float>(k) / (kSweepSteps - 1));
        std::string text = parameterDisplay(index);
        if (items.empty() || items.back() != text) items.push_back(std::move(text));
    }
    // The caller's value is restored before anything is returned; fewer than two texts means the
    // display never changed.
    setParameter(index, saved);
    if (items.size() < 2 || items.size() > kMostItems) return {};
    return items;
}

// At least two slots are kept; both vectors are reset, and the storage holds the header words plus
// one pointer per event.
void PluginInstance::reserveMidiEvents(int count) {
    const size_t capacity = static_cast<size_t>(std::max(count, 2));
    midiEvents_.assign(capacity, vst::VstMidiEvent{});
    eventListStorage_.assign(eventListHeaderWords() + capacity, nullptr);
}

void PluginInstance::sendMidi(std::span<const TimedMessage> messages, int64_t blockStart) {
    if (messages.empty()) return;
    // The lists grow when a block holds more messages than were reserved; the list is rebuilt on
    // every call, so no stale pointers into midiEvents_ stay in it.
    if (messages.size() > midiEvents_.size()) reserveMidiEvents(static_cast<int>(messages.size()));

    auto* list = reinterpret_cast<vst::VstEvents*>(eventListStorage_.data());
    list->numEvents = static_cast<int32_t>(messages.size());
    list->reserved = 0;
    for (size_t i = 0; i < messages.size(); ++i) {
        vst::VstMidiEvent& event = midiEvents_[i];
        event = vst::VstMidiEvent{};
        event.type = vst::kVstMidiType;
        event.byteSize = sizeof(vst::VstMidiEvent);
        // Offset into the current block: a message at frame 1030 in a block starting at 1024 gets
        // delta 6. Only the first three bytes are copied and the size is not passed on.
        event.deltaFrames = static_cast<int32_t>(messages[i].frame - blockStart);
        event.flags = 1;  // real-time: played live, not from a sequencer track
        for (int b = 0; b < 3; ++b) event.midiData[b] = static_cast<char>(messages[i].bytes[b]);
        // Each slot points into midiEvents_, so the list is valid only until midiEvents_ is
        // reallocated.
        vst::eventSlots(*list)[i] = reinterpret_cast<vst::VstEvent*>(&event);
    }
    dispatch(vst::effProcessEvents, 0, 0, list);
}

// The record is rebuilt from scratch on each call, using sampleRate_ from the last open(); it
// always claims playing with a valid position, tempo, bar and meter.
void PluginInstance::setTransport(int64_t frame, const TransportPosition& position) {
    timeInfo_ = vst::VstTimeInfo{};
    timeInfo_.samplePos = static_cast<double>(frame);
    timeInfo_.sampleRate = sampleRate_;
    timeInfo_.ppqPos = position.quarterNotes;
    timeInfo_.tempo = position.tempoBpm;
    timeInfo_.barStartPos = position.barStartQuarterNotes;
    timeInfo_.timeSigNumerator = position.timeSignatureNumerator;
    timeInfo_.timeSigDenominator = position.timeSignatureDenominator;
    timeInfo_.flags = vst::kVstTransportPlaying | vst::kVstPpqPosValid | vst::kVstTempoValid | vst::kVstBarsValid |
                      vst::kVstTimeSigValid;
    if (!transportStarted_) timeInfo_.flags |= vst::kVstTransportChanged;
    transportStarted_ = true;
}

void PluginInstance::process(int frames) {
    // Limited to the block size the buffers were allocated with; a negative count becomes zero.
    frames = std::clamp(frames, 0, blockSize_);
    for (auto& buffer : outputBuffers_) std::fill(buffer.begin(), buffer.end(), 0.0f);
    // Plug-ins may write into their inputs; they are silence on every call.
    for (auto& buffer : inputBuffers_) std::fill(buffer.begin(), buffer.end(), 0.0f);
    // A plug-in with no inputs or outputs gets a null array instead of a pointer to an empty one.
    float** inputs = inputPointers_.empty() ? nullptr : inputPointers_.data();
    float** outputs = outputPointers_.empty() ? nullptr : outputPointers_.data();
    // The old accumulating call adds to the outputs, which are zeroed above.
    const vst::ProcessProc render = effect_->processReplacing != nullptr ? effect_->processReplacing : effect_->process;
    // processReplacing is preferred; a plug-in with neither function leaves the outputs silent.
    if (render != nullptr) render(effect_, inputs, outputs, frames);
}

// A channel the plug-in did not declare throws std::out_of_range; the span covers the whole
// allocated block, not just the frames last rendered.
std::span<const float> PluginInstance::output(int channel) const {
    return outputBuffers_.at(static_cast<size_t>(channel));
}

intptr_t PluginInstance::hostCallback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                      float opt) {
    PluginInstance* host = instanceBeingCreated;
    // The user field, set at the end of construction, wins; before that, the thread-local pointer
    // stands in while the entry point runs.
    if (effect != nullptr && effect->user != nullptr) host = static_cast<PluginInstance*>(effect->user);
    if (host != nullptr) return host->answer(opcode, index, value, ptr, opt);
    // A call from an effect the host does not know: only stateless answers.
    switch (opcode) {
        case vst::audioMasterVersion: return vst::kVstVersion;
        case vst::audioMasterCanDo: return hostCanDo(ptr) ? 1 : 0;
        default: return 0;
    }
}

intptr_t PluginInstance::answer(int32_t opcode, int32_t /*index*/, intptr_t /*value*/, void* ptr, float /*opt*/) {
    switch (opcode) {
        case vst::audioMasterVersion: return vst::kVstVersion;
        // Zero while the entry point is still running, because effect_ is not set yet.
        case vst::audioMasterCurrentId: return effect_ != nullptr ? effect_->uniqueID : 0;
        case vst::audioMasterWantMidi: return 1;
        // Address of the record last filled by setTransport(); the record lives as long as the
        // instance.
        case vst::audioMasterGetTime: return reinterpret_cast<intptr_t>(&timeInfo_);
        case vst::audioMasterGetSampleRate: return sampleRate_;
        case vst::audioMasterGetBlockSize: return blockSize_;
        case vst::audioMasterGetVendorString: return copyText(ptr, kHostVendor);
        case vst::audioMasterGetProductString: return copyText(ptr, kHostProduct);
        case vst::audioMasterGetVendorVersion: return kHostVendorVersion;
        case vst::audioMasterCanDo: return hostCanDo(ptr) ? 1 : 0;
        case vst::audioMasterProcessEvents:
            // Events the plug-in sends are only counted, never forwarded.
            if (ptr != nullptr) midiEventsReceived_ += static_cast<const vst::VstEvents*>(ptr)->numEvents;
            return 1;
        // Notifications accepted and ignored; any opcode not listed is answered 0.
        case vst::audioMasterAutomate:
        case vst::audioMasterBeginEdit:
        case vst::audioMasterEndEdit:
        case vst::audioMasterUpdateDisplay:
        case vst::audioMasterIOChanged:
        case vst::audioMasterIdle: return 1;
        default: return 0;
    }
}

}  // namespace render
