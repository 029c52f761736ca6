/*
 * At start, sends each connected constant cell once as a static value event on the output with the
 * same port number, then sleeps. No event ever wakes it.
 */
#include "engine/glue/FixedValueToINT_FLOAT.h"

#include <algorithm>

namespace {
// Engine values travel as a tenth of the display value.
constexpr float kEngineUnit = 0.1f;
}  // namespace

Vx_DSP_FixedValueToINT_FLOAT::Vx_DSP_FixedValueToINT_FLOAT(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_DSP_FixedValueToINT_FLOAT(engine, inVoiceBlock, kValuePorts) {}

// Clamping keeps valuePorts_ within the module's port range, so setInput cannot raise usedPorts_
// past kMaxPorts.
Vx_DSP_FixedValueToINT_FLOAT::Vx_DSP_FixedValueToINT_FLOAT(Vx_Engine& engine, bool inVoiceBlock, int valuePorts)
    : Vx_ModuleBase(engine, inVoiceBlock), valuePorts_(std::clamp(valuePorts, 0, kMaxPorts)) {}

void Vx_DSP_FixedValueToINT_FLOAT::setInput(int port, float* cell) {
    Vx_ModuleBase::setInput(port, cell);
    // A null cell never extends the loop in start.
    if (port >= 0 && port < valuePorts_ && cell != nullptr) usedPorts_ = std::max(usedPorts_, port + 1);
}

void Vx_DSP_FixedValueToINT_FLOAT::start() {
    for (int port = 0; port < usedPorts_; ++port) {
        const float* cell = input(port);
        if (cell == nullptr) continue;
        const Vx_ValueEvent event = valueEventFor(*cell);
        // The integer comes from the raw cell but the value is a tenth of it: a cell of 25 emits
        // integer 25 and value 2.5.
        emit(cursor(), port, kSignalStatic, event.integer, *cell * kEngineUnit, nullptr);
    }
    sleep(0, 0);
}
