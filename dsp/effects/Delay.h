// A plain fractional delay: one circular line, a delay time in time units
// (hundredths of a second by default) read per sample while the time input
// streams and once per render call otherwise, linear interpolation between
// the two neighbouring samples, optional feedback of the output into the
// line and optional one-pole smoothing of the output.
//
// The line is reserved once, at construction, for the largest line-size
// index at the engine's rate; the index only limits the delay, and only as
// much of the line is written as the delays in use need. Enabling again (or
// changing the index) starts from a logically cleared line without touching
// the allocator. What the feedback writes into the line is bounded,
// tiny values are flushed, and a non-finite sample clears the line.
#pragma once

#include <cstdint>

#include "dsp/effects/delay_lines.h"
#include "engine/module_base.h"

class Vx_DSP_Delay : public Vx_ModuleBase {
public:
    enum InputPort : int {
        kAudioPort = 0,      // status tag tells whether it streams
        kTimePort = 1,       // buffer; status tag tells whether it streams
        kFeedbackPort = 2,   // event float
        kSmoothingPort = 3,  // event float, scaled by min(1, 44100 / fs)
        kModePort = 4,       // event integer
        kUnitsPort = 5,      // event integer: 0 fs * 10, 1 fs * 0.01, 2 ten samples per unit
        kSizePort = 6,       // event integer: line-size index 0..11
        kEnablePort = 7,     // event float (or a streaming source)
        kClearPort = 8,      // event integer > 0 clears the line
        kBypassPort = 9,     // event integer
    };

    static constexpr int kLargestSizeIndex = 0;
    static constexpr int kSmallestSizeIndex = 11;
    // Whatever the feedback loop writes into a line stays within this bound
    // (about +30 dB over full scale), so a loop gain of one can neither run
    // away nor reach infinity while repeats still go on for ever.
    static constexpr float kLineLimit = 32.0f;

    // 2^(19 - index) samples, doubled above 48 kHz, 96 kHz and 192 kHz; the index is clamped to 0..11.
    static int lineSizeFor(int sizeIndex, int internalRate);
    // Samples per time unit for a units code (anything unknown counts as hundredths of a second).
    static float unitScaleFor(int units, int internalRate);

    Vx_DSP_Delay(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void suspend() override;
    void clear() override;
    void handleEvent(const Vx_Event& event, int position) override;

    int lineSize() const { return line_.size(); }

private:
    enum Activity : int { kUndetermined = -1, kStatic = 0, kActive = 1 };

    void applyEvent(const Vx_Event& event, int position);
    void chooseRoutine();
    void setLineSize(int sizeIndex);
    void clearLine();
    void setOutputActivity(int activity);
    const float* signal(int port) const;
    float delayInSamples(float time) const;

    template <bool kTimeStreams, bool kFeedback, bool kSmoothing>
    void renderDelay(int position, int count);
    template <bool kFeedback>
    bool fitsFourAtATime(float delay) const;
    template <bool kFeedback>
    int fourAtATime(const float* in, float* out, int count, float delay, uint32_t& w, bool& nonFinite,
                    float& written);
    bool fitsWriteThenRead(float delay, int count) const;
    void writeThenRead(const float* in, float* out, int count, float delay, uint32_t& w, bool& nonFinite,
                       float& written);
    void afterDelay(float* out, int count, bool nonFinite, bool quiet);
    void renderPassThrough(int position, int count);
    void renderSilence(int position, int count);
    void countDownToSleep(int count);

    Vx_DelayLines line_;
    float unitScale_;
    float maxDelay_ = 0.0f;  // keeps the read and its neighbour inside the line

    float heldTime_ = 0.0f;
    int timeTag_ = 0;
    float feedback_ = 0.0f;
    float smoothing_ = 0.0f;
    float smoothed_ = 0.0f;
    int mode_ = 1;
    bool enabled_ = true;
    bool bypass_ = false;
    int inputTag_ = 0;
    float heldInput_ = 0.0f;
    int outputTag_ = kUndetermined;
    int countdown_ = 0;
    int quietRun_ = 0;  // consecutive zeros written while the input is silent
};
