#include "dsp/effects/Phaser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/effects/all_finite.h"
#include "dsp/effects/clean_span.h"
#include "dsp/effects/tail_watch.h"
#include "dsp/effects/number_limits.h"
#include "dsp/effects/swept_reads.h"
#include "dsp/wide_path.h"
#include "engine/engine.h"

#if defined(ORVALIS_HAS_WIDE_PATH)
#include <immintrin.h>
#endif

namespace {

// What an unconnected input reads.
constexpr std::array<float, Vx_Engine::kMaxChunk + Vx_ModuleBase::kBufferPadding> kSilence{};

constexpr int kShortestLine = 2048;
constexpr float kDelayScale = 0.01f * 0.3333f;  // c0 = fs * this: the delay spans 0..2 c0 (about 6.7 ms)
constexpr float kFeedbackScale = 0.98f;         // keeps the loop gain below 0.98 at full resonance
// The decaying feedback tail is cut here instead of running on into denormals.
constexpr float kTinySample = 1e-10f;

float finiteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

#if defined(ORVALIS_HAS_WIDE_PATH)
// The swept delay's whole parts and fractions, eight samples at a time: the
// four-wide loop's operations lane by lane. Returns how many samples were
// done; their smallest whole part, folded to four lanes, joins `nearest`.
ORVALIS_AVX2 int sweptDelaysInEights(const float* lfo, int count, float depth, float offset, float ceilingValue,
                                     float* fraction, int32_t* whole, __m128i& nearest) {
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 depthEight = _mm256_set1_ps(depth);
    const __m256 offsetEight = _mm256_set1_ps(offset);
    const __m256 ceiling = _mm256_set1_ps(ceilingValue);
    __m256i nearestEight = _mm256_set1_epi32(std::numeric_limits<int32_t>::max());
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 swept =
            _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(lfo + i), half), depthEight), offsetEight);
        const __m256 d = _mm256_min_ps(_mm256_max_ps(swept, _mm256_setzero_ps()), ceiling);
        const __m256i wholeEight = _mm256_cvttps_epi32(d);
        _mm256_storeu_ps(fraction + i, _mm256_sub_ps(d, _mm256_cvtepi32_ps(wholeEight)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(whole + i), wholeEight);
        nearestEight = _mm256_min_epi32(nearestEight, wholeEight);
    }
    nearest = _mm_min_epi32(nearest, _mm_min_epi32(_mm256_castsi256_si128(nearestEight),
                                                   _mm256_extracti128_si256(nearestEight, 1)));
    return i;
}
#endif

}  // namespace

int Vx_DSP_Phaser::lineLengthFor(int internalRate) {
    int length = kShortestLine;
    for (int limit : {48000, 96000, 192000}) {
        if (internalRate > limit) length *= 2;
    }
    return length;
}

Vx_DSP_Phaser::Vx_DSP_Phaser(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock),
      line_(std::make_unique<float[]>(static_cast<std::size_t>(lineLengthFor(engine.internalRate())))),
      lineLength_(lineLengthFor(engine.internalRate())),
      mask_(static_cast<uint32_t>(lineLength_ - 1)),
      scale_(static_cast<float>(engine.internalRate()) * kDelayScale),
      maxDelay_(static_cast<float>(lineLength_ - 2)) {
    allocateOutput(0);
    start();
}

void Vx_DSP_Phaser::start() {
    on_ = 1;
    mode_ = kModeOff;
    bypass_ = 0;
    outputTag_ = kUndetermined;
    scale_ = static_cast<float>(engine().internalRate()) * kDelayScale;
    countdown_ = 0;
    clearLine();
    setRender(&Vx_ModuleBase::sleep);
}

void Vx_DSP_Phaser::suspend() {
    countdown_ = 0;
    clearLine();
}

void Vx_DSP_Phaser::clear() {
    clearLine();
    float* out = outputBuffer(0);
    std::fill(out, out + bufferLength() + kBufferPadding, 0.0f);
}

void Vx_DSP_Phaser::clearLine() {
    std::fill(line_.get(), line_.get() + lineLength_, 0.0f);
    write_ = 0;
    quietRun_ = 0;
}

const float* Vx_DSP_Phaser::signal(int port) const {
    const float* buffer = input(port);
    return buffer != nullptr ? buffer : kSilence.data();
}

// --- events

void Vx_DSP_Phaser::handleEvent(const Vx_Event& event, int position) {
    countdown_ = bufferLength();
    if (applyEvent(event, position)) chooseRoutine();
}

bool Vx_DSP_Phaser::applyEvent(const Vx_Event& event, int position) {
    switch (event.port) {
        case kAudioPort:
            inputTag_ = event.tag != 0 ? 1 : 0;
            heldInput_ = inputTag_ != 0 ? 1.0f : finiteOrZero(signal(kAudioPort)[position]);
            return true;
        case kResonancePort:
            // Above 1 the loop gain would pass 0.98 and the comb could run away.
            if (std::isfinite(event.value)) resonance_ = std::clamp(event.value, 0.0f, 1.0f);
            return false;
        case kModePort:
            // Only the two types exist; anything else passes the signal through.
            mode_ = (event.integer == kModeType1 || event.integer == kModeType2) ? event.integer : kModeOff;
            return true;
        case kOnPort: {
            const bool switchingOn = on_ == 0 && event.integer != 0;
            on_ = event.integer != 0 ? 1 : 0;
            if (switchingOn) clearLine();
            return true;
        }
        case kBypassPort:
            bypass_ = event.integer != 0 ? 1 : 0;
            return true;
        case kOffModePort:
            offMode_ = event.integer != 0 ? 1 : 0;
            return true;
        default:  // sweep and centre are read at every render call
            return false;
    }
}

void Vx_DSP_Phaser::chooseRoutine() {
    if ((offMode_ != 0 && on_ == 0) || mode_ == kModeOff || bypass_ != 0) {
        if (inputTag_ == 0) outputTag_ = kUndetermined;  // tell the (static) input again
        setRender(&Vx_DSP_Phaser::renderPassThrough);
        return;
    }
    if (on_ == 0) {
        setRender(&Vx_DSP_Phaser::renderSilence);
        return;
    }
    silentInput_ = inputTag_ == 0 && heldInput_ == 0.0f;
    quietRun_ = 0;
    if (mode_ == kModeType1) {
        setRender(&Vx_DSP_Phaser::renderComb<1>);
    } else {
        setRender(&Vx_DSP_Phaser::renderComb<-1>);
    }
}

void Vx_DSP_Phaser::setOutputActivity(int activity) {
    outputTag_ = activity;
    announceActivity(0, activity == kActive ? kSignalActive : kSignalStatic);
}

// --- rendering

template <int kSign>
void Vx_DSP_Phaser::renderComb(int position, int count) {
    if (outputTag_ != kActive) setOutputActivity(kActive);
    // Centre and sweep hold for the whole call; only the LFO moves within it.
    const float centre = finiteOrZero(signal(kCentrePort)[position]);
    const float sweep = finiteOrZero(signal(kSweepPort)[position]);
    const float offset = (centre + 0.5f) * scale_;
    const float depth = sweep * scale_;
    const float feedback = resonance_ * kFeedbackScale * static_cast<float>(kSign);
    const float* lfo = signal(kLfoPort) + position;
    const float* in = signal(kAudioPort) + position;
    float* out = outputBuffer(0) + position;
    float* line = line_.get();
    uint32_t head = write_;
    int i = combFourAtATime(lfo, in, out, count, depth, offset, feedback, head);
    for (; i < count; ++i) {
        // fmax first: a NaN delay becomes 0, and the clamp keeps the conversion defined.
        const float d = limits::atMost(limits::atLeast((lfo[i] + 0.5f) * depth + offset, 0.0f), maxDelay_);
        const float whole = std::trunc(d);
        const uint32_t at = (head + static_cast<uint32_t>(whole)) & mask_;
        const float a = line[at];
        const float delayed = a + (line[(at + 1) & mask_] - a) * (d - whole);
        float y = delayed * feedback + in[i];
        if (std::fabs(y) < kTinySample) y = 0.0f;
        head = (head - 1) & mask_;
        line[head] = y;
        out[i] = y;
    }
    write_ = head;
    recoverIfNonFinite(out, count);
    if (silentInput_) watchForSilence(out, count);
}

// Four samples at a time, same operations, while every read of the chunk
// reaches at least four samples back: then no read waits on a sample of its
// own four, and the four reads may all come before the four writes. Returns
// how many samples it rendered (a multiple of four, or none); `head` moves on
// with them.
int Vx_DSP_Phaser::combFourAtATime(const float* lfo, const float* in, float* out, int count, float depth,
                                   float offset, float feedback, uint32_t& head) {
#if defined(__SSE2__)
    const int fours = count / 4 * 4;
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 depthFour = _mm_set1_ps(depth);
    const __m128 offsetFour = _mm_set1_ps(offset);
    const __m128 ceiling = _mm_set1_ps(maxDelay_);
    __m128i nearestFour = _mm_set1_epi32(std::numeric_limits<int32_t>::max());
    int located = 0;
#if defined(ORVALIS_HAS_WIDE_PATH)
    if (wide_path::enabled()) {
        located = sweptDelaysInEights(lfo, fours, depth, offset, maxDelay_, fraction_.data(),
                                      whole_.data(), nearestFour);
    }
#endif
    for (int i = located; i < fours; i += 4) {
        const __m128 swept = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_loadu_ps(lfo + i), half), depthFour), offsetFour);
        // As limits::atLeast then atMost: a NaN becomes 0; 0 <= d < 2^31, so the conversion truncates as std::trunc.
        const __m128 d = _mm_min_ps(_mm_max_ps(swept, _mm_setzero_ps()), ceiling);
        const __m128i whole = _mm_cvttps_epi32(d);
        _mm_storeu_ps(fraction_.data() + i, _mm_sub_ps(d, _mm_cvtepi32_ps(whole)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(whole_.data() + i), whole);
        const __m128i less = _mm_cmplt_epi32(whole, nearestFour);
        nearestFour = _mm_or_si128(_mm_and_si128(less, whole), _mm_andnot_si128(less, nearestFour));
    }
    alignas(16) std::array<int32_t, 4> nearest{};
    _mm_store_si128(reinterpret_cast<__m128i*>(nearest.data()), nearestFour);
    if (fours == 0 || *std::min_element(nearest.begin(), nearest.end()) < 3) return 0;
    float* line = line_.get();
    const uint32_t mask = mask_;
    const __m128 feedbackFour = _mm_set1_ps(feedback);
    const __m128 tiny = _mm_set1_ps(kTinySample);
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (int i = 0; i < fours; i += 4) {
        __m128 first;
        __m128 second;
        const __m128i wholeFour = _mm_loadu_si128(reinterpret_cast<const __m128i*>(whole_.data() + i));
        const uint32_t firstAt = (head + whole_[static_cast<std::size_t>(i)]) & mask;
        if (swept_reads::sideBySide(wholeFour, firstAt, mask)) {
            swept_reads::loadSideBySide(line, firstAt, first, second);
        } else {
            std::array<float, 4> a{};
            std::array<float, 4> b{};
            for (uint32_t k = 0; k < 4; ++k) {
                // Sample i + k reads behind the head it would have had: head - k.
                const uint32_t at = (head - k + whole_[static_cast<std::size_t>(i) + k]) & mask;
                a[k] = line[at];
                b[k] = line[(at + 1) & mask];
            }
            first = _mm_loadu_ps(a.data());
            second = _mm_loadu_ps(b.data());
        }
        const __m128 delayed =
            _mm_add_ps(first, _mm_mul_ps(_mm_sub_ps(second, first), _mm_loadu_ps(fraction_.data() + i)));
        __m128 y = _mm_add_ps(_mm_mul_ps(delayed, feedbackFour), _mm_loadu_ps(in + i));
        y = _mm_andnot_ps(_mm_cmplt_ps(_mm_andnot_ps(sign, y), tiny), y);  // a NaN stays, as in the loop
        _mm_storeu_ps(out + i, y);
        if (head >= 4) {
            _mm_storeu_ps(line + head - 4, _mm_shuffle_ps(y, y, _MM_SHUFFLE(0, 1, 2, 3)));
        } else {
            for (uint32_t k = 0; k < 4; ++k) line[(head - 1 - k) & mask] = out[i + static_cast<int>(k)];
        }
        head = (head - 4) & mask;
    }
    return fours;
#else
    static_cast<void>(lfo), static_cast<void>(in), static_cast<void>(out), static_cast<void>(count);
    static_cast<void>(depth), static_cast<void>(offset), static_cast<void>(feedback), static_cast<void>(head);
    return 0;
#endif
}

void Vx_DSP_Phaser::recoverIfNonFinite(float* out, int count) {
    if (allFinite(out, count)) return;
    // The line holds the bad sample and everything it fed; it starts again from rest.
    clearLine();
    std::fill(out, out + count, 0.0f);
}

void Vx_DSP_Phaser::watchForSilence(const float* out, int count) {
    const bool quiet = Vx_TailWatch::peakOf(out, count) < Vx_TailWatch::kQuiet;
    quietRun_ = quiet ? quietRun_ + count : 0;
    // A whole line length written below -120 dBFS means nothing audible is left in the line.
    if (quietRun_ < lineLength_) return;
    countdown_ = bufferLength();
    setRender(&Vx_DSP_Phaser::renderSilence);
}

void Vx_DSP_Phaser::renderPassThrough(int position, int count) {
    if (inputTag_ != outputTag_) setOutputActivity(inputTag_ != 0 ? kActive : kStatic);
    if (outputTag_ == kStatic) countDownToSleep(count);
    const float* in = signal(kAudioPort) + position;
    float* out = outputBuffer(0) + position;
    clean_span::copyNumbers(in, out, count);
}

void Vx_DSP_Phaser::renderSilence(int position, int count) {
    if (outputTag_ != kStatic) setOutputActivity(kStatic);
    countDownToSleep(count);
    float* out = outputBuffer(0) + position;
    std::fill(out, out + count, 0.0f);
}

void Vx_DSP_Phaser::countDownToSleep(int count) {
    countdown_ -= count;
    if (countdown_ >= 0) return;
    // Every position of the circular output buffer holds the final value by now.
    setRender(&Vx_ModuleBase::sleep);
}
