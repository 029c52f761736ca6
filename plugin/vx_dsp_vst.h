// The plug-in object the host creates: identity, lifecycle, audio callback,
// MIDI input routing, parameters and programs. The engine runs inside it;
// everything the host calls arrives here first.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "dsp/sources/wave_tables.h"
#include "editor/editor_mailbox.h"
#include "engine/engine.h"
#include "engine/graph_builder.h"
#include "engine/lock_free_queue.h"
#include "engine/pending_values.h"
#include "platform/audio_effect.h"
#include "plugin/parameters.h"
#include "plugin/program_record.h"
#include "plugin/program_store.h"

class Vx_GUI_Editor;

class Vx_DSP_VST : public AudioEffectX, public Vx_EngineClient {
public:
    static constexpr int32_t kUniqueId = vst::fourCC('O', 'r', 'V', 'l');
    static constexpr int32_t kVendorVersion = 2110;
    static constexpr int kMidiChannels = 16;
    static constexpr int kKeyboardNoteOffDelay = 220;  // internal samples
    static constexpr std::size_t kEditorEventQueueSize = 4096;
    // Slots only note-offs may fill, so every key that went down can come up.
    static constexpr std::size_t kNoteOffReserve = 128;
    // MIDI messages held from processEvents until the block they belong to.
    static constexpr int kHeldMidiCapacity = 2048;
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
    // The host's parameters only: ids 0..384, values limited to 0..1.
    void setParameter(int32_t id, float value) override;
    // Any element id (the editor's own ones too), then the host is told of host parameters.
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
    // Any element id: host parameters as setParameter, the editor's own ids
    // (385..491) in the order they are set.
    void setElementValue(int id, float value);
    int buildGraph();
    void assignController(int id, int controller);
    int controllerOf(int id) const;
    // Copies, read field by field: another thread may rename a program meanwhile.
    std::string currentProgramName() const;
    std::string programName(int program) const;
    // Copies the bank of a built-in bank file resource; nothing happens when there is none.
    void loadFactoryBank(const char* resourceName);
    // Copies of stored records for the editor's files and clipboards; the
    // host's chunk copies (getChunk) stay as the host last got them.
    void copyRecord(int program, ProgramRecord& record) const { programs_.readRecord(program, record); }
    void copyBank(std::span<ProgramRecord> bank) const { programs_.readBank(bank); }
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
    int midiChannelFilter() const { return channelFilter_.load(std::memory_order_relaxed); }
    void setMidiChannelFilter(int channel) { channelFilter_.store(channel, std::memory_order_relaxed); }
    void setPressureTimbreSwap(bool swap) override { pressureTimbreSwap_ = swap; }
    Vx_Engine& engine() { return engine_; }
    Vx_Parameters& parameters() { return parameters_; }
    void setGraphBuilder(GraphBuilder builder) { graphBuilder_ = std::move(builder); }
    // Editor events (keyboard notes) refused because the audio thread took none for a long time.
    uint64_t droppedEditorEventCount() const { return droppedEditorEvents_.load(std::memory_order_relaxed); }

private:
    // What the editor does outside the audio callback that must keep its order:
    // keyboard notes and its own (non-host) values.
    struct EditorEvent {
        enum class Kind : uint8_t { KeyboardNote, Value } kind;
        int32_t id;
        float value;
    };
    struct HeldMidi {
        int32_t deltaFrames;
        uint8_t bytes[4];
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

    bool onAudioThread() const;
    void drainHostChanges();
    void applyEditorEvent(const EditorEvent& event);
    void applyToEngine(int id, float value);
    void setHostValue(int id, float value);
    void setEditorValue(int id, float value);
    void queueEditorValue(int id, float value);
    int recordOf(int id, int program) const;
    float storedValue(int id) const;
    void selectProgram(int program);
    void prepareRecord(int program);
    void postProgramToEditor(int program);
    void noteEngineState();
    void scheduleKeyboardNote(int code, float value);
    void holdMidiEvents(const vst::VstEvents& events);
    void routeHeldMidi(int frames);
    void routeMidi(const MidiMessage& message, BlockPerformanceValues& block);
    bool routeMpeMemberChannel(const MidiMessage& message);
    void routeController(const MidiMessage& message);
    void applyControllerValue(int mapEntry, float value, EngineTime time);
    void setParameterAt(int id, float value, EngineTime time);
    void loadUserDefaultBank();
    bool loadBankFile(std::span<const uint8_t> file);
    std::span<ProgramRecord> scratchBank() { return {scratchBank_.get(), static_cast<std::size_t>(kProgramCount)}; }

    WaveTableUse waveTables_;  // first: the oscillators read it until the engine is gone
    Vx_Engine engine_;
    Vx_Parameters parameters_;
    // The records every host call addresses, and the program they address:
    // set at once by setProgram on any thread. The engine follows through its
    // fade and plays loadedProgram_ (audio thread only).
    Vx_ProgramStore programs_;
    std::atomic<int> selectedProgram_{0};
    int loadedProgram_ = 0;
    // Whole-record work of the host's and the editor's threads, one at a time;
    // the audio thread never takes it.
    std::mutex hostSide_;
    std::unique_ptr<ProgramRecord[]> scratchBank_;     // a bank being read from outside
    std::unique_ptr<ProgramRecord[]> bankChunk_;       // what getChunk hands out
    ProgramRecord presetChunk_{};

    // Changes from other threads on their way to the audio thread.
    Vx_PendingValues<kElementIdCount> pendingValues_;  // latest value of every id
    Vx_LockFreeQueue<EditorEvent> editorEvents_;
    std::atomic<uint64_t> droppedEditorEvents_{0};
    std::atomic<int> requestedProgram_{-1};
    // What other threads may know of the engine's state.
    std::atomic<bool> running_{false};       // resumed: keyboard notes are taken
    std::atomic<bool> notifyHost_{true};     // not in the start-up window: automation is reported

    std::array<HeldMidi, kHeldMidiCapacity> heldMidi_{};
    int heldMidiCount_ = 0;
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
    std::atomic<int> channelFilter_{-1};  // outside 0..15: omni
    bool pressureTimbreSwap_ = false;

    vst::EventList<Vx_Engine::kMidiOutCapacity> midiOutList_;
    std::array<vst::VstMidiEvent, Vx_Engine::kMidiOutCapacity> midiOutEvents_{};
    vst::VstSpeakerArrangement inputArrangement_{};
    vst::VstSpeakerArrangement outputArrangement_{};

    Vx_EditorMailbox editorMail_;
    std::unique_ptr<Vx_GUI_Editor> editor_;  // last: it closes its window before the rest goes
};
