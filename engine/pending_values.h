// The latest value of every id, handed from any number of writer threads to
// one reader (the audio thread). A write stores the value and then marks the
// id; the reader takes the marks a word at a time and reads the values, so a
// burst of any length between two blocks ends at its last value and nothing
// waits. Values of one id coalesce; the order between ids is not kept.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

template <std::size_t kIds>
class Vx_PendingValues {
public:
    Vx_PendingValues() {
        for (auto& value : values_) value.store(0.0f, std::memory_order_relaxed);
        for (auto& word : marks_) word.store(0, std::memory_order_relaxed);
    }

    // Any thread. Ids outside 0 .. kIds - 1 are ignored.
    void post(std::size_t id, float value) {
        if (id >= kIds) return;
        values_[id].store(value, std::memory_order_relaxed);
        // Release: a reader that sees the mark sees this value or a later one.
        marks_[id / kBitsPerWord].fetch_or(bitOf(id), std::memory_order_release);
    }

    bool isPending(std::size_t id) const {
        return id < kIds && (marks_[id / kBitsPerWord].load(std::memory_order_acquire) & bitOf(id)) != 0;
    }

    // The reader only: calls apply(id, value) once for every marked id, in id order.
    template <class Apply>
    void drain(Apply&& apply) {
        for (std::size_t word = 0; word < kWords; ++word) {
            uint64_t marked = marks_[word].exchange(0, std::memory_order_acquire);
            while (marked != 0) {
                const auto bit = static_cast<std::size_t>(std::countr_zero(marked));
                marked &= marked - 1;
                const std::size_t id = word * kBitsPerWord + bit;
                apply(static_cast<int>(id), values_[id].load(std::memory_order_relaxed));
            }
        }
    }

private:
    static constexpr std::size_t kBitsPerWord = 64;
    static constexpr std::size_t kWords = (kIds + kBitsPerWord - 1) / kBitsPerWord;
    static uint64_t bitOf(std::size_t id) { return uint64_t{1} << (id % kBitsPerWord); }

    std::array<std::atomic<float>, kIds> values_;
    std::array<std::atomic<uint64_t>, kWords> marks_;
};
