#include "dsp/effects/Delay.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/effects/line_steps.h"
#include "dsp/effects/tail_watch.h"
#include "dsp/effects/number_limits.h"
#include "engine/engine.h"

namespace {

using namespace line_steps;

// Delay times are often doubled (a note value to the next): the repeats then
// still find what was played.
constexpr int kLineHeadroom = 2;

// What an unconnected input reads.
constexpr std::array<float, Vx_Engine::kMaxChunk + Vx_ModuleBase::kBufferPadding> kSilence{};

constexpr int kLongestLineLog2 = 19;
constexpr float kHundredthsScale = 0.01f;  // fs * this samples per unit
constexpr float kTenSecondsScale = 10.0f;  // fs * this samples per unit
constexpr float kSamplesScale = 10.0f;     // ten samples per unit, whatever the rate
constexpr float kSmoothingRate = 44100.0f; // the smoothing amount is meant for this rate

float finiteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }
float flushTiny(float value) { return std::fabs(value) < FLT_MIN ? 0.0f : value; }

}  // namespace

int Vx_DSP_Delay::lineSizeFor(int sizeIndex, int internalRate) {
    const int index = std::clamp(sizeIndex, kLargestSizeIndex, kSmallestSizeIndex);
    int size = 1 << (kLongestLineLog2 - index);
    for (int limit : {48000, 96000, 192000}) {
        if (internalRate > limit) size *= 2;
    }
    return size;
}

float Vx_DSP_Delay::unitScaleFor(int units, int internalRate) {
    const float rate = static_cast<float>(internalRate);
    switch (units) {
        case 0:
            return rate * kTenSecondsScale;
        case 2:
            return kSamplesScale;
        default:
            return rate * kHundredthsScale;
    }
}

Vx_DSP_Delay::Vx_DSP_Delay(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock),
      line_(1, lineSizeFor(kLargestSizeIndex, engine.internalRate()), kLineHeadroom),
      unitScale_(unitScaleFor(1, engine.internalRate())) {
    allocateOutput(0);
    start();
}

void Vx_DSP_Delay::start() {
    enabled_ = true;
    bypass_ = false;
    mode_ = 1;
    feedback_ = 0.0f;
    smoothing_ = 0.0f;
    unitScale_ = unitScaleFor(1, engine().internalRate());
    outputTag_ = kUndetermined;
    // A connected source that has not announced itself yet may well be streaming.
    inputTag_ = input(kAudioPort) != nullptr ? 1 : 0;
    countdown_ = 0;
    setLineSize(1);
    setRender(&Vx_ModuleBase::sleep);
}

void Vx_DSP_Delay::suspend() {
    countdown_ = 0;
    clearLine();
}

void Vx_DSP_Delay::clear() {
    clearLine();
    float* out = outputBuffer(0);
    std::fill(out, out + bufferLength() + kBufferPadding, 0.0f);
}

void Vx_DSP_Delay::setLineSize(int sizeIndex) {
    const int size = lineSizeFor(sizeIndex, engine().internalRate());
    line_.setSize(size);
    maxDelay_ = static_cast<float>(size - 2);
    clearLine();
}

void Vx_DSP_Delay::clearLine() {
    line_.clear();
    smoothed_ = 0.0f;
    quietRun_ = lineSize();  // a cleared line is all zeros
}

const float* Vx_DSP_Delay::signal(int port) const {
    const float* buffer = input(port);
    return buffer != nullptr ? buffer : kSilence.data();
}

float Vx_DSP_Delay::delayInSamples(float time) const {
    // fmax first: a NaN time becomes 0, and the clamp keeps the conversion defined.
    return limits::atMost(limits::atLeast(time * unitScale_, 0.0f), maxDelay_);
}

// --- events

void Vx_DSP_Delay::handleEvent(const Vx_Event& event, int position) {
    countdown_ = bufferLength();
    applyEvent(event, position);
    chooseRoutine();
}

void Vx_DSP_Delay::applyEvent(const Vx_Event& event, int position) {
    switch (event.port) {
        case kAudioPort:
            inputTag_ = event.tag != 0 ? 1 : 0;
            heldInput_ = inputTag_ != 0 ? 1.0f : finiteOrZero(signal(kAudioPort)[position]);
            break;
        case kTimePort:
            timeTag_ = event.tag != 0 ? 1 : 0;
            heldTime_ = finiteOrZero(input(kTimePort) != nullptr ? input(kTimePort)[position] : event.value);
            break;
        case kFeedbackPort:
            if (std::isfinite(event.value)) feedback_ = event.value;
            break;
        case kSmoothingPort: {
            const float scale = std::fmin(1.0f, kSmoothingRate / static_cast<float>(engine().internalRate()));
            // At 1 or above the one-pole would hold or diverge.
            if (std::isfinite(event.value)) smoothing_ = std::clamp(event.value * scale, 0.0f, 0.999f);
            break;
        }
        case kModePort:
            mode_ = event.integer;
            break;
        case kUnitsPort:
            unitScale_ = unitScaleFor(event.integer, engine().internalRate());
            break;
        case kSizePort:
            setLineSize(event.integer);
            break;
        case kEnablePort: {
            const bool enable = event.tag == kSignalActive || event.value != 0.0f;
            if (enable && !enabled_) clearLine();
            enabled_ = enable;
            break;
        }
        case kClearPort:
            if (event.integer > 0) clearLine();
            break;
        case kBypassPort:
            bypass_ = event.integer != 0;
            break;
        default:
            break;
    }
}

void Vx_DSP_Delay::chooseRoutine() {
    using Routine = void (Vx_DSP_Delay::*)(int, int);
    // [time streams][feedback][smoothing]
    static constexpr Routine kRoutines[2][2][2] = {
        {{&Vx_DSP_Delay::renderDelay<false, false, false>, &Vx_DSP_Delay::renderDelay<false, false, true>},
         {&Vx_DSP_Delay::renderDelay<false, true, false>, &Vx_DSP_Delay::renderDelay<false, true, true>}},
        {{&Vx_DSP_Delay::renderDelay<true, false, false>, &Vx_DSP_Delay::renderDelay<true, false, true>},
         {&Vx_DSP_Delay::renderDelay<true, true, false>, &Vx_DSP_Delay::renderDelay<true, true, true>}},
    };
    if (bypass_) {
        if (inputTag_ == 0) outputTag_ = kUndetermined;  // tell the (static) input again
        setRender(&Vx_DSP_Delay::renderPassThrough);
        return;
    }
    if (!enabled_) {
        setRender(&Vx_DSP_Delay::renderSilence);
        return;
    }
    // Mode 0 keeps the time fixed for a whole call even while it streams.
    const bool timeStreams = timeTag_ != 0 && mode_ != 0 && input(kTimePort) != nullptr;
    setRender(kRoutines[timeStreams][feedback_ != 0.0f][smoothing_ != 0.0f]);
}

void Vx_DSP_Delay::setOutputActivity(int activity) {
    outputTag_ = activity;
    announceActivity(0, activity == kActive ? kSignalActive : kSignalStatic);
}

// --- rendering

#if defined(__SSE2__)
// A fixed delay, four samples at a time: their inputs go into the line, the
// four reads (side by side, backwards) are interpolated four wide, and with
// feedback the four results go back into what was written. That reads and
// writes what the one-sample loop does while no read reaches a sample a
// later one of the four writes (the ring is longer than the delay by more
// than four) and, with feedback, every read reaches back past the four.
template <bool kFeedback>
bool Vx_DSP_Delay::fitsFourAtATime(float delay) const {
    const auto reach = static_cast<uint64_t>(std::trunc(delay));
    return (!kFeedback || reach >= 4) && reach + 5 <= static_cast<uint64_t>(line_.mask()) + 1;
}

// Stops before a four that would wrap the ring. Returns how many samples
// were done; `w`, `nonFinite` and `written` carry on as the one-sample loop
// keeps them.
template <bool kFeedback>
int Vx_DSP_Delay::fourAtATime(const float* in, float* out, int count, float delay, uint32_t& w, bool& nonFinite,
                              float& written) {
    float* line = line_.line(0);
    const uint32_t mask = line_.mask();
    const float whole = std::trunc(delay);
    const auto reach = static_cast<uint32_t>(whole);
    const __m128 fraction = _mm_set1_ps(delay - whole);
    const __m128 feedback = _mm_set1_ps(feedback_);
    __m128 bad = _mm_setzero_ps();
    __m128 loudest = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const uint32_t first = (w - 1) & mask;  // where sample i goes
        const uint32_t at = (first + reach) & mask;
        if (first < 3 || at < 3 || at >= mask) break;
        float* four = line + first - 3;
        __m128 x = flushTinyFour(_mm_loadu_ps(in + i));
        if constexpr (!kFeedback) _mm_storeu_ps(four, reversed(x));
        const __m128 a = reversed(_mm_loadu_ps(line + at - 3));
        const __m128 b = reversed(_mm_loadu_ps(line + at - 2));
        const __m128 y = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), fraction));
        if constexpr (kFeedback) {
            const __m128 fed = _mm_add_ps(x, _mm_mul_ps(feedback, y));
            bad = _mm_or_ps(bad, notFinite(fed));
            x = flushTinyFour(boundedFour(fed));
            _mm_storeu_ps(four, reversed(x));
        }
        bad = _mm_or_ps(bad, notFinite(y));
        loudest = _mm_max_ps(magnitudeOf(x), loudest);  // a NaN input leaves it, as std::max does
        _mm_storeu_ps(out + i, y);
        w = first - 3;
    }
    nonFinite |= _mm_movemask_ps(bad) != 0;
    raiseToLoudest(loudest, written);
    return i;
}

// Without feedback, what this call puts into the line is its input, flushed.
// So the whole call is written first, and every read that reaches back into
// the call takes the input again instead of the line: loading what was
// stored a moment before, at another alignment, stalls the processor until
// the store lands, while the input was written long ago. Only the reads that
// reach back before the call go to the line. The ring must hold the call and
// the delay with its neighbour, so that writing ahead overwrites nothing a
// read still needs.
bool Vx_DSP_Delay::fitsWriteThenRead(float delay, int count) const {
    const auto reach = static_cast<uint64_t>(std::trunc(delay));
    return reach + static_cast<uint64_t>(count) + 2 <= static_cast<uint64_t>(line_.mask()) + 1;
}

void Vx_DSP_Delay::writeThenRead(const float* in, float* out, int count, float delay, uint32_t& w, bool& nonFinite,
                                 float& written) {
    float* line = line_.line(0);
    const uint32_t mask = line_.mask();
    const uint32_t before = w;  // one past where sample 0 goes
    __m128 loudest = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const uint32_t first = (w - 1) & mask;
        if (first < 3) {  // this four wraps the ring
            for (int j = 0; j < 4; ++j) {
                w = (w - 1) & mask;
                line[w] = flushTiny(in[i + j]);
                written = std::max(written, std::fabs(line[w]));
            }
            continue;
        }
        const __m128 x = flushTinyFour(_mm_loadu_ps(in + i));
        _mm_storeu_ps(line + first - 3, reversed(x));
        loudest = _mm_max_ps(magnitudeOf(x), loudest);  // a NaN input leaves it, as std::max does
        w = first - 3;
    }
    for (; i < count; ++i) {
        w = (w - 1) & mask;
        line[w] = flushTiny(in[i]);
        written = std::max(written, std::fabs(line[w]));
    }
    raiseToLoudest(loudest, written);

    const float whole = std::trunc(delay);
    const auto reach = static_cast<uint32_t>(whole);
    const float fraction = delay - whole;
    const int fromLine = std::min(count, static_cast<int>(reach) + 1);
    bool bad = false;
    for (i = 0; i < fromLine; ++i) {
        const uint32_t at = (before - 1 - static_cast<uint32_t>(i) + reach) & mask;
        const float first = line[at];
        const float y = first + (line[(at + 1) & mask] - first) * fraction;
        bad |= !std::isfinite(y);
        out[i] = y;
    }
    const float* newer = in - reach;  // the sample a read lands on
    const float* older = newer - 1;   // and its neighbour, one further back
    const __m128 fractionFour = _mm_set1_ps(fraction);
    __m128 badFour = _mm_setzero_ps();
    for (; i + 4 <= count; i += 4) {
        const __m128 a = flushTinyFour(_mm_loadu_ps(newer + i));
        const __m128 b = flushTinyFour(_mm_loadu_ps(older + i));
        const __m128 y = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), fractionFour));
        badFour = _mm_or_ps(badFour, notFinite(y));
        _mm_storeu_ps(out + i, y);
    }
    for (; i < count; ++i) {
        const float a = flushTiny(newer[i]);
        const float y = a + (flushTiny(older[i]) - a) * fraction;
        bad |= !std::isfinite(y);
        out[i] = y;
    }
    nonFinite |= bad || _mm_movemask_ps(badFour) != 0;
}
#endif

template <bool kTimeStreams, bool kFeedback, bool kSmoothing>
void Vx_DSP_Delay::renderDelay(int position, int count) {
    if (outputTag_ != kActive) setOutputActivity(kActive);
    const float* in = signal(kAudioPort) + position;
    const float* time = signal(kTimePort) + position;
    const float fixedDelay = delayInSamples(input(kTimePort) != nullptr ? time[0] : heldTime_);
    // A read d samples behind the sample just written, and its neighbour, lie
    // at most trunc(d) + 1 behind the write index the block starts from.
    float longest = fixedDelay;
    if constexpr (kTimeStreams) {
        for (int i = 0; i < count; ++i) longest = std::max(longest, delayInSamples(time[i]));
    }
    line_.prepare(static_cast<int>(longest) + 1);
    float* out = outputBuffer(0) + position;
    float* line = line_.line(0);
    const uint32_t mask = line_.mask();
    const uint32_t start = line_.write();
    const float feedback = feedback_;
    const float a = smoothing_;
    float s = smoothed_;
    uint32_t w = start + 1;
    bool nonFinite = false;
    float written = 0.0f;
    const auto oneSample = [&](int i) {
        w = (w - 1) & mask;
        line[w] = flushTiny(in[i]);
        const float d = kTimeStreams ? delayInSamples(time[i]) : fixedDelay;
        const float whole = std::trunc(d);
        const uint32_t at = (static_cast<uint32_t>(whole) + w) & mask;
        const float first = line[at];
        float y = first + (line[(at + 1) & mask] - first) * (d - whole);
        if constexpr (kSmoothing) {
            s = flushTiny(y - (y - s) * a);
            y = s;
        }
        if constexpr (kFeedback) {
            nonFinite |= !std::isfinite(line[w] + feedback * y);
            line[w] = flushTiny(bounded(line[w] + feedback * y));
        }
        nonFinite |= !std::isfinite(y);
        written = std::max(written, std::fabs(line[w]));
        out[i] = y;
    };
    int i = 0;
#if defined(__SSE2__)
    if constexpr (!kTimeStreams && !kSmoothing && !kFeedback) {
        // The output is a module's own buffer, never the input it reads.
        if (fitsWriteThenRead(fixedDelay, count) && (out + count <= in || in + count <= out)) {
            writeThenRead(in, out, count, fixedDelay, w, nonFinite, written);
            i = count;
        }
    }
    if constexpr (!kTimeStreams && !kSmoothing) {
        const bool fits = fitsFourAtATime<kFeedback>(fixedDelay);
        while (fits && i < count) {
            i += fourAtATime<kFeedback>(in + i, out + i, count - i, fixedDelay, w, nonFinite, written);
            // A four that wraps the ring, and the last few samples, go one at a time.
            for (int j = 0; j < 4 && i < count; ++j) oneSample(i++);
        }
    }
#endif
    for (; i < count; ++i) oneSample(i);
    line_.setWrite(start - static_cast<uint32_t>(count));
    line_.advance(count);
    smoothed_ = s;
    afterDelay(out, count, nonFinite, written < Vx_TailWatch::kQuiet);
}

void Vx_DSP_Delay::afterDelay(float* out, int count, bool nonFinite, bool quiet) {
    if (nonFinite) {
        // The line holds the bad sample and everything it fed; it starts again from rest.
        clearLine();
        std::fill(out, out + count, 0.0f);
        return;
    }
    // A whole line written below -120 dBFS means nothing audible is left in it.
    quietRun_ = quiet ? std::min(quietRun_ + count, lineSize()) : 0;
    if (inputTag_ != 0 || heldInput_ != 0.0f || quietRun_ < lineSize()) return;
    countdown_ = bufferLength();
    setRender(&Vx_DSP_Delay::renderSilence);
}

void Vx_DSP_Delay::renderPassThrough(int position, int count) {
    if (inputTag_ != outputTag_) setOutputActivity(inputTag_ != 0 ? kActive : kStatic);
    if (outputTag_ == kStatic) countDownToSleep(count);
    const float* in = signal(kAudioPort) + position;
    float* out = outputBuffer(0) + position;
    std::transform(in, in + count, out, finiteOrZero);
}

void Vx_DSP_Delay::renderSilence(int position, int count) {
    if (outputTag_ != kStatic) setOutputActivity(kStatic);
    countDownToSleep(count);
    float* out = outputBuffer(0) + position;
    std::fill(out, out + count, 0.0f);
}

void Vx_DSP_Delay::countDownToSleep(int count) {
    countdown_ -= count;
    if (countdown_ >= 0) return;
    // Every position of the circular output buffer holds the final value by now.
    setRender(&Vx_ModuleBase::sleep);
}
