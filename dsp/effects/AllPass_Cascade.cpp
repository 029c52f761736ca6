#include "dsp/effects/AllPass_Cascade.h"

#include <algorithm>
#include <cmath>

#include "dsp/wide_path.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(ORVALIS_HAS_WIDE_PATH)
#include <immintrin.h>
#endif

#include "dsp/effects/Level_FX_BUS.h"
#include "dsp/effects/all_finite.h"
#include "engine/engine.h"

namespace {

constexpr std::array<float, Vx_Engine::kMaxChunk + Vx_ModuleBase::kBufferPadding> kSilence{};

constexpr float kUnitsPerSecond = 0.01f;  // lengths arrive in units of 10 ms
// The stage lengths change only with the reverb's type: no room is kept for them to grow.
constexpr int kLineHeadroom = 1;

// Until the matrix speaks, the fixed coefficients it sends at start.
constexpr std::array<float, Vx_DSP_AllPass_Cascade::kMaxStages> kDefaultCoefficients = {
    -0.8f, -0.75f, -0.7f, -0.666667f, -0.82f, -0.776f, -0.724f, -0.6837f};

#if defined(__SSE2__)
inline __m128 reversed(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }
#endif

#if defined(ORVALIS_HAS_WIDE_PATH)
// One stage eight samples at once, from sample i while eight fit before
// `end`; each reads only what was written at least n >= 8 samples before.
// Sample i + j writes written[-j] and reads reading[-j]; both move on with i.
ORVALIS_AVX2 int stageEights(const float* in, const float* added, float* out, float*& written,
                             const float*& reading, float g, int i, int end) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 gain = _mm256_set1_ps(g);
    const __m256i backwards = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    for (; i + 8 <= end; i += 8, written -= 8, reading -= 8) {
        const __m256 t = _mm256_permutevar8x32_ps(_mm256_loadu_ps(reading - 7), backwards);
        const __m256 x = _mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(in + i), one), _mm256_loadu_ps(added + i));
        const __m256 v = _mm256_sub_ps(_mm256_add_ps(x, _mm256_mul_ps(t, gain)), one);
        _mm256_storeu_ps(written - 7, _mm256_permutevar8x32_ps(v, backwards));
        _mm256_storeu_ps(out + i, _mm256_sub_ps(t, _mm256_mul_ps(v, gain)));
    }
    return i;
}
#endif

}  // namespace

// --- cascade

Vx_DSP_AllPass_Cascade::Vx_DSP_AllPass_Cascade(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock),
      lines_(kMaxStages, Vx_DelayLines::sizeFor(kDefaultSizeIndex, engine.internalRate()), kLineHeadroom) {
    allocateOutput(0);
    start();
}

void Vx_DSP_AllPass_Cascade::start() {
    lengths_.fill(0.0f);
    coefficients_ = kDefaultCoefficients;
    stages_ = kDefaultStages;
    on_ = true;
    told_ = -1;
    delaysDirty_ = true;
    inputHeard_ = {};
    inputLive_ = {};
    heldInput_ = {};
    quiet_ = false;
    lines_.setSize(lines_.capacity());
    chooseRoutine();
}

void Vx_DSP_AllPass_Cascade::clear() {
    lines_.clear();
    float* out = outputBuffer(0);
    std::fill(out, out + bufferLength() + kBufferPadding, 0.0f);
}

void Vx_DSP_AllPass_Cascade::setInput(int port, float* pointer) {
    Vx_ModuleBase::setInput(port, pointer);
    if (port == kRightPort) stereo_ = pointer != nullptr;
}

const float* Vx_DSP_AllPass_Cascade::signal(int port, int position) const {
    const float* buffer = input(port);
    return buffer != nullptr ? buffer + position : kSilence.data();
}

void Vx_DSP_AllPass_Cascade::handleEvent(const Vx_Event& event, int position) {
    applyEvent(event, position);
    chooseRoutine();
}

bool Vx_DSP_AllPass_Cascade::inputsSilent() const {
    for (std::size_t side = 0; side < 2; ++side) {
        const bool connected = input(side == 0 ? kLeftPort : kRightPort) != nullptr;
        if (!connected) continue;
        if (!inputHeard_[side] || inputLive_[side] || heldInput_[side] != 0.0f) return false;
    }
    return true;
}

void Vx_DSP_AllPass_Cascade::applyEvent(const Vx_Event& event, int position) {
    const int port = event.port;
    if (port == kLeftPort || port == kRightPort) {
        const std::size_t side = port == kLeftPort ? 0 : 1;
        if (const float* in = input(port)) {
            inputHeard_[side] = true;
            inputLive_[side] = event.tag != kSignalStatic;
            heldInput_[side] = inputLive_[side] ? 1.0f : in[position];
        }
        return;
    }
    if (port >= kFirstLengthPort && port < kFirstLengthPort + kMaxStages) {
        if (std::isfinite(event.value)) lengths_[static_cast<std::size_t>(port - kFirstLengthPort)] = event.value;
        delaysDirty_ = true;
        return;
    }
    if (port >= kFirstCoefficientPort && port < kFirstCoefficientPort + kMaxStages) {
        if (std::isfinite(event.value)) {
            coefficients_[static_cast<std::size_t>(port - kFirstCoefficientPort)] = event.value;
        }
        return;
    }
    switch (port) {
        case kStageCountPort:
            stages_ = std::clamp(static_cast<int>(event.integer), 1, kMaxStages);
            break;
        case kOnPort: {
            const bool on = Vx_EffectStage::eventFlag(event);
            if (on && !on_) lines_.clear();  // switching on starts from rest
            on_ = on;
            break;
        }
        case kLineSizePort:
            // The lines were allocated for the default index; larger sizes cannot be had here.
            lines_.setSize(Vx_DelayLines::sizeFor(std::max(static_cast<int>(event.integer), kDefaultSizeIndex),
                                                   engine().internalRate()));
            delaysDirty_ = true;
            break;
        case kClearPort:
            if (event.integer > 0) lines_.clear();
            break;
        default:
            break;
    }
}

void Vx_DSP_AllPass_Cascade::chooseRoutine() {
    countdown_ = bufferLength();
    // Off, or died away while the inputs are still silent (a control that changes does not wake it).
    if (!on_ || (quiet_ && inputsSilent())) {
        setRender(&Vx_DSP_AllPass_Cascade::renderOff);
        return;
    }
    quiet_ = false;
    if (stereo_) {
        setRender(&Vx_DSP_AllPass_Cascade::renderCascade<true>);
    } else {
        setRender(&Vx_DSP_AllPass_Cascade::renderCascade<false>);
    }
}

void Vx_DSP_AllPass_Cascade::updateDelays() {
    const float samplesPerUnit = static_cast<float>(engine().internalRate()) * kUnitsPerSecond;
    const float longest = static_cast<float>(lines_.size() - 1);
    for (std::size_t k = 0; k < delays_.size(); ++k) {
        // Clamped as a float first: the conversion of an out-of-range value is undefined.
        const float samples = std::clamp(samplesPerUnit * lengths_[k], 1.0f, std::max(longest, 1.0f));
        delays_[k] = static_cast<int>(samples);
    }
    delaysDirty_ = false;
}

void Vx_DSP_AllPass_Cascade::announce(SignalActivity activity) {
    told_ = activity;
    announceActivity(0, activity);
}

void Vx_DSP_AllPass_Cascade::runStage(int stage, const float* in, const float* added, float* out, int count) {
    float* line = lines_.line(stage);
    const uint32_t mask = lines_.mask();
    const auto n = static_cast<uint32_t>(delays_[static_cast<std::size_t>(stage)]);
    const float g = coefficients_[static_cast<std::size_t>(stage)];
    uint32_t w = lines_.write();
    int i = 0;
    while (i < count) {
        // A stretch in which neither the write nor the read index wraps.
        const uint32_t read = (w + n) & mask;
        const int stretch = std::min({count - i, static_cast<int>(w) + 1, static_cast<int>(read) + 1});
        const int end = i + stretch;
        float* written = line + w;  // sample i + j writes written[-j] and reads reading[-j]
        const float* reading = line + read;
#if defined(ORVALIS_HAS_WIDE_PATH)
        if (n >= 8 && wide_path::enabled()) i = stageEights(in, added, out, written, reading, g, i, end);
#endif
#if defined(__SSE2__)
        // Four samples at once read only what was written at least n >= 4 samples before.
        if (n >= 4) {
            const __m128 one = _mm_set1_ps(1.0f);
            const __m128 gain = _mm_set1_ps(g);
            for (; i + 4 <= end; i += 4, written -= 4, reading -= 4) {
                // Line positions run down as time runs on: reverse to time order and back.
                const __m128 t = reversed(_mm_loadu_ps(reading - 3));
                const __m128 x = _mm_add_ps(_mm_add_ps(_mm_loadu_ps(in + i), one), _mm_loadu_ps(added + i));
                const __m128 v = _mm_sub_ps(_mm_add_ps(x, _mm_mul_ps(t, gain)), one);
                _mm_storeu_ps(written - 3, reversed(v));
                _mm_storeu_ps(out + i, _mm_sub_ps(t, _mm_mul_ps(v, gain)));
            }
        }
#endif
        for (; i < end; ++i, --written, --reading) {
            const float t = reading[0];
            const float v = (((in[i] + 1.0f) + added[i]) + t * g) - 1.0f;
            written[0] = v;
            out[i] = t - v * g;
        }
        w = (w - static_cast<uint32_t>(stretch)) & mask;
    }
}

template <bool kStereo>
void Vx_DSP_AllPass_Cascade::renderCascade(int position, int count) {
    if (told_ != kSignalActive) announce(kSignalActive);
    if (delaysDirty_) updateDelays();
    lines_.prepare(*std::max_element(delays_.begin(), delays_.begin() + stages_));
    const float* left = signal(kLeftPort, position);
    const float* right = signal(kRightPort, position);
    float* out = outputBuffer(0) + position;
    const uint32_t start = lines_.write();
    // Stage by stage over the whole block: each stage reads only its own line.
    // Stage 1 takes the input sum, later stages the previous stage's output in place.
    runStage(0, left, kStereo ? right : kSilence.data(), out, count);
    for (int s = 1; s < stages_; ++s) runStage(s, out, kSilence.data(), out, count);
    lines_.setWrite(start - static_cast<uint32_t>(count));
    lines_.advance(count);
    const bool finite = allFinite(out, count);
    if (!finite) {
        // The lines hold the bad sample and what it fed; start again from rest.
        lines_.clear();
        std::fill(out, out + count, 0.0f);
    }
    const bool silent = inputsSilent();
    const float peak = silent ? Vx_TailWatch::peakOf(out, count) : 0.0f;
    int memory = lines_.size();
    for (int s = 0; s < stages_; ++s) memory += delays_[static_cast<std::size_t>(s)];
    if (tail_.settled(silent, peak, count, memory)) {
        quiet_ = true;
        countdown_ = bufferLength();
        setRender(&Vx_DSP_AllPass_Cascade::renderOff);
    }
}

void Vx_DSP_AllPass_Cascade::renderOff(int position, int count) {
    if (told_ != kSignalStatic) announce(kSignalStatic);
    float* out = outputBuffer(0) + position;
    std::fill(out, out + count, 0.0f);
    countdown_ -= count;
    // Every position of the circular output buffer holds zero by now.
    if (countdown_ < 0) setRender(&Vx_ModuleBase::sleep);
}
