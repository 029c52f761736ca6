// Lookup tables shared by every module of one engine. Built at construction
// and again whenever the internal rate changes; modules only read them.
#pragma once

#include <array>

#include "dsp/filters/filter_design.h"

struct StepValue {
    float step;   // next value - value, for linear interpolation
    float value;
};

struct Vx_LookupTables {
    static constexpr int kSineSize = 512;
    static constexpr int kOctaveRange = 30;  // octave tables cover k = -30 .. 30
    static constexpr int kFineSize = 256;

    std::array<float, kSineSize + 1> sine{};             // 0.5 sin(2 pi i / 512)
    std::array<StepValue, kSineSize + 1> sineSteps{};
    std::array<float, 2 * kOctaveRange + 1> octaveRatios{};        // 2^k
    std::array<float, 2 * kOctaveRange + 1> octavePitches{};       // 1.375 * 2^k
    std::array<float, 2 * kOctaveRange + 1> octavePitchesPerMs{};  // 0.001375 * 2^k
    std::array<StepValue, kFineSize + 1> fineRatios{};      // 2^(i/256)
    std::array<StepValue, kFineSize + 1> fineIncrements{};  // 13.75 * 2^(i/256) / rate
    std::array<float, 256> semitoneRatios{};  // 0.1 * 2^(s/12), byte read as signed
    float glideConstant = 2560.0f;
    Vx_FrequencyTables frequency;  // filters and effects

    int builtForRate = 0;

    void build(int internalRate);

    float octaveRatio(int k) const { return octaveRatios[k + kOctaveRange]; }
    float octavePitch(int k) const { return octavePitches[k + kOctaveRange]; }
    float octavePitchPerMs(int k) const { return octavePitchesPerMs[k + kOctaveRange]; }
};
