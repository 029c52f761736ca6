// MIDI from the host: channel filtering, MPE member channels, the controller
// map with NRPN assembly, and values that count once per block.
#include <algorithm>

#include "plugin/vx_dsp_vst.h"

namespace {

constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kProgramChange = 0xC0;
constexpr uint8_t kChannelPressure = 0xD0;
constexpr uint8_t kPitchBend = 0xE0;
constexpr uint8_t kSystem = 0xF0;

constexpr int kCcModWheel = 1;
constexpr int kCcDataEntryMsb = 6;
constexpr int kCcDataEntryLsb = 38;
constexpr int kCcTimbre = 74;
constexpr int kCcNrpnLsb = 98;
constexpr int kCcNrpnMsb = 99;
constexpr int kCcAllSoundOff = 120;
constexpr int kCcAllNotesOff = 123;
constexpr int kNrpnMapBase = 200;

uint8_t typeOf(uint8_t status) { return status & 0xF0; }
int channelOf(uint8_t status) { return status & 0x0F; }
bool isNote(uint8_t status) { return typeOf(status) == kNoteOn || typeOf(status) == kNoteOff; }
float bendValue(uint8_t lsb, uint8_t msb) { return static_cast<float>(msb * 128 + lsb) / 16384.0f; }

}  // namespace

void Vx_DSP_VST::holdMidiEvents(const vst::VstEvents& events) {
    const vst::VstEvent* const* slots = vst::eventSlots(events);
    for (int32_t i = 0; i < events.numEvents; ++i) {
        const vst::VstEvent* event = slots[i];
        if (event == nullptr || event->type != vst::kVstMidiType) continue;
        const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
        const auto status = static_cast<uint8_t>(midi->midiData[0]);
        if (status < 0x80 || status >= kSystem) continue;
        // A list longer than the hold is routed in pieces, timed within the largest block the host announced.
        if (heldMidiCount_ == kHeldMidiCapacity) routeHeldMidi(blockSize_);
        HeldMidi& held = heldMidi_[static_cast<std::size_t>(heldMidiCount_++)];
        held.deltaFrames = midi->deltaFrames;
        for (int b = 0; b < 4; ++b) held.bytes[b] = static_cast<uint8_t>(midi->midiData[b]);
    }
}

// Routes what processEvents held, each message at its frame of the block of
// `frames` samples about to be processed (later frames are moved to its last).
void Vx_DSP_VST::routeHeldMidi(int frames) {
    if (heldMidiCount_ == 0) return;
    BlockPerformanceValues block;
    const int lastFrame = std::max(frames, 1) - 1;
    for (int i = 0; i < heldMidiCount_; ++i) {
        const HeldMidi& held = heldMidi_[static_cast<std::size_t>(i)];
        const int frame = std::clamp(held.deltaFrames, 0, lastFrame);
        const MidiMessage message{held.bytes[0], static_cast<uint8_t>(held.bytes[1] & 0x7F),
                                  static_cast<uint8_t>(held.bytes[2] & 0x7F), static_cast<uint8_t>(held.bytes[3] & 0x7F),
                                  engine_.clock() + static_cast<EngineTime>(Vx_Engine::kOversampling * frame)};
        routeMidi(message, block);
    }
    heldMidiCount_ = 0;
    if (block.bend >= 0.0f) setElementValue(param_id::kBender, block.bend);
    if (block.wheel >= 0.0f) setElementValue(param_id::kModWheel, block.wheel);
    if (block.pressure >= 0.0f) setElementValue(param_id::kAftertouch, block.pressure);
}

void Vx_DSP_VST::routeMidi(const MidiMessage& original, BlockPerformanceValues& block) {
    MidiMessage message = original;
    const int channel = channelOf(message.status);
    if (engine_.mpeMode() == 0) {
        const int filter = midiChannelFilter();
        const bool omni = filter < 0 || filter > 15;
        if (omni) {
            message.status = typeOf(message.status);  // every channel plays as channel 1
        } else if (channel != filter) {
            return;
        }
    } else if (channel != 0) {
        if (!routeMpeMemberChannel(message)) return;
    } else if (isNote(message.status)) {
        return;  // the MPE master channel carries no notes
    }

    const uint8_t type = typeOf(message.status);
    const int32_t packed = message.status | message.data1 << 8 | message.data2 << 16 | message.data3 << 24;
    switch (type) {
        case kProgramChange: setProgram(message.data1); return;
        case kPitchBend: block.bend = bendValue(message.data1, message.data2); return;
        case kChannelPressure: block.pressure = message.data1 / 127.0f; return;
        case kControlChange:
            if (message.data1 == kCcModWheel) block.wheel = message.data2 / 127.0f;
            break;
        default: break;
    }
    parameters_.sendParameterEvent(message.time, param_id::kMidiInput, 0, packed, 0.0f);

    if (isNote(message.status)) {
        editorMail_.postKey(message.data1, type == kNoteOn && message.data2 > 0);  // the editor's keys light up
        return;
    }
    if (type != kControlChange) return;
    if (message.data1 == kCcAllNotesOff || message.data1 == kCcAllSoundOff) {
        resetKeyboardDisplay();
        // All sound off is the musician's panic: echoes and reverb tails end too.
        // Loading the current program again behind the usual fade clears every line
        // without a click, and keeps every value the program holds.
        if (message.data1 == kCcAllSoundOff) engine_.beginProgramChange(selectedProgram_.load(std::memory_order_acquire));
        return;
    }
    routeController(message);
}

// Member channels carry their own bend, pressure and timbre; notes go on.
bool Vx_DSP_VST::routeMpeMemberChannel(const MidiMessage& message) {
    const int channel = channelOf(message.status);
    const int pressureId = (pressureTimbreSwap_ ? param_id::kMpeTimbreFirst : param_id::kMpePressureFirst) - 1;
    const int timbreId = (pressureTimbreSwap_ ? param_id::kMpePressureFirst : param_id::kMpeTimbreFirst) - 1;
    switch (typeOf(message.status)) {
        case kPitchBend:
            setParameterAt(param_id::kMpeBendFirst - 1 + channel, bendValue(message.data1, message.data2),
                           message.time);
            return false;
        case kChannelPressure:
            setParameterAt(pressureId + channel, message.data1 / 127.0f, message.time);
            return false;
        case kControlChange:
            if (message.data1 == kCcTimbre) setParameterAt(timbreId + channel, message.data2 / 127.0f, message.time);
            return false;
        case kNoteOn:
        case kNoteOff: return true;
        default: return false;
    }
}

void Vx_DSP_VST::routeController(const MidiMessage& message) {
    const int nrpn = nrpnMsb_ * 128 + nrpnLsb_;
    switch (message.data1) {
        case kCcNrpnLsb: nrpnLsb_ = static_cast<int8_t>(message.data2); return;
        case kCcNrpnMsb: nrpnMsb_ = static_cast<int8_t>(message.data2); return;
        case kCcDataEntryLsb: dataEntryLsb_ = static_cast<int8_t>(message.data2); return;
        case kCcDataEntryMsb:
            if (nrpn >= 0 && nrpn <= 16383) {
                dataEntryMsb_ = static_cast<int8_t>(message.data2);
                lastController_ = kNrpnMapBase + nrpn;
                applyControllerValue(lastController_, (dataEntryMsb_ * 128 + dataEntryLsb_) / 16383.0f, message.time);
                return;
            }
            break;
        default: break;
    }
    lastController_ = message.data1;
    applyControllerValue(message.data1, message.data2 / 127.0f, message.time);
}

// Routing reads program 0's map; every record carries the same one.
void Vx_DSP_VST::applyControllerValue(int mapEntry, float value, EngineTime time) {
    for (int id = 0; id < kHostParameterCount; ++id) {
        if (programs_.controller(0, id) == mapEntry) setParameterAt(id, value, time);
    }
}
