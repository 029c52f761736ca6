// Turns netlist constants into value events: at start, every connected
// constant cell is told once to the receivers of the output port of the same
// number, as its truncated integer and a tenth of its value. It has no
// buffers and handles no events.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/module_base.h"

// What a value event carries for a computed result: the value itself and its
// integer part. A NaN result goes out as 0, and the integer saturates where
// the value lies beyond int32.
struct Vx_ValueEvent {
    int32_t integer;
    float value;
};

inline Vx_ValueEvent valueEventFor(float result) {
    using Limits = std::numeric_limits<int32_t>;
    if (std::isnan(result)) return {0, 0.0f};
    constexpr float kIntegerCeiling = 2147483648.0f;  // 2^31
    if (result >= kIntegerCeiling) return {Limits::max(), result};
    if (result <= -kIntegerCeiling) return {Limits::min(), result};
    return {static_cast<int32_t>(result), result};
}

class Vx_DSP_FixedValueToINT_FLOAT : public Vx_ModuleBase {
public:
    static constexpr int kValuePorts = 59;

    Vx_DSP_FixedValueToINT_FLOAT(Vx_Engine& engine, bool inVoiceBlock);

    void setInput(int port, float* cell) override;
    void start() override;

protected:
    // For kinds that tell their constants the same way on more ports.
    Vx_DSP_FixedValueToINT_FLOAT(Vx_Engine& engine, bool inVoiceBlock, int valuePorts);

private:
    int valuePorts_;
    int usedPorts_ = 0;  // highest connected input + 1
};
