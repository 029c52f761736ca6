// The common base of every DSP module: numbered ports, output buffers owned by
// the module, a time-sorted event list, connections that fan events out to
// other modules, and the shared block processing that splits rendering only
// at event times.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/event_pool.h"

class Vx_Engine;

// The copies of one voice module, run together once per chunk in place of
// running each copy alone (one voice per SIMD lane). The engine runs it after
// every voice's modules before that column and before every voice's modules
// after it.
class Vx_ModuleBank {
public:
    virtual ~Vx_ModuleBank() = default;
    // Does for every copy what the engine's loop would: a copy that is not due
    // does nothing, one with an event inside the chunk runs alone.
    virtual void processChunk(int position, int count) = 0;
};

// One recorded connection of an output port. With count n > 0 the events reach
// n modules: targetIndex, targetIndex + stride, ...
struct Vx_Connection {
    int16_t targetIndex = 0;
    uint16_t targetPort = 0;
    int16_t count = 0;
    int16_t stride = 0;
    Vx_Connection* next = nullptr;
};

// Activity announced on an output port with a signal status event (in `tag`).
enum SignalActivity : uint16_t { kSignalStatic = 0, kSignalActive = 1 };

class Vx_ModuleBase {
public:
    static constexpr int kMaxPorts = 64;
    static constexpr int kMaxSettings = 48;
    static constexpr int kBufferPadding = 4;

    // Render routines take (buffer position, sample count). Kinds switch the
    // routine as their state changes instead of branching per sample.
    using RenderRoutine = void (Vx_ModuleBase::*)(int position, int count);

    // Takes the next free index of the engine's module table. Modules built
    // inside the voice block start parked.
    Vx_ModuleBase(Vx_Engine& engine, bool inVoiceBlock);
    Vx_ModuleBase(const Vx_ModuleBase&) = delete;
    Vx_ModuleBase& operator=(const Vx_ModuleBase&) = delete;

    virtual void receiveNotice(const void* notice);
    virtual ~Vx_ModuleBase();
    virtual void sleep(int position, int count);
    virtual void sleep2(int position, int count);
    virtual void start();
    virtual void release();
    virtual void suspend();
    virtual void resume();
    virtual void park();
    virtual void fastRelease();
    virtual void setBufferLength(int length);
    virtual void process(int position, int count);
    virtual void handleEvent(const Vx_Event& event, int position);
    virtual float* outputBuffer(int port);
    virtual void schedule(EngineTime time, int port, int tag, int32_t integer, float value, void* pointer);
    virtual void emit(EngineTime time, int outPort, int tag, int32_t integer, float value, void* pointer);
    // Returns false when the connection record could not be allocated (the
    // buffer pointer is handed over all the same).
    virtual bool connect(Vx_ModuleBase& target, int targetIndex, int outPort, int inPort, int count,
                         int stride, int copy);
    virtual void onConnect(int outPort, int targetIndex);
    virtual void addVoiceTarget(Vx_ModuleBase& module, int sourcePort, int targetPort, int copy);
    virtual void connectVoices(Vx_ModuleBase& allocator, int sourceIndex, int voiceCount, int stride,
                               int sourcePort, int targetPort);
    virtual void setInput(int port, float* pointer);
    virtual void setSetting(int number, int16_t value, uint8_t byte);
    virtual void clear();
    virtual void setAuxHook(RenderRoutine hook);
    // A module that skipped rendering this chunk because nothing read its
    // outputs renders it now: a reader is waking. Modules that never skip
    // have nothing to do.
    virtual void catchUp() {}
    // True while this module skips its chunks (it reads nothing then).
    virtual bool skipping() const { return false; }
    // A kind whose voice copies can run side by side returns their bank
    // (`copies` holds every voice's copy of this module, voice 0 first);
    // built on the host's main thread with the graph. Null: each runs alone.
    virtual std::unique_ptr<Vx_ModuleBank> makeBank(std::span<Vx_ModuleBase* const> /*copies*/) { return nullptr; }
    // Has every source that skipped this chunk render it: this module is about
    // to read its inputs again (it woke, or its voice was taken).
    void catchUpSources();

    int index() const { return index_; }
    int voiceNumber() const { return voiceNumber_; }
    void setVoiceNumber(int voice) { voiceNumber_ = voice; }
    int instanceCode() const { return instanceCode_; }
    void setInstanceCode(int code) { instanceCode_ = code; }
    EngineTime cursor() const { return cursor_; }
    int bufferLength() const { return bufferLength_; }
    float* input(int port) const { return inputs_[port]; }
    Vx_ModuleBase* inputSource(int port) const { return inputSources_[port]; }
    // For inputs fed through the voice allocator rather than a direct connection.
    void setInputSource(int port, Vx_ModuleBase* source) {
        if (port >= 0 && port < kMaxPorts) inputSources_[port] = source;
    }
    int16_t setting(int number) const { return settingValues_[number]; }
    uint8_t settingByte(int number) const { return settingBytes_[number]; }
    const Vx_Connection* connections(int outPort) const { return connections_[outPort]; }
    // True when an output buffer could not be allocated; the builder then gives up the graph.
    bool allocationFailed() const { return allocationFailed_; }

    // True when the engine's loop would call process() this chunk (inline, in engine.h).
    inline bool due() const;
    // For a bank: true when this module would render the whole chunk in one
    // call (awake, no event before its end). The cursor is then set as
    // process() sets it, so the module may render the chunk directly.
    bool beginPlainChunk(int count);

    // Frees every pending event (used when the engine rebases its clock or tears down).
    void dropPendingEvents();
    // Shifts every pending event's time back by `offset`, not below `floor`.
    void rebasePendingEvents(EngineTime offset, EngineTime floor);

protected:
    template <class Kind>
    void setRender(void (Kind::*routine)(int, int)) {
        render_ = static_cast<RenderRoutine>(routine);
    }
    RenderRoutine renderRoutine() const { return render_; }
    // Allocates a zeroed, 16-byte aligned buffer of buffer length + padding for an output port.
    float* allocateOutput(int port);
    // True when no reader of this module's outputs renders: each is asleep,
    // parked or skipping, and whatever wakes it catches its sources up. False
    // when the readers are unknown (none recorded, or too many to record).
    bool readersAsleep() const;
    // Emits a signal status event for an output port at the cursor.
    void announceActivity(int outPort, SignalActivity activity);
    int32_t& stateWord();
    Vx_Engine& engine() const { return engine_; }

private:
    void freeOutputs();
    void recordReader(int readerIndex);
    void freeConnections();
    void render(int position, int count) { (this->*render_)(position, count); }

    std::array<float*, kMaxPorts> outputs_{};
    std::array<float*, kMaxPorts> inputs_{};
    std::array<int16_t, kMaxSettings> settingValues_{};
    std::array<uint8_t, kMaxSettings> settingBytes_{};
    std::array<Vx_ModuleBase*, kMaxPorts> inputSources_{};
    Vx_Event* head_ = nullptr;  // latest pending event; the engine holds the earliest
    Vx_Engine& engine_;
    EngineTime cursor_;
    int bufferLength_;
    int instanceCode_ = -1;
    int index_;
    int voiceNumber_ = 0;
    std::array<Vx_Connection*, kMaxPorts> connections_{};
    static constexpr int kMaxReaders = 16;
    std::array<int16_t, kMaxReaders> readers_{};
    int readerCount_ = 0;  // kMaxReaders + 1 once there were too many to record
    RenderRoutine auxHook_ = &Vx_ModuleBase::sleep;
    RenderRoutine render_ = &Vx_ModuleBase::sleep;
    bool allocationFailed_ = false;
};
