// The band-width stage in front of the echo: sums left and right into one
// channel and low-passes the sum with a moving average whose length follows
// the echo quality (full quality is a window of one, the plain sum). When the
// length changes the window moves one sample per sample towards it, so a
// turn of the knob never clicks. The running sum is held in double precision.
//
// The history is allocated once, at construction. Once both inputs are static
// the average settles within one window; the module then announces a static
// output, writes the constant for one buffer and sleeps.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/module_base.h"

class Vx_DSP_BandWidth : public Vx_ModuleBase {
public:
    enum InputPort : int {
        kLeftPort = 0,       // status tag tells whether it streams
        kRightPort = 1,      // status tag tells whether it streams
        kQualityPort = 2,    // event float 0..1: the window's share of the longest one
        kAuxPort = 4,        // accepted, not used by the synth
        kLengthScalePort = 8,  // event float, scales the longest window
        kOnPort = 9,         // event integer (or a streaming source)
    };
    enum OutputPort : int { kOut = 0, kSecondOut = 1 };

    Vx_DSP_BandWidth(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void suspend() override;
    void clear() override;
    void onConnect(int outPort, int targetIndex) override;
    void handleEvent(const Vx_Event& event, int position) override;

    // 8192 samples, doubled above 48 kHz, 96 kHz and 192 kHz.
    static int historySizeFor(int internalRate);
    int longestWindow() const { return longest_; }
    int targetWindow() const { return target_; }

private:
    enum Activity : int { kUndetermined = -1, kStatic = 0, kActive = 1 };
    struct Input {
        bool live = false;
        float value = 0.0f;  // the constant a static input holds
    };

    void applyEvent(const Vx_Event& event, int position);
    void updateTarget();
    void chooseRoutine();
    void clearHistory();
    void settleOn(float constant);
    void setOutputActivity(int activity);
    const float* signal(int port) const;
    void copyToSecond(int position, int count);

    template <bool kPlainSum>
    void renderAverage(int position, int count);
    bool writePlainSum(const float* left, const float* right, float* out, int count);
    void afterAverage(int position, int count, bool nonFinite);
    void renderStatic(int position, int count);

    std::unique_ptr<float[]> history_;
    uint32_t mask_;
    uint32_t head_ = 0;  // where the next sum goes
    double sum_ = 0.0;   // of the last `window_` sums
    int window_ = 0;
    int target_ = 1;
    int longest_;
    float quality_ = 0.0f;
    float lengthScale_ = 1.0f;
    bool on_ = true;
    bool secondInUse_ = false;

    Input left_;
    Input right_;
    int outputTag_ = kUndetermined;
    int settle_ = 0;     // samples still to average after both inputs turned static
    int countdown_ = 0;  // static samples still to write before sleeping
};
