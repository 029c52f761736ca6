/*
 * Shared machinery every DSP kind inherits. Pending events sit in a doubly linked list sorted by
 * time: the earliest end is in the engine's tail slot for this index and the latest is in head_. A
 * block loop renders only between event times. Connection records fan emitted events out through
 * the engine, and aligned output buffers are owned and freed here. Rendering happens only while
 * the engine's state word for this index is zero.
 */
#include "engine/module_base.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/engine.h"

namespace {
constexpr std::align_val_t kBufferAlignment{16};
}

// index_ is read before this module joins the engine's table, so the tail and state slots set
// below are its own. A voice-block module starts with the parked bit, so process() renders nothing
// for it until that bit is cleared.
Vx_ModuleBase::Vx_ModuleBase(Vx_Engine& engine, bool inVoiceBlock)
    : engine_(engine),
      cursor_(engine.clock()),
      bufferLength_(engine.bufferLength()),
      index_(engine.moduleCount()) {
    engine.eventTail(index_) = nullptr;
    engine.stateWord(index_) = inVoiceBlock ? Vx_Engine::kParked : 0;
}

Vx_ModuleBase::~Vx_ModuleBase() {
    dropPendingEvents();
    freeConnections();
    freeOutputs();
}

void Vx_ModuleBase::receiveNotice(const void*) {}
// Sleeping only sets the asleep bit; render_ and auxHook_ start out as sleep, so a kind that never
// calls setRender sleeps on its first render.
void Vx_ModuleBase::sleep(int, int) { stateWord() |= Vx_Engine::kAsleep; }
void Vx_ModuleBase::sleep2(int, int) { stateWord() |= Vx_Engine::kAsleep; }
void Vx_ModuleBase::start() {}
void Vx_ModuleBase::release() {}
void Vx_ModuleBase::suspend() {}
void Vx_ModuleBase::resume() {}
void Vx_ModuleBase::park() { stateWord() |= Vx_Engine::kParked; }
void Vx_ModuleBase::fastRelease() {}
void Vx_ModuleBase::setBufferLength(int length) { bufferLength_ = length; }
void Vx_ModuleBase::handleEvent(const Vx_Event&, int) {}
void Vx_ModuleBase::onConnect(int, int) {}
void Vx_ModuleBase::addVoiceTarget(Vx_ModuleBase&, int, int, int) {}
void Vx_ModuleBase::connectVoices(Vx_ModuleBase&, int, int, int, int, int) {}
void Vx_ModuleBase::clear() {}
void Vx_ModuleBase::setAuxHook(RenderRoutine hook) { auxHook_ = hook; }

float* Vx_ModuleBase::outputBuffer(int port) {
    return port >= 0 && port < kMaxPorts ? outputs_[port] : nullptr;
}

void Vx_ModuleBase::setInput(int port, float* pointer) {
    if (port >= 0 && port < kMaxPorts) inputs_[port] = pointer;
}

void Vx_ModuleBase::setSetting(int number, int16_t value, uint8_t byte) {
    if (number < 0 || number >= kMaxSettings) return;
    settingValues_[number] = value;
    settingBytes_[number] = byte;
}

int32_t& Vx_ModuleBase::stateWord() { return engine_.stateWord(index_); }

// Example: cursor 1000, count 64, events at 1010 and 1100 on an awake module. Ten samples render
// and the first event is handled at position + 10; then 1100 lies past the chunk's end at 1064, so
// the last 54 samples render.
void Vx_ModuleBase::process(int position, int count) {
    cursor_ = engine_.clock();
    const EngineTime end = cursor_ + static_cast<EngineTime>(count);
    Vx_Event*& tail = engine_.eventTail(index_);
    int32_t& state = stateWord();
    while (Vx_Event* event = tail) {
        if (event->time >= end) {
            // The earliest event lies past the chunk: the rest renders now if no state bit is set,
            // and the event stays queued.
            if (state == 0 && count > 0) render(position, count);
            return;
        }
        tail = event->later;
        if (tail != nullptr) {
            tail->earlier = nullptr;
        } else {
            head_ = nullptr;
        }
        // A late event (at or before the cursor) is handled before anything renders.
        if (event->time > cursor_) {
            const int gap = static_cast<int>(event->time - cursor_);
            if (state == 0) render(position, gap);
            cursor_ += static_cast<EngineTime>(gap);
            position += gap;
            count -= gap;
        }
        // The asleep bit clears before the event is handled; sources catch up only when no other
        // bit, such as parked, remains.
        if ((state & Vx_Engine::kAsleep) != 0) {
            state &= ~Vx_Engine::kAsleep;
            // Sources that stopped rendering while this module slept fill in the chunk it reads from now on.
            if (state == 0) catchUpSources();
        }
        handleEvent(*event, position);
        engine_.eventPool().release(event);
    }
    if (count > 0 && state == 0) render(position, count);
}

// Mirrors the checks of process() without rendering: an event exactly at start + count still
// allows the plain chunk, one a sample earlier does not.
bool Vx_ModuleBase::beginPlainChunk(int count) {
    if (engine_.stateWord(index_) != 0) return false;
    const EngineTime start = engine_.clock();
    const Vx_Event* next = engine_.eventTail(index_);
    if (next != nullptr && next->time < start + static_cast<EngineTime>(count)) return false;
    cursor_ = start;
    return true;
}

void Vx_ModuleBase::schedule(EngineTime time, int port, int tag, int32_t integer, float value, void* pointer) {
    Vx_Event* event = engine_.eventPool().acquire();
    if (event == nullptr) return;
    event->time = time;
    event->port = static_cast<uint16_t>(port);
    event->tag = static_cast<uint16_t>(tag);
    event->integer = integer;
    event->value = value;
    event->pointer = pointer;

    Vx_Event*& tail = engine_.eventTail(index_);
    if (head_ == nullptr) {
        head_ = tail = event;
        return;
    }
    // Walk from the latest event towards the earliest; equal times keep arrival order.
    Vx_Event* visited = head_;
    while (visited != nullptr && time < visited->time) visited = visited->earlier;
    // No pending event is at or before the new time, so it becomes the earliest and takes the
    // engine's tail slot. Example: with 5 and 8 pending, scheduling 3 lands here, while 8 stops at
    // the pending 8 and becomes the new head_.
    if (visited == nullptr) {
        event->later = tail;
        tail->earlier = event;
        tail = event;
        return;
    }
    event->earlier = visited;
    event->later = visited->later;
    if (visited->later != nullptr) {
        visited->later->earlier = event;
    } else {
        head_ = event;
    }
    visited->later = event;
}

void Vx_ModuleBase::emit(EngineTime time, int outPort, int tag, int32_t integer, float value, void* pointer) {
    for (const Vx_Connection* c = connections_[outPort]; c != nullptr; c = c->next) {
        engine_.deliver(c->targetIndex, c->count, c->stride, time, c->targetPort, tag, integer, value, pointer);
    }
}

// An out-of-range port does nothing and still reports success. Source, reader and onConnect run on
// every call; records are appended, so events fan out in connection order.
bool Vx_ModuleBase::connect(Vx_ModuleBase& target, int targetIndex, int outPort, int inPort, int count,
                            int stride, int copy) {
    if (outPort < 0 || outPort >= kMaxPorts || inPort < 0 || inPort >= kMaxPorts) return true;  // no such port
    target.inputSources_[inPort] = this;
    recordReader(target.index());
    onConnect(outPort, targetIndex);
    bool recorded = true;
    // Copies of a voice module share one record that reaches every voice.
    if (count == 0 || copy == 0) {
        auto* connection = new (std::nothrow) Vx_Connection{static_cast<int16_t>(targetIndex),
                                                            static_cast<uint16_t>(inPort),
                                                            static_cast<int16_t>(count),
                                                            static_cast<int16_t>(stride), nullptr};
        if (connection == nullptr) {
            recorded = false;
        } else {
            Vx_Connection** link = &connections_[outPort];
            while (*link != nullptr) link = &(*link)->next;
            *link = connection;
        }
    }
    target.setInput(inPort, outputBuffer(outPort));
    return recorded;
}

// With a buffer length of 128 this allocates 132 floats (528 bytes). On failure any existing
// buffer stays and only the flag records it; on success an earlier buffer for the port is freed,
// so a repeat call replaces it.
float* Vx_ModuleBase::allocateOutput(int port) {
    const std::size_t samples = static_cast<std::size_t>(bufferLength_ + kBufferPadding);
    auto* buffer = static_cast<float*>(::operator new(samples * sizeof(float), kBufferAlignment, std::nothrow));
    if (buffer == nullptr) {
        allocationFailed_ = true;
        return nullptr;
    }
    std::memset(buffer, 0, samples * sizeof(float));
    if (outputs_[port] != nullptr) ::operator delete(outputs_[port], kBufferAlignment);
    outputs_[port] = buffer;
    return buffer;
}

// Keeps distinct reader indices; the 17th distinct one moves readerCount_ to 17, where it stays,
// and readersAsleep then answers false.
void Vx_ModuleBase::recordReader(int readerIndex) {
    for (int k = 0; k < std::min(readerCount_, kMaxReaders); ++k) {
        if (readers_[static_cast<std::size_t>(k)] == readerIndex) return;
    }
    if (readerCount_ < kMaxReaders) {
        readers_[static_cast<std::size_t>(readerCount_)] = static_cast<int16_t>(readerIndex);
    }
    if (readerCount_ <= kMaxReaders) ++readerCount_;
}

bool Vx_ModuleBase::readersAsleep() const {
    if (readerCount_ == 0 || readerCount_ > kMaxReaders) return false;
    for (int k = 0; k < readerCount_; ++k) {
        const int reader = readers_[static_cast<std::size_t>(k)];
        // One reader with a zero state word that is not skipping still renders, which is enough to
        // answer false.
        if (engine_.stateWord(reader) == 0 && !engine_.module(reader)->skipping()) return false;
    }
    return true;
}

void Vx_ModuleBase::catchUpSources() {
    for (Vx_ModuleBase* source : inputSources_) {
        if (source != nullptr && source != this) source->catchUp();
    }
}

void Vx_ModuleBase::announceActivity(int outPort, SignalActivity activity) {
    emit(cursor_, outPort, activity, 0, 0.0f, nullptr);
}

// Walks from the earliest end along later links, returning each event to the pool, then clears
// head_.
void Vx_ModuleBase::dropPendingEvents() {
    Vx_Event*& tail = engine_.eventTail(index_);
    while (Vx_Event* event = tail) {
        tail = event->later;
        engine_.eventPool().release(event);
    }
    head_ = nullptr;
}

void Vx_ModuleBase::rebasePendingEvents(EngineTime offset, EngineTime floor) {
    // A monotone map keeps the list sorted.
    for (Vx_Event* event = engine_.eventTail(index_); event != nullptr; event = event->later) {
        // Example: offset 1000, floor 0: an event at 1500 moves to 500, one at 800 to 0.
        event->time = event->time >= offset + floor ? event->time - offset : floor;
    }
}

void Vx_ModuleBase::freeOutputs() {
    for (float*& buffer : outputs_) {
        if (buffer != nullptr) ::operator delete(buffer, kBufferAlignment);
        buffer = nullptr;
    }
}

void Vx_ModuleBase::freeConnections() {
    for (Vx_Connection*& list : connections_) {
        while (list != nullptr) {
            Vx_Connection* next = list->next;
            delete list;
            list = next;
        }
    }
}
