/*
 * Builds, shares and reads the process-wide wave tables. acquire counts users under a mutex and
 * builds the set for the first; release frees it with the last. build fills the pitch-to-Hz table
 * and the base sine, then turns each wave's harmonic amplitudes into 1024 cumulative levels by
 * additive synthesis. Readers choose a level with bandLimitLevel or harmonicLimit and get its
 * table from levelTable, which falls back to the sine for any slot without a block.
 */
#include "dsp/sources/wave_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>

#include "engine/lookup_tables.h"

using namespace wave_tables;

namespace {

constexpr int kTaperedHarmonics = 128;
constexpr int kFirstTapered = kLevels - kTaperedHarmonics + 1;  // 897
constexpr std::size_t kBlockFloats = static_cast<std::size_t>(kLevels) * kLevelStride;
// The pitch table has 120 steps per 0.1 pitch unit; index 3600 is pitch 0 (13.75 Hz), and index
// 3720 is pitch 0.1 (27.5 Hz).
constexpr int kPitchSteps = 7200;
constexpr int kPitchCentre = 3600;
constexpr float kStepsPerPitchUnit = 1200.0f;

// Build order: slot 14 shares slot 1's block, so it is never built itself.
constexpr int kBuildOrder[] = {2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 13, 11, 12};

// The table is indexed by harmonicLimit: indices 0..31 give 1..32, and index 32 gives 48.
constexpr std::array<int, kHarmonicLimitCount> kHarmonicLimits = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,  17,  18,  19,  20,
    21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 48, 64, 96, 128, 256, 512, 1024};

using Coefficients = std::array<double, kLevels + 1>;  // index k = 1..1024

// This also returns true for 0, but the callers pass only k >= 1.
bool isPowerOfTwo(int k) { return (k & (k - 1)) == 0; }

// This is true when k - 1 is a triangular number 0, 1, 3, 6, 10…, so for k = 1, 2, 4, 7 and 11.
bool isTriangularPlusOne(int k) {
    for (int t = 0, n = 1; t <= k - 1; t += n, ++n) {
        if (t == k - 1) return true;
    }
    return false;
}

// The harmonic amplitudes of wave `wave` before tapering and normalising.
void writeCoefficients(int wave, Coefficients& c) {
    c.fill(0.0);
    double alternatingSign = 1.0;
    double peakDivisor = 1.0;
    for (int k = 1; k <= kLevels; ++k) {
        const double inverse = 1.0 / k;
        const bool odd = k % 2 == 1;
        double value = 0.0;
        switch (wave) {
            case 1: value = -inverse; break;
            case 2: value = inverse; break;
            case 3: value = std::pow(0.5, k - 1); break;
            case 4: value = std::pow(0.8, k - 1); break;
            case 5: value = odd ? inverse : 0.0; break;
            // Both waves use only odd harmonics with alternating signs: wave 6 gives ±1/k², while
            // wave 7 divides by 1, 1.75, 2.5… squared, growing by 0.75 per odd harmonic.
            case 6:
            case 7:
                if (odd) {
                    const double d = wave == 6 ? static_cast<double>(k) : peakDivisor;
                    value = alternatingSign / (d * d);
                    alternatingSign = -alternatingSign;
                    peakDivisor += 0.75;
                }
                break;
            case 8: value = isPowerOfTwo(k) ? inverse : 0.0; break;
            // This keeps harmonics 1, 2, 5, 6, 9, 10…
            case 9: value = (k - 1) % 4 <= 1 ? inverse : 0.0; break;
            case 10: value = (k - 1) % 4 == 0 || (k - 1) % 4 == 3 ? inverse : 0.0; break;
            case 11:
                // This keeps harmonics 1..5, 9..13 and so on, with the sign alternating over the
                // kept harmonics only.
                if ((k - 1) % 8 < 5) {
                    value = alternatingSign * inverse;
                    alternatingSign = -alternatingSign;
                }
                break;
            case 12: value = (k - 1) % 8 > 3 ? inverse : 0.0; break;
            case 13: value = isTriangularPlusOne(k) ? inverse : 0.0; break;
            default: break;
        }
        c[static_cast<std::size_t>(k)] = value;
    }
    // Wave 12 keeps only harmonics 5..8, 13..16…, so its fundamental is set here.
    if (wave == 12) c[1] = 0.5;
}

std::mutex& buildMutex() {
    static std::mutex mutex;
    return mutex;
}

int& instanceCount() {
    static int count = 0;
    return count;
}

WaveTableSet*& instancePointer() {
    static WaveTableSet* set = nullptr;
    return set;
}

}  // namespace

// ---------------------------------------------------------------------------
// Process-wide lifetime: a mutex makes later instances wait for a whole set.

void WaveTableSet::acquire() {
    std::lock_guard<std::mutex> lock(buildMutex());
    // The post-increment means that only the call that finds the count at 0 builds, and it holds
    // the lock throughout, so other acquirers wait for the complete set.
    if (instanceCount()++ > 0) return;
    WaveTableSet*& set = instancePointer();
    if (set == nullptr) set = new WaveTableSet();
    set->build();
}

void WaveTableSet::release() {
    std::lock_guard<std::mutex> lock(buildMutex());
    // A release without a matching acquire returns early, so the count never goes below 0.
    if (instanceCount() == 0 || --instanceCount() > 0) return;
    // The whole set goes with the last instance: a host that unloads the
    // library afterwards must not lose it.
    WaveTableSet*& set = instancePointer();
    set->freeWaves();
    delete set;
    set = nullptr;
}

const WaveTableSet& WaveTableSet::shared() { return *instancePointer(); }

// ---------------------------------------------------------------------------
// Building

void WaveTableSet::build() {
    // Slots that stay null after a failed allocation play the sine.
    slots_.fill(nullptr);
    for (int i = 0; i < kPitchSteps; ++i) {
        pitchHz_[static_cast<std::size_t>(i)] =
            13.75f * static_cast<float>(std::pow(2.0f, static_cast<float>(i - kPitchCentre) * (1.0f / 120.0f)));
    }
    for (int j = 0; j < kCycle; ++j) {
        // The base sine has amplitude 0.5; entry 2048 is the guard point that readTable reads as n
        // + 1.
        sine_[static_cast<std::size_t>(j)] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * j / kCycle));
    }
    sine_[kCycle] = 0.0f;
    // One coefficient array is reused, because writeCoefficients refills the whole array for each
    // wave.
    auto coefficients = std::make_unique<Coefficients>();
    for (int wave : kBuildOrder) {
        writeCoefficients(wave, *coefficients);
        buildWave(wave, *coefficients);
    }
    // The pulse shares the saw's block, and freeWaves skips kPulse so the block is deleted only
    // once.
    slots_[kPulse] = slots_[kSaw];
}

// Additive synthesis of all 1024 levels at once: level k is the running sum of
// harmonics 1..k, so every level is written in the same pass over the cycle.
void WaveTableSet::buildWave(int slot, Coefficients& c) {
    // With nothrow, a failed allocation leaves the slot null and the wave falls back to the sine.
    auto* block = static_cast<float*>(::operator new(kBlockFloats * sizeof(float), std::nothrow));
    if (block == nullptr) return;  // the slot plays the sine instead
    // The top 128 harmonics fade linearly: harmonic 897 keeps full weight, and harmonic 1024 keeps
    // 1/128.
    for (int k = kFirstTapered; k <= kLevels; ++k) {
        c[static_cast<std::size_t>(k)] *= 1.0 - static_cast<double>(k - kFirstTapered) / kTaperedHarmonics;
    }
    double sum = 0.0;
    for (int k = 1; k <= kLevels; ++k) {
        sum += std::fabs(static_cast<float>(c[static_cast<std::size_t>(k)] / k));
    }
    // The scale divides by the sum of |c_k / k|; a wave with no harmonics gets scale 0 and stays
    // silent.
    const double scale = sum > 0.0 ? 1.0 / sum : 0.0;
    for (int k = 1; k <= kLevels; ++k) {
        c[static_cast<std::size_t>(k)] = static_cast<float>(c[static_cast<std::size_t>(k)] * scale);
    }
    // Level by level, so that each level is written in one sweep; the running
    // sums per sample keep the order of the additions the same as sample by sample.
    std::array<double, kCycle> acc{};
    for (int k = 1; k <= kLevels; ++k) {
        const double ck = c[static_cast<std::size_t>(k)];
        float* table = block + static_cast<std::size_t>(k - 1) * kLevelStride;
        // Stepping by k through the sine reads harmonic k; for k = 3, sample 1 reads sine_[3].
        for (int i = 0, phase = 0; i < kCycle; ++i, phase = (phase + k) & (kCycle - 1)) {
            acc[static_cast<std::size_t>(i)] += ck * sine_[static_cast<std::size_t>(phase)];
            table[i] = static_cast<float>(acc[static_cast<std::size_t>(i)]);
        }
        // The guard entry repeats the start of the cycle, and the padding up to the stride is
        // zeroed.
        table[kCycle] = k == 1 ? 0.0f : table[0];
        std::fill(table + kCycle + 1, table + kLevelStride, 0.0f);
    }
    slots_[static_cast<std::size_t>(slot)] = block;
}

void WaveTableSet::freeWaves() {
    // Slot 0 is the sine and has no block.
    for (int slot = 1; slot < kSlots; ++slot) {
        if (slot != kPulse && slots_[static_cast<std::size_t>(slot)] != nullptr) {
            ::operator delete(slots_[static_cast<std::size_t>(slot)]);
        }
    }
    slots_.fill(nullptr);
}

// ---------------------------------------------------------------------------
// Reading

const float* WaveTableSet::levelTable(int wave, int level) const {
    // The condition wave <= kSine also routes negative wave numbers to the sine.
    if (wave <= kSine || wave >= kSlots || slots_[static_cast<std::size_t>(wave)] == nullptr) return sine_.data();
    const int clamped = std::clamp(level, 1, kLevels);
    return slots_[static_cast<std::size_t>(wave)] + static_cast<std::size_t>(clamped - 1) * kLevelStride;
}

float WaveTableSet::pitchToHz(float pitch) const {
    // The index is truncated: pitch -3 maps to index 0, and pitch 2.9999 maps to 7199.88, which
    // becomes 7199.
    const int index = static_cast<int>(clampPitch(pitch) * kStepsPerPitchUnit + static_cast<float>(kPitchCentre));
    return pitchHz_[static_cast<std::size_t>(std::clamp(index, 0, kPitchSteps - 1))];
}

int WaveTableSet::bandLimitLevel(float f0, float ceiling, int limit) {
    // The test !(f0 > 0) also rejects NaN and negative frequencies.
    if (!(f0 > 0.0f) || !std::isfinite(ceiling)) return limit;
    const float harmonics = ceiling / f0;
    if (!(harmonics < static_cast<float>(kLevels))) return limit;  // also catches an infinite quotient
    // For example, f0 = 440 Hz with a ceiling of 22000 Hz allows 50 harmonics, so the result is
    // min(limit, 50).
    return std::min(limit, std::max(1, static_cast<int>(harmonics)));
}

int WaveTableSet::harmonicLimit(int index) {
    return kHarmonicLimits[static_cast<std::size_t>(std::clamp(index, 0, kHarmonicLimitCount - 1))];
}

float clampPitch(float pitch) {
    if (std::isnan(pitch)) return 0.0f;
    return std::clamp(pitch, kLowestPitch, kHighestPitch);
}

float expConv(const Vx_LookupTables& tables, float pitch) {
    // The low bits of the scaled pitch select a fine increment entry, which is interpolated by the
    // fractional part; the bits from the ninth up select the octave ratio, taken at octave - 30.
    const float x = (clampPitch(pitch) + 3.0f) * tables.glideConstant;
    const int whole = static_cast<int>(x);
    const int fine = whole & (Vx_LookupTables::kFineSize - 1);
    const int octave = whole >> 8;
    const StepValue& point = tables.fineIncrements[static_cast<std::size_t>(fine)];
    return ((x - static_cast<float>(whole)) * point.step + point.value) * tables.octaveRatio(octave - 30);
}
