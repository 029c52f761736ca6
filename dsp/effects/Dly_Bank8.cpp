#include "dsp/effects/Dly_Bank8.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/effects/Level_FX_BUS.h"
#include "dsp/effects/all_finite.h"
#include "dsp/filters/filter_design.h"
#include "engine/engine.h"


static_assert(Vx_DSP_Dly_Bank8::kMaxBlock >= Vx_Engine::kMaxChunk, "the input staging must hold a whole chunk");

namespace {

constexpr float kInputScale = 0.125f;
constexpr double kFilterOffset = 1e-11;  // keeps the filter's recursion out of denormals
constexpr float kInputOffset = 1e-11f;
constexpr float kUndampedOffset = 1e-11f;
constexpr float kSmallestMultiplier = 0.01f;
constexpr double kReferenceRate = 44100.0;
constexpr int kLastTimeUnits = 2;
constexpr int kSplitComb = 4;  // combs from here on feed output 1 when it is connected
// The comb lengths jump only when the reverb's type changes (size and flutter
// move them in small steps): room for them to double would cost megabytes.
constexpr int kLineHeadroom = 1;

// Feedback values below this are flushed: a decaying tail would turn denormal.
[[maybe_unused]] float flushed(float value) { return std::fabs(value) < FLT_MIN ? 0.0f : value; }

// The eight combs side by side, one per lane, over a block. Per sample, comb
// k reads t_k at its delay behind the write index, feeds back through its
// damping state s_k and writes the frame of all eight below the reads; the
// outputs add the t_k in comb order, as the one-comb-at-a-time loop did.
// `peak` rises to the largest |t| when asked.
struct CombBlock {
    float* frames;       // interleaved lines, Vx_DSP_Dly_Bank8::kCombs floats per position
    uint32_t mask;
    uint32_t write;      // write index at the block start
    const int* delays;
    const float* gains;
    float* states;       // the damping one-poles, in and out
    float delta;
    const float* input;  // u per sample
    float* left;
    float* right;        // written by combs 4..7 when split, left alone otherwise
    int count;
};

constexpr int kLanes = Vx_DSP_Dly_Bank8::kCombs;

#if defined(__SSE2__)
// What `flushed` does, four lanes at once: a NaN stays (it fails the test).
inline __m128 flushedFour(__m128 value) {
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), value);
    return _mm_andnot_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(FLT_MIN)), value);
}
#endif

template <bool kDamped, bool kSplit, bool kTrackPeak>
void runCombs(const CombBlock& block, float& peak) {
    uint32_t w = block.write;
#if defined(__SSE2__)
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 delta = _mm_set1_ps(block.delta);
    const __m128 undampedOffset = _mm_set1_ps(kUndampedOffset);
    const __m128 gainLow = _mm_loadu_ps(block.gains);
    const __m128 gainHigh = _mm_loadu_ps(block.gains + 4);
    __m128 stateLow = _mm_loadu_ps(block.states);
    __m128 stateHigh = _mm_loadu_ps(block.states + 4);
    __m128 peakLow = _mm_set1_ps(peak);
    __m128 peakHigh = peakLow;
#else
    std::array<float, kLanes> s{};
    std::copy(block.states, block.states + kLanes, s.begin());
    float largest = peak;
#endif
    int i = 0;
    while (i < block.count) {
        // A stretch in which neither the write index nor any read wraps: every
        // read then sits a fixed distance from the written frame.
        int stretch = std::min(block.count - i, static_cast<int>(w) + 1);
        std::array<std::ptrdiff_t, kLanes> offset{};
        for (int k = 0; k < kLanes; ++k) {
            const uint32_t read = (w + static_cast<uint32_t>(block.delays[k])) & block.mask;
            stretch = std::min(stretch, static_cast<int>(read) + 1);
            offset[static_cast<std::size_t>(k)] =
                (static_cast<std::ptrdiff_t>(read) - static_cast<std::ptrdiff_t>(w)) * kLanes + k;
        }
        float* frame = block.frames + static_cast<std::size_t>(w) * kLanes;
        // Named one by one so that the offsets stay in registers.
        const std::ptrdiff_t o0 = offset[0], o1 = offset[1], o2 = offset[2], o3 = offset[3];
        const std::ptrdiff_t o4 = offset[4], o5 = offset[5], o6 = offset[6], o7 = offset[7];
        for (int end = i + stretch; i < end; ++i, frame -= kLanes) {
            const std::array<float, kLanes> t = {frame[o0], frame[o1], frame[o2], frame[o3],
                                                 frame[o4], frame[o5], frame[o6], frame[o7]};
            if constexpr (kSplit) {
                block.left[i] = 0.0f + t[0] + t[1] + t[2] + t[3];
                block.right[i] = 0.0f + t[4] + t[5] + t[6] + t[7];
            } else {
                block.left[i] = 0.0f + t[0] + t[1] + t[2] + t[3] + t[4] + t[5] + t[6] + t[7];
            }
#if defined(__SSE2__)
            const __m128 readLow = _mm_setr_ps(t[0], t[1], t[2], t[3]);
            const __m128 readHigh = _mm_setr_ps(t[4], t[5], t[6], t[7]);
            if constexpr (kTrackPeak) {
                // Operand order as std::max(largest, |t|): a NaN read leaves the peak.
                peakLow = _mm_max_ps(_mm_andnot_ps(sign, readLow), peakLow);
                peakHigh = _mm_max_ps(_mm_andnot_ps(sign, readHigh), peakHigh);
            }
            const __m128 u = _mm_set1_ps(block.input[i]);
            if constexpr (kDamped) {
                stateLow = flushedFour(_mm_sub_ps(readLow, _mm_mul_ps(_mm_sub_ps(readLow, stateLow), delta)));
                stateHigh = flushedFour(_mm_sub_ps(readHigh, _mm_mul_ps(_mm_sub_ps(readHigh, stateHigh), delta)));
                _mm_store_ps(frame, flushedFour(_mm_add_ps(_mm_mul_ps(stateLow, gainLow), u)));
                _mm_store_ps(frame + 4, flushedFour(_mm_add_ps(_mm_mul_ps(stateHigh, gainHigh), u)));
            } else {
                const __m128 low = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(readLow, gainLow), u), undampedOffset);
                const __m128 high = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(readHigh, gainHigh), u), undampedOffset);
                _mm_store_ps(frame, flushedFour(low));
                _mm_store_ps(frame + 4, flushedFour(high));
            }
#else
            for (std::size_t k = 0; k < kLanes; ++k) {
                if constexpr (kTrackPeak) largest = std::max(largest, std::fabs(t[k]));
                if constexpr (kDamped) {
                    s[k] = flushed(t[k] - (t[k] - s[k]) * block.delta);
                    frame[k] = flushed(s[k] * block.gains[k] + block.input[i]);
                } else {
                    frame[k] = flushed(t[k] * block.gains[k] + block.input[i] - kUndampedOffset);
                }
            }
#endif
        }
        w = (w - static_cast<uint32_t>(stretch)) & block.mask;
    }
#if defined(__SSE2__)
    if constexpr (kDamped) {
        _mm_storeu_ps(block.states, stateLow);
        _mm_storeu_ps(block.states + 4, stateHigh);
    }
    if constexpr (kTrackPeak) {
        std::array<float, kLanes> peaks;
        _mm_storeu_ps(peaks.data(), peakLow);
        _mm_storeu_ps(peaks.data() + 4, peakHigh);
        peak = *std::max_element(peaks.begin(), peaks.end());
    }
#else
    if constexpr (kDamped) std::copy(s.begin(), s.end(), block.states);
    peak = largest;
#endif
}

}  // namespace

Vx_DSP_Dly_Bank8::Vx_DSP_Dly_Bank8(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock),
      lines_(kCombs, Vx_DelayLines::sizeFor(kDefaultSizeIndex, engine.internalRate()),
             Vx_DelayLines::Layout::kInterleaved, kLineHeadroom) {
    allocateOutput(0);
    allocateOutput(1);
    start();
}

void Vx_DSP_Dly_Bank8::start() {
    lengths_.fill(0.0f);
    gains_.fill(0.0f);
    inputGain_ = 1.0f;
    lengthMultiplier_ = 1.0f;
    gainMultiplier_ = 1.0f;
    damping_ = 0.0f;
    filterCode_ = kNoFilter;
    timeUnits_ = 1;
    on_ = true;
    told_ = -1;
    inputHeard_ = false;
    inputLive_ = false;
    heldInput_ = 0.0f;
    quiet_ = false;
    tail_.restart();
    delaysDirty_ = true;
    filterDirty_ = true;
    lines_.setSize(lines_.capacity());
    resetState();
    chooseRoutine();
}

void Vx_DSP_Dly_Bank8::resetState() {
    lines_.clear();
    damped_.fill(0.0f);
    filter_.x1 = filter_.x2 = 0.0f;
    filter_.y1 = filter_.y2 = 0.0;
}

void Vx_DSP_Dly_Bank8::clear() {
    resetState();
    for (int port = 0; port < 2; ++port) {
        float* out = outputBuffer(port);
        std::fill(out, out + bufferLength() + kBufferPadding, 0.0f);
    }
}

void Vx_DSP_Dly_Bank8::onConnect(int outPort, int /*targetIndex*/) {
    if (outPort == 1) split_ = true;
}

// --- events

void Vx_DSP_Dly_Bank8::handleEvent(const Vx_Event& event, int position) {
    if (applyEvent(event, position)) chooseRoutine();
}

bool Vx_DSP_Dly_Bank8::applyEvent(const Vx_Event& event, int position) {
    const int port = event.port;
    const bool finite = std::isfinite(event.value);
    if (port >= kFirstLengthPort && port < kFirstLengthPort + kCombs) {
        if (finite) lengths_[static_cast<std::size_t>(port - kFirstLengthPort)] = event.value;
        delaysDirty_ = true;
        return false;
    }
    if (port >= kFirstGainPort && port < kFirstGainPort + kCombs) {
        if (finite) gains_[static_cast<std::size_t>(port - kFirstGainPort)] = event.value;
        delaysDirty_ = true;
        return false;
    }
    switch (port) {
        case kAudioPort:
            if (const float* in = input(kAudioPort)) {
                inputHeard_ = true;
                inputLive_ = event.tag != kSignalStatic;
                heldInput_ = in[position];
            }
            return true;  // a streaming input wakes the combs
        case kInputGainPort:
            if (finite) inputGain_ = event.value;
            return false;
        case kLengthMultiplierPort:
            if (finite) lengthMultiplier_ = event.value * 10.0f;
            delaysDirty_ = true;
            return false;
        case kGainMultiplierPort:
            if (finite) gainMultiplier_ = event.value;
            delaysDirty_ = true;
            return false;
        case kDampingPort:
            if (finite) damping_ = event.value;
            return true;  // zero damping has its own routine
        case kTimeUnitsPort:
            timeUnits_ = std::clamp(static_cast<int>(event.integer), 0, kLastTimeUnits);
            delaysDirty_ = true;
            return false;
        case kLineSizePort:
            // The lines were allocated for the default index; larger sizes cannot be had here.
            lines_.setSize(Vx_DelayLines::sizeFor(std::max(static_cast<int>(event.integer), kDefaultSizeIndex),
                                                   engine().internalRate()));
            resetState();
            delaysDirty_ = true;
            return false;
        case kOnPort: {
            const bool on = Vx_EffectStage::eventFlag(event);
            if (on && !on_) resetState();  // switching on starts from rest
            on_ = on;
            return true;
        }
        case kClearPort:
            if (event.integer > 0) resetState();
            return false;
        default:
            return applyFilterEvent(event);
    }
}

bool Vx_DSP_Dly_Bank8::applyFilterEvent(const Vx_Event& event) {
    switch (event.port) {
        case kFilterFrequencyPort:
            if (std::isfinite(event.value)) filterFrequency_ = event.value;
            break;
        case kFilterResonancePort:
            if (std::isfinite(event.value)) filterResonance_ = event.value;
            break;
        case kFilterCodePort: {
            const int code = event.integer;
            const bool known = code == kLowPass || code == kHighPass || code == kResonator || code == kNotch;
            filterCode_ = known ? code : kNoFilter;
            break;
        }
        default:  // the spare value and the netlist's constant inputs change nothing
            return false;
    }
    filterDirty_ = true;
    return false;
}

bool Vx_DSP_Dly_Bank8::inputSilent() const { return inputHeard_ && !inputLive_ && heldInput_ == 0.0f; }

void Vx_DSP_Dly_Bank8::chooseRoutine() {
    countdown_ = bufferLength();
    // Off, or died away while the input is still silent (a control that changes does not wake it).
    if (!on_ || (quiet_ && inputSilent())) {
        setRender(&Vx_DSP_Dly_Bank8::renderOff);
        return;
    }
    quiet_ = false;
    const bool damped = damping_ != 0.0f;
    if (damped && split_) {
        setRender(&Vx_DSP_Dly_Bank8::renderCombs<true, true>);
    } else if (damped) {
        setRender(&Vx_DSP_Dly_Bank8::renderCombs<true, false>);
    } else if (split_) {
        setRender(&Vx_DSP_Dly_Bank8::renderCombs<false, true>);
    } else {
        setRender(&Vx_DSP_Dly_Bank8::renderCombs<false, false>);
    }
}

// --- values computed at the start of a render call

void Vx_DSP_Dly_Bank8::updateDelays() {
    const auto rate = static_cast<float>(engine().internalRate());
    const std::array<float, kLastTimeUnits + 1> samplesPerUnit = {rate * 10.0f, rate * 0.01f, 10.0f};
    const float unit = samplesPerUnit[static_cast<std::size_t>(timeUnits_)] *
                       std::max(lengthMultiplier_, kSmallestMultiplier);
    const auto longest = static_cast<float>(std::max(lines_.size() - 1, 1));
    for (std::size_t k = 0; k < kCombs; ++k) {
        // Clamped as a float first: the conversion of an out-of-range value is undefined.
        delays_[k] = static_cast<int>(std::clamp(lengths_[k] * unit, 1.0f, longest));
        feedback_[k] = gains_[k] * gainMultiplier_;
    }
    delaysDirty_ = false;
}

void Vx_DSP_Dly_Bank8::updateFilter() {
    filterDirty_ = false;
    Biquad& f = filter_;
    if (filterCode_ == kNoFilter) return;
    const Vx_FrequencyTables& tables = engine().tables().frequency;
    const int rate = engine().internalRate();
    const double hz = 10.0 * static_cast<double>(filterFrequency_);
    const double si = lookupLinear(tables.linearSin, static_cast<float>(hz), rate);
    const double co = lookupLinear(tables.linearCos, static_cast<float>(hz), rate);
    const double r = filterResonance_;
    switch (filterCode_) {
        case kLowPass:
        case kHighPass: {
            const double norm = 1.0 / (1.0 + si);
            const double edge = filterCode_ == kLowPass ? (1.0 - co) : -(1.0 + co);
            f.b0 = f.b2 = edge / 2.0 * norm;
            f.b1 = (filterCode_ == kLowPass ? (1.0 - co) : (1.0 + co)) * norm;
            f.a1 = -2.0 * co * norm;
            f.a2 = (1.0 - si) * norm;
            break;
        }
        case kResonator: {
            const double radius = 1.0 - (1.0 - r) * (1.0 - r);
            f.b0 = 1.0 - radius;
            f.b1 = 0.0;
            f.b2 = -radius * (1.0 - radius);
            f.a1 = -2.0 * radius * co;
            f.a2 = radius * radius;
            break;
        }
        default: {  // notch
            const double alpha = si / (std::pow(2.0 * r, 6.0) + 0.001);
            const double norm = 1.0 / (1.0 + alpha);
            f.b0 = f.b2 = norm;
            f.b1 = f.a1 = -2.0 * co * norm;
            f.a2 = (1.0 - alpha) * norm;
            break;
        }
    }
}

void Vx_DSP_Dly_Bank8::prepareInput(int position, int count) {
    const float* in = input(kAudioPort);
    const float scale = kInputScale * inputGain_;
    float* u = input_.data();
    if (in == nullptr) {
        std::fill(u, u + count, 0.0f);
    } else {
        std::transform(in + position, in + position + count, u, [scale](float x) { return x * scale; });
    }
    if (filterCode_ == kNoFilter) {
        std::transform(u, u + count, u, [](float x) { return x + kInputOffset; });
        return;
    }
    // The state in locals: written through `u`, the members could alias it and be reloaded every sample.
    const Biquad c = filter_;
    float x1 = c.x1, x2 = c.x2;
    double y1 = c.y1, y2 = c.y2;
    for (int i = 0; i < count; ++i) {
        const double y = c.b0 * u[i] + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2 + kFilterOffset;
        x2 = x1;
        x1 = u[i];
        y2 = y1;
        y1 = y;
        u[i] = static_cast<float>(y);
    }
    filter_.x1 = x1;
    filter_.x2 = x2;
    filter_.y1 = y1;
    filter_.y2 = y2;
}

// --- rendering

void Vx_DSP_Dly_Bank8::announce(SignalActivity activity) {
    told_ = activity;
    announceActivity(0, activity);
    if (split_) announceActivity(1, activity);
}

template <bool kDamped, bool kSplit>
void Vx_DSP_Dly_Bank8::renderCombs(int position, int count) {
    if (told_ != kSignalActive) announce(kSignalActive);
    if (delaysDirty_) updateDelays();
    if (filterDirty_) updateFilter();
    prepareInput(position, count);
    lines_.prepare(*std::max_element(delays_.begin(), delays_.end()));

    float* left = outputBuffer(0) + position;
    float* right = outputBuffer(1) + position;
    if (!kSplit) std::fill(right, right + count, 0.0f);
    const float delta = std::min(1.0f, static_cast<float>(kReferenceRate / engine().internalRate())) * damping_;
    const CombBlock block{lines_.frames(), lines_.mask(), lines_.write(), delays_.data(), feedback_.data(),
                          damped_.data(), delta, input_.data(), left, right, count};
    float peak = 0.0f;  // of what the combs read: nothing larger circulates in their lines
    const bool silent = inputSilent();
    // The peak only counts while the input is silent (the tail watch ignores it otherwise).
    if (silent) {
        runCombs<kDamped, kSplit, true>(block, peak);
    } else {
        runCombs<kDamped, kSplit, false>(block, peak);
    }
    lines_.setWrite(lines_.write() - static_cast<uint32_t>(count));
    lines_.advance(count);
    recoverIfNonFinite(left, right, count);
    const int memory = *std::max_element(delays_.begin(), delays_.end());
    if (tail_.settled(silent, peak, count, memory)) {
        quiet_ = true;
        countdown_ = bufferLength();
        setRender(&Vx_DSP_Dly_Bank8::renderOff);
    }
}

void Vx_DSP_Dly_Bank8::recoverIfNonFinite(float* left, float* right, int count) {
    const bool clean = allFinite(left, count) && allFinite(right, count) && std::isfinite(filter_.y1) &&
                       std::isfinite(filter_.y2);
    if (clean) return;
    // The lines and the filter hold the bad sample and what it fed; start again from rest.
    resetState();
    std::fill(left, left + count, 0.0f);
    std::fill(right, right + count, 0.0f);
}

void Vx_DSP_Dly_Bank8::renderOff(int position, int count) {
    if (told_ != kSignalStatic) announce(kSignalStatic);
    std::fill(outputBuffer(0) + position, outputBuffer(0) + position + count, 0.0f);
    std::fill(outputBuffer(1) + position, outputBuffer(1) + position + count, 0.0f);
    countdown_ -= count;
    // Every position of the circular output buffers holds zero by now.
    if (countdown_ < 0) setRender(&Vx_ModuleBase::sleep);
}
