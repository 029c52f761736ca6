// The line store of the effects with delay lines (reverb combs and
// all-passes, delay, echo): a set of equal circular lines with one write
// index moving down by one per sample.
//
// Storage for the largest line the module accepts is reserved once, at
// construction, straight from the system, so its pages cost nothing until
// written. Only a ring as long as the delays in use need is written: a power
// of two at least `headroom` times the longest delay asked for. It widens,
// keeping what it holds, when a delay outgrows that, so a delay that grows
// by at most the headroom from one block to the next still finds its whole
// past; one that jumps further finds silence beyond what the ring held. An
// effect with short delays thus never touches the megabytes its longest line
// size would need. Widening moves at most one ring of samples inside the
// reserved storage and never calls the allocator.
//
// Clearing is logical: only the span that reads can reach before it is
// written is zeroed, and only as far as the current reads need it, so
// switching on costs a few hundred samples of zeroing instead of megabytes.
//
// Line k is one run of samples. Lines start a few cache lines apart beyond
// their capacity: lines a power of two apart would put the same position of
// every line in the same cache set, and a kernel that writes all of them at
// once would evict its own data.
#pragma once

#include <cstddef>
#include <cstdint>

// Memory taken from the system in whole pages, zero until first written.
class Vx_ZeroedPages {
public:
    explicit Vx_ZeroedPages(std::size_t floats);
    ~Vx_ZeroedPages();
    Vx_ZeroedPages(const Vx_ZeroedPages&) = delete;
    Vx_ZeroedPages& operator=(const Vx_ZeroedPages&) = delete;

    float* data() const { return data_; }

private:
    float* data_;
    std::size_t bytes_;
};

class Vx_DelayLines {
public:
    // Samples per line for a line-size index (2^(19 - index)), doubled above
    // 48 kHz, 96 kHz and 192 kHz internal rate. The index is clamped to 0..11.
    static int sizeFor(int sizeIndex, int internalRate);

    Vx_DelayLines(int lineCount, int capacity, int headroom);

    // Takes a power-of-two size up to the capacity (clamped) and clears.
    // Delays must stay below the size.
    void setSize(int size);
    void clear();
    // Before a block whose reads lie at most maxOffset (< size) samples
    // behind the write index of its start: widens the ring when needed and
    // zeroes what those reads could find unwritten since the last clear.
    void prepare(int maxOffset);
    // After a block of `count` samples.
    void advance(int count);

    // The samples of line k, which starts lineStride() floats after line k - 1.
    float* line(int k) { return pages_.data() + static_cast<std::size_t>(k) * lineStride_; }
    std::size_t lineStride() const { return lineStride_; }
    uint32_t mask() const { return mask_; }
    uint32_t write() const { return write_; }
    void setWrite(uint32_t write) { write_ = write & mask_; }
    int size() const { return size_; }
    int ring() const { return ring_; }
    int capacity() const { return capacity_; }

private:
    float& at(int k, uint32_t position);
    void widen(int ring);

    Vx_ZeroedPages pages_;
    int lineCount_;
    int capacity_;
    std::size_t lineStride_;
    int headroom_;
    int size_;
    int ring_;
    uint32_t mask_;
    uint32_t write_ = 0;
    // Offsets 1..valid_ behind the write index hold what was written since
    // the last clear, or zero.
    int valid_ = 0;
};
