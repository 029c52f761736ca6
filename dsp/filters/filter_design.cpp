/*
 * Turns a cutoff curve in pitch-scale units and a resonance curve into filter coefficients for
 * every buffer position in a range, one design routine per filter family. designFilter checks the
 * type code and picks a family from a table built at compile time, and the family writes up to
 * five coefficient rows at positions first..first+count-1. The families read frequency-dependent
 * values from tables that Vx_FrequencyTables::build fills for the sample rate, through
 * lookupExponential or exponentialFactor. Both functions clamp the cutoff to -1..1.3 first, so the
 * table reads stay in range.
 */
#include "dsp/filters/filter_design.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/lookup_tables.h"

namespace {

constexpr int kLastInterval = Vx_FrequencyTables::kSize - 2;  // i + 1 must stay inside the table
// 890.43475 entries times 23/2048 octaves per entry gives 10.0 octaves per unit of pitch scale.
// This matches exponentialFactor's 2560 steps per unit at 256 per octave.
constexpr float kExpIndexPerUnit = 890.43475f;                // table entries per unit of pitch scale
constexpr double kExpStepOctaves = 23.0 / 2048.0;             // octaves between exponential entries
constexpr float kCutoffLow = -1.0f;
constexpr float kCutoffHigh = 1.29999983f;  // the largest float below 1.3f

// Resonance laws of the biquad low- and high-pass, by section count (entry 0 unused).
constexpr std::array<float, 8> kLowPassLaw{0.985f, 0.902f, 0.812f, 0.7415f, 0.687f, 0.645f, 0.6115f, 0.5845f};
// Indexed by section count clamped to 1..7, so eight sections share entry 7.
constexpr std::array<float, 8> kHighPassLaw{0.985f, 0.907f, 0.817f, 0.746f, 0.688f, 0.649f, 0.617f, 0.59f};
// Tuning of the P5 ladder over 46 fc / fs = 0..4.
constexpr std::array<float, 5> kP5Tuning{0.0f, 0.0235f, 0.045f, 0.073f, 0.175f};

// Linear interpolation between entries i and i+1. Capping i at kLastInterval keeps i + 1 inside
// the table. Past that point the fraction can exceed 1, so callers keep u within range.
float interpolate(const Vx_FrequencyTables::Table& table, float u) {
    const int i = std::min(static_cast<int>(u), kLastInterval);
    const float base = table[static_cast<std::size_t>(i)];
    return base + (table[static_cast<std::size_t>(i) + 1] - base) * (u - static_cast<float>(i));
}

// A NaN or infinite resonance becomes 0, which gives the least resonant setting of each family.
float finiteResonance(float r) { return std::isfinite(r) ? r : 0.0f; }

float lawEntry(const std::array<float, 8>& law, int sections) {
    return law[static_cast<std::size_t>(std::clamp(sections, 1, static_cast<int>(law.size()) - 1))];
}

// Everything a family needs for one call.
struct Job {
    const Vx_FilterSetup& setup;
    const Vx_FilterCoefficients& out;
    const Vx_LookupTables& tables;
    float rate;
    // The positions [first, end) are written; end is first + count.
    int first;
    int end;

    float resonance(int k) const { return finiteResonance(setup.resonance[k]); }
    const Vx_FrequencyTables::Table& frequency(Vx_FrequencyTables::Table Vx_FrequencyTables::*table) const {
        return tables.frequency.*table;
    }
    // fc / (fs / 2), capped at `cap` after scaling by `scale`.
    float scaledFrequency(int k, float scale, float cap) const {
        return std::min(cap, exponentialFactor(tables, setup.cutoff[k]) * scale / rate);
    }
    void write(int k, float c0, float c1, float c2, float c3, float c4) const {
        out.c[0][k] = c0;
        out.c[1][k] = c1;
        out.c[2][k] = c2;
        out.c[3][k] = c3;
        out.c[4][k] = c4;
    }
    // This overload leaves rows 3 and 4 untouched. Kernels that use it read only the rows written
    // here.
    void write(int k, float c0, float c1 = 0.0f, float c2 = 0.0f) const {
        out.c[0][k] = c0;
        out.c[1][k] = c1;
        out.c[2][k] = c2;
    }
};

// Bilinear second-order low-pass; S = 1/Q from the resonance law.
void designBqLowPass(const Job& job) {
    // Resonance is read once, at the first position, so it holds for the whole range. Example with
    // one section: r = 0 gives s = 1.515; r = 1 gives (1.01 - 0.902) * 1.5 = 0.162, which is a
    // high Q.
    const float s = static_cast<float>((1.01 - lawEntry(kLowPassLaw, job.setup.sections) *
                                                   static_cast<double>(job.resonance(job.first))) * 1.5);
    const auto& cot = job.frequency(&Vx_FrequencyTables::expCot);
    for (int k = job.first; k < job.end; ++k) {
        const float m = lookupExponential(cot, job.setup.cutoff[k]);
        const float m2 = m * m;
        const float d = 1.0f / (m2 + 1.0f + m * s);
        // Rows 0..2 are the numerator b0, b1, b2 and rows 3..4 the denominator terms. All are
        // scaled by d, so the leading denominator term is 1. With m = cot(pi fc / fs) the
        // numerator sums to 4d, the lowpass shape.
        job.write(k, d, 2.0f * d, d, 2.0f * d * (1.0f - m2), (1.0f - m * s + m2) * d);
    }
}

void designBqHighPass(const Job& job) {
    const float s = static_cast<float>((1.01 - lawEntry(kHighPassLaw, job.setup.sections) *
                                                   static_cast<double>(job.resonance(job.first))) * 1.5);
    const auto& tan = job.frequency(&Vx_FrequencyTables::expTan);
    for (int k = job.first; k < job.end; ++k) {
        const float t = lookupExponential(tan, job.setup.cutoff[k]);
        const float t2 = t * t;
        const float d = 1.0f / (t2 + 1.0f + t * s);
        job.write(k, d, -2.0f * d, d, 2.0f * (t2 - 1.0f) * d, (1.0f - t * s + t2) * d);
    }
}

// Two-pole resonator of radius R with zeros at +-sqrt(R).
void designBqBandPass(const Job& job) {
    // Example: r = 0.5 gives open = 0.5 and radius = 0.75. At r = 1 the radius is 1, the stability
    // edge; at r = 0 the poles sit at the origin.
    const float open = 1.0f - job.resonance(job.first);
    const float radius = 1.0f - open * open;
    const auto& cos = job.frequency(&Vx_FrequencyTables::expCos);
    for (int k = job.first; k < job.end; ++k) {
        const float co = lookupExponential(cos, job.setup.cutoff[k]);
        job.write(k, 1.0f - radius, 0.0f, -radius * (1.0f - radius), -2.0f * radius * co, radius * radius);
    }
}

void designBqNotch(const Job& job) {
    // The width grows as the cube of 2r. r = 0 gives w = 0 and widthScale = 1000, a wide notch. r
    // = 0.5 gives w = 1 and widthScale of about 0.999.
    const float w = std::pow(2.0f * job.resonance(job.first), 3.0f);
    const float widthScale = 1.0f / (w * w + 0.001f);
    const auto& sin = job.frequency(&Vx_FrequencyTables::expSin);
    const auto& cos = job.frequency(&Vx_FrequencyTables::expCos);
    for (int k = job.first; k < job.end; ++k) {
        const float x = job.setup.cutoff[k];
        const float alpha = lookupExponential(sin, x) * widthScale;
        const float co = lookupExponential(cos, x);
        const float d = 1.0f / (1.0f + alpha);
        job.write(k, d, -2.0f * co * d, d, -2.0f * co * d, (1.0f - alpha) * d);
    }
}

// f = 6.125 fc / fs: the state-variable loop then rings at 0.975 fc.
void designStateVariable(const Job& job) {
    // Only row 0 is written, and it is capped at 1 so the state-variable loop gets no coefficient
    // above 1.
    for (int k = job.first; k < job.end; ++k) job.write(k, job.scaledFrequency(k, 61.25f, 1.0f));
}

void designMiniA(const Job& job) {
    // One section gives a = 2.0 and eight sections give 1.3, so more sections get less resonance
    // boost.
    const float a = static_cast<float>(21 - job.setup.sections) * 0.05f * 2.0f;
    for (int k = job.first; k < job.end; ++k) {
        const float p = job.scaledFrequency(k, 20.0f, 1.0f);
        const float open = 1.0f - p;
        const float q = 1.0f - open * open * open;
        const float r = job.resonance(k);
        // At p = 1, q = 1 and row 0 = 1 / 1.25 = 0.8. Row 1 rises from 1.25 at r = 0 to 1.25 +
        // 0.22a at r = 1.
        job.write(k, q / (0.3f * q * q + 0.95f), 0.22f * a * r * r + 1.25f);
    }
}

void designMiniB(const Job& job) {
    // The lowpass code gets a feedback scale of 4.5. The highpass and bandpass codes that share
    // this routine get 3.5.
    const float feedbackScale = job.setup.typeCode == kFilterMiniBLow ? 4.5f : 3.5f;
    for (int k = job.first; k < job.end; ++k) {
        const float p = job.scaledFrequency(k, 20.0f, 1.0f);
        // Example: p = 0.5 gives pole = 0.6375 and row 1 = 0.275.
        const float pole = p + 0.55f * p * (1.0f - p);
        const float open = 1.0f - p;
        job.write(k, pole, 2.0f * pole - 1.0f, open * open * job.resonance(k) * feedbackScale);
    }
}

void designP5(const Job& job) {
    const float last = static_cast<float>(kP5Tuning.size() - 1);
    for (int k = job.first; k < job.end; ++k) {
        const float u = job.scaledFrequency(k, 460.0f, last);
        // Capping i at 3 keeps i + 1 on the last tuning entry even when u reaches 4.
        const int i = std::min(static_cast<int>(u), static_cast<int>(kP5Tuning.size()) - 2);
        const float base = kP5Tuning[static_cast<std::size_t>(i)];
        const float t = base + (kP5Tuning[static_cast<std::size_t>(i) + 1] - base) * (u - static_cast<float>(i));
        // Example: t = 0 gives kk = -1, row 0 = 0 and row 2 = 1.4^4 * 1.2 * r, which is about
        // 4.61r.
        const float kk = 3.6f * t - 1.6f * t * t - 1.0f;
        const float open = 1.4f - t;
        const float open2 = open * open;
        job.write(k, (kk + 1.0f) * 0.5f, kk, open2 * open2 * 1.2f * job.resonance(k));
    }
}

void designFunky(const Job& job) {
    // One section gives a = 1.0 and eight sections give 0.09, so the feedback falls steeply as the
    // cascade gets longer.
    const float a0 = static_cast<float>(11 - job.setup.sections) * 0.1f;
    const float a = a0 * a0;
    for (int k = job.first; k < job.end; ++k) {
        const float p = job.scaledFrequency(k, 20.0f, 1.0f);
        const float open = 1.0f - p;
        const float f = 1.0f - open * open * open;
        job.write(k, f, (2.0f - f * f) * a * job.resonance(k));
    }
}

using Family = void (*)(const Job&);

constexpr std::array<Family, kFilterCodeCount> makeFamilies() {
    // Codes with no family assigned below stay nullptr, and designFilter writes nothing for them.
    std::array<Family, kFilterCodeCount> families{};
    families[kFilterBqLowPass] = designBqLowPass;
    families[kFilterBqHighPass] = designBqHighPass;
    families[kFilterBqBandPass] = designBqBandPass;
    families[kFilterBqNotch] = designBqNotch;
    // Assumes the state-variable codes are numbered contiguously from kFilterSvLow to
    // kFilterSvPeak.
    for (int code = kFilterSvLow; code <= kFilterSvPeak; ++code) {
        families[static_cast<std::size_t>(code)] = designStateVariable;
    }
    families[kFilterMiniA] = designMiniA;
    families[kFilterMiniBLow] = designMiniB;
    families[kFilterMiniBHigh] = designMiniB;
    families[kFilterMiniBBand] = designMiniB;
    families[kFilterFunkyLow] = designFunky;
    families[kFilterFunkyHigh] = designFunky;
    families[kFilterP5Low] = designP5;
    families[kFilterP5Band] = designP5;
    families[kFilterP5High] = designP5;
    return families;
}

constexpr std::array<Family, kFilterCodeCount> kFamilies = makeFamilies();

}  // namespace

void Vx_FrequencyTables::build(int internalRate) {
    // A rate of zero or less falls back to 1, so the divisions below stay finite.
    const double fs = internalRate > 0 ? internalRate : 1.0;
    const int nyquist = internalRate > 0 ? internalRate / 2 : 1;
    const double ceiling = static_cast<float>(nyquist) * 0.99f;
    const double pi = std::numbers::pi;
    for (int j = 0; j < kSize; ++j) {
        const auto index = static_cast<std::size_t>(j);
        const double linear = j / 4096.0;
        linearTan[index] = static_cast<float>(std::tan(pi * linear));
        // Entry 0 reuses index 1 so that 1 / tan(0) is never computed.
        linearCot[index] = static_cast<float>(1.0 / std::tan(pi * std::max(j, 1) / 4096.0));
        linearSin[index] = static_cast<float>(std::sin(2.0 * pi * linear));
        linearCos[index] = static_cast<float>(std::cos(2.0 * pi * linear));

        // Entry j lies 23/2048 octave above entry j - 1, starting at 13.75 / 1024 Hz. Example: j
        // of about 890.4 (cutoff 0) gives 13.75 Hz. Every value is capped at 0.99 of Nyquist so
        // tan stays finite.
        const double hz = std::min(13.75 * std::exp2(j * kExpStepOctaves - 10.0), ceiling);
        expTan[index] = static_cast<float>(std::tan(pi * hz / fs));
        expCot[index] = static_cast<float>(1.0 / std::tan(pi * hz / fs));
        expSin[index] = static_cast<float>(std::sin(2.0 * pi * hz / fs));
        expCos[index] = static_cast<float>(std::cos(2.0 * pi * hz / fs));
        expNormalised[index] = static_cast<float>(hz / nyquist);
    }
}

float clampCutoff(float x) {
    // A NaN fails the comparison and is mapped to the low end.
    if (!(x >= kCutoffLow)) return kCutoffLow;  // also NaN
    return std::min(x, kCutoffHigh);
}

float lookupExponential(const Vx_FrequencyTables::Table& table, float x) {
    // Over the clamped domain the index runs from 0 to about 2047.
    return interpolate(table, (clampCutoff(x) + 1.0f) * kExpIndexPerUnit);
}

float lookupLinear(const Vx_FrequencyTables::Table& table, float hz, int internalRate) {
    const float rate = internalRate > 0 ? static_cast<float>(internalRate) : 1.0f;
    float u = hz * 4096.0f / rate;
    // Negative and NaN frequencies both become index 0.
    if (!(u >= 0.0f)) u = 0.0f;
    return interpolate(table, std::min(u, static_cast<float>(Vx_FrequencyTables::kSize - 1)));
}

float exponentialFactor(const Vx_LookupTables& tables, float x) {
    // v runs from 5120 to just under 11008. Example: x = 0 gives v = 7680, octave 30 and
    // octavePitch(0). The fine ratio at 7680 & (kFineSize - 1) is interpolated by the fraction of
    // v.
    const float v = (clampCutoff(x) + 3.0f) * 2560.0f;
    const int whole = static_cast<int>(v);
    const StepValue& fine = tables.fineRatios[static_cast<std::size_t>(whole & (Vx_LookupTables::kFineSize - 1))];
    const int octave = whole >> 8;  // 20..42 over the clamped domain
    return ((v - static_cast<float>(whole)) * fine.step + fine.value) * tables.octavePitch(octave - 30);
}

void designFilter(const Vx_FilterSetup& setup, int first, int count, const Vx_FilterCoefficients& out,
                  const Vx_LookupTables& tables, int internalRate) {
    // An out-of-range code, an empty range or missing control curves leave the coefficients
    // unchanged.
    if (setup.typeCode < 0 || setup.typeCode >= kFilterCodeCount || count <= 0) return;
    const Family family = kFamilies[static_cast<std::size_t>(setup.typeCode)];
    if (family == nullptr || setup.cutoff == nullptr || setup.resonance == nullptr) return;
    const float rate = internalRate > 0 ? static_cast<float>(internalRate) : 1.0f;
    family(Job{setup, out, tables, rate, first, first + count});
}
