#include "dsp/modulation/GUItoV_Glide_Multi.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/engine.h"

namespace {

constexpr double kDefaultRampSeconds = 0.03;
constexpr double kMinimumHoldSeconds = 0.1;
constexpr double kSamplesPerTenthMs = 10.0 * 0.001;  // times the internal rate
constexpr double kExponentialSlope = 1.6666666;
constexpr double kLog10Of440Hz = 2.6434526764861874;
constexpr double kOctavesPerDecade = 0.33219281443879484;  // log2(10) / 10, as one octave is 0.1
constexpr double kPitchOf440Hz = 0.5;
// Far beyond any useful ramp, and far enough from the int64 limit that
// remaining counts and stop times can never overflow.
constexpr double kLongestRamp = 1.0e12;

// Targets that small would only feed denormals into the ramps.
double flushTiny(double value) { return std::fabs(value) < FLT_MIN ? 0.0 : value; }
// Targets beyond the float range would reach the output as infinities.
bool fitsFloat(double value) { return std::fabs(value) <= FLT_MAX; }

// Sample j of a ramp is current + step * (j + 1), clamped so that it never
// passes its target; four at a time where SSE2 is there, with the same
// double operations, so the values are the scalar ones.
template <bool kRising>
void writeRamp(float* out, int count, double current, double step, double target) {
    const auto clamped = [target](double value) {
        if constexpr (kRising) {
            return std::min(target, value);
        } else {
            return std::max(target, value);
        }
    };
    int j = 0;
#if defined(__SSE2__)
    const __m128d start = _mm_set1_pd(current);
    const __m128d slope = _mm_set1_pd(step);
    const __m128d limit = _mm_set1_pd(target);
    const __m128d four = _mm_set1_pd(4.0);
    __m128d first = _mm_set_pd(2.0, 1.0);
    __m128d second = _mm_set_pd(4.0, 3.0);
    // As std::min(target, v) and std::max(target, v): v only when it is below (above) the target.
    const auto limited = [limit](__m128d value) {
        if constexpr (kRising) {
            return _mm_min_pd(value, limit);
        } else {
            return _mm_max_pd(value, limit);
        }
    };
    for (; j + 4 <= count; j += 4) {
        const __m128 low = _mm_cvtpd_ps(limited(_mm_add_pd(start, _mm_mul_pd(slope, first))));
        const __m128 high = _mm_cvtpd_ps(limited(_mm_add_pd(start, _mm_mul_pd(slope, second))));
        _mm_storeu_ps(out + j, _mm_movelh_ps(low, high));
        first = _mm_add_pd(first, four);
        second = _mm_add_pd(second, four);
    }
#endif
    for (; j < count; ++j) out[j] = static_cast<float>(clamped(current + step * (j + 1)));
}

}  // namespace

Vx_DSP_GUItoV_Glide_Multi::Vx_DSP_GUItoV_Glide_Multi(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock),
      rampLength_(static_cast<int64_t>(engine.internalRate() * kDefaultRampSeconds)),
      minimumHold_(static_cast<int64_t>(engine.internalRate() * kMinimumHoldSeconds)),
      releaseDelay_(std::max<int64_t>(bufferLength() + rampLength_ + 1, minimumHold_)) {}

// Every channel tells its starting value once, so that receivers that gate on
// it (effect switches, bus levels) hear a value that never moves from 0.
void Vx_DSP_GUItoV_Glide_Multi::start() {
    for (int port = 0; port < kChannelCount; ++port) {
        const Channel& channel = channels_[static_cast<std::size_t>(port)];
        if (!channel.exists) continue;
        const auto value = static_cast<float>(channel.target);
        emit(cursor(), port, kSignalStatic, value > 0.0f ? 1 : 0, value, nullptr);
    }
}

void Vx_DSP_GUItoV_Glide_Multi::setInput(int port, float* pointer) {
    Vx_ModuleBase::setInput(port, pointer);
    if (port == kHzToPitchPort) {
        hzToPitch_ = true;
        return;
    }
    if (port < 0 || port >= kChannelCount || channels_[port].exists) return;
    // A channel exists from its connection on; its buffer is made here, at build time.
    channels_[port].exists = allocateOutput(port) != nullptr;
}

void Vx_DSP_GUItoV_Glide_Multi::handleEvent(const Vx_Event& event, int /*position*/) {
    if (event.port < kChannelCount) {
        Channel& channel = channels_[event.port];
        // A repeated value starts no new ramp; a non-finite one keeps the last good value.
        if (!channel.exists || !std::isfinite(event.value) || event.value == channel.raw) return;
        channel.raw = event.value;
        channel.changed = true;
        setRender(&Vx_DSP_GUItoV_Glide_Multi::renderChannels);
        return;
    }
    if (event.port < kFirstSharedPort || event.port > kLastSharedPort) return;
    handleSharedEvent(event);
    remapAll_ = true;
    setRender(&Vx_DSP_GUItoV_Glide_Multi::renderChannels);
}

void Vx_DSP_GUItoV_Glide_Multi::handleSharedEvent(const Vx_Event& event) {
    const bool finite = std::isfinite(event.value);
    switch (event.port) {
        case kRampTimePort:
            if (finite) setRampTime(event.value);
            break;
        case kScaleAPort:
            if (finite) scaleA_ = 10.0 * event.value;
            scaleProduct_ = scaleA_ * scaleB_;
            break;
        case kScaleBPort:
            if (finite) scaleB_ = 10.0 * event.value;
            scaleProduct_ = scaleA_ * scaleB_;
            break;
        case kOffsetPort:
            if (finite) offset_ = 10.0 * event.value;
            break;
        case kExponentialPort:
            exponential_ = event.integer != 0;
            break;
        case kEnablePort:
            enable_ = event.integer != 0 ? 1.0 : 0.0;
            break;
        default:
            break;
    }
}

void Vx_DSP_GUItoV_Glide_Multi::setRampTime(float tenthsOfMs) {
    // A negative time is no time at all: the channels jump.
    const double samples = tenthsOfMs * kSamplesPerTenthMs * engine().internalRate() + 1.0;
    rampLength_ = static_cast<int64_t>(std::clamp(samples, 0.0, kLongestRamp));
    // One sample past the last write, so the static announcement follows the final value.
    releaseDelay_ = std::max<int64_t>(bufferLength() + rampLength_ + 1, minimumHold_);
}

void Vx_DSP_GUItoV_Glide_Multi::renderChannels(int position, int count) {
    const EngineTime now = cursor();
    const bool jumping = engine().jumpMarker() != 0 || engine().hostIdleMarker() != 0;
    bool busy = false;
    for (int port = 0; port < kChannelCount; ++port) {
        Channel& channel = channels_[port];
        if (!channel.exists) continue;
        if (channel.changed || remapAll_) retarget(channel, now, jumping);
        announce(port, channel, now);
        if (channel.remaining >= 0) writeSpan(channel, outputBuffer(port) + position, count);
        busy = busy || channel.remaining >= 0 || channel.announcedActive;
    }
    remapAll_ = false;
    if (!busy) {
        setRender(&Vx_ModuleBase::sleep);
        Vx_ModuleBase::sleep(position, count);
    }
}

void Vx_DSP_GUItoV_Glide_Multi::retarget(Channel& channel, EngineTime now, bool jumping) {
    channel.changed = false;
    double mapped = 0.0;
    if (!mapValue(channel.raw, mapped)) return;
    channel.target = mapped;
    const int64_t length = bufferLength();
    auto stream = [&](int64_t remaining, int64_t announcedFor) {
        channel.remaining = remaining;
        channel.streaming = true;
        channel.stopTime = now + static_cast<EngineTime>(announcedFor);
    };
    if (jumping) {
        // Loading a program or not yet running: nothing to glide from.
        channel.current = mapped;
        channel.step = 0.0;
        stream(length, length + 1);
    } else if (rampLength_ > 0) {
        channel.step = (channel.target - channel.current) / static_cast<double>(rampLength_);
        if (channel.step != 0.0) stream(length + rampLength_, releaseDelay_);
    } else if (mapped != channel.current) {
        // Without a ramp the value lands at once, but receivers still see it stream for the minimum hold.
        channel.current = mapped;
        channel.step = 0.0;
        stream(length, minimumHold_);
    }
}

void Vx_DSP_GUItoV_Glide_Multi::announce(int port, Channel& channel, EngineTime now) {
    if (channel.streaming) {
        if (!channel.announcedActive) {
            announceActivity(port, kSignalActive);
            channel.announcedActive = true;
        }
        return;
    }
    if (channel.announcedActive && now >= channel.stopTime) {
        // The static announcement carries the value, so receivers need not read the buffer.
        const float value = static_cast<float>(channel.target);
        emit(now, port, kSignalStatic, value > 0.0f ? 1 : 0, value, nullptr);
        channel.announcedActive = false;
    }
}

void Vx_DSP_GUItoV_Glide_Multi::writeSpan(Channel& channel, float* out, int count) {
    const double target = channel.target;
    const double current = channel.current;
    const double step = channel.step;
    if (step > 0.0) {
        writeRamp<true>(out, count, current, step, target);
    } else if (step < 0.0) {
        writeRamp<false>(out, count, current, step, target);
    } else {
        std::fill(out, out + count, static_cast<float>(current));
    }
    channel.remaining -= count;
    channel.current += count * step;
    // The last buffer length of samples repeats the target, so every position of the buffer ends up holding it.
    if (channel.remaining <= bufferLength()) {
        channel.current = target;
        channel.step = 0.0;
        channel.streaming = false;
    }
}

bool Vx_DSP_GUItoV_Glide_Multi::mapValue(double value, double& mapped) const {
    double result = 0.0;
    if (hzToPitch_) {
        const double hz = 10.0 * value * enable_;
        if (!(hz > 0.0)) return false;  // no pitch for zero or negative frequencies: keep the last target
        result = (std::log10(hz) - kLog10Of440Hz) * kOctavesPerDecade + kPitchOf440Hz;
    } else {
        const double linear = scaleProduct_ * value * enable_ + offset_;
        result = exponential_ ? std::exp2(linear * kExponentialSlope) : linear;
    }
    if (!fitsFloat(result)) return false;  // also false for NaN
    mapped = flushTiny(result);
    return true;
}
