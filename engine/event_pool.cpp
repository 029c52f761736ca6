#include "engine/event_pool.h"

Vx_EventPool::Vx_EventPool(std::size_t capacity)
    : records_(new Vx_Event[capacity]), capacity_(capacity), available_(capacity) {
    for (std::size_t i = 0; i < capacity; ++i) {
        records_[i].later = free_;
        free_ = &records_[i];
    }
}

Vx_Event* Vx_EventPool::acquire() {
    Vx_Event* event = free_;
    if (event == nullptr) {
        ++dropped_;
        return nullptr;
    }
    free_ = event->later;
    --available_;
    *event = Vx_Event{};
    return event;
}

void Vx_EventPool::release(Vx_Event* event) {
    event->earlier = nullptr;
    event->later = free_;
    free_ = event;
    ++available_;
}
