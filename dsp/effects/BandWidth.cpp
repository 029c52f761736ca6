#include "dsp/effects/BandWidth.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/wide_path.h"
#include "engine/engine.h"

#if defined(ORVALIS_HAS_WIDE_PATH)
#include <immintrin.h>
#endif

namespace {

// What an unconnected input reads.
constexpr std::array<float, Vx_Engine::kMaxChunk + Vx_ModuleBase::kBufferPadding> kSilence{};

constexpr int kShortestHistory = 8192;
constexpr float kLongestWindowPerSample = 0.01f * 0.05f;  // the longest window is fs / 2000 samples

float finiteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }
float flushTiny(float value) { return std::fabs(value) < FLT_MIN ? 0.0f : value; }

#if defined(ORVALIS_HAS_WIDE_PATH)
// The plain sum, eight samples at a time: the four-wide loop's operations
// lane by lane. Returns how many samples were done; a non-finite sum sets
// its lane of `notFinite`.
ORVALIS_AVX2 int plainSumInEights(const float* left, const float* right, float* out, int count, __m128& notFinite) {
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 smallest = _mm256_set1_ps(FLT_MIN);
    const __m256 largest = _mm256_set1_ps(FLT_MAX);
    __m256 bad = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 sum = _mm256_add_ps(_mm256_loadu_ps(left + i), _mm256_loadu_ps(right + i));
        const __m256 magnitude = _mm256_andnot_ps(sign, sum);
        _mm256_storeu_ps(out + i, _mm256_andnot_ps(_mm256_cmp_ps(magnitude, smallest, _CMP_LT_OQ), sum));
        bad = _mm256_or_ps(bad, _mm256_cmp_ps(magnitude, largest, _CMP_NLE_UQ));  // NaN too
    }
    notFinite = _mm_or_ps(notFinite, _mm_or_ps(_mm256_castps256_ps128(bad), _mm256_extractf128_ps(bad, 1)));
    return i;
}
#endif

}  // namespace

int Vx_DSP_BandWidth::historySizeFor(int internalRate) {
    int size = kShortestHistory;
    for (int limit : {48000, 96000, 192000}) {
        if (internalRate > limit) size *= 2;
    }
    return size;
}

Vx_DSP_BandWidth::Vx_DSP_BandWidth(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock),
      history_(std::make_unique<float[]>(static_cast<std::size_t>(historySizeFor(engine.internalRate())))),
      mask_(static_cast<uint32_t>(historySizeFor(engine.internalRate()) - 1)),
      longest_(1) {
    allocateOutput(kOut);
    start();
}

void Vx_DSP_BandWidth::start() {
    on_ = true;
    quality_ = 0.0f;
    lengthScale_ = 1.0f;
    outputTag_ = kUndetermined;
    countdown_ = 0;
    // A connected source that has not announced itself yet may well be streaming.
    left_ = {input(kLeftPort) != nullptr, 0.0f};
    right_ = {input(kRightPort) != nullptr, 0.0f};
    clearHistory();
    updateTarget();
    chooseRoutine();
}

void Vx_DSP_BandWidth::suspend() { clearHistory(); }

void Vx_DSP_BandWidth::clear() {
    clearHistory();
    for (int port : {kOut, kSecondOut}) {
        float* out = outputBuffer(port);
        if (out != nullptr) std::fill(out, out + bufferLength() + kBufferPadding, 0.0f);
    }
}

void Vx_DSP_BandWidth::onConnect(int outPort, int /*targetIndex*/) {
    if (outPort != kSecondOut || secondInUse_) return;
    secondInUse_ = allocateOutput(kSecondOut) != nullptr;
}

void Vx_DSP_BandWidth::clearHistory() {
    std::fill(history_.get(), history_.get() + mask_ + 1, 0.0f);
    head_ = 0;
    sum_ = 0.0;
    window_ = 0;  // grows to the target over the first samples
}

const float* Vx_DSP_BandWidth::signal(int port) const {
    const float* buffer = input(port);
    return buffer != nullptr ? buffer : kSilence.data();
}

// --- events

void Vx_DSP_BandWidth::handleEvent(const Vx_Event& event, int position) {
    applyEvent(event, position);
    chooseRoutine();
}

void Vx_DSP_BandWidth::applyEvent(const Vx_Event& event, int position) {
    switch (event.port) {
        case kLeftPort:
        case kRightPort: {
            Input& side = event.port == kLeftPort ? left_ : right_;
            const bool connected = input(event.port) != nullptr;
            side.live = connected && event.tag != kSignalStatic;
            side.value = connected && !side.live ? flushTiny(finiteOrZero(signal(event.port)[position])) : 0.0f;
            break;
        }
        case kQualityPort:
            if (std::isfinite(event.value)) quality_ = std::clamp(event.value, 0.0f, 1.0f);
            updateTarget();
            break;
        case kLengthScalePort:
            if (std::isfinite(event.value)) lengthScale_ = event.value;
            updateTarget();
            break;
        case kOnPort:
            on_ = event.tag == kSignalActive || event.value != 0.0f || event.integer != 0;
            updateTarget();
            break;
        default:  // the auxiliary input is not used
            break;
    }
}

void Vx_DSP_BandWidth::updateTarget() {
    const float longest = static_cast<float>(engine().internalRate()) * kLongestWindowPerSample * lengthScale_;
    // Clamped as a float first: a huge or NaN scale still converts to a window the history holds.
    longest_ = static_cast<int>(std::fmin(std::fmax(longest, 1.0f), static_cast<float>(mask_)));
    target_ = on_ ? std::max(1, static_cast<int>(static_cast<float>(longest_) * quality_)) : 1;
}

void Vx_DSP_BandWidth::chooseRoutine() {
    countdown_ = bufferLength();
    // Static inputs leave a window still to run out before the output holds still.
    settle_ = left_.live || right_.live ? 0 : std::max(window_, target_) + 1;
    if (window_ == 1 && target_ == 1) {
        setRender(&Vx_DSP_BandWidth::renderAverage<true>);
    } else {
        setRender(&Vx_DSP_BandWidth::renderAverage<false>);
    }
}

void Vx_DSP_BandWidth::setOutputActivity(int activity) {
    outputTag_ = activity;
    const SignalActivity tag = activity == kActive ? kSignalActive : kSignalStatic;
    announceActivity(kOut, tag);
    if (secondInUse_) announceActivity(kSecondOut, tag);
}

// --- rendering

// A window of one is the plain sum: four samples at a time where SSE2 is
// there, the history filled behind it in one or two straight copies.
bool Vx_DSP_BandWidth::writePlainSum(const float* left, const float* right, float* out, int count) {
    bool nonFinite = false;
    int i = 0;
#if defined(__SSE2__)
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 smallest = _mm_set1_ps(FLT_MIN);
    const __m128 largest = _mm_set1_ps(FLT_MAX);
    __m128 notFinite = _mm_setzero_ps();
#if defined(ORVALIS_HAS_WIDE_PATH)
    if (wide_path::enabled()) i = plainSumInEights(left, right, out, count, notFinite);
#endif
    for (; i + 4 <= count; i += 4) {
        const __m128 sum = _mm_add_ps(_mm_loadu_ps(left + i), _mm_loadu_ps(right + i));
        const __m128 magnitude = _mm_andnot_ps(sign, sum);
        // As flushTiny: below the smallest normal becomes 0; NaN and infinities stay.
        _mm_storeu_ps(out + i, _mm_andnot_ps(_mm_cmplt_ps(magnitude, smallest), sum));
        notFinite = _mm_or_ps(notFinite, _mm_cmpnle_ps(magnitude, largest));  // NaN too
    }
    nonFinite = _mm_movemask_ps(notFinite) != 0;
#endif
    for (; i < count; ++i) {
        out[i] = flushTiny(left[i] + right[i]);
        nonFinite |= !std::isfinite(out[i]);
    }
    if (count > 0) {
        float* history = history_.get();
        const uint32_t start = head_ & mask_;
        const int beforeWrap = std::min(count, static_cast<int>(mask_ + 1 - start));
        std::copy_n(out, beforeWrap, history + start);
        std::copy_n(out + beforeWrap, count - beforeWrap, history);
        head_ = (head_ + static_cast<uint32_t>(count)) & mask_;
        sum_ = out[count - 1];
    }
    return nonFinite;
}

template <bool kPlainSum>
void Vx_DSP_BandWidth::renderAverage(int position, int count) {
    if (outputTag_ != kActive) setOutputActivity(kActive);
    const float* left = signal(kLeftPort) + position;
    const float* right = signal(kRightPort) + position;
    float* out = outputBuffer(kOut) + position;
    if constexpr (kPlainSum) {
        afterAverage(position, count, writePlainSum(left, right, out, count));
        return;
    }
    float* history = history_.get();
    bool nonFinite = false;
    for (int i = 0; i < count; ++i) {
        const float s = flushTiny(left[i] + right[i]);
        nonFinite |= !std::isfinite(s);
        if constexpr (kPlainSum) {
            sum_ = s;
            out[i] = s;
        } else {
            // The window moves one step towards its target before the new sum enters.
            if (window_ < target_) {
                sum_ += history[(head_ - 1 - static_cast<uint32_t>(window_)) & mask_];
                ++window_;
            } else if (window_ > target_) {
                sum_ -= history[(head_ - static_cast<uint32_t>(window_)) & mask_];
                --window_;
            }
            sum_ += static_cast<double>(s) - history[(head_ - static_cast<uint32_t>(window_)) & mask_];
            out[i] = flushTiny(static_cast<float>(sum_ / window_));
        }
        history[head_ & mask_] = s;
        head_ = (head_ + 1) & mask_;
    }
    afterAverage(position, count, nonFinite);
}

void Vx_DSP_BandWidth::afterAverage(int position, int count, bool nonFinite) {
    if (nonFinite) {
        // The history and the running sum hold the bad sample; they start again from rest.
        clearHistory();
        std::fill_n(outputBuffer(kOut) + position, count, 0.0f);
    }
    if (!nonFinite && window_ == 1 && target_ == 1) setRender(&Vx_DSP_BandWidth::renderAverage<true>);
    copyToSecond(position, count);
    if (settle_ == 0) return;
    settle_ = std::max(settle_ - count, 0);
    if (settle_ == 0) settleOn(flushTiny(left_.value + right_.value));
}

// The window has run out over constant inputs: it holds the constant, and so does the output.
void Vx_DSP_BandWidth::settleOn(float constant) {
    for (int k = 1; k <= longest_ + 1; ++k) history_[(head_ - static_cast<uint32_t>(k)) & mask_] = constant;
    window_ = target_;
    sum_ = static_cast<double>(constant) * window_;
    countdown_ = bufferLength();
    setRender(&Vx_DSP_BandWidth::renderStatic);
}

void Vx_DSP_BandWidth::renderStatic(int position, int count) {
    if (outputTag_ != kStatic) setOutputActivity(kStatic);
    std::fill_n(outputBuffer(kOut) + position, count, flushTiny(left_.value + right_.value));
    copyToSecond(position, count);
    countdown_ -= count;
    if (countdown_ >= 0) return;
    // Every position of the circular output buffers holds the constant by now.
    setRender(&Vx_ModuleBase::sleep);
}

void Vx_DSP_BandWidth::copyToSecond(int position, int count) {
    if (!secondInUse_) return;
    std::copy_n(outputBuffer(kOut) + position, count, outputBuffer(kSecondOut) + position);
}
