// The distortion at the head of the global effect chain: one of four
// memoryless waveshapers on the stereo voice sum, with a per-sample drive and
// wet/dry mix. The engine already runs oversampled, so the shapers apply no
// oversampling of their own.
//
// Switched off, or with the drive settled at 1 and the mix at 0, the input is
// copied through (or silenced, as the off mode says). Whatever the routine,
// every output sample that is not a finite normal number leaves as 0: no
// state exists that could keep producing it, so nothing else needs clearing.
//
// The outputs announce their activity. A static output (static input, and for
// a shaper a drive and mix that cannot change it) is written for one more
// buffer length after the last event, then the module sleeps.
#pragma once

#include <cstdint>

#include "engine/module_base.h"

class Vx_DSP_Saturation : public Vx_ModuleBase {
public:
    enum InputPort : int {
        kLeftPort = 0,
        kRightPort = 1,  // connecting it makes the instance stereo
        kDrivePort = 2,
        kMixPort = 3,
        kShapePort = 4,          // event integers 20..23 choose D1..D4, 0 passes through
        kAlternativeMixPort = 5,
        kMixSelectPort = 6,      // non-zero: the mix comes from port 5
        kOnPort = 9,
        kOffModePort = 10,       // non-zero: pass through while off; 0: silence
    };
    static constexpr int kFirstShapeCode = 20;
    static constexpr int kLastShapeCode = 23;

    Vx_DSP_Saturation(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void setInput(int port, float* pointer) override;
    void handleEvent(const Vx_Event& event, int position) override;

    // The shapers on one sample, with drive a and mix m (D4 ignores the mix).
    static float shapeD1(float x, float a, float m);
    static float shapeD2(float x, float a, float m);
    static float shapeD3(float x, float a, float m);
    static float shapeD4(float x, float a, float m);

private:
    enum class Shape : uint8_t { kNone, kD1, kD2, kD3, kD4 };
    enum class Told : uint8_t { kNothing, kLive, kStatic };

    // What the last status event or static read told about a signal input.
    struct Held {
        float value = 0.0f;
        bool live = false;
    };

    bool applyEvent(const Vx_Event& event, int position);
    Held readHeld(int port, int tag, int position, float unconnected) const;
    void chooseRoutine();
    void chooseShaper();
    bool heldMixLive() const;
    float heldMix() const;
    const float* samples(int port) const;
    const float* driveSamples() const;
    const float* mixSamples() const;
    int channels() const { return stereo_ ? 2 : 1; }

    // Tells receivers the output's activity once per change; static is told
    // again after every event, since the constant may have changed.
    void announce(bool live);
    // Counts a static output's last buffer length down, then sleeps.
    void countDown(int position, int count);

    template <float (*kShaper)(float, float, float)>
    void renderShaped(int position, int count);
    void renderPassThrough(int position, int count);
    void renderSilence(int position, int count);

    Held left_;
    Held right_;
    Held drive_{1.0f, false};
    Held mix_;
    Held alternativeMix_;
    bool useAlternativeMix_ = false;
    Shape shape_ = Shape::kNone;
    bool on_ = true;
    bool passWhileOff_ = false;
    bool stereo_ = false;
    bool outputLive_ = false;  // what the chosen routine produces
    Told told_ = Told::kNothing;
    int countdown_ = 0;
};
