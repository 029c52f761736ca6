// The audio callback never allocates: notes, program changes and effect
// switches while audio runs are counted against the global allocator.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

#include "support/plugin_fixture.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

}  // namespace

// Every allocation in this test program passes here. Every form is replaced,
// the array and nothrow ones too: a sanitizer's allocator pairs each new with
// its own delete, so a form left to it would free what malloc gave (and be
// reported as a mismatch), and would not be counted either.
// The compiler cannot see that these replacements pair malloc with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

void* countedAllocation(std::size_t size) noexcept {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* countedAllocation(std::size_t size, std::align_val_t alignment) noexcept {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    const auto align = static_cast<std::size_t>(alignment);
    return std::aligned_alloc(align, (std::max<std::size_t>(size, 1) + align - 1) / align * align);
}
template <typename... Alignment>
void* allocationOrThrow(std::size_t size, Alignment... alignment) {
    if (void* p = countedAllocation(size, alignment...)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocationOrThrow(size); }
void* operator new[](std::size_t size) { return allocationOrThrow(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocationOrThrow(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocationOrThrow(size, a); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation(size); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return countedAllocation(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return countedAllocation(size, a);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

constexpr int kBlock = 256;

struct alignas(64) Aligned {
    char bytes[64];
};

// Seen by the outside, so the compiler cannot drop a new/delete pair.
void* volatile escaped = nullptr;
template <typename T>
T* escape(T* pointer) {
    escaped = pointer;
    return pointer;
}

TEST(RealTime, TheCounterSeesEveryFormOfAllocation) {
    const struct {
        const char* form;
        std::function<void()> allocateAndFree;
    } cases[] = {
        {"plain", [] { std::vector<int> values; values.reserve(16); }},
        {"array", [] { delete[] escape(new int[4]); }},
        {"nothrow", [] { delete escape(new (std::nothrow) int(1)); }},
        {"nothrow array", [] { delete[] escape(new (std::nothrow) int[4]); }},
        {"aligned", [] { delete escape(new Aligned); }},
        {"aligned array", [] { delete[] escape(new Aligned[2]); }},
        {"aligned nothrow", [] { delete escape(new (std::nothrow) Aligned); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        counting = true;
        c.allocateAndFree();
        counting = false;
        EXPECT_EQ(allocations.exchange(0), 1);
    }
}

TEST(RealTime, TheAudioCallbackAllocatesNothing) {
    auto plugin = std::make_unique<Vx_DSP_VST>(testHostCallback);
    plugin->setSampleRate(44100.0f);
    plugin->setBlockSize(kBlock);
    plugin->setProgram(127);
    plugin->resume();
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[] = {left.data(), right.data()};
    std::vector<MidiList::Message> chord;
    for (int n = 0; n < 9; ++n) chord.push_back({n, 0x90, 48 + 4 * n, 100});
    MidiList notes(chord);
    MidiList programChange({{0, 0xC0, 5, 0}});
    MidiList allOff({{0, 0xB0, 123, 0}});
    // Effect switches and types, set from the host's thread and carried into the callback.
    const int switches[] = {222, 237, 238, 278, 282, 270, 286, 312, 55, 3, 2};
    plugin->processReplacing(nullptr, outputs, kBlock);

    long during = 0;
    for (int round = 0; round < 3; ++round) {
        for (int id : switches) plugin->setParameter(id, round % 2 == 0 ? 1.0f : 0.0f);
        counting = true;
        plugin->processEvents(notes.get());
        for (int b = 0; b < 40; ++b) plugin->processReplacing(nullptr, outputs, kBlock);
        plugin->processEvents(allOff.get());
        for (int b = 0; b < 10; ++b) plugin->processReplacing(nullptr, outputs, kBlock);
        plugin->processEvents(programChange.get());
        for (int b = 0; b < 40; ++b) plugin->processReplacing(nullptr, outputs, kBlock);
        counting = false;
        during += allocations.exchange(0);
    }
    EXPECT_EQ(during, 0);
}

}  // namespace
