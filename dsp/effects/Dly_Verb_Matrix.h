// The reverb's control-rate brain: turns type, decay, flutter and size into
// the comb lengths and gains of both banks and the all-pass lengths, and
// sends them as events. For comb k of a set,
//   len_k  = A_k / 44.1 · size + F + 1e-11   (time units of 10 ms)
//   gain_k = −(1 − len_k / max(1000 · D, len_k))⁶,
// the left set from table group 2q, the right set from group 2q + 1, each in
// the order 0, 2, 4, 6, 1, 3, 5, 7. The all-pass lengths are the row's first
// four entries (ms) · scale · 0.1. Only the arrangement and sign row the
// synth uses are built; other values of those ports are accepted and ignored.
#pragma once

#include <array>

#include "engine/module_base.h"

class Vx_DSP_Dly_Verb_Matrix : public Vx_ModuleBase {
public:
    enum InputPort : int {
        kDecayPort = 0,
        kFlutterPort = 1,
        kSizePort = 2,
        kAllPassScalePort = 3,
        kGroupPort = 4,        // integer 2q, clamped to 0..15
        kArrangementPort = 5,  // only 3 is built
        kAllPassRowPort = 6,   // integer q, clamped to 0..7
        kSignRowPort = 7,      // only 0 is built
        kAllPassSparePortA = 10,  // unused values that still resend the all-pass lengths
        kStereoPort = 11,
        kAllPassSparePortB = 12,
    };
    enum OutputPort : int {
        kLeftLengthOut = 0,     // 0..7
        kLeftGainOut = 9,       // 9..16
        kAllPassLengthOut = 19,       // 19..22
        kAllPassCoefficientOut = 29,  // 29..36, sent at start
        kRightLengthOut = 47,   // 47..54
        kRightGainOut = 55,     // 55..62
    };
    static constexpr int kCombs = 8;
    static constexpr int kAllPasses = 4;

    Vx_DSP_Dly_Verb_Matrix(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void onConnect(int outPort, int targetIndex) override;
    void handleEvent(const Vx_Event& event, int position) override;

    struct Comb {
        float length;
        float gain;
    };
    // Comb k of the set drawn from a table group, with the current decay, flutter and size.
    Comb comb(int group, int k) const;

private:
    void computeAndSend(int position, int count);
    void sendCombs();
    void sendAllPasses();
    void send(int outPort, float value);

    float decay_ = 1.0f;
    float flutter_ = 0.0f;
    float size_ = 0.666667f;
    float allPassScale_ = 1.0f;
    int group_ = 0;
    int row_ = 0;
    bool stereo_ = false;
    bool rightConnected_ = false;
    bool combsDue_ = false;
    bool allPassesDue_ = false;
};
