/*
 * Turns decay, flutter, size, group and all-pass row events into comb lengths and gains and
 * all-pass lengths, and sends them as events. Each event stores its value, dropping non-finite
 * ones, and marks either the all-pass set or the comb set as due, then installs computeAndSend.
 * The next render call sends only the marked sets and puts the module to sleep. The all-pass
 * coefficients go out once, at start. The right comb set reads the group after the left one and is
 * sent only while stereo is set and the first right length output is connected.
 */
#include "dsp/effects/Dly_Verb_Matrix.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"

namespace {

constexpr int kGroups = 17;  // the last repeats group 0, so group 15's right set stays defined
// handleEvent clamps the group to this, so the right set's group_ + 1 reaches at most 16, the last
// table group.
constexpr int kLastGroup = 15;
constexpr int kRows = 8;

// Comb lengths in samples at 44.1 kHz, eight per group.
constexpr std::array<std::array<float, Vx_DSP_Dly_Verb_Matrix::kCombs>, kGroups> kCombLengths = {{
    {409, 433, 463, 509, 541, 569, 607, 641},
    {407, 421, 443, 467, 487, 502, 521, 547},
    {40.9f, 42.1f, 44.3f, 46.7f, 48.7f, 50.2f, 52.1f, 54.7f},
    {41.5f, 33.7f, 42.1f, 36.3f, 36.3f, 30.7f, 53.3f, 61.1f},
    {409, 337, 443, 367, 263, 307, 233, 211},
    {401, 343, 425, 339, 281, 319, 205, 202},
    {20.9f, 35.7f, 56.3f, 60.1f, 73.3f, 81.1f, 92.9f, 105.1f},
    {20.3f, 34.5f, 57.5f, 62, 71.5f, 80.3f, 94.3f, 112.1f},
    {211, 233, 263, 307, 347, 367, 419, 443},
    {215, 227, 253, 317, 337, 377, 409, 453},
    {102.25f, 105.25f, 181, 222.333f, 393.5f, 251, 1273.5f, 760.5f},
    {101.75f, 108.25f, 175.333f, 211.667f, 399.5f, 260.5f, 1163.5f, 811.5f},
    {53.6f, 163.85f, 349.1f, 121.3f, 260.9f, 340.25f, 84.5f, 68.35f},
    {58.6f, 167.35f, 327.15f, 130.85f, 265.45f, 325.75f, 73.55f, 66.25f},
    {136.7f, 206.9f, 427.3f, 343.3f, 779.3f, 269.3f, 621.7f, 799.3f},
    {126.3f, 223.9f, 408.3f, 354.3f, 757.3f, 273.9f, 641.7f, 785.3f},
    {409, 433, 463, 509, 541, 569, 607, 641},
}};

// All-pass lengths in milliseconds per type row.
constexpr std::array<std::array<float, Vx_DSP_Dly_Verb_Matrix::kAllPasses>, kRows> kAllPassLengths = {{
    {7.506f, 11.055f, 13.1f, 21.7f},
    {4.25f, 5.4f, 7.1f, 9.7f},
    {1.78f, 2.45f, 3.57f, 5.33f},
    {2.56f, 2.19f, 12.1f, 9.25f},
    {2.3f, 4.1f, 8, 14.7f},
    {2.71f, 3.8f, 6.405f, 10.2f},
    {4.2f, 5.7f, 13.1f, 30.66f},
    {16.2f, 9.9f, 6, 12.1f},
}};

constexpr std::array<float, 8> kAllPassCoefficients = {-0.8f, -0.75f, -0.7f, -0.666667f,
                                                       -0.82f, -0.776f, -0.724f, -0.6837f};

// Which table entry feeds comb k: interleaved so both outputs of a bank get short and long lines.
constexpr std::array<int, Vx_DSP_Dly_Verb_Matrix::kCombs> kArrangement = {0, 2, 4, 6, 1, 3, 5, 7};

constexpr float kSamplesPerUnit = 44.1f;  // table entry / 44.1 is the length in time units
constexpr float kLengthOffset = 1e-11f;
constexpr float kDecayScale = 1000.0f;
constexpr float kSign = -1.0f;
constexpr float kAllPassUnits = 0.1f;  // ms to units of 10 ms

}  // namespace

Vx_DSP_Dly_Verb_Matrix::Vx_DSP_Dly_Verb_Matrix(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock) {}

// Only a connection on the first right length output counts; a connection on any other right
// output alone does not enable the right set.
void Vx_DSP_Dly_Verb_Matrix::onConnect(int outPort, int /*targetIndex*/) {
    if (outPort == kRightLengthOut) rightConnected_ = true;
}

// The coefficients are sent only here; later events never resend them.
void Vx_DSP_Dly_Verb_Matrix::start() {
    for (std::size_t k = 0; k < kAllPassCoefficients.size(); ++k) {
        send(kAllPassCoefficientOut + static_cast<int>(k), kAllPassCoefficients[k]);
    }
    // Both sets are marked due so the first render call after start sends everything.
    combsDue_ = true;
    allPassesDue_ = true;
    setRender(&Vx_DSP_Dly_Verb_Matrix::computeAndSend);
}

void Vx_DSP_Dly_Verb_Matrix::handleEvent(const Vx_Event& event, int /*position*/) {
    const float v = event.value;
    const bool finite = std::isfinite(v);
    switch (event.port) {
        case kDecayPort:
            if (finite) decay_ = v;
            break;
        case kFlutterPort:
            if (finite) flutter_ = v;
            break;
        case kSizePort:
            if (finite) size_ = v;
            break;
        case kAllPassScalePort:
            if (finite) allPassScale_ = v;
            break;
        case kGroupPort:
            // The group comes from the integer field and any value in 0..15 is taken, odd ones
            // included.
            group_ = std::clamp(static_cast<int>(event.integer), 0, kLastGroup);
            break;
        case kAllPassRowPort:
            row_ = std::clamp(static_cast<int>(event.integer), 0, kRows - 1);
            break;
        case kStereoPort:
            // Either field being nonzero turns stereo on.
            stereo_ = event.integer != 0 || v != 0.0f;
            break;
        default:
            break;
    }
    // Every event marks a set due, even one that changed nothing: the spare ports resend the
    // all-pass lengths, and any other port, known or not, resends the combs.
    const int p = event.port;
    if (p == kAllPassScalePort || p == kAllPassRowPort || p == kAllPassSparePortA || p == kAllPassSparePortB) {
        allPassesDue_ = true;
    } else {
        combsDue_ = true;
    }
    setRender(&Vx_DSP_Dly_Verb_Matrix::computeAndSend);
}

Vx_DSP_Dly_Verb_Matrix::Comb Vx_DSP_Dly_Verb_Matrix::comb(int group, int k) const {
    // The group is clamped again here because the right set asks for group + 1. For example, with
    // group 0 and k = 1, kArrangement gives entry 2, which is 463.
    const float entry = kCombLengths[static_cast<std::size_t>(std::clamp(group, 0, kGroups - 1))]
                                    [static_cast<std::size_t>(kArrangement[static_cast<std::size_t>(k)])];
    // With 463, size 0.666667 and flutter 0: 463 / 44.1 · 0.666667 ≈ 7.0 units.
    const float length = entry / kSamplesPerUnit * size_ + flutter_ + kLengthOffset;
    // Clamped so that no input (a negative flutter or size) can make a feedback of 1 or more.
    const float open = std::clamp(1.0f - length / std::max(kDecayScale * decay_, length), 0.0f, 1.0f);
    const float squared = open * open;
    // The sixth power is the square cubed; the sign makes every gain 0 or negative. In the example
    // 0.993⁶ ≈ 0.959, so the gain is about −0.959.
    return {length, kSign * squared * squared * squared};
}

void Vx_DSP_Dly_Verb_Matrix::computeAndSend(int /*position*/, int /*count*/) {
    // Both flags are cleared only after sending, so one call sends every set marked since the last
    // one.
    if (combsDue_) sendCombs();
    if (allPassesDue_) sendAllPasses();
    combsDue_ = false;
    allPassesDue_ = false;
    setRender(&Vx_ModuleBase::sleep);
    // Sleep is both installed as the render routine and flagged in the engine's state word.
    stateWord() |= Vx_Engine::kAsleep;
}

void Vx_DSP_Dly_Verb_Matrix::sendCombs() {
    // When this is false, the right outputs keep whatever they were last sent.
    const bool right = stereo_ && rightConnected_;
    for (int k = 0; k < kCombs; ++k) {
        const Comb l = comb(group_, k);
        send(kLeftLengthOut + k, l.length);
        send(kLeftGainOut + k, l.gain);
        if (!right) continue;
        const Comb r = comb(group_ + 1, k);
        send(kRightLengthOut + k, r.length);
        send(kRightGainOut + k, r.gain);
    }
}

void Vx_DSP_Dly_Verb_Matrix::sendAllPasses() {
    const auto& row = kAllPassLengths[static_cast<std::size_t>(row_)];
    for (int k = 0; k < kAllPasses; ++k) {
        // For example, row 0's first entry at scale 1 gives 7.506 · 0.1 = 0.7506 units of 10 ms.
        send(kAllPassLengthOut + k, row[static_cast<std::size_t>(k)] * allPassScale_ * kAllPassUnits);
    }
}

// Every value is emitted at the module's current cursor position.
void Vx_DSP_Dly_Verb_Matrix::send(int outPort, float value) { emit(cursor(), outPort, 0, 0, value, nullptr); }
