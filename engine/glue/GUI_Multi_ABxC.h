// Twenty independent channels that combine three control values A, B and C
// into one result, limited to a common range and emitted on the channel's
// output whenever one of its values changes. Channel k takes A on port k, B
// on port 20 + k and C on port 40 + k; ports 60 and 61 set the range.
// Vx_DSP_GUI_Multi holds what the kinds share; they differ only in `combine`.
#pragma once

#include <array>
#include <cstdint>

#include "engine/module_base.h"

class Vx_DSP_GUI_Multi : public Vx_ModuleBase {
public:
    static constexpr int kChannels = 20;

    void handleEvent(const Vx_Event& event, int position) override;
    void start() override;

protected:
    // C starts neutral for the formula: a factor of 1, or an offset of 0, so that
    // a channel whose C is not wired gives just its A and B.
    Vx_DSP_GUI_Multi(Vx_Engine& engine, bool inVoiceBlock, float neutralC);
    virtual float combine(float a, float b, float c) const = 0;

private:
    enum Operand { kA, kB, kC, kOperands };
    static constexpr int kMinimumPort = kOperands * kChannels;
    static constexpr int kMaximumPort = kMinimumPort + 1;

    void computeAndEmit(int position, int count);
    float limited(float result) const;

    std::array<std::array<float, kChannels>, kOperands> operands_;
    uint32_t changedChannels_ = 0;  // bit k: channel k awaits its computation
    float minimum_ = -100000.0f;
    float maximum_ = 100000.0f;
};

// r = (A + B) x C
class Vx_DSP_GUI_Multi_ABxC : public Vx_DSP_GUI_Multi {
public:
    Vx_DSP_GUI_Multi_ABxC(Vx_Engine& engine, bool inVoiceBlock);

protected:
    float combine(float a, float b, float c) const override { return (a + b) * c; }
};
