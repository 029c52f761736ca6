// One VST 2 plug-in loaded from a library file and driven through the
// binary interface: the host callback it talks back to, its lifecycle calls,
// string queries, event delivery and audio processing.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/render_schedule.h"
#include "platform/dynamic_library.h"
#include "platform/vst2_abi.h"

namespace render {

class PluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the host tells a plug-in about itself through the callback.
inline constexpr const char* kHostVendor = "Tarnovelle";
inline constexpr const char* kHostProduct = "orvalis-render";
inline constexpr intptr_t kHostVendorVersion = 2110;

class PluginInstance {
public:
    // Loads the library and creates the effect; throws PluginError when the
    // file cannot be loaded or is not a VST 2 plug-in.
    explicit PluginInstance(const std::string& path);
    // Suspends and closes the effect as far as it was brought up, then unloads.
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    const vst::AEffect& effect() const { return *effect_; }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);

    void setParameter(int index, float value);
    float getParameter(int index);

    // effOpen, sample rate and maximum block size; allocates the audio buffers.
    void open(int sampleRate, int blockSize);
    // mainsChanged(1) and startProcess / stopProcess and mainsChanged(0).
    void resume();
    void suspend();

    std::string effectName();
    std::string vendorString();
    std::string productString();
    std::string parameterName(int index);
    std::string parameterDisplay(int index);
    std::string parameterLabel(int index);
    std::string programName(int index);
    // The items of a menu parameter, found by sweeping its range (VST 2 has
    // no call for them); empty for a continuous parameter. The value is put back.
    std::vector<std::string> menuItems(int index);

    // Room for the largest event list one block will carry.
    void reserveMidiEvents(int count);
    // Sends the block's messages (delta frames relative to blockStart) through
    // effProcessEvents; nothing is sent for an empty block.
    void sendMidi(std::span<const TimedMessage> messages, int64_t blockStart);
    // The time record getTime answers with until the next call.
    void setTransport(int64_t frame, const TransportPosition& position);
    // Renders frames (at most the block size) into the output buffers.
    void process(int frames);
    std::span<const float> output(int channel) const;

    int sampleRate() const { return sampleRate_; }
    int blockSize() const { return blockSize_; }
    // MIDI events the plug-in sent back to the host (they are not used).
    int64_t midiEventsReceived() const { return midiEventsReceived_; }

private:
    static intptr_t hostCallback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt);
    intptr_t answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    std::string queryString(int32_t opcode, int32_t index = 0, intptr_t value = 0);
    void shutDown();

    std::string path_;
    platform::DynamicLibrary library_;
    vst::AEffect* effect_ = nullptr;
    bool opened_ = false;
    bool resumed_ = false;
    int sampleRate_ = 44100;
    int blockSize_ = 512;

    std::vector<std::vector<float>> inputBuffers_;
    std::vector<std::vector<float>> outputBuffers_;
    std::vector<float*> inputPointers_;
    std::vector<float*> outputPointers_;

    std::vector<vst::VstMidiEvent> midiEvents_;
    // Holds a VstEvents record whose pointer array is as long as midiEvents_.
    std::vector<void*> eventListStorage_;

    vst::VstTimeInfo timeInfo_{};
    bool transportStarted_ = false;
    int64_t midiEventsReceived_ = 0;
};

}  // namespace render
