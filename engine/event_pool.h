// Timed events between modules, and the preallocated pool they come from.
// The audio thread never allocates: every event record is taken from a pool
// sized at engine construction, and a record that cannot be had is dropped
// and counted.
#pragma once

#include <cstddef>
#include <cstdint>

// Absolute engine time in internal samples. 64 bits wide, so a session never
// reaches a wrap (2^32 internal samples are only 6.8 hours at 44.1 kHz).
using EngineTime = uint64_t;

struct Vx_Event {
    EngineTime time = 0;
    uint16_t port = 0;
    uint16_t tag = 0;  // activity flag of signal status events, else sender-defined
    int32_t integer = 0;
    float value = 0.0f;
    void* pointer = nullptr;  // parameter events: the parameter's live value cell
    Vx_Event* later = nullptr;    // towards the list head (latest)
    Vx_Event* earlier = nullptr;  // towards the list tail (earliest)
};

class Vx_EventPool {
public:
    explicit Vx_EventPool(std::size_t capacity);
    ~Vx_EventPool();
    Vx_EventPool(const Vx_EventPool&) = delete;
    Vx_EventPool& operator=(const Vx_EventPool&) = delete;

    // A cleared record, or null when the pool is exhausted (counted as a drop).
    Vx_Event* acquire();
    void release(Vx_Event* event);

    std::size_t capacity() const { return capacity_; }
    std::size_t available() const { return available_; }
    uint64_t droppedCount() const { return dropped_; }

private:
    Vx_Event* records_;         // capacity records' worth of storage
    std::size_t fresh_ = 0;     // records_[fresh_...] were never handed out
    Vx_Event* free_ = nullptr;  // returned records, singly linked through `later`
    std::size_t capacity_;
    std::size_t available_;
    uint64_t dropped_ = 0;
};
