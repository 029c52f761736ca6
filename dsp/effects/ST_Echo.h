// The stereo echo: one delay line with a single feedback tap and separate
// left and right output taps, whose spacing gives the syncopated patterns.
// The write position moves down through the line, so a tap offset of T reads
// the sample written T samples ago; the feedback tap sits one sample further
// back than its time says.
//
// The line is reserved once, at construction, for the largest line-size
// index at the engine's rate, and only as much of it is written as the taps
// in use need; switching on (or changing the index) starts from a logically
// cleared line without touching the allocator. Every tap is clamped
// to the line, so a time longer than the line gives the longest delay the
// line holds instead of wrapping round to a short one. With the feedback at
// one the loop repeats for ever, but what it writes stays bounded. The
// +1 ... -1 in the loop flushes tiny values, so the tail never turns into
// denormals.
#pragma once

#include <cstdint>

#include "dsp/effects/delay_lines.h"
#include "engine/module_base.h"

class Vx_DSP_ST_Echo : public Vx_ModuleBase {
public:
    enum InputPort : int {
        kAudioPort = 0,          // status tag tells whether it streams
        kFeedbackPort = 1,       // event float 0..1
        kDampingPort = 2,        // event float, scaled by min(1, 44100 / fs)
        kMultiplierPort = 3,     // event float, scales all three times
        kFeedbackTimePort = 4,   // event float, time units
        kLeftTimePort = 5,       // event float, time units
        kRightTimePort = 6,      // event float, time units
        kGainPort = 7,           // event float, squared
        kSyncFactorPort = 9,     // event float
        kSyncModePort = 10,      // event integer
        kDampingModePort = 11,   // event integer, non-zero: high-pass damping
        kAltRoutingPort = 19,    // accepted, not used by the synth
        kUnitsPort = 20,         // event integer: 0 fs * 10, 1 fs * 0.01, 2 ten samples per unit
        kSizePort = 23,          // event integer: line-size index 0..11
        kOnPort = 24,            // event integer
        kClearPort = 25,         // event integer > 0 clears the line
    };
    enum OutputPort : int { kLeftOut = 0, kRightOut = 1 };

    Vx_DSP_ST_Echo(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void suspend() override;
    void clear() override;
    void handleEvent(const Vx_Event& event, int position) override;

    int lineSize() const { return line_.size(); }

private:
    enum Activity : int { kUndetermined = -1, kStatic = 0, kActive = 1 };
    enum Damping : int { kNoDamping = 0, kLowPass = 1, kHighPass = 2 };
    struct Taps {
        uint32_t feedback = 1;  // already one sample longer than its time
        uint32_t left = 0;
        uint32_t right = 0;
    };

    void applyEvent(const Vx_Event& event, int position);
    void chooseRoutine();
    void setLineSize(int sizeIndex);
    void clearLine();
    void setOutputActivity(int activity);
    void updateTaps();
    uint32_t tapFor(float time, uint32_t extra) const;

    template <bool kFeedback, int kDamping>
    void renderEcho(int position, int count);
    template <bool kFeedback>
    bool fitsFourAtATime() const;
    template <bool kFeedback>
    int fourAtATime(const float* in, float* left, float* right, int count, uint32_t& w, bool& nonFinite,
                    float& written);
    void afterEcho(int position, int count, bool nonFinite, bool quiet);
    void renderSilence(int position, int count);

    Vx_DelayLines line_;
    Taps taps_;
    bool tapsStale_ = true;

    float feedbackTime_ = 0.0f;
    float leftTime_ = 0.0f;
    float rightTime_ = 0.0f;
    float multiplier_ = 1.0f;
    float unitScale_;
    float syncFactor_ = 1.0f;
    bool syncMode_ = false;

    float feedback_ = 0.0f;
    float gain_ = 1.0f;
    float damping_ = 0.0f;
    bool highPass_ = false;
    float dampState_ = 0.0f;

    bool on_ = true;
    int inputTag_ = 0;
    float heldInput_ = 0.0f;
    int outputTag_ = kUndetermined;
    int countdown_ = 0;
    int quietRun_ = 0;  // consecutive zeros written while the input is silent
};
