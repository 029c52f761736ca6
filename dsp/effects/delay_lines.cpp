/*
 * Keeps a set of equal delay lines in one block of zero-filled system pages and maps each delay
 * offset into a power-of-two ring inside every line. setSize picks the line length and resets the
 * ring. Before each block, prepare widens the ring when the longest offset times the headroom
 * exceeds it, then zeroes the offsets not written since the last clear. advance then records how
 * far the written history reaches. widen moves the part of the history that had wrapped, so every
 * past sample keeps its offset from the write index.
 */
#include "dsp/effects/delay_lines.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace {

constexpr int kLargestSizeExponent = 19;
constexpr int kLastSizeIndex = 11;
constexpr int kSmallestRing = 1024;
// Lines begin this many floats (five cache lines) after the end of the
// previous line's capacity.
constexpr std::size_t kLineStagger = 80;

// A single line gets no stagger because no other line shares its cache sets; two lines of 1024
// floats get a stride of 1104.
std::size_t strideOf(int lineCount, int capacity) {
    return static_cast<std::size_t>(capacity) + (lineCount > 1 ? kLineStagger : 0);
}

}  // namespace

// --- pages

Vx_ZeroedPages::Vx_ZeroedPages(std::size_t floats) : bytes_(std::max<std::size_t>(floats, 1) * sizeof(float)) {
#if defined(_WIN32)
    // Both this call and the mmap below return pages the system fills with zeros, so clear() never
    // has to zero the whole store.
    void* pages = VirtualAlloc(nullptr, bytes_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (pages == nullptr) throw std::bad_alloc();
#else
    void* pages = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
#endif
    data_ = static_cast<float*>(pages);
}

Vx_ZeroedPages::~Vx_ZeroedPages() {
#if defined(_WIN32)
    VirtualFree(data_, 0, MEM_RELEASE);
#else
    munmap(data_, bytes_);
#endif
}

// --- lines

int Vx_DelayLines::sizeFor(int sizeIndex, int internalRate) {
    // Index 3 at 96000 Hz gives 2^16 = 65536; only the 48000 limit is exceeded, so the result is
    // 131072.
    int size = 1 << (kLargestSizeExponent - std::clamp(sizeIndex, 0, kLastSizeIndex));
    for (int limit : {48000, 96000, 192000}) {
        if (internalRate > limit) size *= 2;
    }
    return size;
}

// The store spans every line's full capacity from the start, so widening never reallocates; only
// the ring, which begins at no more than 1024 floats, limits what is read and zeroed.
Vx_DelayLines::Vx_DelayLines(int lineCount, int capacity, int headroom)
    : pages_(static_cast<std::size_t>(lineCount) * strideOf(lineCount, capacity)),
      lineCount_(lineCount),
      capacity_(capacity),
      lineStride_(strideOf(lineCount, capacity)),
      headroom_(std::max(headroom, 1)),
      size_(capacity),
      ring_(std::min(capacity, kSmallestRing)),
      mask_(static_cast<uint32_t>(ring_ - 1)) {}

void Vx_DelayLines::setSize(int size) {
    size_ = std::clamp(size, 1, capacity_);
    ring_ = std::min(ring_, size_);
    mask_ = static_cast<uint32_t>(ring_ - 1);
    clear();
}

void Vx_DelayLines::clear() {
    // Reducing write_ into the current mask matters after setSize has shrunk the ring; valid_ = 0
    // makes the next prepare zero every offset the reads need.
    write_ &= mask_;
    valid_ = 0;
}

float& Vx_DelayLines::at(int k, uint32_t position) {
    return line(k)[position & mask_];
}

void Vx_DelayLines::prepare(int maxOffset) {
    maxOffset = std::clamp(maxOffset, 0, size_ - 1);
    // With maxOffset 600 and headroom 2, wanted is 1202, which bit_ceil raises to 2048, capped at
    // size_.
    const auto wanted = static_cast<unsigned>(maxOffset + 1) * static_cast<unsigned>(headroom_);
    if (wanted > static_cast<unsigned>(ring_) && ring_ < size_) {
        widen(std::min(static_cast<int>(std::bit_ceil(wanted)), size_));
    }
    // Offsets up to valid_ already hold written samples or zeros, so there is nothing more to
    // zero.
    if (valid_ >= maxOffset) return;
    for (int k = 0; k < lineCount_; ++k) {
        for (int j = valid_ + 1; j <= maxOffset; ++j) at(k, write_ + static_cast<uint32_t>(j)) = 0.0f;
    }
    valid_ = maxOffset;
}

// The samples at offsets 1..valid_ behind the write index w sit at (w + j) mod
// the ring. Those that wrapped in the old ring (w + j ≥ ring) lie at the
// ring's start and move up by one old ring length; the others stay.
void Vx_DelayLines::widen(int ring) {
    const int old = ring_;
    const auto w = static_cast<int>(write_);
    // With old = 1024, w = 1000 and valid_ = 100, offsets 24..100 had wrapped to positions 0..76;
    // that gives 77 samples, which move to 1024..1100, the same place as w + j in the wider ring.
    const int wrapped = std::clamp(valid_ + w - old + 1, 0, w);
    for (int k = 0; k < lineCount_; ++k) {
        float* samples = line(k);
        std::memcpy(samples + old, samples, static_cast<std::size_t>(wrapped) * sizeof(float));
    }
    ring_ = ring;
    mask_ = static_cast<uint32_t>(ring - 1);
}

// The cap is ring_ - 1 because a ring holds only that many past samples besides the one at the
// write position.
void Vx_DelayLines::advance(int count) { valid_ = std::min(valid_ + count, ring_ - 1); }
