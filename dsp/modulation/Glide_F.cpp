#include "dsp/modulation/Glide_F.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "dsp/sources/wave_tables.h"
#include "engine/engine.h"

namespace {

// With t in tenths of ms, exp(-600 / (t * rate)) covers 1 - e^-6 of the distance in the displayed time.
constexpr double kExponentialScale = 600.0;
constexpr double kShortestExponentialTime = 0.0001;
constexpr double kSamplesPerTenthMs = 0.01;  // times the internal rate
constexpr double kSettleDistance = 0.00001;
// Keeps the exponential distance clear of denormals, on the side it comes from so it never overshoots.
constexpr double kDenormalGuard = 1.0e-18;
constexpr double kConstantRateDistance = 0.1;
constexpr double kConstantTimeBias = 0.000001;

double flushTiny(double value) { return std::fabs(value) < FLT_MIN ? 0.0 : value; }
// Targets beyond the float range would reach the output as infinities.
bool fitsFloat(double value) { return std::fabs(value) <= FLT_MAX; }

double exponentialCoefficient(float tenthsOfMs, double rate) {
    return std::exp(-kExponentialScale / (std::max<double>(tenthsOfMs, kShortestExponentialTime) * rate));
}

double glideSamples(float tenthsOfMs, double rate) {
    return std::max<double>(tenthsOfMs, 0.0) * kSamplesPerTenthMs * rate;
}

}  // namespace

Vx_DSP_Glide_F::Vx_DSP_Glide_F(Vx_Engine& engine, bool inVoiceBlock) : Vx_ModuleBase(engine, inVoiceBlock) {
    allocateOutput(0);
    // The default times' steps are also the fallback of a step rule that yields no usable step.
    computeCoefficients();
}

void Vx_DSP_Glide_F::setInput(int port, float* pointer) {
    Vx_ModuleBase::setInput(port, pointer);
    if (port >= kFirstMappingPort && port <= kLastMappingPort) mappingType_ = port - kFirstMappingPort + 1;
}

void Vx_DSP_Glide_F::handleEvent(const Vx_Event& event, int /*position*/) {
    if (!applyEvent(event)) return;
    // Constant-time and proportional steps depend on the distance and the target.
    if (stepRule_ != kConstantRate) coefficientsStale_ = true;
    chooseRenderer();
}

bool Vx_DSP_Glide_F::applyEvent(const Vx_Event& event) {
    return applyValueEvent(event) || applySwitchEvent(event) || applyCoefficientEvent(event);
}

// Non-finite values, and values whose mapping is not finite, keep the last good value.
bool Vx_DSP_Glide_F::applyValueEvent(const Vx_Event& event) {
    double mapped = 0.0;
    switch (event.port) {
        case kTargetPort:
            if (mapInput(event.value, mapped)) target_ = mapped;
            return true;
        case kJumpPort:
            if (mapInput(event.value, mapped)) target_ = start_ = current_ = mapped;
            return true;
        case kStartPort:
            if (mapInput(event.value, mapped)) start_ = current_ = mapped;
            return true;
        case kMapScalePort:
            if (std::isfinite(event.value)) mapScale_ = 10.0 * event.value;
            return true;
        case kMapOffsetPort:
            if (std::isfinite(event.value)) mapOffset_ = 10.0 * event.value;
            return true;
        default:
            return false;
    }
}

bool Vx_DSP_Glide_F::applySwitchEvent(const Vx_Event& event) {
    switch (event.port) {
        case kEnablePort:
            // Switching on glides again from the start value.
            if (event.integer != 0 && !enabled_) current_ = start_;
            enabled_ = event.integer != 0;
            return true;
        case kPermission1Port:
            permission1_ = event.integer != 0;
            return true;
        case kPermission2Port:
            permission2_ = event.integer != 0;
            return true;
        default:
            return false;
    }
}

bool Vx_DSP_Glide_F::applyCoefficientEvent(const Vx_Event& event) {
    const bool finite = std::isfinite(event.value);
    switch (event.port) {
        case kGlideTime1Port:
            if (finite) glideTime1_ = event.value;
            break;
        case kGlideTime2Port:
            if (finite) glideTime2_ = event.value;
            break;
        case kLawPort:
            law_ = event.integer;
            break;
        case kStepRulePort:
            stepRule_ = std::clamp<int32_t>(event.integer, kConstantRate, kProportional);
            break;
        default:
            return false;
    }
    coefficientsStale_ = true;
    return true;
}

bool Vx_DSP_Glide_F::mapInput(float value, double& mapped) const {
    if (!std::isfinite(value)) return false;
    const double x = value;
    const double rate = engine().internalRate();
    double result = 0.0;
    switch (mappingType_) {
        case 1:
            result = 1.0 - (x - 1.0) / 9.0;
            break;
        case 2:
            result = static_cast<double>(expConv(engine().tables(), value)) * rate * 0.0001;
            break;
        case 3:
            result = static_cast<double>(expConv(engine().tables(), value)) * rate * 0.1;
            break;
        case 4:
            result = x > 0.0 ? x * mapScale_ + 1.0 : x * 10.0 + 1.0;
            break;
        default:
            result = x * mapScale_ + mapOffset_;
            break;
    }
    if (!fitsFloat(result)) return false;  // also false for NaN
    mapped = flushTiny(result);
    return true;
}

void Vx_DSP_Glide_F::chooseRenderer() {
    if (!enabled_) {
        current_ = target_;
        holdConstant(target_);
    } else if (current_ == target_) {
        holdConstant(target_);
    } else if (!permission1_ && !permission2_) {
        holdConstant(current_);
    } else {
        gliding_ = true;
        if (law_ == 0) {
            setRender(&Vx_DSP_Glide_F::glideExponential);
        } else {
            setRender(&Vx_DSP_Glide_F::glideLinear);
        }
    }
}

void Vx_DSP_Glide_F::holdConstant(double value) {
    if (gliding_ || value != constant_) {
        startConstant(value);
        return;
    }
    // The same constant: keep counting down, or stay asleep when every buffer position already holds it.
    if (countdown_ <= 0) setRender(&Vx_ModuleBase::sleep);
}

void Vx_DSP_Glide_F::startConstant(double value) {
    constant_ = value;
    countdown_ = bufferLength();
    gliding_ = false;
    setRender(&Vx_DSP_Glide_F::renderConstant);
}

void Vx_DSP_Glide_F::renderConstant(int position, int count) {
    if (announced_ != Announced::kStatic || announcedConstant_ != constant_) {
        announceActivity(0, kSignalStatic);
        announced_ = Announced::kStatic;
        announcedConstant_ = constant_;
    }
    float* out = outputBuffer(0) + position;
    std::fill(out, out + count, static_cast<float>(constant_));
    countdown_ -= count;
    if (countdown_ <= 0) {
        setRender(&Vx_ModuleBase::sleep);
        Vx_ModuleBase::sleep(position, count);
    }
}

bool Vx_DSP_Glide_F::beginGlideSpan(int position, int count) {
    // While a program loads or audio has not started yet, notes land on their pitch at once.
    if (engine().jumpMarker() != 0 || engine().hostIdleMarker() != 0) {
        current_ = target_;
        startConstant(target_);
        renderConstant(position, count);
        return false;
    }
    if (coefficientsStale_) computeCoefficients();
    if (announced_ != Announced::kActive) {
        announceActivity(0, kSignalActive);
        announced_ = Announced::kActive;
    }
    return true;
}

void Vx_DSP_Glide_F::glideExponential(int position, int count) {
    if (!beginGlideSpan(position, count)) return;
    const bool falling = current_ > target_;
    const double coefficient = falling ? coefficient1_ : coefficient2_;
    const double guard = falling ? kDenormalGuard : -kDenormalGuard;
    const double target = target_;
    double distance = current_ - target;
    float* out = outputBuffer(0) + position;
    for (int j = 0; j < count; ++j) {
        distance = coefficient * distance + guard;
        out[j] = static_cast<float>(target + distance);
    }
    current_ = target + distance;
    if (std::fabs(distance) < kSettleDistance) {
        current_ = target;
        startConstant(target);
    }
}

void Vx_DSP_Glide_F::glideLinear(int position, int count) {
    if (!beginGlideSpan(position, count)) return;
    const double target = target_;
    double value = current_;
    float* out = outputBuffer(0) + position;
    if (value < target) {
        const double step = step1_;
        for (int j = 0; j < count; ++j) {
            value = std::min(value + step, target);
            out[j] = static_cast<float>(value);
        }
    } else {
        const double step = step2_;
        for (int j = 0; j < count; ++j) {
            value = std::max(value - step, target);
            out[j] = static_cast<float>(value);
        }
    }
    current_ = value;
    if (value == target) startConstant(target);
}

void Vx_DSP_Glide_F::computeCoefficients() {
    const double rate = engine().internalRate();
    coefficient1_ = exponentialCoefficient(glideTime1_, rate);
    coefficient2_ = exponentialCoefficient(glideTime2_, rate);
    step1_ = linearStep(glideSamples(glideTime1_, rate), step1_);
    step2_ = linearStep(glideSamples(glideTime2_, rate), step2_);
    coefficientsStale_ = false;
}

double Vx_DSP_Glide_F::linearStep(double samples, double lastGoodStep) const {
    double step = 0.0;
    switch (stepRule_) {
        case kConstantTime: {
            const double distance = std::fabs(target_ - current_);
            step = distance / (samples + distance + kConstantTimeBias);
            break;
        }
        case kProportional:
            step = target_ / (samples + target_);
            break;
        default:
            step = kConstantRateDistance / (samples + kConstantRateDistance);
            break;
    }
    // A step that is not a positive number would stall the glide or run away from its target, as proportional
    // steps do for targets at or below zero: the last good step carries on instead.
    return std::isfinite(step) && step > 0.0 ? step : lastGoodStep;
}
