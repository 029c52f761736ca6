// A bounded multi-producer, single-consumer queue that never blocks and never
// allocates after construction. Host, editor and automation threads push;
// the audio thread drains at the start of a block.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

template <class T>
class Vx_LockFreeQueue {
public:
    // capacity is rounded up to a power of two.
    explicit Vx_LockFreeQueue(std::size_t capacity) {
        std::size_t size = 2;
        while (size < capacity) size <<= 1;
        mask_ = size - 1;
        cells_ = std::make_unique<Cell[]>(size);
        for (std::size_t i = 0; i < size; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
    }

    // False when the queue is full; the item is then not queued.
    bool push(const T& item) {
        std::size_t position = enqueue_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[position & mask_];
            const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto difference = static_cast<std::intptr_t>(sequence) - static_cast<std::intptr_t>(position);
            if (difference == 0) {
                if (enqueue_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    cell.item = item;
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            } else if (difference < 0) {
                dropped_.fetch_add(1, std::memory_order_relaxed);
                return false;
            } else {
                position = enqueue_.load(std::memory_order_relaxed);
            }
        }
    }

    // Single consumer only.
    bool pop(T& item) {
        const std::size_t position = dequeue_.load(std::memory_order_relaxed);
        Cell& cell = cells_[position & mask_];
        const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
        if (static_cast<std::intptr_t>(sequence) - static_cast<std::intptr_t>(position + 1) < 0) return false;
        item = cell.item;
        cell.sequence.store(position + mask_ + 1, std::memory_order_release);
        dequeue_.store(position + 1, std::memory_order_relaxed);
        return true;
    }

    std::size_t capacity() const { return mask_ + 1; }
    // Items queued and not yet taken; exact only while nobody pushes or pops.
    std::size_t approximateSize() const {
        const std::size_t pushed = enqueue_.load(std::memory_order_relaxed);
        const std::size_t taken = dequeue_.load(std::memory_order_relaxed);
        return pushed > taken ? pushed - taken : 0;
    }
    uint64_t droppedCount() const { return dropped_.load(std::memory_order_relaxed); }

private:
    struct Cell {
        std::atomic<std::size_t> sequence{0};
        T item{};
    };
    std::unique_ptr<Cell[]> cells_;
    std::size_t mask_ = 0;
    alignas(64) std::atomic<std::size_t> enqueue_{0};
    alignas(64) std::atomic<std::size_t> dequeue_{0};
    std::atomic<uint64_t> dropped_{0};
};
