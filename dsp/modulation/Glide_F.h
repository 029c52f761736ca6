// Portamento: glides a voice's pitch from the previous note to the new one,
// exponentially or linearly, with one glide time per direction.
#pragma once

#include <cstdint>

#include "engine/module_base.h"

class Vx_DSP_Glide_F : public Vx_ModuleBase {
public:
    enum InputPort : int {
        kTargetPort = 0,
        kGlideTime1Port = 1,  // tenths of ms: exponential falls, linear rises
        kGlideTime2Port = 2,  // tenths of ms: exponential rises, linear falls
        kJumpPort = 3,
        kLawPort = 4,  // 0 exponential, anything else linear
        kStepRulePort = 5,
        kEnablePort = 6,
        kStartPort = 7,
        kMapScalePort = 9,
        kMapOffsetPort = 10,
        kFirstMappingPort = 19,  // connecting port 19 + m - 1 selects mapping m (1..4)
        kLastMappingPort = 22,
        kPermission1Port = 29,
        kPermission2Port = 30,
    };
    enum StepRule : int { kConstantRate = 0, kConstantTime = 1, kProportional = 2 };

    Vx_DSP_Glide_F(Vx_Engine& engine, bool inVoiceBlock);

    void setInput(int port, float* pointer) override;
    void handleEvent(const Vx_Event& event, int position) override;

private:
    enum class Announced { kNothing, kActive, kStatic };

    // Each returns false when the event's port is not one of its own.
    bool applyEvent(const Vx_Event& event);
    bool applyValueEvent(const Vx_Event& event);
    bool applySwitchEvent(const Vx_Event& event);
    bool applyCoefficientEvent(const Vx_Event& event);
    bool mapInput(float value, double& mapped) const;
    void chooseRenderer();
    void holdConstant(double value);
    void startConstant(double value);
    bool beginGlideSpan(int position, int count);
    void computeCoefficients();
    double linearStep(double samples, double lastGoodStep) const;

    void renderConstant(int position, int count);
    void glideExponential(int position, int count);
    void glideLinear(int position, int count);

    double target_ = 0.0;   // T, mapped
    double current_ = 0.0;  // V
    double start_ = 0.425;
    float glideTime1_ = 0.5f;
    float glideTime2_ = 0.5f;
    double coefficient1_ = 0.0;  // exponential, per sample
    double coefficient2_ = 0.0;
    double step1_ = 0.0;  // linear, per sample
    double step2_ = 0.0;
    int32_t law_ = 0;
    int32_t stepRule_ = kConstantRate;
    bool coefficientsStale_ = true;
    bool enabled_ = true;
    bool permission1_ = true;
    bool permission2_ = false;
    int mappingType_ = 0;
    double mapScale_ = 1.0;
    double mapOffset_ = 0.0;

    Announced announced_ = Announced::kNothing;
    double announcedConstant_ = 0.0;
    double constant_ = 0.0;  // what the constant renderer writes
    int64_t countdown_ = 0;  // constant samples still to write before sleeping
    bool gliding_ = false;   // a glide renderer is chosen; otherwise the buffer is (becoming) `constant_`
};
