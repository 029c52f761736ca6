// Raw MIDI event streams into processEvents and processReplacing: any
// status, any data bytes, any delta frame, any block length. The output
// must stay finite (the host's RunningPlugin checks every sample).
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/fuzz/fuzz_host.h"

namespace {

constexpr int kMostEventsPerBlock = 64;

// A host's event list with room for kMostEventsPerBlock events.
struct EventBlock {
    std::vector<vst::VstMidiEvent> events = std::vector<vst::VstMidiEvent>(kMostEventsPerBlock);
    vst::EventList<kMostEventsPerBlock> list;

    void add(int32_t delta, uint8_t status, uint8_t data1, uint8_t data2) {
        vst::VstMidiEvent& event = events[static_cast<size_t>(list.numEvents)];
        event = {};
        event.type = vst::kVstMidiType;
        event.byteSize = sizeof event;
        event.deltaFrames = delta;
        event.midiData[0] = static_cast<char>(status);
        event.midiData[1] = static_cast<char>(data1);
        event.midiData[2] = static_cast<char>(data2);
        list.events[list.numEvents++] = reinterpret_cast<vst::VstEvent*>(&event);
    }
};

// Reads the input front to back; past its end everything is 0.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return next_ >= size_; }
    uint8_t byte() { return next_ < size_ ? data_[next_++] : 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t next_ = 0;
};

// Every sound and controller back to rest, so each input starts alike.
void silence(fuzz::RunningPlugin& plugin) {
    EventBlock reset;
    for (uint8_t channel = 0; channel < 16; ++channel) {
        reset.add(0, 0xB0 | channel, 120, 0);
        reset.add(0, 0xB0 | channel, 121, 0);
    }
    plugin->processEvents(reset.list.asVstEvents());
    plugin.render(fuzz::kBlockSize);
}

}  // namespace

// Blocks of: frames - 1, event count, then per event a signed 16-bit delta
// (little-endian), status and two data bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::RunningPlugin plugin;
    silence(plugin);
    Input input(data, size);
    while (!input.done()) {
        const int frames = input.byte() % fuzz::kBlockSize + 1;
        const int count = input.byte() % (kMostEventsPerBlock + 1);
        EventBlock block;
        for (int e = 0; e < count && !input.done(); ++e) {
            const auto low = input.byte();
            const auto delta = static_cast<int16_t>(low | input.byte() << 8);
            const uint8_t status = input.byte();
            const uint8_t data1 = input.byte();
            block.add(delta, status, data1, input.byte());
        }
        plugin->processEvents(block.list.asVstEvents());
        plugin.render(frames);
    }
    return 0;
}
