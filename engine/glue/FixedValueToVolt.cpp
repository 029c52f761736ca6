#include "engine/glue/FixedValueToVolt.h"

#include <algorithm>

namespace {
// Engine values travel as a tenth of the display value.
constexpr float kEngineUnit = 0.1f;
}  // namespace

Vx_DSP_FixedValueToVolt::Vx_DSP_FixedValueToVolt(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_DSP_FixedValueToINT_FLOAT(engine, inVoiceBlock, kMaxPorts) {}

void Vx_DSP_FixedValueToVolt::setInput(int port, float* cell) {
    Vx_DSP_FixedValueToINT_FLOAT::setInput(port, cell);
    if (port < 0 || port >= kMaxPorts || cell == nullptr) return;
    float* buffer = outputBuffer(port);
    if (buffer == nullptr) buffer = allocateOutput(port);
    if (buffer == nullptr) return;  // the engine drops a module whose allocation failed
    std::fill_n(buffer, bufferLength() + kBufferPadding, *cell * kEngineUnit);
}
