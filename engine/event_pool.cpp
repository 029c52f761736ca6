#include "engine/event_pool.h"

#include <new>

// The records are raw storage: a record is constructed the first time it is
// handed out, so a pool sized for the worst case only keeps resident the
// pages that busy moments have actually used.
Vx_EventPool::Vx_EventPool(std::size_t capacity)
    : records_(static_cast<Vx_Event*>(::operator new(capacity * sizeof(Vx_Event)))),
      capacity_(capacity),
      available_(capacity) {}

Vx_EventPool::~Vx_EventPool() { ::operator delete(records_); }

Vx_Event* Vx_EventPool::acquire() {
    Vx_Event* event = free_;
    if (event != nullptr) {
        free_ = event->later;
    } else if (fresh_ < capacity_) {
        event = records_ + fresh_++;
    } else {
        ++dropped_;
        return nullptr;
    }
    --available_;
    return new (event) Vx_Event{};
}

void Vx_EventPool::release(Vx_Event* event) {
    event->earlier = nullptr;
    event->later = free_;
    free_ = event;
    ++available_;
}
