/*
 * Fills the shared tables for one internal rate: a sine, octave and fine pitch ratios, per-sample
 * increments, semitone ratios and the frequency tables. Step tables pair each value with its
 * difference to the next, so readers interpolate linearly.
 */
#include "engine/lookup_tables.h"

#include <cmath>
#include <numbers>

namespace {

// Entry i holds f(i) and f(i+1) - f(i); the last entry, N-1, samples f at N, one past the table.
template <std::size_t N, class F>
void fillStepValues(std::array<StepValue, N>& table, F valueAt) {
    for (std::size_t i = 0; i < N; ++i) {
        const double value = valueAt(static_cast<double>(i));
        table[i] = {static_cast<float>(valueAt(static_cast<double>(i + 1)) - value), static_cast<float>(value)};
    }
}

}  // namespace

void Vx_LookupTables::build(int internalRate) {
    const auto halfSine = [](double i) { return 0.5 * std::sin(2.0 * std::numbers::pi * i / kSineSize); };
    for (int i = 0; i <= kSineSize; ++i) sine[i] = static_cast<float>(halfSine(i));
    fillStepValues(sineSteps, halfSine);

    for (int k = -kOctaveRange; k <= kOctaveRange; ++k) {
        const double ratio = std::ldexp(1.0, k);
        octaveRatios[k + kOctaveRange] = static_cast<float>(ratio);
        octavePitches[k + kOctaveRange] = static_cast<float>(1.375 * ratio);
        octavePitchesPerMs[k + kOctaveRange] = static_cast<float>(0.001375 * ratio);
    }

    const auto fineRatio = [](double i) { return std::exp2(i / kFineSize); };
    fillStepValues(fineRatios, fineRatio);
    // A rate of zero or below falls back to 1, so the increments stay finite.
    const double rate = internalRate > 0 ? internalRate : 1.0;
    fillStepValues(fineIncrements, [&](double i) { return 13.75 * fineRatio(i) / rate; });

    for (int b = 0; b < 256; ++b) {
        // Bytes above 127 read as negative semitones: 255 gives -1, so 0.1 * 2^(-1/12).
        const int semitones = b <= 127 ? b : b - 256;
        semitoneRatios[b] = static_cast<float>(0.1 * std::exp2(semitones / 12.0));
    }
    glideConstant = 2560.0f;
    frequency.build(internalRate);
    builtForRate = internalRate;
}
