// The module engine: owns the module table, runs every awake module once per
// chunk of at most 512 internal samples at four times the host rate, reduces
// the output module's two buffers to host rate, fades across program changes
// and hands MIDI output back at block end. It knows nothing of the plug-in
// interface; what it needs from its owner goes through Vx_EngineClient.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "engine/event_pool.h"
#include "engine/lookup_tables.h"
#include "engine/module_base.h"
#include "engine/random.h"

class Vx_Engine;

// A MIDI message for the host, timed in host frames of the current block.
struct Vx_MidiOutEvent {
    int32_t deltaFrames;
    uint8_t bytes[3];
};

// The host's tempo and transport as modules need them.
struct Vx_HostTransport {
    double tempo = 0.0;           // beats per minute; 0 when the host gives none
    double beatPosition = 0.0;    // position in quarter notes
    double barStartPosition = 0.0;
    bool playing = false;
    bool tempoValid = false;
    bool positionValid = false;
};

// What a module hands to another module through receiveNotice: a MIDI word to
// deliver again at a later time (the voice allocator postpones note-offs so).
struct Vx_RedeliveryNotice {
    EngineTime time;
    int32_t word;
};

// What the engine asks of the object that owns it (the plug-in, or a test).
class Vx_EngineClient {
public:
    virtual ~Vx_EngineClient() = default;
    // Creates and wires the graph's modules through Vx_Engine::create.
    // Returns false when the graph could not be completed.
    virtual bool buildGraph(Vx_Engine& engine) = 0;
    // Right after a graph was built and started: every parameter value once.
    virtual void sendAllEngineValues() {}
    virtual void loadProgram(int /*program*/) {}
    // An all-notes-off into the MIDI input stream, at the given time.
    virtual void sendAllNotesOff(EngineTime /*time*/) {}
    virtual void resetKeyboardDisplay() {}
    virtual void mpeModeChanged(int /*mode*/) {}
    virtual void sendMidiToHost(const Vx_MidiOutEvent* /*events*/, int /*count*/) {}
    // The host's transport for the current block; false when the host tells nothing.
    virtual bool hostTransport(Vx_HostTransport& /*transport*/) { return false; }
    // A module writes a value back into a parameter (sequencer positions, tapped tempo).
    virtual void setEngineValue(int /*id*/, float /*engineValue*/, bool /*notify*/) {}
    // A module updates an editor display that is not a parameter value.
    virtual void refreshEditorControl(int /*id*/, float /*value*/) {}
    // MPE member channels: channel pressure and controller 74 exchange their roles.
    virtual void setPressureTimbreSwap(bool /*swap*/) {}
};

class Vx_Engine {
public:
    static constexpr int kMaxModules = 360;
    static constexpr int kOversampling = 4;
    static constexpr int kMaxChunk = 512;
    static constexpr int kMinBufferLength = kOversampling;
    static constexpr int kProgramCount = 128;
    static constexpr int kMidiOutCapacity = 128;
    static constexpr int kDefaultHostRate = 44100;
    static constexpr std::size_t kDefaultEventPoolSize = 1 << 16;

    enum StateBits : int32_t { kAsleep = 1, kParked = 2 };
    enum FadeState : int32_t { kFadeNone = 0, kFadeOut = 1, kFadeIn = 2 };

    Vx_Engine(Vx_EngineClient& client, double hostSampleRate,
              std::size_t eventPoolSize = kDefaultEventPoolSize);
    ~Vx_Engine();
    Vx_Engine(const Vx_Engine&) = delete;
    Vx_Engine& operator=(const Vx_Engine&) = delete;

    // --- host lifecycle (main thread, serialised with processing by the host)
    void setSampleRate(double hostRate);
    void setBlockSize(int hostFrames);
    void suspend();
    void resume();
    void rebuild();

    // --- audio thread
    void processBlock(float* const* outputs, int frames);
    void beginProgramChange(int program);

    // --- graph building
    // Creates a module of kind K at the next index; null when the table is
    // full or memory is short (the builder then gives up).
    template <class K, class... Args>
    K* create(bool inVoiceBlock, Args&&... args) {
        if (moduleCount_ >= kMaxModules) return nullptr;
        K* module = new (std::nothrow) K(*this, inVoiceBlock, std::forward<Args>(args)...);
        if (module == nullptr) return nullptr;
        if (module->allocationFailed()) {
            delete module;
            return nullptr;
        }
        modules_[moduleCount_++] = module;
        return module;
    }

    // The voice block: `copies` runs of `modulesPerCopy` modules from
    // `firstIndex`, voice v's module m at firstIndex + modulesPerCopy v + m.
    // Told by the graph builder; kinds that run their copies side by side
    // are banked when the graph starts.
    void setVoiceLayout(int firstIndex, int copies, int modulesPerCopy);
    // Columns of the voice block that run as one bank.
    int bankedColumns() const { return bankCount_; }

    // --- module access
    int moduleCount() const { return moduleCount_; }
    Vx_ModuleBase* module(int index) const {
        return index >= 0 && index < moduleCount_ ? modules_[index] : nullptr;
    }
    // Schedules one event on `count` modules (1 when count is 0) spaced `stride` apart.
    void deliver(int firstIndex, int count, int stride, EngineTime time, int port, int tag, int32_t integer,
                 float value, void* pointer) {
        const int receivers = count == 0 ? 1 : count;
        for (int k = 0; k < receivers; ++k) {
            if (Vx_ModuleBase* target = module(firstIndex + k * stride)) {
                target->schedule(time, port, tag, integer, value, pointer);
            }
        }
    }
    int32_t& stateWord(int index) { return stateWords_[index]; }
    Vx_Event*& eventTail(int index) { return eventTails_[index]; }
    Vx_EventPool& eventPool() { return eventPool_; }
    EngineTime clock() const { return clock_; }
    EngineTime blockStartClock() const { return blockStartClock_; }
    int position() const { return position_; }
    // Internal samples of the chunk being run.
    int chunkLength() const { return chunkLength_; }
    int bufferLength() const { return bufferLength_; }
    int internalRate() const { return internalRate_; }
    int halfRate() const { return internalRate_ / 2; }
    float samplesPerMs() const { return static_cast<float>(internalRate_) * 0.001f; }
    const Vx_LookupTables& tables() const { return tables_; }
    Vx_EngineClient& client() { return client_; }
    Vx_Random& random() { return random_; }
    Vx_DriftGenerator& drift() { return drift_; }

    // --- markers read by modules and the plug-in
    int32_t hostIdleMarker() const { return hostIdle_; }
    int32_t jumpMarker() const { return jumpMarker_; }
    int32_t loadingFlag() const { return loading_; }
    bool suspended() const { return suspended_ != 0; }
    int32_t fadeState() const { return fadeState_; }
    float fadeGain() const { return fadeGain_; }
    int pendingProgram() const { return pendingProgram_; }
    void setMpeMode(int mode) { mpeMode_ = mode; }
    int mpeMode() const { return mpeMode_; }

    // Routes scheduling done outside processBlock to a given time: the MIDI
    // input applies controller values at the event's time this way.
    class ClockOverride {
    public:
        ClockOverride(Vx_Engine& engine, EngineTime time) : engine_(engine), saved_(engine.clock_) {
            engine.clock_ = time;
        }
        ~ClockOverride() { engine_.clock_ = saved_; }
        ClockOverride(const ClockOverride&) = delete;
        ClockOverride& operator=(const ClockOverride&) = delete;

    private:
        Vx_Engine& engine_;
        EngineTime saved_;
    };

    // A message for the host at the end of this block; false when the list is full.
    bool queueMidiOut(const Vx_MidiOutEvent& event);

    // For tests of long sessions: start the clock elsewhere.
    void setClockForTesting(EngineTime clock) { clock_ = clock; }

private:
    void applyRate(int internalRate);
    void destroyGraph();
    void buildAndStartGraph();
    void makeBanks();
    bool voiceLayoutHolds() const;
    void runChunk(int chunk);
    void runModules(int first, int end);
    void runVoiceBand(int firstColumn, int endColumn);
    void decimateChunk(float* const* outputs, int outOffset, int chunk);
    void applyFade(float* left, float* right, int frames);
    void fadeOut(float* left, float* right, int frames);
    void fadeIn(float* left, float* right, int frames);
    void loadProgramNow(int program);
    void flushMidiOut();
    void checkMpeMode();

    Vx_EngineClient& client_;
    std::array<Vx_ModuleBase*, kMaxModules> modules_{};
    std::array<int32_t, kMaxModules> stateWords_{};
    std::array<Vx_Event*, kMaxModules> eventTails_{};
    int moduleCount_ = 0;

    struct VoiceLayout {
        int firstIndex = 0;
        int copies = 0;
        int modulesPerCopy = 0;
    };
    struct BankedColumn {
        int column = 0;
        std::unique_ptr<Vx_ModuleBank> bank;
    };
    static constexpr int kMaxBanks = 8;
    VoiceLayout voiceLayout_{};
    std::array<BankedColumn, kMaxBanks> banks_{};  // by column
    int bankCount_ = 0;

    EngineTime clock_ = 1;
    EngineTime blockStartClock_ = 1;
    int position_ = 0;
    int chunkLength_ = 0;
    int bufferLength_ = kMaxChunk;
    int internalRate_ = 0;
    // Values the host asked for; they take effect at the next resume so that
    // a running graph never sees its buffer length or rate change under it.
    int requestedLength_ = kMaxChunk;
    int requestedRate_ = 0;
    int builtRate_ = 0;
    int builtLength_ = 0;

    int32_t hostIdle_ = -1;
    int32_t jumpMarker_ = 0;
    int32_t loading_ = 0;
    int32_t suspended_ = -1;
    int32_t fadeState_ = kFadeNone;
    float fadeGain_ = 1.0f;
    float fadeStep_ = 0.0f;
    int pendingProgram_ = 0;

    std::array<Vx_MidiOutEvent, kMidiOutCapacity> midiOut_{};
    int midiOutCount_ = 0;
    int mpeMode_ = 0;
    int lastMpeMode_ = 0;

    Vx_LookupTables tables_;
    Vx_Random random_;
    Vx_DriftGenerator drift_;
    Vx_EventPool eventPool_;
};

inline bool Vx_ModuleBase::due() const {
    return engine_.stateWord(index_) == 0 || engine_.eventTail(index_) != nullptr;
}
