// A plug-in instance whose graph is one recorder linked to chosen element
// ids, so a test sees every (id, time, integer, value) the plug-in schedules.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "plugin/vx_dsp_vst.h"
#include "support/probe_module.h"
#include "support/test_host.h"

// A recorder event translated back to the plug-in element id it was linked to. Defaulted equality
// lets tests compare whole event lists.
struct ParameterEvent {
    int id;
    EngineTime time;
    int32_t integer;
    float value;
    bool operator==(const ParameterEvent&) const = default;
};

// Prints the integer in hex so packed MIDI words read byte by byte, then restores decimal for the
// value.
inline std::ostream& operator<<(std::ostream& out, const ParameterEvent& e) {
    return out << "{id " << e.id << ", t " << e.time << ", int 0x" << std::hex << e.integer << std::dec
               << ", value " << e.value << "}";
}

class RecordingPlugin {
public:
    // The graph builder links recorder port i to `ids_[i]`, so the port number later maps back to
    // its id. One block then runs past start-up, and its events are cleared, so take() reports
    // only what the test causes. That block uses 128 frames whatever `blockSize` is.
    explicit RecordingPlugin(std::vector<int> watchedIds, int blockSize = 128)
        : ids_(std::move(watchedIds)), plugin_(std::make_unique<Vx_DSP_VST>(testHostCallback)) {
        plugin_->setGraphBuilder([this](Vx_DSP_VST& plugin, Vx_Engine& engine) {
            recorder_ = engine.create<RecorderModule>(false);
            if (recorder_ == nullptr) return false;
            for (std::size_t port = 0; port < ids_.size(); ++port) {
                plugin.addParameterLink(*recorder_, recorder_->index(), ids_[port], static_cast<int>(port), 0, 0, 0);
            }
            return true;
        });
        plugin_->setBlockSize(blockSize);
        plugin_->resume();
        runBlock();  // past start-up: audio is running
        recorder_->received.clear();
    }

    Vx_DSP_VST& operator*() { return *plugin_; }
    Vx_DSP_VST* operator->() { return plugin_.get(); }

    void runBlock(int frames = 128) {
        std::vector<float> left(frames), right(frames);
        float* outputs[] = {left.data(), right.data()};
        plugin_->processReplacing(nullptr, outputs, frames);
    }

    // Events scheduled so far, in scheduling order, and forgets them.
    std::vector<ParameterEvent> take() {
        std::vector<ParameterEvent> events;
        for (const ReceivedEvent& e : recorder_->received) {
            events.push_back({ids_[e.port], e.time, e.integer, e.value});
        }
        recorder_->received.clear();
        return events;
    }

private:
    std::vector<int> ids_;
    std::unique_ptr<Vx_DSP_VST> plugin_;
    RecorderModule* recorder_ = nullptr;
};

// A host event list of MIDI messages: {delta frames, status, data1, data2}.
class MidiList {
public:
    // One MIDI message: its frame offset within the host block and its three raw bytes.
    struct Message {
        int delta;
        int status;
        int data1;
        int data2;
    };
    // VstEvents ends in a variable-length array of slot pointers, so the byte storage is sized for
    // the header plus one pointer per message. `events_` is sized once before any slot points into
    // it, so the pointers stay valid. Each event is zeroed before its fields are set, and the MIDI
    // bytes are narrowed to char.
    explicit MidiList(std::vector<Message> messages) {
        events_.resize(messages.size());
        storage_.resize(sizeof(vst::VstEvents) + messages.size() * sizeof(vst::VstEvent*));
        list_ = reinterpret_cast<vst::VstEvents*>(storage_.data());
        list_->numEvents = static_cast<int32_t>(messages.size());
        for (std::size_t i = 0; i < messages.size(); ++i) {
            vst::VstMidiEvent& e = events_[i];
            e = {};
            e.type = vst::kVstMidiType;
            e.byteSize = sizeof e;
            e.deltaFrames = messages[i].delta;
            e.midiData[0] = static_cast<char>(messages[i].status);
            e.midiData[1] = static_cast<char>(messages[i].data1);
            e.midiData[2] = static_cast<char>(messages[i].data2);
            vst::eventSlots(*list_)[i] = reinterpret_cast<vst::VstEvent*>(&e);
        }
    }
    // Points into this object's own storage, so the list is valid only while this MidiList lives.
    vst::VstEvents* get() { return list_; }

private:
    std::vector<vst::VstMidiEvent> events_;
    std::vector<unsigned char> storage_;
    vst::VstEvents* list_;
};
