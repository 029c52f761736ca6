// Frequency tables shared by the filters and effects, and the coefficient
// generator of the voice filter.
//
// The tables hold tangent, cotangent, sine and cosine over a linear frequency
// axis (index = f * 4096 / fs) and over an exponential one that follows the
// pitch scale (fc(x) = 13.75 * 2^(10 x) Hz for x in [-1, 1.3)). Every read
// interpolates linearly between neighbouring entries.
//
// The generator turns per-position cutoff and resonance values into
// coefficient sets c0..c4 for one filter type; what each coefficient means is
// up to the kernel that reads it (see Multi_Filter.h).
#pragma once

#include <array>

struct Vx_LookupTables;

struct Vx_FrequencyTables {
    static constexpr int kSize = 2049;  // entries 0..2048
    using Table = std::array<float, kSize>;

    // Linear axis: entry j is the value at f = j * fs / 4096. Only the
    // cotangent replaces j = 0 by 1 (it has a pole there).
    Table linearTan{};
    Table linearCot{};
    Table linearSin{};  // sin(2 pi f / fs)
    Table linearCos{};
    // Exponential axis: entry j is the value at f_j = fc((j / 890.43475) - 1),
    // capped at 0.99 of the Nyquist frequency.
    Table expTan{};
    Table expCot{};
    Table expSin{};
    Table expCos{};
    Table expNormalised{};  // f_j / (fs / 2)

    void build(int internalRate);
};

// Cutoff values outside [-1, 1.3) would index past the exponential tables.
// NaN becomes -1.
float clampCutoff(float x);

// Interpolated read of an exponential table at pitch-scale x (clamped first).
float lookupExponential(const Vx_FrequencyTables::Table& table, float x);

// Interpolated read of a linear table at a frequency in Hz (clamped to 0..fs/2).
float lookupLinear(const Vx_FrequencyTables::Table& table, float hz, int internalRate);

// fc(x) / 10 = 1.375 * 2^(10 x), from the engine's pitch tables (x clamped first).
float exponentialFactor(const Vx_LookupTables& tables, float x);

// Type codes the voice filter understands; every other code is a pass-through.
enum Vx_FilterCode : int {
    kFilterBypass = 0,
    kFilterBqLowPass = 1,
    kFilterBqHighPass = 5,
    kFilterBqBandPass = 9,
    kFilterBqNotch = 10,
    kFilterSvLow = 18,
    kFilterSvHigh = 19,
    kFilterSvBand = 20,
    kFilterSvNotch = 21,
    kFilterSvPeak = 22,
    kFilterMiniA = 24,
    kFilterMiniBLow = 27,
    kFilterMiniBHigh = 30,
    kFilterMiniBBand = 32,
    kFilterFunkyLow = 33,
    kFilterFunkyHigh = 34,
    kFilterP5Low = 44,
    kFilterP5Band = 45,
    kFilterP5High = 46,
    kFilterCodeCount = 48,
};

// What the generator needs to know about one filter.
struct Vx_FilterSetup {
    int typeCode = kFilterBypass;
    int sections = 1;  // 1..8
    const float* cutoff = nullptr;     // pitch scale, one value per buffer position
    const float* resonance = nullptr;  // 0..0.98, one value per buffer position
};

struct Vx_FilterCoefficients {
    static constexpr int kCount = 5;
    std::array<float*, kCount> c{};  // c0..c4, indexed by buffer position
};

// Writes c0..c4 at positions first .. first + count - 1 from the cutoff at the
// same positions. Families tuned once per call read the resonance at `first`;
// the ladder-like ones read it per position. Bypass and unknown codes write nothing.
void designFilter(const Vx_FilterSetup& setup, int first, int count, const Vx_FilterCoefficients& out,
                  const Vx_LookupTables& tables, int internalRate);
