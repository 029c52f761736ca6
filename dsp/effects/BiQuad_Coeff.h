// Turns frequency, width and gain controls into a stream of biquad
// coefficients (b0, b1, b2, a1, a2, one set per buffer position) for the
// equaliser engine. Two designs are built: a peaking band (type 11) whose
// centre gain is g' / (1.001 - g') with g' = gain + 0.5, and a second-order
// low-pass (type 3) whose width input stretches its Q from 0.5 upwards.
//
// Output 0 also carries the activity of the coefficients (live while one of
// the inputs that shape them streams) and output 5 tells the engine whether
// the band does anything at all: a peaking band with a held gain of exactly 0,
// a band switched off and an unknown type are all inactive and skipped. Once
// the controls stop moving, the coefficients are rewritten for one more buffer
// length and the module sleeps until its next event.
#pragma once

#include <cstdint>

#include "engine/module_base.h"

class Vx_DSP_BiQuad_Coeff : public Vx_ModuleBase {
public:
    enum InputPort : int {
        kFrequencyPort = 0,  // linear mode: Hz / 10; pitch mode: pitch scale
        kWidthPort = 1,
        kGainPort = 2,  // tenths of the displayed gain, 0 = flat
        kTypePort = 3,  // event integer: kTypeLowPass or kTypePeaking (0: no band)
        kLawPort = 4,   // event integer: row of the low-pass width law, 0..7
        kPerSamplePort = 5,
        kOnPort = 6,
        kFrequencyModePort = 7,  // event integer: 1 linear, 0 pitch scale
    };
    enum OutputPort : int {
        kB0Output = 0,  // also carries the activity tag of the whole set
        kB1Output = 1,
        kB2Output = 2,
        kA1Output = 3,
        kA2Output = 4,
        kBandActiveOutput = 5,  // event integer 0/1, float 0.0/1.0
    };
    enum TypeCode : int { kTypeNone = 0, kTypeLowPass = 3, kTypePeaking = 11 };
    static constexpr int kCoefficientCount = 5;
    static constexpr int kLawCount = 8;

    Vx_DSP_BiQuad_Coeff(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void handleEvent(const Vx_Event& event, int position) override;

    struct Coefficients {
        float b0, b1, b2, a1, a2;
    };
    // The designs, for a frequency already turned into its table index.
    static Coefficients peaking(float tangent, float width, float gain);
    static Coefficients lowPass(float cosine, float sine, float width, int law);

private:
    static constexpr int kUndetermined = -1;

    bool applyEvent(const Vx_Event& event, int position);
    void chooseRoutine();
    bool knownType() const { return type_ == kTypeLowPass || type_ == kTypePeaking; }
    bool bandActive() const { return type_ == kTypePeaking ? heldGain_ != 0.0f : knownType(); }
    const float* samples(int port) const;
    void tellActivity(int activity, int bandActive);
    void countDown(int position, int count);

    void renderCompute(int position, int count);
    void renderZero(int position, int count);
    template <TypeCode kType, bool kLinear>
    void design(int first, int count);
    void write(int position, Coefficients set);

    float heldGain_ = 0.0f;  // 1.0 while the gain input streams
    bool frequencyStreams_ = false;
    bool widthStreams_ = false;
    bool gainStreams_ = false;
    bool streams_ = false;  // any input the current type depends on streams
    int type_ = kTypePeaking;
    int law_ = 0;
    bool perSample_ = false;
    bool on_ = true;
    bool linearFrequency_ = true;
    int toldActivity_ = kUndetermined;
    int toldBandActive_ = kUndetermined;
    int countdown_ = 0;
};
