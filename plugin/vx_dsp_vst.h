// The plug-in object the host creates: identity, lifecycle, audio callback,
// MIDI input routing, parameters and programs. The engine runs inside it;
// everything the host calls arrives here first.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "dsp/sources/wave_tables.h"
#include "editor/editor_mailbox.h"
#include "engine/engine.h"
#include "engine/graph_builder.h"
#include "engine/lock_free_queue.h"
#include "platform/audio_effect.h"
#include "plugin/parameters.h"
#include "plugin/program_record.h"

class Vx_GUI_Editor;

class Vx_DSP_VST : public AudioEffectX, public Vx_EngineClient {
public:
    static constexpr int32_t kUniqueId = vst::fourCC('O', 'r', 'V', 'l');
    static constexpr int32_t kVendorVersion = 2110;
    static constexpr int kMidiChannels = 16;
    static constexpr int kKeyboardNoteOffDelay = 220;  // internal samples
    static constexpr std::size_t kCommandQueueSize = 8192;
    static constexpr const char* kFactoryBankResource = "VST_PatchMemoryBanks.mem";
    static constexpr const char* kDefaultBankFile = "Banks/Default.fxb";

    // Builds the module graph into the engine; the plug-in's own graph unless a test supplies one.
    using GraphBuilder = std::function<bool(Vx_DSP_VST& plugin, Vx_Engine& engine)>;

    explicit Vx_DSP_VST(vst::HostCallback host);
    ~Vx_DSP_VST() override;

    // --- host operations
    void suspend() override;
    void resume() override;
    void setSampleRate(float rate) override;
    void setBlockSize(int32_t size) override;
    void processReplacing(float** inputs, float** outputs, int32_t frames) override;
    int32_t processEvents(vst::VstEvents* events) override;
    void setParameter(int32_t id, float value) override;
    void setParameterAutomated(int32_t id, float value) override;
    float getParameter(int32_t id) override;
    void getParameterName(int32_t id, char* text) override;
    void getParameterDisplay(int32_t id, char* text) override;
    bool canParameterBeAutomated(int32_t id) override;
    void setProgram(int32_t program) override;
    int32_t getProgram() override;
    void setProgramName(const char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
    int32_t getChunk(void** data, bool isPreset) override;
    int32_t setChunk(void* data, int32_t size, bool isPreset) override;
    int32_t canDo(const char* text) override;
    bool getEffectName(char* name) override;
    bool getProductString(char* text) override;
    bool getVendorString(char* text) override;
    int32_t getVendorVersion() override;
    int32_t getPlugCategory() override;
    bool getOutputProperties(int32_t index, vst::VstPinProperties* properties) override;
    bool getSpeakerArrangement(vst::VstSpeakerArrangement** input, vst::VstSpeakerArrangement** output) override;
    int32_t getNumMidiInputChannels() override;
    int32_t getNumMidiOutputChannels() override;
    intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) override;

    // --- the plug-in's own operations (used by the editor and the modules)
    int buildGraph();
    void assignController(int id, int controller);
    int controllerOf(int id) const;
    const char* currentProgramName() const;
    const char* programName(int program) const;
    // Copies the bank of a built-in bank file resource; nothing happens when there is none.
    void loadFactoryBank(const char* resourceName);
    void reloadProgram();
    void nextProgram();
    void previousProgram();
    static int programSize() { return kProgramSize; }
    static int bankSize() { return kBankSize; }
    void sendParameterEvent(EngineTime time, int id, int tag, int32_t integer, float value);
    // A module writes a value back into a parameter; with `notify` the value also goes to the linked inputs.
    void setEngineValue(int id, float engineValue, bool notify) override;
    void keyboardNote(int code, float value);
    void addParameterLink(Vx_ModuleBase& module, int moduleIndex, int id, int port, int count, int stride,
                          int copy);

    // --- state for MIDI learn, tests and the editor
    int lastController() const { return lastController_; }
    void setLastController(int controller) { lastController_ = controller; }
    // What the editor is to show; the plug-in writes, the editor's tick reads.
    Vx_EditorMailbox& editorMailbox() { return editorMail_; }
    Vx_GUI_Editor& editor() { return *editor_; }
    int midiChannelFilter() const { return channelFilter_; }
    void setMidiChannelFilter(int channel) { channelFilter_ = channel; }
    void setPressureTimbreSwap(bool swap) override { pressureTimbreSwap_ = swap; }
    Vx_Engine& engine() { return engine_; }
    Vx_Parameters& parameters() { return parameters_; }
    void setGraphBuilder(GraphBuilder builder) { graphBuilder_ = std::move(builder); }
    uint64_t droppedCommandCount() const { return commands_.droppedCount(); }

private:
    // A change made outside the audio callback, carried to the audio thread.
    struct Command {
        enum class Kind : uint8_t { Parameter, KeyboardNote, Program } kind;
        int32_t id;
        float value;
    };
    struct MidiMessage {
        uint8_t status;
        uint8_t data1;
        uint8_t data2;
        uint8_t data3;
        EngineTime time;
    };
    // Values of the block that only count once: the last one in the list wins.
    struct BlockPerformanceValues {
        float bend = -1.0f;
        float wheel = -1.0f;
        float pressure = -1.0f;
    };

    // --- Vx_EngineClient
    bool buildGraph(Vx_Engine& engine) override;
    void sendAllEngineValues() override;
    void loadProgram(int program) override;
    void sendAllNotesOff(EngineTime time) override;
    void resetKeyboardDisplay() override;
    void mpeModeChanged(int mode) override;
    void sendMidiToHost(const Vx_MidiOutEvent* events, int count) override;
    bool hostTransport(Vx_HostTransport& transport) override;
    void refreshEditorControl(int id, float value) override;

    bool canTouchEngine() const;
    void drainCommands();
    void applyCommand(const Command& command);
    void applyParameter(int id, float value);
    void storeValue(int id, float value);
    float storedValue(int id) const;
    void scheduleKeyboardNote(int code, float value);
    void routeMidiEvents(const vst::VstEvents& events);
    void routeMidi(const MidiMessage& message, BlockPerformanceValues& block);
    bool routeMpeMemberChannel(const MidiMessage& message);
    void routeController(const MidiMessage& message);
    void applyControllerValue(int mapEntry, float value, EngineTime time);
    void setParameterAt(int id, float value, EngineTime time);
    void loadUserDefaultBank();
    void limitStoredValues();
    std::span<ProgramRecord> bank() { return {bank_.get(), static_cast<std::size_t>(kProgramCount)}; }
    ProgramRecord& currentRecord() { return bank_[loadedProgram_]; }
    const ProgramRecord& currentRecord() const { return bank_[loadedProgram_]; }

    WaveTableUse waveTables_;  // first: the oscillators read it until the engine is gone
    Vx_Engine engine_;
    Vx_Parameters parameters_;
    std::unique_ptr<ProgramRecord[]> bank_;
    Vx_LockFreeQueue<Command> commands_;
    int loadedProgram_ = 0;  // whose record the engine plays; currentProgram_ may be pending
    GraphBuilder graphBuilder_;
    Vx_GraphBuilder netlistBuilder_;

    std::atomic<int> lastController_{0};  // written by MIDI input, read and reset by MIDI learn
    int8_t nrpnMsb_ = -1;
    int8_t nrpnLsb_ = 0;
    int8_t dataEntryMsb_ = 0;
    int8_t dataEntryLsb_ = 0;
    int keyboardNoteOnVelocity_ = 90;
    int keyboardNoteOffVelocity_ = 64;
    int keyboardChannelValue_ = 1;
    int channelFilter_ = -1;  // outside 0..15: omni
    bool pressureTimbreSwap_ = false;

    vst::EventList<Vx_Engine::kMidiOutCapacity> midiOutList_;
    std::array<vst::VstMidiEvent, Vx_Engine::kMidiOutCapacity> midiOutEvents_{};
    vst::VstSpeakerArrangement inputArrangement_{};
    vst::VstSpeakerArrangement outputArrangement_{};

    Vx_EditorMailbox editorMail_;
    std::unique_ptr<Vx_GUI_Editor> editor_;  // last: it closes its window before the rest goes
};
