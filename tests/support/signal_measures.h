// Measurements of rendered signals that several test suites share: frequency
// from zero crossings, the amplitude of one partial, RMS.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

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
