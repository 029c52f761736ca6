// A simple one- or two-output LFO with seventeen fixed shapes, used by the
// effects: the chorus LFOs and the phaser LFO with its optional inverted twin.
#pragma once

#include <array>
#include <cstdint>

#include "engine/engine.h"
#include "engine/module_base.h"

class Vx_DSP_LFO : public Vx_ModuleBase {
public:
    static constexpr int kShapeCount = 17;

    enum Input : int {
        kRate = 0,
        kPhaseOffset = 1,
        kResetTrigger = 2,
        kShape = 3,
        kRateMode = 4,
        kOnOff = 5,
        kInvertSecond = 6,
        kLevel = 7,
        kResetEnable = 8,
        kPerSampleRate = 9,
        kPhaseReset = 10,
    };

    Vx_DSP_LFO(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void onConnect(int outPort, int targetIndex) override;
    void handleEvent(const Vx_Event& event, int position) override;
    void catchUp() override;

    double phase() const { return phase_; }

private:
    // The shape is a template parameter: no switch inside the sample loop.
    using Routine = void (Vx_DSP_LFO::*)(int, int);
    static Routine waveRoutine(int shape);
    template <int kShape>
    void renderWave(int position, int count);
    template <int kShape, bool kLevelBuffer>
    double sweep(float* out, const float* level, int count, double u, double increment);
    template <int kShape>
    void renderModulatedWave(float* out, int position, int count, double offset);
    template <int kShape>
    bool skippedUnread(int position, int count);
    void renderSilence(int position, int count);
    void chooseRenderer();
    void announce(SignalActivity activity);
    template <int kShape>
    float shapeValue(double u);
    float sampleAndHold();
    double incrementAt(int position) const;
    static double wrap(double u);
    float staticValueOf(int port, int position) const;

    double phase_ = 0.0;
    int shape_ = 0;
    bool linearRate_ = true;
    bool perSampleRate_ = false;
    bool resetEnabled_ = true;
    bool secondOutput_ = false;
    bool invertSecond_ = false;
    bool on_ = true;
    bool rateStreams_ = false;
    bool offsetStreams_ = false;
    bool levelLive_ = true;
    float staticLevel_ = 1.0f;
    int announced_ = -1;
    int silentSamples_ = 0;
    float heldValue_ = 0.0f;
    uint32_t holdA_ = 0xB3FC89D6u;
    uint32_t holdB_ = 0x01462537u;
    // A chunk skipped while every reader slept: where it lies and the phase it started from.
    EngineTime owedClock_ = 0;
    int owedPosition_ = 0;
    int owedCount_ = 0;
    double owedPhase_ = 0.0;
};
