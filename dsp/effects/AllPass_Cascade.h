// The reverb's diffuser: up to eight all-pass stages in series. The first
// stage takes the left input (plus the right one once it is connected); each
// stage with delay N and coefficient g computes
//   t = line[w + N],  v = x + t · g,  line[w] = v,  y = t − v · g,
// with x offset by +1 and the sum by −1 in single precision, which rounds away
// anything too small to hear and keeps denormals out of the lines.
//
// Once the inputs are silent and the output has stayed below -120 dBFS for the
// whole cascade's memory, it sleeps until an input streams again.
//
// This header also holds the line store the reverb's modules share.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "dsp/effects/tail_watch.h"
#include "engine/module_base.h"

// A set of equal circular lines that share one write index moving down by one
// per sample. Storage is allocated once for the largest size the module
// accepts; a smaller size uses the front of each line. Clearing is logical:
// only the span that reads can reach before it is written is zeroed, and only
// as far as the current reads need it, so switching on costs a few hundred
// samples of zeroing instead of megabytes, and never the allocator.
class Vx_ReverbLines {
public:
    // Samples per line for a line-size index (2^(19 - index)), doubled above
    // 48 kHz, 96 kHz and 192 kHz internal rate. The index is clamped to 0..11.
    static int sizeFor(int sizeIndex, int internalRate);

    Vx_ReverbLines(int lineCount, int capacity);

    // Takes a power-of-two size up to the capacity (clamped) and clears.
    void setSize(int size);
    void clear();
    // Before a block whose reads lie at most maxOffset samples behind the write index.
    void prepare(int maxOffset);
    // After a block of `count` samples.
    void advance(int count);

    float* line(int k) { return data_.get() + static_cast<std::size_t>(k) * static_cast<std::size_t>(capacity_); }
    uint32_t mask() const { return mask_; }
    uint32_t write() const { return write_; }
    void setWrite(uint32_t write) { write_ = write & mask_; }
    int size() const { return size_; }
    int capacity() const { return capacity_; }

private:
    std::unique_ptr<float[]> data_;
    int lineCount_;
    int capacity_;
    int size_;
    uint32_t mask_;
    uint32_t write_ = 0;
    uint32_t origin_ = 0;  // write index at the last clear
    int written_ = 0;      // samples written since then, up to the size
    int zeroed_ = 0;       // positions origin + 1 .. origin + zeroed_ are cleared
};

class Vx_DSP_AllPass_Cascade : public Vx_ModuleBase {
public:
    enum InputPort : int {
        kLeftPort = 0,
        kStageCountPort = 1,   // integer 1..8
        kOnPort = 2,           // smoothed flag: streaming or non-zero means on
        kLineSizePort = 3,     // integer; sizes above the default are clamped to it
        kClearPort = 4,        // integer > 0 clears
        kRightPort = 5,        // connecting it makes stage 1 take left + right
        kFirstLengthPort = 9,  // 9..16, time units of 10 ms
        kFirstCoefficientPort = 19,  // 19..26
    };
    static constexpr int kMaxStages = 8;
    static constexpr int kDefaultStages = 4;
    static constexpr int kDefaultSizeIndex = 5;

    Vx_DSP_AllPass_Cascade(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void clear() override;
    void setInput(int port, float* pointer) override;
    void handleEvent(const Vx_Event& event, int position) override;

    // Delay of a stage in samples, as the next block will use it.
    int stageDelay(int stage) const { return delays_[static_cast<std::size_t>(stage)]; }
    int lineSize() const { return lines_.size(); }

private:
    void applyEvent(const Vx_Event& event, int position);
    void chooseRoutine();
    void updateDelays();
    bool inputsSilent() const;
    // The samples of a signal input from a position, or silence while unconnected.
    const float* signal(int port, int position) const;

    // One stage over a block; `added` joins the input (silence for all but a stereo first stage).
    void runStage(int stage, const float* in, const float* added, float* out, int count);
    template <bool kStereo>
    void renderCascade(int position, int count);
    void renderOff(int position, int count);
    void announce(SignalActivity activity);

    Vx_ReverbLines lines_;
    std::array<float, kMaxStages> lengths_{};
    std::array<float, kMaxStages> coefficients_{};
    std::array<int, kMaxStages> delays_{};
    int stages_ = kDefaultStages;
    bool on_ = true;
    bool stereo_ = false;
    bool delaysDirty_ = true;
    int told_ = -1;  // last announced activity, -1 before the first
    int countdown_ = 0;
    // What the inputs' status events told (left, right): silent only once said so.
    std::array<bool, 2> inputHeard_{};
    std::array<bool, 2> inputLive_{};
    std::array<float, 2> heldInput_{};
    bool quiet_ = false;  // the cascade has died away while the inputs are silent
    Vx_TailWatch tail_;
};
