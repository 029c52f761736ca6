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

// The slow random walk behind the oscillators' pitch drift: each draw is the
// new first word read as a signed value, so draw * 2^-32 lies in [-0.5, 0.5).
// One per engine, so that instances and threads never share it.
class Vx_DriftGenerator {
public:
    static constexpr uint32_t kSeedA = 3921158351u;
    static constexpr uint32_t kSeedB = 3611964694u;

    int32_t next() {
        b_ ^= a_;
        a_ += b_;
        return static_cast<int32_t>(a_);
    }
    float nextUnit() { return static_cast<float>(next()) * 0x1p-32f; }

private:
    uint32_t a_ = kSeedA;
    uint32_t b_ = kSeedB;
};
