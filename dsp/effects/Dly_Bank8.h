// One side of the reverb: an input filter followed by eight parallel comb
// filters with one-pole damping in their feedback paths. Per sample, comb k
// reads t = line_k[w + N_k], follows it with s_k := t − (t − s_k) · δ and
// writes s_k · G_k + u, where u = 0.125 · gain · input (filtered). Combs 0..3
// sum into output 0 and combs 4..7 into output 1 once it is connected, into
// output 0 otherwise. Without damping (δ = 0) the one-pole is skipped; the
// split into the two outputs stays the same, so output 1 is always written.
//
// The eight combs run side by side, one per lane; each has a line of its
// own, so a group of samples reads a comb's stretch of line with one load. Lines are reserved at construction for the default line
// size at the engine's rate, and only as much of them is written as the
// delays in use need; switching on starts from logically cleared lines. Once the
// input is silent and every comb has fallen below -120 dBFS for its longest
// delay, the bank sleeps until the input streams again.
#pragma once

#include <array>

#include "dsp/effects/delay_lines.h"
#include "dsp/effects/tail_watch.h"
#include "engine/module_base.h"

class Vx_DSP_Dly_Bank8 : public Vx_ModuleBase {
public:
    enum InputPort : int {
        kAudioPort = 0,
        kInputGainPort = 6,
        kLengthMultiplierPort = 7,  // × 10 on arrival
        kGainMultiplierPort = 8,
        kFirstLengthPort = 9,        // 9..16, time units
        kFirstGainPort = 19,         // 19..26
        kDampingPort = 29,
        kFilterFrequencyPort = 34,   // Hz / 10
        kFilterResonancePort = 35,
        kFilterSparePort = 36,
        kFilterCodePort = 37,
        kTimeUnitsPort = 39,         // 0: fs · 10, 1: fs · 0.01, 2: 10 samples per unit
        kLineSizePort = 40,          // sizes above the default are clamped to it
        kOnPort = 49,
        kClearPort = 50,
    };
    enum FilterCode : int { kNoFilter = 0, kLowPass = 3, kHighPass = 7, kResonator = 9, kNotch = 10 };
    static constexpr int kCombs = 8;
    static constexpr int kDefaultSizeIndex = 4;
    static constexpr int kMaxBlock = 512;  // the engine's largest chunk

    Vx_DSP_Dly_Bank8(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void clear() override;
    void onConnect(int outPort, int targetIndex) override;
    void handleEvent(const Vx_Event& event, int position) override;

    int combDelay(int comb) const { return delays_[static_cast<std::size_t>(comb)]; }
    float combFeedback(int comb) const { return feedback_[static_cast<std::size_t>(comb)]; }
    int lineSize() const { return lines_.size(); }

    // The input filter: coefficients in doubles, the recent inputs as they
    // came (floats), the recent outputs in doubles.
    struct InputFilter {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        float x1 = 0.0f, x2 = 0.0f;
        double y1 = 0.0, y2 = 0.0;
    };
    // Its coefficients and state as of the last render call (bypassed when its code is kNoFilter).
    const InputFilter& inputFilter() const { return filter_; }

private:

    bool applyEvent(const Vx_Event& event, int position);
    bool applyFilterEvent(const Vx_Event& event);
    void chooseRoutine();
    bool inputSilent() const;
    void resetState();
    void updateDelays();
    void updateFilter();
    void prepareInput(int position, int count);

    template <bool kDamped, bool kSplit>
    void renderCombs(int position, int count);
    void renderOff(int position, int count);
    void announce(SignalActivity activity);
    void recoverIfNonFinite(float* left, float* right, int count);

    Vx_DelayLines lines_;
    std::array<float, kCombs> lengths_{};
    std::array<float, kCombs> gains_{};
    std::array<int, kCombs> delays_{};
    std::array<float, kCombs> feedback_{};
    std::array<float, kCombs> damped_{};  // one-pole states
    std::array<float, kMaxBlock> input_{};  // the scaled, filtered input of one render call
    InputFilter filter_;
    float inputGain_ = 1.0f;
    float lengthMultiplier_ = 1.0f;
    float gainMultiplier_ = 1.0f;
    float damping_ = 0.0f;
    float filterFrequency_ = 0.0f;
    float filterResonance_ = 0.0f;
    int filterCode_ = kNoFilter;
    int timeUnits_ = 1;
    bool on_ = true;
    bool split_ = false;
    // The input as its status events tell it; silent only once it said so.
    bool inputHeard_ = false;
    bool inputLive_ = false;
    float heldInput_ = 0.0f;
    bool quiet_ = false;  // the combs have died away while the input is silent
    Vx_TailWatch tail_;
    bool delaysDirty_ = true;
    bool filterDirty_ = true;
    int told_ = -1;
    int countdown_ = 0;
};
