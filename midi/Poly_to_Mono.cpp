/*
 * Mixes the outputs of up to eight voice modules into two channels, block by block. connectVoices
 * records, for each channel, a pointer to each voice's output buffer. The render callback
 * sumVoices then reads the allocator's per-voice status words and turns pending restarts into
 * fades. It takes a one-pass sum when no voice fades, and a voice-by-voice mix with fade gains
 * otherwise. A voice whose span holds an infinity or NaN is cleared through the allocator and adds
 * nothing. A finished fade is reported to the allocator, and after the last voice stops the
 * outputs get one more buffer length of zeros.
 */
#include "midi/Poly_to_Mono.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "dsp/wide_path.h"
#if defined(ORVALIS_HAS_WIDE_PATH)
#include <immintrin.h>
#endif

#include "engine/engine.h"
#include "midi/Midi_to_Poly_Gen2.h"

Vx_DSP_Poly_to_Mono::Vx_DSP_Poly_to_Mono(Vx_Engine& engine, bool inVoiceBlock) : Vx_ModuleBase(engine, inVoiceBlock) {
    setRender(&Vx_DSP_Poly_to_Mono::sumVoices);
}

// Called once per output channel: each call overwrites voiceCount_ but fills only the targetPort
// row of voiceOutputs_. Voice v is module sourceIndex + stride * v, so index 10 with stride 3
// gives modules 10, 13 and 16; a missing module leaves a null entry, mixed as zeros. If the
// allocator is not a Vx_DSP_Midi_to_Poly_Gen2, allocator_ is null and sumVoices only writes
// silence.
void Vx_DSP_Poly_to_Mono::connectVoices(Vx_ModuleBase& allocator, int sourceIndex, int voiceCount, int stride,
                                        int sourcePort, int targetPort) {
    if (targetPort < 0 || targetPort >= kChannels) return;
    allocator_ = dynamic_cast<Vx_DSP_Midi_to_Poly_Gen2*>(&allocator);
    voiceCount_ = std::clamp(voiceCount, 0, kMaxVoices);
    for (int v = 0; v < voiceCount_; ++v) {
        Vx_ModuleBase* voice = engine().module(sourceIndex + stride * v);
        voiceOutputs_[static_cast<std::size_t>(targetPort)][static_cast<std::size_t>(v)] =
            voice != nullptr ? voice->outputBuffer(sourcePort) : nullptr;
    }
    if (outputBuffer(targetPort) == nullptr) allocateOutput(targetPort);
}

void Vx_DSP_Poly_to_Mono::start() {
    // The fade is 10 ms of samples: 44.1 samples per ms gives 441 samples and a step of 1/441. A
    // rate so low that the product truncates to 0 falls back to 220, so the division below never
    // sees zero.
    fadeLength_ = static_cast<int>(engine().samplesPerMs() * 10.0f);
    if (fadeLength_ == 0) fadeLength_ = 220;
    fadeStep_ = 1.0f / static_cast<float>(fadeLength_);
    fadeGain_.fill(0.0f);
    fadeCountdown_.fill(0);
    silentSamples_ = 0;
    // -1 matches no activity, so the next announce always reaches the outputs.
    announced_ = -1;
    setRender(&Vx_DSP_Poly_to_Mono::sumVoices);
}

void Vx_DSP_Poly_to_Mono::sumVoices(int position, int count) {
    if (allocator_ == nullptr) {
        writeSilence(position, count);
        return;
    }
    // Runs before the fast path, so a voice stolen in this block is already marked fading and
    // sends the block to the voice-by-voice mix, which applies its gain.
    beginPendingFades();
    if (sumSteadyVoices(position, count)) return;
    // The first sounding voice overwrites the span and later ones add to it, so old buffer
    // contents never leak into the sum.
    bool first = true;
    for (int v = 0; v < voiceCount_; ++v) {
        if (allocator_->voiceStatus(v) == Vx_DSP_Midi_to_Poly_Gen2::kFree) continue;
        if (first) announce(kSignalActive);
        mixVoice(v, position, count, first);
        first = false;
        advanceFade(v, count);
    }
    if (first) {
        writeSilence(position, count);
    } else {
        // Rearms the trailing zeros that writeSilence writes once no voice sounds.
        silentSamples_ = bufferLength();
    }
}

// A voice waiting for its restart starts fading; one already fading keeps going.
void Vx_DSP_Poly_to_Mono::beginPendingFades() {
    using Allocator = Vx_DSP_Midi_to_Poly_Gen2;
    // Edits the allocator's status word in place. Gain and countdown are reset only for a voice
    // not already fading, so a second steal during a fade does not jump back to full level.
    for (int v = 0; v < voiceCount_; ++v) {
        uint32_t& status = allocator_->voiceStatus(v);
        if ((status & Allocator::kRestartPending) == 0) continue;
        const bool alreadyFading = (status & Allocator::kFading) != 0;
        status = (status & ~Allocator::kRestartPending) | Allocator::kFading;
        if (alreadyFading) continue;
        fadeGain_[static_cast<std::size_t>(v)] = 1.0f;
        fadeCountdown_[static_cast<std::size_t>(v)] = fadeLength_;
    }
}

namespace {

// True when no sample is an infinity or NaN: each sample times zero is 0
// for a number and NaN otherwise, and any NaN makes the sum NaN. Eight
// partial sums, so the loop runs in vector registers rather than one long
// chain of dependent additions.
bool rowIsFinite(const float* samples, int count) {
    constexpr int kPartials = 8;
    std::array<float, kPartials> partial{};
    int k = 0;
    for (; k + kPartials <= count; k += kPartials) {
        for (int j = 0; j < kPartials; ++j) partial[static_cast<std::size_t>(j)] += samples[k + j] * 0.0f;
    }
    float sum = 0.0f;
    for (; k < count; ++k) sum += samples[k] * 0.0f;
    for (float p : partial) sum += p;
    return !std::isnan(sum);
}

#if defined(ORVALIS_HAS_WIDE_PATH)
// Handles 16 samples per step in two 8-lane accumulators. _CMP_UNORD_Q compares each lane with
// itself and is true only for NaN, so a zero mask means every lane is finite. The remaining count
// % 16 samples go through the scalar test: 100 samples give 96 wide and 4 scalar.
ORVALIS_AVX2 bool rowIsFiniteWide(const float* samples, int count) {
    const __m256 zero = _mm256_setzero_ps();
    __m256 a = zero, b = zero;
    int k = 0;
    for (; k + 16 <= count; k += 16) {
        a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_loadu_ps(samples + k), zero));
        b = _mm256_add_ps(b, _mm256_mul_ps(_mm256_loadu_ps(samples + k + 8), zero));
    }
    const __m256 sum = _mm256_add_ps(a, b);
    return _mm256_movemask_ps(_mm256_cmp_ps(sum, sum, _CMP_UNORD_Q)) == 0 && rowIsFinite(samples + k, count - k);
}
#endif

}  // namespace

// A voice whose output is not a number anywhere in the span is heard as
// silence, and its modules are flushed so that it does not stay that way.
bool Vx_DSP_Poly_to_Mono::voiceIsFinite(int voice, int position, int count) const {
    // One non-finite channel fails the whole voice; an unconnected channel is skipped.
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
        const float* in = voiceOutputs_[ch][static_cast<std::size_t>(voice)];
        if (in == nullptr) continue;
#if defined(ORVALIS_HAS_WIDE_PATH)
        if (wide_path::enabled()) {
            if (!rowIsFiniteWide(in + position, count)) return false;
            continue;
        }
#endif
        if (!rowIsFinite(in + position, count)) return false;
    }
    return true;
}

void Vx_DSP_Poly_to_Mono::mixVoice(int voice, int position, int count, bool first) {
    const auto v = static_cast<std::size_t>(voice);
    // As the first voice it still writes zeros, because the caller then treats the span as written
    // and later voices add onto it.
    if (!voiceIsFinite(voice, position, count)) {
        allocator_->clearVoice(voice);
        if (first) writeZeros(position, count);
        return;
    }
    const bool fading = (allocator_->voiceStatus(voice) & Vx_DSP_Midi_to_Poly_Gen2::kFading) != 0;
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
        float* out = outputBuffer(static_cast<int>(ch));
        if (out == nullptr) continue;
        out += position;
        const float* in = voiceOutputs_[ch][v];
        // A missing input counts as zeros, which must still be written when this voice is first,
        // so it shares the per-sample loop with fading.
        if (fading || in == nullptr) {
            for (int k = 0; k < count; ++k) {
                float sample = in != nullptr ? in[position + k] : 0.0f;
                // The gain falls linearly from its value at the span's start and is clamped at 0:
                // gain 1 with step 1/441 gives 1 at k = 0 and about 0.5 at k = 220. fadeGain_
                // itself moves only in advanceFade, after the mix.
                if (fading) sample *= std::max(fadeGain_[v] - static_cast<float>(k) * fadeStep_, 0.0f);
                out[k] = first ? sample : out[k] + sample;
            }
        } else if (first) {
            std::memcpy(out, in + position, sizeof(float) * static_cast<std::size_t>(count));
        } else {
            addInto(out, in + position, count);
        }
    }
}

namespace {

// out[k] = ((start + in[0][k]) + in[1][k]) + ..., start being 0 or nothing:
// the sums the voice-by-voice mix makes, in its order, with each sample read
// and written once.
template <bool kFromZero>
void sumRows(float* out, const float* const* in, int rows, int count, int k) {
    for (; k < count; ++k) {
        // Adding 0.0f turns a leading -0.0 into +0.0 and leaves every other finite value
        // unchanged. This matches the voice-by-voice mix, where a non-finite first voice wrote
        // zeros that the rest were added to.
        float sum = kFromZero ? 0.0f + in[0][k] : in[0][k];
        for (int r = 1; r < rows; ++r) sum += in[r][k];
        out[k] = sum;
    }
}

#if defined(ORVALIS_HAS_WIDE_PATH)
// Eight lanes at a time, with the same additions in the same order for each sample; the tail after
// the last full group goes to sumRows from k.
template <bool kFromZero>
ORVALIS_AVX2 void sumRowsWide(float* out, const float* const* in, int rows, int count) {
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        __m256 sum = _mm256_loadu_ps(in[0] + k);
        if constexpr (kFromZero) sum = _mm256_add_ps(_mm256_setzero_ps(), sum);
        for (int r = 1; r < rows; ++r) sum = _mm256_add_ps(sum, _mm256_loadu_ps(in[r] + k));
        _mm256_storeu_ps(out + k, sum);
    }
    sumRows<kFromZero>(out, in, rows, count, k);
}
#endif

// Groups of four with SSE2 where available; otherwise all samples go through sumRows.
template <bool kFromZero>
void sumRowsNarrow(float* out, const float* const* in, int rows, int count) {
    int k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= count; k += 4) {
        __m128 sum = _mm_loadu_ps(in[0] + k);
        if constexpr (kFromZero) sum = _mm_add_ps(_mm_setzero_ps(), sum);
        for (int r = 1; r < rows; ++r) sum = _mm_add_ps(sum, _mm_loadu_ps(in[r] + k));
        _mm_storeu_ps(out + k, sum);
    }
#endif
    sumRows<kFromZero>(out, in, rows, count, k);
}

template <bool kFromZero>
void sumAllRows(float* out, const float* const* in, int rows, int count) {
#if defined(ORVALIS_HAS_WIDE_PATH)
    if (wide_path::enabled()) {
        sumRowsWide<kFromZero>(out, in, rows, count);
        return;
    }
#endif
    sumRowsNarrow<kFromZero>(out, in, rows, count);
}

}  // namespace

// While no voice fades, what the voice-by-voice mix gives, in one pass over
// each channel instead of one pass per voice (silence when no voice sounds).
// False when a voice fades or lacks an output: then the mix goes voice by
// voice.
bool Vx_DSP_Poly_to_Mono::sumSteadyVoices(int position, int count) {
    using Allocator = Vx_DSP_Midi_to_Poly_Gen2;
    // This first pass only inspects. A fading voice, or a sounding voice lacking either channel's
    // buffer, returns false before anything is written, leaving the whole span to the
    // voice-by-voice mix.
    bool sounds = false;
    for (int v = 0; v < voiceCount_; ++v) {
        const uint32_t status = allocator_->voiceStatus(v);
        if (status == Allocator::kFree) continue;
        if ((status & Allocator::kFading) != 0) return false;
        for (const auto& outputs : voiceOutputs_) {
            if (outputs[static_cast<std::size_t>(v)] == nullptr) return false;
        }
        sounds = true;
    }
    if (!sounds) {
        writeSilence(position, count);
        return true;
    }
    std::array<int, kMaxVoices> sounding{};
    int terms = 0;
    bool any = false;
    bool fromZero = false;  // the first voice was not a number: the sum starts from zeros
    // This second pass repeats the voice-by-voice choices: non-finite voices are cleared and
    // dropped. fromZero is set only when the first sounding voice is one of them, so three
    // sounding voices whose first is non-finite give 0 + v2 + v3 per sample.
    for (int v = 0; v < voiceCount_; ++v) {
        if (allocator_->voiceStatus(v) == Allocator::kFree) continue;
        if (!any) announce(kSignalActive);
        if (voiceIsFinite(v, position, count)) {
            sounding[static_cast<std::size_t>(terms++)] = v;
        } else {
            allocator_->clearVoice(v);
            if (!any) fromZero = true;
        }
        any = true;
        advanceFade(v, count);
    }
    silentSamples_ = bufferLength();
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
        float* out = outputBuffer(static_cast<int>(ch));
        if (out == nullptr) continue;
        out += position;
        // Every sounding voice was non-finite: zeros, as the voice-by-voice mix would leave.
        if (terms == 0) {
            std::fill(out, out + count, 0.0f);
            continue;
        }
        std::array<const float*, kMaxVoices> rows{};
        for (int t = 0; t < terms; ++t) {
            rows[static_cast<std::size_t>(t)] = voiceOutputs_[ch][static_cast<std::size_t>(sounding[static_cast<std::size_t>(t)])] + position;
        }
        if (fromZero) {
            sumAllRows<true>(out, rows.data(), terms, count);
        } else {
            sumAllRows<false>(out, rows.data(), terms, count);
        }
    }
    return true;
}

// out[k] += in[k], four at a time: the same sums, each sample on its own.
void Vx_DSP_Poly_to_Mono::addInto(float* out, const float* in, int count) {
    int k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= count; k += 4) _mm_storeu_ps(out + k, _mm_add_ps(_mm_loadu_ps(out + k), _mm_loadu_ps(in + k)));
#endif
    for (; k < count; ++k) out[k] += in[k];
}

// Called after a voice's samples are mixed; voices that are not fading are left alone. A
// 441-sample fade in 128-sample blocks counts down 313, 185, 57, then -71, so on the fourth block
// the allocator gets voiceReady with the engine time at the end of that span.
void Vx_DSP_Poly_to_Mono::advanceFade(int voice, int count) {
    const auto v = static_cast<std::size_t>(voice);
    if ((allocator_->voiceStatus(voice) & Vx_DSP_Midi_to_Poly_Gen2::kFading) == 0) return;
    fadeGain_[v] = std::max(fadeGain_[v] - static_cast<float>(count) * fadeStep_, 0.0f);
    fadeCountdown_[v] -= count;
    if (fadeCountdown_[v] <= 0) allocator_->voiceReady(voice, cursor() + static_cast<EngineTime>(count));
}

// Zeros for one more buffer length after the last voice stopped, then nothing:
// the buffer already holds them.
void Vx_DSP_Poly_to_Mono::writeSilence(int position, int count) {
    announce(kSignalStatic);
    // A 256-sample buffer rendered in 128-sample spans gets two spans of zeros, then nothing more.
    if (silentSamples_ <= 0) return;
    writeZeros(position, count);
    silentSamples_ -= count;
}

void Vx_DSP_Poly_to_Mono::writeZeros(int position, int count) {
    for (int ch = 0; ch < kChannels; ++ch) {
        if (float* out = outputBuffer(ch)) std::memset(out + position, 0, sizeof(float) * static_cast<std::size_t>(count));
    }
}

// Sends activity to both channels only when it changes, so calling this every block costs nothing
// while the state holds.
void Vx_DSP_Poly_to_Mono::announce(SignalActivity activity) {
    if (announced_ == activity) return;
    announced_ = activity;
    for (int ch = 0; ch < kChannels; ++ch) announceActivity(ch, activity);
}
