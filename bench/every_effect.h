// The parameter settings the speed benchmarks call "every effect on":
// distortion, equaliser, delay, chorus, phaser, ensemble and reverb.
#pragma once

#include <vector>

namespace bench {

struct Setting {
    int id;
    float value;
};

inline const std::vector<Setting> kEveryEffect = {
    {222, 1.0f}, {224, 0.6f}, {225, 1.0f}, {227, 0.0f}, {237, 1.0f}, {231, 0.6f}, {238, 1.0f},
    {239, 0.8f}, {282, 1.0f}, {278, 1.0f}, {279, 1.0f}, {270, 1.0f}, {271, 0.6f},
};

}  // namespace bench
