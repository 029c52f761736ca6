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

// Frequency in Hz from the upward zero crossings, each placed between its two
// samples by linear interpolation. 0 when fewer than two crossings exist.
inline double crossingFrequency(const std::vector<float>& x, double rate) {
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (!(x[i - 1] <= 0.0f && x[i] > 0.0f)) continue;
        const double at = static_cast<double>(i) - 1.0 + x[i - 1] / (static_cast<double>(x[i - 1]) - x[i]);
        if (crossings++ == 0) first = at;
        last = at;
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * rate / (last - first);
}

// Amplitude of the partial at `hz`, through a Hann window.
inline double partialAmplitude(const std::vector<float>& x, double hz, double rate) {
    const double n = static_cast<double>(x.size());
    double re = 0.0;
    double im = 0.0;
    double windowSum = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n);
        const double angle = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        re += w * x[i] * std::cos(angle);
        im -= w * x[i] * std::sin(angle);
        windowSum += w;
    }
    return 2.0 * std::hypot(re, im) / windowSum;
}

inline double rms(const std::vector<float>& x) {
    double sum = 0.0;
    for (float sample : x) sum += static_cast<double>(sample) * sample;
    return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

inline double cents(double measured, double expected) { return 1200.0 * std::log2(measured / expected); }
