// The band-limited single-cycle waves every table oscillator plays, built
// once per process and shared by all plug-in instances, with the pitch
// helpers the oscillators need.
//
// Every wave but the plain sine is stored as 1024 versions: level L holds
// harmonics 1..L only. An oscillator picks, when a span starts, the highest
// level whose top harmonic stays below a ceiling frequency, so playback at the
// internal rate is free of aliasing without per-sample work.
#pragma once

#include <array>
#include <cstdint>

struct Vx_LookupTables;

namespace wave_tables {
constexpr int kCycle = 2048;             // samples per cycle; sample 2048 repeats sample 0
constexpr int kLevelStride = 2052;       // floats between levels
constexpr int kLevels = 1024;
constexpr int kSlots = 256;
constexpr int kSine = 0;
constexpr int kSaw = 1;
constexpr int kPulse = 14;               // plays the saw's tables
constexpr int kWaveCount = 15;           // waves 0..14 exist; other slots are empty
constexpr float kDefaultCeiling = 22000.0f;
constexpr int kNoLimit = 1024;
constexpr int kHarmonicLimitCount = 39;  // "1,2,...,32,48,64,96,128,256,512,1024,"
constexpr float kLowestPitch = -3.0f;    // pitch lookups are valid in [-3, 3)
constexpr float kHighestPitch = 2.9999f;
}  // namespace wave_tables

class WaveTableSet {
public:
    // Reference-counted process-wide set: the first acquire builds it (other
    // threads wait until it is complete), the last release frees it.
    static void acquire();
    static void release();
    // The set; valid while at least one acquire is outstanding.
    static const WaveTableSet& shared();

    // Level `level` (1..1024, clamped) of a wave. The sine, empty slots and a
    // wave whose build failed give the single base sine at every level.
    const float* levelTable(int wave, int level) const;
    bool hasWave(int wave) const { return wave >= 0 && wave < wave_tables::kWaveCount; }

    // Hz of a pitch value (0 = 13.75 Hz, +0.1 per octave), in steps of a tenth
    // of a semitone. NaN counts as 0 and the pitch is clamped to the table first.
    float pitchToHz(float pitch) const;

    // min(limit, max(1, int(ceiling / f0))); the limit itself when f0 is not a
    // positive frequency.
    static int bandLimitLevel(float f0, float ceiling = wave_tables::kDefaultCeiling,
                              int limit = wave_tables::kNoLimit);
    // The stored harmonic limit of a limit index (clamped to 0..38).
    static int harmonicLimit(int index);
    // Linear interpolation in one cycle; the phase is taken modulo 1.
    static float readTable(const float* table, float phase) {
        const float x = phase * static_cast<float>(wave_tables::kCycle);
        const int whole = static_cast<int>(x);
        const int n = whole & (wave_tables::kCycle - 1);
        return table[n] + (table[n + 1] - table[n]) * (x - static_cast<float>(whole));
    }

    const float* sine() const { return sine_.data(); }

private:
    WaveTableSet() = default;
    void build();
    void buildWave(int slot, std::array<double, wave_tables::kLevels + 1>& coefficients);
    void freeWaves();

    std::array<float, wave_tables::kCycle + 1> sine_{};
    std::array<float*, wave_tables::kSlots> slots_{};   // level blocks; null: the sine stands in
    std::array<float, 7200> pitchHz_{};
};

// Holds the process-wide set for as long as it lives.
class WaveTableUse {
public:
    WaveTableUse() { WaveTableSet::acquire(); }
    ~WaveTableUse() { WaveTableSet::release(); }
    WaveTableUse(const WaveTableUse&) = delete;
    WaveTableUse& operator=(const WaveTableUse&) = delete;
};

// NaN becomes 0; the pitch is clamped into the lookup tables' domain.
float clampPitch(float pitch);

// Phase increment per internal sample (cycles) of a pitch value, from the
// engine's exponential tables: 13.75 * 2^(10 p) / internal rate.
float expConv(const Vx_LookupTables& tables, float pitch);
