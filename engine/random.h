// The engine's pseudo-random generator: two 32-bit words stepped by xor and
// add. Deterministic, so renders repeat exactly.
#pragma once

#include <cstdint>

class Vx_Random {
public:
    static constexpr uint32_t kSeedA = 0x61253047u;
    static constexpr uint32_t kSeedB = 0xC89DB3F6u;

    uint32_t step() {
        a_ ^= b_;
        if (a_ == 0) a_ = kSeedB;
        b_ += a_;
        if (b_ == 0) b_ = kSeedA;
        return b_;
    }
    // A value in [0, scale).
    float nextFloat(float scale) { return static_cast<float>(step() * 0x1p-32 * scale); }
    // An integer in 0 .. count-1.
    int32_t nextInt(int32_t count) { return static_cast<int32_t>(step() * 0x1p-32 * count); }

    uint32_t stateA() const { return a_; }
    uint32_t stateB() const { return b_; }

private:
    uint32_t a_ = kSeedA;
    uint32_t b_ = kSeedB;
};
