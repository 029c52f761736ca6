/*
 * Shapes one or two channels with one of four memoryless waveshapers driven by per-sample drive
 * and mix signals, or copies or silences them instead. handleEvent records the held value or
 * streaming state of each input and the controls, restarts a one-buffer countdown and chooses the
 * render routine again. Each routine announces the output's activity, writes every sample through
 * a finite-normal test, and then counts down, so a static output sleeps once a full buffer length
 * has been written after the last event. Unconnected inputs read constant arrays of zeros, or of
 * ones for the drive, and connecting the right input makes the instance stereo.
 */
#include "dsp/effects/Saturation.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

#include "dsp/effects/clean_span.h"
#include "dsp/wide_path.h"
#include "engine/engine.h"

#if defined(ORVALIS_HAS_WIDE_PATH)
#include <immintrin.h>
#endif

namespace {

// No engine buffer is longer than a chunk, so these cover every position.
constexpr std::size_t kConstantLength = Vx_Engine::kMaxChunk + Vx_ModuleBase::kBufferPadding;
// Unconnected left, right and mix inputs read these zeros; an unconnected drive reads kUnity.
constexpr std::array<float, kConstantLength> kSilence{};
constexpr std::array<float, kConstantLength> kUnity = [] {
    std::array<float, kConstantLength> ones{};
    ones.fill(1.0f);
    return ones;
}();

// What an unconnected drive or mix reads: unity drive, dry mix.
constexpr float kNeutralDrive = 1.0f;
constexpr float kNeutralMix = 0.0f;

// NaN, infinities and denormals leave as 0; one branch-free select per sample.
inline float clean(float value) {
    // A NaN fails both comparisons and so also leaves as 0.
    const float magnitude = std::fabs(value);
    return magnitude >= FLT_MIN && magnitude <= FLT_MAX ? value : 0.0f;
}

// +0 and -0 both count as positive; NaN gives -1.
inline float signOf(float value) { return value >= 0.0f ? 1.0f : -1.0f; }

// D2's triangle fold of a magnitude into 0..1; it is flat at 1 beyond 5.
inline float triangleFold(float h) {
    // Each stretch of width 2 above 1 runs down or up again, so 2.5, 3.5 and 4.5 all fold to 0.5,
    // and 5 folds to 1 to meet the flat part.
    if (h > 5.0f) return 1.0f;
    if (h <= 1.0f) return h;
    if (h > 4.0f) h -= 4.0f;
    if (h >= 3.0f) return 4.0f - h;
    if (h >= 2.0f) return h - 2.0f;
    if (h > 1.0f) return 2.0f - h;
    return h;
}

}  // namespace

Vx_DSP_Saturation::Vx_DSP_Saturation(Vx_Engine& engine, bool inVoiceBlock) : Vx_ModuleBase(engine, inVoiceBlock) {
    allocateOutput(0);
    allocateOutput(1);
}

void Vx_DSP_Saturation::start() {
    setRender(&Vx_ModuleBase::sleep);
    told_ = Told::kNothing;
    left_ = {};
    right_ = {};
    drive_ = {kNeutralDrive, false};
    mix_ = {};
    alternativeMix_ = {};
    useAlternativeMix_ = false;
    shape_ = Shape::kNone;
    on_ = true;
    passWhileOff_ = false;
}

void Vx_DSP_Saturation::setInput(int port, float* pointer) {
    Vx_ModuleBase::setInput(port, pointer);
    if (port == kRightPort) stereo_ = pointer != nullptr;
}

// --- the shapers

float Vx_DSP_Saturation::shapeD1(float x, float a, float m) {
    // With x = 0.5, a = 1 and m = 1: u = 0.5, v = 0.875, and the knee gives 0.375 / 1.375 + 0.5,
    // about 0.773.
    const float u = 1.0f - std::fabs(x) * a;
    float v = 1.0f - u * u * u;
    // The knee keeps the shaped part below 1.5 however hard it is driven.
    if (v > 0.5f) v = (v - 0.5f) / (v - 0.5f + 1.0f) + 0.5f;
    return (1.0f - m) * x + m * signOf(x) * v;
}

float Vx_DSP_Saturation::shapeD2(float x, float a, float m) {
    // The drive enters at one eighth strength, so a = 9 doubles x. The dry share w reaches 0.45 at
    // full mix; with m = 0, x = 0.5 folds to h = 0.5 and gives 1 - 0.125 = 0.875.
    const float d = x * (1.0f + (a - 1.0f) * 0.125f);
    const float h = triangleFold(std::fabs(d));
    const float w = 0.45f * m;
    const float k = 1.0f - h;
    return (1.0f - k * k * k) * signOf(d) * (1.0f - w) + x * w;
}

float Vx_DSP_Saturation::shapeD3(float x, float a, float m) {
    // The drive enters at one sixth strength, so a = 7 doubles x. For d = 2.5 the fold gives h =
    // 0.5 with the sign turned over, so with m = 0 the result is -0.75.
    const float d = x * (1.0f + (a - 1.0f) * 0.16666667f);
    float s = signOf(d);
    float h = std::fabs(d);
    if (h > 1.0f) {
        // Every other fold turns the sign over; beyond 8 the shaped part is 0.
        float g = std::min(h, 8.0f);
        if (g > 4.0f) g -= 4.0f;
        if (g >= 3.0f) {
            h = 4.0f - g;
            s = -s;
        } else if (g >= 2.0f) {
            h = g - 2.0f;
            s = -s;
        } else {
            h = g > 1.0f ? 2.0f - g : g;
        }
    }
    const float w = 0.375f * m;
    const float k = 1.0f - h;
    return (1.0f - k * k) * s * (1.0f - w) + x * w;
}

float Vx_DSP_Saturation::shapeD4(float x, float a, float /*m*/) {
    // At a = 1, t is 0 and the result is x unchanged; with t > 0 it tends toward ±0.5 (1 + t) / t
    // as |x| grows.
    const float q = (a - 1.0f) * 0.18761726f;
    const float q2 = q * q;
    const float t = q2 * q2 * 100.0f;
    const float r = 2.0f * x;
    return 0.5f * r * (1.0f + t) / (std::fabs(r) * t + 1.0f);
}

// --- events

void Vx_DSP_Saturation::handleEvent(const Vx_Event& event, int position) {
    // Ports this module does not handle leave the countdown and the routine as they were.
    if (!applyEvent(event, position)) return;
    countdown_ = bufferLength();
    chooseRoutine();
    // A static output may hold a new constant: receivers read it only when told.
    if (!outputLive_) told_ = Told::kNothing;
}

bool Vx_DSP_Saturation::applyEvent(const Vx_Event& event, int position) {
    switch (event.port) {
        case kLeftPort:
            left_ = readHeld(kLeftPort, event.tag, position, 0.0f);
            return true;
        case kRightPort:
            right_ = readHeld(kRightPort, event.tag, position, 0.0f);
            return true;
        case kDrivePort:
            drive_ = readHeld(kDrivePort, event.tag, position, kNeutralDrive);
            return true;
        case kMixPort:
            mix_ = readHeld(kMixPort, event.tag, position, kNeutralMix);
            return true;
        case kAlternativeMixPort:
            alternativeMix_ = readHeld(kAlternativeMixPort, event.tag, position, kNeutralMix);
            return true;
        case kMixSelectPort:
            useAlternativeMix_ = event.integer != 0;
            return true;
        // Outside 0, the code is clamped to 20..23 and mapped onto kD1..kD4: 22 gives kD3, 30
        // gives kD4, and 5 or -1 give kD1.
        case kShapePort:
            // Codes from outside the list are taken to its nearest end.
            shape_ = event.integer == 0 ? Shape::kNone
                                        : static_cast<Shape>(std::clamp(event.integer, kFirstShapeCode,
                                                                        kLastShapeCode) -
                                                             kFirstShapeCode + 1);
            return true;
        case kOnPort:
            on_ = event.integer != 0;
            return true;
        case kOffModePort:
            passWhileOff_ = event.integer != 0;
            return true;
        default:
            return false;
    }
}

// Unconnected reads as a static default, a streaming input as live with value 0, and a static one
// as its sample at the event's position.
Vx_DSP_Saturation::Held Vx_DSP_Saturation::readHeld(int port, int tag, int position, float unconnected) const {
    const float* buffer = input(port);
    if (buffer == nullptr) return {unconnected, false};
    if (tag != kSignalStatic) return {0.0f, true};
    return {buffer[position], false};
}

// The mix select control decides which mix input the neutral test and the renderers use.
bool Vx_DSP_Saturation::heldMixLive() const { return useAlternativeMix_ ? alternativeMix_.live : mix_.live; }
float Vx_DSP_Saturation::heldMix() const { return useAlternativeMix_ ? alternativeMix_.value : mix_.value; }

// Neutral needs both a static drive of exactly 1 and a static mix of exactly 0 on the selected mix
// input.
void Vx_DSP_Saturation::chooseRoutine() {
    const bool inputLive = left_.live || (stereo_ && right_.live);
    if (!on_) {
        if (passWhileOff_) {
            setRender(&Vx_DSP_Saturation::renderPassThrough);
            outputLive_ = inputLive;
        } else {
            setRender(&Vx_DSP_Saturation::renderSilence);
            outputLive_ = false;
        }
        return;
    }
    const bool neutral = !drive_.live && drive_.value == 1.0f && !heldMixLive() && heldMix() == 0.0f;
    if (shape_ == Shape::kNone || neutral) {
        setRender(&Vx_DSP_Saturation::renderPassThrough);
        outputLive_ = inputLive;
        return;
    }
    chooseShaper();
    // Every shaper maps 0 to 0, so a silent input stays silent whatever drive and mix do.
    const bool inputStaticZero = !inputLive && left_.value == 0.0f && (!stereo_ || right_.value == 0.0f);
    // A static input of 0.3 under a streaming drive streams; a static input of 0 under the same
    // drive stays static.
    outputLive_ = inputLive || (!inputStaticZero && (drive_.live || heldMixLive()));
}

void Vx_DSP_Saturation::chooseShaper() {
    using Routine = void (Vx_DSP_Saturation::*)(int, int);
    static constexpr Routine kShapers[] = {
        &Vx_DSP_Saturation::renderShaped<&Vx_DSP_Saturation::shapeD1>,
        &Vx_DSP_Saturation::renderShaped<&Vx_DSP_Saturation::shapeD2>,
        &Vx_DSP_Saturation::renderShaped<&Vx_DSP_Saturation::shapeD3>,
        &Vx_DSP_Saturation::renderShaped<&Vx_DSP_Saturation::shapeD4>,
    };
    // Only reached with a shape set, so kD1..kD4 index 0..3.
    setRender(kShapers[static_cast<int>(shape_) - static_cast<int>(Shape::kD1)]);
}

// --- rendering

const float* Vx_DSP_Saturation::samples(int port) const {
    const float* buffer = input(port);
    return buffer != nullptr ? buffer : kSilence.data();
}

const float* Vx_DSP_Saturation::driveSamples() const {
    const float* buffer = input(kDrivePort);
    return buffer != nullptr ? buffer : kUnity.data();
}

const float* Vx_DSP_Saturation::mixSamples() const {
    return samples(useAlternativeMix_ ? kAlternativeMixPort : kMixPort);
}

// handleEvent resets told_ for static outputs, which is what makes static be announced again here.
void Vx_DSP_Saturation::announce(bool live) {
    const Told wanted = live ? Told::kLive : Told::kStatic;
    if (told_ == wanted) return;
    for (int port = 0; port < channels(); ++port) announceActivity(port, live ? kSignalActive : kSignalStatic);
    told_ = wanted;
}

// With a buffer length of 256 and blocks of 64, the fourth block brings the count to 0, and that
// block is handed to sleep as well.
void Vx_DSP_Saturation::countDown(int position, int count) {
    if (outputLive_) return;
    countdown_ -= count;
    if (countdown_ > 0) return;
    // Every position of the circular output buffers now holds the final value.
    setRender(&Vx_ModuleBase::sleep);
    sleep(position, count);
}

#if defined(__SSE2__)
namespace {

// shapeD1 on four samples: the same operations, the knee taken where v > 0.5.
__m128 shapeFourD1(__m128 x, __m128 a, __m128 m) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    // Clearing the sign bit with -0.0 gives the magnitude, as fabs does.
    const __m128 u = _mm_sub_ps(one, _mm_mul_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), x), a));
    const __m128 v = _mm_sub_ps(one, _mm_mul_ps(_mm_mul_ps(u, u), u));
    const __m128 over = _mm_sub_ps(v, half);
    const __m128 knee = _mm_add_ps(_mm_div_ps(over, _mm_add_ps(over, one)), half);
    const __m128 inKnee = _mm_cmpgt_ps(v, half);
    // The mask keeps the knee where v > 0.5 and v elsewhere, with no branch.
    const __m128 shaped = _mm_or_ps(_mm_and_ps(inKnee, knee), _mm_andnot_ps(inKnee, v));
    // As signOf: 1 from +0 up, -1 below (and for NaN).
    const __m128 positive = _mm_cmpge_ps(x, _mm_setzero_ps());
    const __m128 sign = _mm_or_ps(_mm_and_ps(positive, one), _mm_andnot_ps(positive, _mm_set1_ps(-1.0f)));
    return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, m), x), _mm_mul_ps(_mm_mul_ps(m, sign), shaped));
}

}  // namespace
#endif

#if defined(ORVALIS_HAS_WIDE_PATH)
namespace {

// shapeFourD1 on eight samples, then cleaned as clean_span::cleanFour does.
ORVALIS_AVX2 __m256 shapeEightD1(__m256 x, __m256 a, __m256 m) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 u = _mm256_sub_ps(one, _mm256_mul_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), x), a));
    const __m256 v = _mm256_sub_ps(one, _mm256_mul_ps(_mm256_mul_ps(u, u), u));
    const __m256 over = _mm256_sub_ps(v, half);
    const __m256 knee = _mm256_add_ps(_mm256_div_ps(over, _mm256_add_ps(over, one)), half);
    const __m256 inKnee = _mm256_cmp_ps(v, half, _CMP_GT_OQ);
    const __m256 shaped = _mm256_or_ps(_mm256_and_ps(inKnee, knee), _mm256_andnot_ps(inKnee, v));
    const __m256 positive = _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_GE_OQ);
    const __m256 sign = _mm256_or_ps(_mm256_and_ps(positive, one), _mm256_andnot_ps(positive, _mm256_set1_ps(-1.0f)));
    const __m256 y = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, m), x), _mm256_mul_ps(_mm256_mul_ps(m, sign), shaped));
    const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), y);
    const __m256 keep = _mm256_and_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(FLT_MIN), _CMP_GE_OQ),
                                      _mm256_cmp_ps(magnitude, _mm256_set1_ps(FLT_MAX), _CMP_LE_OQ));
    return _mm256_and_ps(y, keep);
}

// Eight samples at a time; returns how many were done.
ORVALIS_AVX2 int shapeD1Wide(const float* in, const float* drive, const float* mix, float* out, int count) {
    int n = 0;
    // Returns a multiple of eight; the caller adds it to its own position.
    for (; n + 8 <= count; n += 8) {
        _mm256_storeu_ps(out + n, shapeEightD1(_mm256_loadu_ps(in + n), _mm256_loadu_ps(drive + n),
                                               _mm256_loadu_ps(mix + n)));
    }
    return n;
}

}  // namespace
#endif

template <float (*kShaper)(float, float, float)>
void Vx_DSP_Saturation::renderShaped(int position, int count) {
    // Drive and mix are shared by both channels; only the signal buffers differ.
    announce(outputLive_);
    const float* drive = driveSamples();
    const float* mix = mixSamples();
    for (int port = 0; port < channels(); ++port) {
        const float* in = samples(port);
        float* out = outputBuffer(port);
        int n = position;
        const int end = position + count;
#if defined(ORVALIS_HAS_WIDE_PATH)
        // Only D1 has vector forms; D2 to D4 run entirely in the scalar loop.
        if constexpr (kShaper == &Vx_DSP_Saturation::shapeD1) {
            // The kernel gets pointers already offset to n and returns how many it wrote, hence
            // the addition.
            if (wide_path::enabled()) n += shapeD1Wide(in + n, drive + n, mix + n, out + n, end - n);
        }
#endif
#if defined(__SSE2__)
        if constexpr (kShaper == &Vx_DSP_Saturation::shapeD1) {
            for (; n + 4 <= end; n += 4) {
                const __m128 shaped = shapeFourD1(_mm_loadu_ps(in + n), _mm_loadu_ps(drive + n), _mm_loadu_ps(mix + n));
                _mm_storeu_ps(out + n, clean_span::cleanFour(shaped));
            }
        }
#endif
        // This loop finishes D1's remainder and does all of the other shapes.
        for (; n < end; ++n) out[n] = clean(kShaper(in[n], drive[n], mix[n]));
    }
    countDown(position, count);
}

void Vx_DSP_Saturation::renderPassThrough(int position, int count) {
    announce(outputLive_);
    for (int port = 0; port < channels(); ++port) {
        const float* in = samples(port);
        float* out = outputBuffer(port);
        // Even the pass-through zeroes any sample that is not a finite normal number.
        clean_span::copy(in + position, out + position, count);
    }
    countDown(position, count);
}

void Vx_DSP_Saturation::renderSilence(int position, int count) {
    // Silence is static, whatever the inputs do.
    announce(false);
    for (int port = 0; port < channels(); ++port) {
        float* out = outputBuffer(port) + position;
        std::fill(out, out + count, 0.0f);
    }
    countDown(position, count);
}
