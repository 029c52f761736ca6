// When an effect with memory may stop: its input has held zero, and what it
// produced stayed below -120 dBFS for as long as it remembers (its longest
// line), so nothing it still holds can be heard again. The effect then writes
// silence, announces a static output and sleeps; the next status event of its
// input (the next note) wakes it. What is left in its lines is below the
// threshold, so waking needs no clearing and makes no click.
#pragma once

#include <algorithm>
#include <cmath>

class Vx_TailWatch {
public:
    static constexpr float kQuiet = 1e-6f;  // -120 dBFS

    void restart() { quiet_ = 0; }

    // The largest magnitude in a span.
    static float peakOf(const float* samples, int count) {
        float peak = 0.0f;
        for (int i = 0; i < count; ++i) peak = std::max(peak, std::fabs(samples[i]));
        return peak;
    }

    // After rendering `count` samples whose largest magnitude (output or
    // line content) was `peak`: true once the input has been silent and the
    // peak below the threshold for `memory` samples in a row. A peak that is
    // not a number never counts as quiet.
    bool settled(bool inputSilent, float peak, int count, int memory) {
        if (!inputSilent || !(peak < kQuiet)) {
            quiet_ = 0;
            return false;
        }
        if (quiet_ < memory) quiet_ += count;
        return quiet_ >= memory;
    }

private:
    int quiet_ = 0;
};
