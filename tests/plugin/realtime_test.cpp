// The audio callback never allocates: notes, program changes and effect
// switches while audio runs are counted against the global allocator.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "support/plugin_fixture.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

}  // namespace

// Every allocation in this test program passes here (the nothrow and array
// forms forward to these); only those made while counting is on are counted.
// The compiler cannot see that these replacements pair malloc with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    const auto align = static_cast<std::size_t>(alignment);
    if (void* p = std::aligned_alloc(align, (size + align - 1) / align * align)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

constexpr int kBlock = 256;

TEST(RealTime, TheCounterSeesAllocations) {
    counting = true;
    std::vector<int> values;
    values.reserve(16);
    counting = false;
    EXPECT_EQ(allocations.exchange(0), 1);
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
