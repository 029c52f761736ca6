#include "dsp/effects/Chorus3v.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

constexpr int kLongestLineAt48k = 1 << 19;
constexpr double kTenMsUnits = 0.01;   // samples per unit = fs * this
constexpr double kTenSecondUnits = 10.0;
// The feedback tail is cut here instead of decaying into denormals.
constexpr float kTinySample = 1e-15f;

float flushTiny(float value) { return std::fabs(value) < kTinySample ? 0.0f : value; }
float finiteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }
float cleanSample(float value) { return flushTiny(finiteOrZero(value)); }

#if defined(ORVALIS_HAS_WIDE_PATH)
// Where a tap reads, eight samples at a time: the four-wide loop's
// operations lane by lane. Returns how many samples were done; the whole
// parts' largest and smallest, folded to four lanes, join `deepest` and
// `nearest`.
template <bool kShallowest>
ORVALIS_AVX2 int locateEights(const float* sweep, const float* depth, int count, float depthScale, float ceilingValue,
                              float* fraction, uint32_t* whole, __m128i& deepest, __m128i& nearest) {
    const __m256 scale = _mm256_set1_ps(depthScale);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 ceiling = _mm256_set1_ps(ceilingValue);
    __m256i deepestEight = _mm256_setzero_si256();
    __m256i nearestEight = _mm256_set1_epi32(std::numeric_limits<int32_t>::max());
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 span = _mm256_mul_ps(_mm256_loadu_ps(depth + i), scale);
        const __m256 swept = _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(sweep + i), half), span);
        const __m256 m = _mm256_min_ps(_mm256_max_ps(swept, _mm256_setzero_ps()), ceiling);
        const __m256i wholeEight = _mm256_cvttps_epi32(m);
        _mm256_storeu_ps(fraction + i, _mm256_sub_ps(m, _mm256_cvtepi32_ps(wholeEight)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(whole + i), wholeEight);
        deepestEight = _mm256_max_epi32(deepestEight, wholeEight);
        if constexpr (kShallowest) nearestEight = _mm256_min_epi32(nearestEight, wholeEight);
    }
    deepest = _mm_max_epi32(deepest, _mm_max_epi32(_mm256_castsi256_si128(deepestEight),
                                                   _mm256_extracti128_si256(deepestEight, 1)));
    nearest = _mm_min_epi32(nearest, _mm_min_epi32(_mm256_castsi256_si128(nearestEight),
                                                   _mm256_extracti128_si256(nearestEight, 1)));
    return i;
}

// The chunk's input into the line (backwards from `last`), eight samples at
// a time: the four-wide loop's flush lane by lane. Returns how many samples
// were done; the NaN guard of each lane is added to `guard`.
ORVALIS_AVX2 int writeBackwardsInEights(const float* in, float* last, int count, float tinySample, __m128& guard) {
    const __m256 tiny = _mm256_set1_ps(tinySample);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256i backwards = _mm256_set_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256 guardEight = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 x = _mm256_loadu_ps(in + i);
        const __m256 kept = _mm256_andnot_ps(_mm256_cmp_ps(_mm256_andnot_ps(sign, x), tiny, _CMP_LT_OQ), x);
        _mm256_storeu_ps(last - i - 7, _mm256_permutevar8x32_ps(kept, backwards));
        guardEight = _mm256_add_ps(guardEight, _mm256_mul_ps(kept, _mm256_setzero_ps()));
    }
    guard = _mm_add_ps(guard, _mm_add_ps(_mm256_castps256_ps128(guardEight), _mm256_extractf128_ps(guardEight, 1)));
    return i;
}

// One tap's reads and interpolation, eight samples at a time: the four-wide
// loop's reads and operations lane by lane. `behind` is where the first
// sample's read would land with a whole part of zero. Returns how many
// samples were done; the NaN guard of each lane is added to `guard`.
ORVALIS_AVX2 int readEights(const float* line, uint32_t mask, uint32_t behind, const uint32_t* whole, float* out,
                            int count, __m128& guard) {
    const __m256i lineMask = _mm256_set1_epi32(static_cast<int>(mask));
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i eight = _mm256_set1_epi32(8);
    const __m256i backwards = _mm256_set_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i from = _mm256_sub_epi32(_mm256_set1_epi32(static_cast<int>(behind)),
                                    _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    __m256 guardEight = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i wholeEight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(whole + i));
        const __m256i sum = _mm256_add_epi32(from, wholeEight);
        const __m256i at = _mm256_and_si256(sum, lineMask);
        const auto first = static_cast<uint32_t>(_mm256_cvtsi256_si32(at));
        const bool sameWhole = _mm256_movemask_epi8(_mm256_cmpeq_epi32(
                                   wholeEight, _mm256_permutevar8x32_epi32(wholeEight, _mm256_setzero_si256()))) == -1;
        __m256 a;
        __m256 b;
        if (sameWhole && first >= 7 && first < mask) {
            // Side by side (backwards) and not wrapping: two plain loads.
            a = _mm256_permutevar8x32_ps(_mm256_loadu_ps(line + first - 7), backwards);
            b = _mm256_permutevar8x32_ps(_mm256_loadu_ps(line + first - 6), backwards);
        } else {
            a = _mm256_i32gather_ps(line, at, 4);
            b = _mm256_i32gather_ps(line, _mm256_and_si256(_mm256_add_epi32(sum, one), lineMask), 4);
        }
        const __m256 y = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), _mm256_loadu_ps(out + i)));
        _mm256_storeu_ps(out + i, y);
        guardEight = _mm256_add_ps(guardEight, _mm256_mul_ps(y, _mm256_setzero_ps()));
        from = _mm256_sub_epi32(from, eight);
    }
    guard = _mm_add_ps(guard, _mm_add_ps(_mm256_castps256_ps128(guardEight), _mm256_extractf128_ps(guardEight, 1)));
    return i;
}
#endif

}  // namespace

int Vx_DSP_Chorus3v::lineLengthFor(int lineIndex, int internalRate) {
    const int index = std::clamp(lineIndex, kLargestLineIndex, kSmallestLineIndex);
    int length = kLongestLineAt48k >> index;
    for (int limit : {48000, 96000, 192000}) {
        if (internalRate > limit) length *= 2;
    }
    return length;
}

Vx_DSP_Chorus3v::Vx_DSP_Chorus3v(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock),
      // Left unwritten: only the part in use is ever cleared, so the rest stays unmapped.
      line_(std::make_unique_for_overwrite<float[]>(
          static_cast<std::size_t>(lineLengthFor(kLargestLineIndex, engine.internalRate())))),
      capacity_(lineLengthFor(kLargestLineIndex, engine.internalRate())),
      lineLength_(lineLengthFor(kDefaultLineIndex, engine.internalRate())),
      mask_(static_cast<uint32_t>(lineLength_ - 1)),
      depthScale_(static_cast<float>(engine.internalRate() * kTenMsUnits)),
      maxModulation_(static_cast<float>(capacity_)),
      timeScale_(engine.internalRate() * kTenMsUnits) {
    for (int port = 0; port < kMaxTaps; ++port) allocateOutput(port);
    start();
}

void Vx_DSP_Chorus3v::start() {
    timeScale_ = engine().internalRate() * kTenMsUnits;
    // 1 ms plus one sample, counted exactly rather than through the float formula.
    base_ = static_cast<uint32_t>(engine().internalRate() / 1000 + 1);
    offsetUnits_.fill(0.0);
    updateOffsets();
    enabled_ = true;
    bypass_ = false;
    taps_ = 1;
    feedback_ = 0.0f;
    outputTags_.fill(-1);
    inputHeard_ = false;
    inputLive_ = false;
    heldInput_ = 0.0f;
    quiet_ = false;
    tail_.restart();
    setLineIndex(kDefaultLineIndex);
    countdown_ = bufferLength();
    setRender(&Vx_DSP_Chorus3v::renderSilence);
}

void Vx_DSP_Chorus3v::clear() { clearLine(); }

void Vx_DSP_Chorus3v::clearLine() {
    std::fill(line_.get(), line_.get() + lineLength_, 0.0f);
    write_ = 0;
}

const float* Vx_DSP_Chorus3v::signal(int port) const {
    const float* buffer = input(port);
    return buffer != nullptr ? buffer : kSilence.data();
}

// A status event's value: 1 while the input streams, else what the buffer holds now.
float Vx_DSP_Chorus3v::heldValue(const Vx_Event& event, int position) const {
    if (event.tag == kSignalActive) return 1.0f;
    const float* buffer = input(event.port);
    return finiteOrZero(buffer != nullptr ? buffer[position] : event.value);
}

// --- events

void Vx_DSP_Chorus3v::handleEvent(const Vx_Event& event, int position) {
    applyEvent(event, position);
    chooseRoutine();
}

void Vx_DSP_Chorus3v::applyEvent(const Vx_Event& event, int position) {
    const int port = event.port;
    if (port >= kOffsetPort && port < kOffsetPort + kMaxTaps) {
        if (!std::isfinite(event.value)) return;
        offsetUnits_[static_cast<std::size_t>(port - kOffsetPort)] = event.value;
        updateOffsets();
        return;
    }
    switch (port) {
        case kAudioPort:
            if (input(kAudioPort) != nullptr) {
                inputHeard_ = true;
                inputLive_ = event.tag != kSignalStatic;
                heldInput_ = heldValue(event, position);
            }
            break;
        case kDepthPort: heldDepth_ = heldValue(event, position); break;
        case kFeedbackPort:
            if (std::isfinite(event.value)) feedback_ = event.value;
            break;
        case kTimeUnitsPort:
            timeScale_ = engine().internalRate() * (event.integer != 0 ? kTenMsUnits : kTenSecondUnits);
            updateOffsets();
            break;
        case kEnablePort: setEnabled(heldValue(event, position) != 0.0f); break;
        case kTapCountPort: taps_ = std::clamp(static_cast<int>(event.integer), 1, kMaxTaps); break;
        case kBypassPort: setBypass(event.integer != 0); break;
        case kInverseBypassPort: setBypass(event.integer == 0); break;
        case kLineSizePort: setLineIndex(event.integer); break;
        case kBaseDelayPort:
            if (std::isfinite(event.value)) setBaseDelay(event.value);
            break;
        case kClearPort:
            if (event.integer > 0) clearLine();
            break;
        default: break;  // audio and modulation are read while rendering; only feedback mode 0 exists
    }
}

void Vx_DSP_Chorus3v::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // Both ways: a later bypass or switch-on must not hear what was in the line before.
    clearLine();
    if (!enabled) {
        countdown_ = bufferLength();
        setRender(&Vx_DSP_Chorus3v::renderSilence);
    }
}

void Vx_DSP_Chorus3v::setBypass(bool bypass) {
    if (bypass == bypass_) return;
    bypass_ = bypass;
    if (!bypass && !enabled_) {
        countdown_ = bufferLength();
        setRender(&Vx_DSP_Chorus3v::renderSilence);
    }
}

void Vx_DSP_Chorus3v::setLineIndex(int index) {
    lineIndex_ = std::clamp(index, kLargestLineIndex, kSmallestLineIndex);
    lineLength_ = lineLengthFor(lineIndex_, engine().internalRate());
    mask_ = static_cast<uint32_t>(lineLength_ - 1);
    clearLine();
}

// B = int(base * fs * 0.01 + 1): a base of 0 still keeps every tap one sample behind the write.
void Vx_DSP_Chorus3v::setBaseDelay(double units) {
    const double samples = units * engine().internalRate() * kTenMsUnits + 1.0;
    base_ = static_cast<uint32_t>(std::clamp(samples, 0.0, static_cast<double>(capacity_)));
    updateOffsets();
}

void Vx_DSP_Chorus3v::updateOffsets() {
    for (std::size_t k = 0; k < offsets_.size(); ++k) {
        const double samples = offsetUnits_[k] * timeScale_ + base_;
        offsets_[k] = static_cast<uint32_t>(std::clamp(samples, 0.0, static_cast<double>(capacity_)));
    }
}

bool Vx_DSP_Chorus3v::inputSilent() const { return inputHeard_ && !inputLive_ && heldInput_ == 0.0f; }

void Vx_DSP_Chorus3v::chooseRoutine() {
    if (bypass_) {
        if (heldDepth_ == 0.0f) {
            setRender(&Vx_DSP_Chorus3v::renderPassThrough);
        } else {
            setRender(tapRoutine(taps_, false));
        }
        return;
    }
    if (!enabled_) return;  // stays silent (or asleep) until switched on
    // A control that changes while the input is still silent leaves a died-away line asleep.
    if (quiet_ && inputSilent()) {
        countdown_ = bufferLength();
        setRender(&Vx_DSP_Chorus3v::renderSilence);
        return;
    }
    quiet_ = false;
    setRender(tapRoutine(taps_, feedback_ != 0.0f));
}

Vx_DSP_Chorus3v::Routine Vx_DSP_Chorus3v::tapRoutine(int taps, bool feedback) {
    static constexpr std::array<Routine, kMaxTaps> kPlain = {
        &Vx_DSP_Chorus3v::renderTaps<1, false>,
        &Vx_DSP_Chorus3v::renderTaps<2, false>,
        &Vx_DSP_Chorus3v::renderTaps<3, false>,
    };
    static constexpr std::array<Routine, kMaxTaps> kFeedback = {
        &Vx_DSP_Chorus3v::renderTaps<1, true>,
        &Vx_DSP_Chorus3v::renderTaps<2, true>,
        &Vx_DSP_Chorus3v::renderTaps<3, true>,
    };
    const auto slot = static_cast<std::size_t>(std::clamp(taps, 1, kMaxTaps) - 1);
    return feedback ? kFeedback[slot] : kPlain[slot];
}

// Used taps stream; the others hold zeros. Announced only when it changes.
void Vx_DSP_Chorus3v::refreshOutputTags(int usedTaps, int position) {
    for (int k = 0; k < kMaxTaps; ++k) {
        const int wanted = k < usedTaps ? kSignalActive : kSignalStatic;
        if (outputTags_[static_cast<std::size_t>(k)] == wanted) continue;
        outputTags_[static_cast<std::size_t>(k)] = wanted;
        if (wanted == kSignalStatic) zeroAllButThisChunk(k, position);
        announceActivity(k, static_cast<SignalActivity>(wanted));
    }
}

// A tap that stops being written must read as zero everywhere, except for what
// this chunk already rendered before the change (chunks never wrap the buffer).
void Vx_DSP_Chorus3v::zeroAllButThisChunk(int tap, int position) {
    float* out = outputBuffer(tap);
    std::fill(out, out + engine().position(), 0.0f);
    std::fill(out + position, out + bufferLength() + kBufferPadding, 0.0f);
}

// --- rendering

template <int kTaps, bool kFeedback>
void Vx_DSP_Chorus3v::renderTaps(int position, int count) {
    refreshOutputTags(kTaps, position);
    const bool rendered = kFeedback ? renderFedBackInFours<kTaps>(position, count)
                                    : renderTapsAfterWriting<kTaps>(position, count);
    if (rendered) {
        finishTaps(position, count, kTaps);
        return;
    }
    const float* in = signal(kAudioPort) + position;
    const float* depth = signal(kDepthPort) + position;
    std::array<const float*, kTaps> sweep{};
    std::array<float*, kTaps> out{};
    std::array<uint32_t, kTaps> offset{};
    for (int k = 0; k < kTaps; ++k) {
        sweep[k] = signal(kModulationPort + k) + position;
        out[k] = outputBuffer(k) + position;
        offset[k] = offsets_[static_cast<std::size_t>(k)];
    }
    float* line = line_.get();
    const uint32_t mask = mask_;
    const float feedback = feedback_;
    uint32_t w = write_;
    float guard = 0.0f;  // becomes NaN once anything written or read is not finite
    for (int i = 0; i < count; ++i) {
        w = (w - 1) & mask;
        line[w] = flushTiny(in[i]);
        const float span = depth[i] * depthScale_;
        for (int k = 0; k < kTaps; ++k) {
            // fmax first: a NaN sweep becomes 0, and the clamp keeps the conversion defined.
            const float m = limits::atMost(limits::atLeast((sweep[k][i] + 0.5f) * span, 0.0f), maxModulation_);
            const float whole = std::trunc(m);
            const uint32_t at = (offset[k] + static_cast<uint32_t>(whole) + w) & mask;
            const float a = line[at];
            const float y = a + (line[(at + 1) & mask] - a) * (m - whole);
            out[k][i] = y;
            guard += y * 0.0f;
        }
        if constexpr (kFeedback) line[w] = flushTiny(line[w] + feedback * out[0][i]);
        guard += line[w] * 0.0f;
    }
    write_ = w;
    if (!std::isfinite(guard)) recoverFromNonFinite(position, count, kTaps);
    finishTaps(position, count, kTaps);
}

// Without feedback nothing a tap reads depends on what it wrote, so the
// chunk runs in three passes: where each tap reads (four samples at a time),
// the input into the line, then the taps. That only reads the same samples
// as the one-sample loop while no tap reaches back to where a later sample
// of this chunk writes; a sweep that deep takes the one-sample loop.
template <int kTaps>
bool Vx_DSP_Chorus3v::renderTapsAfterWriting(int position, int count) {
    const float* in = signal(kAudioPort) + position;
    const float* depth = signal(kDepthPort) + position;
    std::array<float*, kTaps> out{};
    uint32_t farthest = 0;
    for (int k = 0; k < kTaps; ++k) {
        out[k] = outputBuffer(k) + position;
        // The fraction goes where the tap's sample will be.
        const uint32_t deepest = locateReads<false>(signal(kModulationPort + k) + position, depth, count, out[k],
                                                    readAt_[static_cast<std::size_t>(k)].data(), nullptr);
        farthest = std::max(farthest, offsets_[static_cast<std::size_t>(k)] + deepest);
    }
    if (static_cast<uint64_t>(farthest) + 1 + static_cast<uint64_t>(count) > static_cast<uint64_t>(lineLength_)) {
        return false;
    }
    float* line = line_.get();
    const uint32_t mask = mask_;
    const uint32_t w = write_;
    // The line runs backwards: sample i goes to w - 1 - i, wrapping once at most.
    const int beforeWrap = std::min(count, static_cast<int>(w == 0 ? lineLength_ : w));
    float guard = writeBackwards(in, line + (w == 0 ? lineLength_ : w) - 1, beforeWrap);
    guard += writeBackwards(in + beforeWrap, line + lineLength_ - 1, count - beforeWrap);
    for (int k = 0; k < kTaps; ++k) {
        guard += readTap(line, mask, w, offsets_[static_cast<std::size_t>(k)], readAt_[static_cast<std::size_t>(k)].data(),
                         out[k], count);
    }
    write_ = (w - static_cast<uint32_t>(count)) & mask;
    if (!std::isfinite(guard)) recoverFromNonFinite(position, count, kTaps);
    return true;
}

// With feedback, four samples at a time: their inputs into the line, the
// taps read four wide, tap 1 fed back into the four. That reads what the
// one-sample loop reads while every read reaches at least four samples back
// (never a sample of its own four, whose feedback is not in yet) and stops
// short of the line's end (never one of its four written early).
template <int kTaps>
bool Vx_DSP_Chorus3v::renderFedBackInFours(int position, int count) {
    const float* in = signal(kAudioPort) + position;
    const float* depth = signal(kDepthPort) + position;
    std::array<float*, kTaps> out{};
    uint32_t nearest = std::numeric_limits<uint32_t>::max();
    uint32_t farthest = 0;
    for (int k = 0; k < kTaps; ++k) {
        out[k] = outputBuffer(k) + position;
        uint32_t shallowest = 0;
        const uint32_t deepest = locateReads<true>(signal(kModulationPort + k) + position, depth, count, out[k],
                                                   readAt_[static_cast<std::size_t>(k)].data(), &shallowest);
        nearest = std::min(nearest, offsets_[static_cast<std::size_t>(k)] + shallowest);
        farthest = std::max(farthest, offsets_[static_cast<std::size_t>(k)] + deepest);
    }
    if (nearest < 4 || static_cast<uint64_t>(farthest) + 5 > static_cast<uint64_t>(lineLength_)) return false;
    float* line = line_.get();
    const uint32_t mask = mask_;
    const float feedback = feedback_;
    uint32_t w = write_;
    float guard = 0.0f;  // becomes NaN once anything written or read is not finite
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        for (uint32_t j = 0; j < 4; ++j) line[(w - 1 - j) & mask] = flushTiny(in[i + static_cast<int>(j)]);
        for (int k = 0; k < kTaps; ++k) {
            guard += readTap(line, mask, w, offsets_[static_cast<std::size_t>(k)],
                             readAt_[static_cast<std::size_t>(k)].data() + i, out[k] + i, 4);
        }
        for (uint32_t j = 0; j < 4; ++j) {
            float& written = line[(w - 1 - j) & mask];
            written = flushTiny(written + feedback * out[0][i + static_cast<int>(j)]);
            guard += written * 0.0f;
        }
        w = (w - 4) & mask;
    }
    for (; i < count; ++i) {
        w = (w - 1) & mask;
        line[w] = flushTiny(in[i]);
        for (int k = 0; k < kTaps; ++k) {
            const uint32_t at = (offsets_[static_cast<std::size_t>(k)] + readAt_[static_cast<std::size_t>(k)][i] + w) & mask;
            const float a = line[at];
            const float y = a + (line[(at + 1) & mask] - a) * out[k][i];
            out[k][i] = y;
            guard += y * 0.0f;
        }
        line[w] = flushTiny(line[w] + feedback * out[0][i]);
        guard += line[w] * 0.0f;
    }
    write_ = w;
    if (!std::isfinite(guard)) recoverFromNonFinite(position, count, kTaps);
    return true;
}

// in[0] to last, in[1] to last - 1, ...: flushed of tiny values as the line
// always is. Returns the NaN guard.
float Vx_DSP_Chorus3v::writeBackwards(const float* in, float* last, int count) {
    float guard = 0.0f;
    int i = 0;
#if defined(__SSE2__)
    const __m128 tiny = _mm_set1_ps(kTinySample);
    const __m128 sign = _mm_set1_ps(-0.0f);
    __m128 guardFour = _mm_setzero_ps();
#if defined(ORVALIS_HAS_WIDE_PATH)
    if (wide_path::enabled()) i = writeBackwardsInEights(in, last, count, kTinySample, guardFour);
#endif
    for (; i + 4 <= count; i += 4) {
        const __m128 x = _mm_loadu_ps(in + i);
        // As flushTiny: |x| < tiny becomes 0; a NaN fails the test and stays.
        const __m128 kept = _mm_andnot_ps(_mm_cmplt_ps(_mm_andnot_ps(sign, x), tiny), x);
        _mm_storeu_ps(last - i - 3, _mm_shuffle_ps(kept, kept, _MM_SHUFFLE(0, 1, 2, 3)));
        guardFour = _mm_add_ps(guardFour, _mm_mul_ps(kept, _mm_setzero_ps()));
    }
    alignas(16) std::array<float, 4> guards{};
    _mm_store_ps(guards.data(), guardFour);
    for (float lane : guards) guard += lane;
#endif
    for (; i < count; ++i) {
        const float x = flushTiny(in[i]);
        *(last - i) = x;
        guard += x * 0.0f;
    }
    return guard;
}

// Whole samples of each read (into `whole`) and their fractions (into
// `fraction`) for a tap's sweep; returns the deepest whole part, and the
// shallowest through `shallowest` when asked.
template <bool kShallowest>
uint32_t Vx_DSP_Chorus3v::locateReads(const float* sweep, const float* depth, int count, float* fraction,
                                      uint32_t* whole, uint32_t* shallowest) const {
    int i = 0;
    uint32_t deepest = 0;
    uint32_t nearest = std::numeric_limits<uint32_t>::max();
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(depthScale_);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 ceiling = _mm_set1_ps(maxModulation_);
    __m128i deepestFour = _mm_setzero_si128();
    __m128i nearestFour = _mm_set1_epi32(std::numeric_limits<int32_t>::max());
#if defined(ORVALIS_HAS_WIDE_PATH)
    if (wide_path::enabled()) {
        i = locateEights<kShallowest>(sweep, depth, count, depthScale_, maxModulation_, fraction, whole, deepestFour,
                                      nearestFour);
    }
#endif
    for (; i + 4 <= count; i += 4) {
        const __m128 span = _mm_mul_ps(_mm_loadu_ps(depth + i), scale);
        const __m128 swept = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(sweep + i), half), span);
        // As limits::atLeast then atMost: a NaN becomes 0, and m stays within the line.
        const __m128 m = _mm_min_ps(_mm_max_ps(swept, _mm_setzero_ps()), ceiling);
        // 0 <= m < 2^31: the conversion truncates as std::trunc does.
        const __m128i wholeFour = _mm_cvttps_epi32(m);
        _mm_storeu_ps(fraction + i, _mm_sub_ps(m, _mm_cvtepi32_ps(wholeFour)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(whole + i), wholeFour);
        // Signed compare: the whole parts stay far below 2^31.
        const __m128i greater = _mm_cmpgt_epi32(wholeFour, deepestFour);
        deepestFour = _mm_or_si128(_mm_and_si128(greater, wholeFour), _mm_andnot_si128(greater, deepestFour));
        if constexpr (kShallowest) {
            const __m128i less = _mm_cmplt_epi32(wholeFour, nearestFour);
            nearestFour = _mm_or_si128(_mm_and_si128(less, wholeFour), _mm_andnot_si128(less, nearestFour));
        }
    }
    alignas(16) std::array<uint32_t, 4> lanes{};
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes.data()), deepestFour);
    for (uint32_t lane : lanes) deepest = std::max(deepest, lane);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes.data()), nearestFour);
    for (uint32_t lane : lanes) nearest = std::min(nearest, lane);
#endif
    for (; i < count; ++i) {
        const float span = depth[i] * depthScale_;
        const float m = limits::atMost(limits::atLeast((sweep[i] + 0.5f) * span, 0.0f), maxModulation_);
        const float part = std::trunc(m);
        whole[i] = static_cast<uint32_t>(part);
        fraction[i] = m - part;
        deepest = std::max(deepest, whole[i]);
        nearest = std::min(nearest, whole[i]);
    }
    if constexpr (kShallowest) *shallowest = nearest;
    return deepest;
}

// One tap over the chunk, from the line already holding the chunk's input;
// `out` holds the fractions and receives the samples. Returns the NaN guard.
float Vx_DSP_Chorus3v::readTap(const float* line, uint32_t mask, uint32_t write, uint32_t offset,
                               const uint32_t* whole, float* out, int count) {
    float guard = 0.0f;
    int i = 0;
#if defined(__SSE2__)
    // Reads that do not sit side by side stay one at a time (SSE2 has no
    // gather); the arithmetic runs four wide.
    const __m128i lineMask = _mm_set1_epi32(static_cast<int>(mask));
    const __m128i one = _mm_set1_epi32(1);
    const __m128i four = _mm_set1_epi32(4);
    const uint32_t start = offset + write - 1;
    __m128i behind = _mm_set_epi32(static_cast<int>(start - 3), static_cast<int>(start - 2),
                                   static_cast<int>(start - 1), static_cast<int>(start));
    __m128 guardFour = _mm_setzero_ps();
#if defined(ORVALIS_HAS_WIDE_PATH)
    if (wide_path::enabled()) {
        i = readEights(line, mask, start, whole, out, count, guardFour);
        behind = _mm_sub_epi32(behind, _mm_set1_epi32(i));
    }
#endif
    alignas(16) std::array<uint32_t, 4> atFour{};
    alignas(16) std::array<uint32_t, 4> nextFour{};
    for (; i + 4 <= count; i += 4) {
        const __m128i wholeFour = _mm_loadu_si128(reinterpret_cast<const __m128i*>(whole + i));
        const __m128i sum = _mm_add_epi32(behind, wholeFour);
        const __m128i at = _mm_and_si128(sum, lineMask);
        const auto first = static_cast<uint32_t>(_mm_cvtsi128_si32(at));
        __m128 a;
        __m128 b;
        if (swept_reads::sideBySide(wholeFour, first, mask)) {
            swept_reads::loadSideBySide(line, first, a, b);
        } else {
            _mm_store_si128(reinterpret_cast<__m128i*>(atFour.data()), at);
            _mm_store_si128(reinterpret_cast<__m128i*>(nextFour.data()), _mm_and_si128(_mm_add_epi32(sum, one), lineMask));
            a = _mm_set_ps(line[atFour[3]], line[atFour[2]], line[atFour[1]], line[atFour[0]]);
            b = _mm_set_ps(line[nextFour[3]], line[nextFour[2]], line[nextFour[1]], line[nextFour[0]]);
        }
        const __m128 y = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), _mm_loadu_ps(out + i)));
        _mm_storeu_ps(out + i, y);
        guardFour = _mm_add_ps(guardFour, _mm_mul_ps(y, _mm_setzero_ps()));
        behind = _mm_sub_epi32(behind, four);
    }
    alignas(16) std::array<float, 4> guards{};
    _mm_store_ps(guards.data(), guardFour);
    for (float lane : guards) guard += lane;
#endif
    for (; i < count; ++i) {
        const uint32_t at = (offset + whole[i] + write - 1 - static_cast<uint32_t>(i)) & mask;
        const float a = line[at];
        const float y = a + (line[(at + 1) & mask] - a) * out[i];
        out[i] = y;
        guard += y * 0.0f;
    }
    return guard;
}

void Vx_DSP_Chorus3v::finishTaps(int position, int count, int taps) {
    const bool silent = inputSilent();
    float peak = 0.0f;
    if (silent) {
        for (int k = 0; k < taps; ++k) peak = std::max(peak, Vx_TailWatch::peakOf(outputBuffer(k) + position, count));
    }
    if (tail_.settled(silent, peak, count, lineLength_)) {
        quiet_ = true;
        countdown_ = bufferLength();
        setRender(&Vx_DSP_Chorus3v::renderSilence);
    }
}

void Vx_DSP_Chorus3v::recoverFromNonFinite(int position, int count, int taps) {
    // The line holds the bad sample and whatever it fed; start again from rest.
    clearLine();
    for (int k = 0; k < taps; ++k) {
        float* out = outputBuffer(k) + position;
        std::fill(out, out + count, 0.0f);
    }
}

void Vx_DSP_Chorus3v::renderPassThrough(int position, int count) {
    refreshOutputTags(taps_, position);
    const float* in = signal(kAudioPort) + position;
    for (int k = 0; k < taps_; ++k) std::transform(in, in + count, outputBuffer(k) + position, cleanSample);
}

void Vx_DSP_Chorus3v::renderSilence(int position, int count) {
    refreshOutputTags(0, position);
    for (int k = 0; k < kMaxTaps; ++k) {
        float* out = outputBuffer(k) + position;
        std::fill(out, out + count, 0.0f);
    }
    countdown_ -= count;
    // Every position of the circular output buffers holds zero by now.
    if (countdown_ < 0) setRender(&Vx_ModuleBase::sleep);
}
