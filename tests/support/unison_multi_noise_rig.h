// Helpers for the tests of the sound sources: input buffers that a test owns
// and fills, status events on inputs, and measurements of rendered signals
// (frequency from zero crossings, the amplitude of one partial, RMS).
// The sources run in a GlideRig: one chunk of 256 internal samples per host
// block, always starting at buffer position 0.
#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <map>
#include <numbers>
#include <vector>

#include "support/signal_measures.h"
#include "support/smoothers_and_glides_rig.h"

// Buffers on a module's inputs, one per port, as long as any engine buffer.
class InputBuffers {
public:
    static constexpr std::size_t kLength = Vx_Engine::kMaxChunk + Vx_ModuleBase::kBufferPadding;

    // Connects a buffer holding `value` in every sample to `port`.
    void attach(Vx_ModuleBase& module, int port, float value) {
        std::vector<float>& buffer = buffers_[port];
        buffer.assign(kLength, value);
        module.setInput(port, buffer.data());
    }
    void fill(int port, float value) { buffers_.at(port).assign(kLength, value); }
    // Sample i of the buffer becomes shape(i).
    void shape(int port, const std::function<float(int)>& shape) {
        std::vector<float>& buffer = buffers_.at(port);
        for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = shape(static_cast<int>(i));
    }

private:
    std::map<int, std::vector<float>> buffers_;  // map nodes and vector data never move
};

// A signal status event on an input, as a producing module would send it.
inline void sendStatus(Vx_ModuleBase& module, EngineTime time, int port, SignalActivity activity) {
    module.schedule(time, port, activity, 0, 0.0f, nullptr);
}

inline double cents(double measured, double expected) { return 1200.0 * std::log2(measured / expected); }
