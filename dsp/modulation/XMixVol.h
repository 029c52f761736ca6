// A crossfader with volume: out = (A · wA(x) + B · wB(x)) · V, where x is the
// signal on port 2 plus 0.5 (0 is all A, 1 all B) and the weights follow the
// law chosen on port 3. V is squared while the flag on port 5 is set; the
// flag on port 19 applies the volume to B alone: out = A · wA(x) + B · wB(x) · V.
// Port 9 switches the mixer off (zeros). While x and V are static the weights
// are worked out once and only A and B are read per sample.
//
// The crossfade laws live here too; the panner uses them as well.
#pragma once

#include <cstdint>

#include "dsp/modulation/Level_ABxC.h"

namespace crossfade {

enum Law : int32_t { kLinear = 0, kCurved = 1 };

// Position inputs are centred on 0: x is the input plus this.
constexpr float kCentre = 0.5f;

struct Weights {
    float a;
    float b;
};

// Linear: the weights sum to 1. Curved: both are 0.75 at the centre and 1 / 0 at the ends.
template <Law kLaw>
constexpr Weights weights(float x) {
    const float rest = 1.0f - x;
    if constexpr (kLaw == kLinear) {
        return {rest, x};
    } else {
        const float overlap = rest * x;
        return {overlap + rest, overlap + x};
    }
}

constexpr Weights weights(Law law, float x) { return law == kLinear ? weights<kLinear>(x) : weights<kCurved>(x); }

// Law values other than these leave the law as it was.
constexpr bool isLaw(int32_t value) { return value == kLinear || value == kCurved; }

}  // namespace crossfade

class Vx_DSP_XMixVol : public Vx_LevelStage {
public:
    enum InputPort : int {
        kAPort = 0,
        kBPort = 1,
        kPositionPort = 2,  // x - 0.5
        kLawPort = 3,
        kVolumePort = 4,
        kSquarePort = 5,
        kEnablePort = 9,
        kVolumeOnBPort = 19,
    };

    Vx_DSP_XMixVol(Vx_Engine& engine, bool inVoiceBlock);

    void catchUp() override;
    bool skipping() const override { return skipping_; }

private:
    using Renderer = void (Vx_DSP_XMixVol::*)(int, int);

    bool applyControl(const Vx_Event& event) override;
    void chooseRenderer() override;
    float heldVolume() const;
    static Renderer liveRenderer(crossfade::Law law, bool squared, bool volumeOnB);

    template <crossfade::Law kLaw, bool kSquared, bool kVolumeOnB>
    void renderLive(int position, int count);
    void renderFixedWeights(int position, int count);
    bool skippedUnread(int position, int count);

    crossfade::Law law_ = crossfade::kLinear;
    bool squared_ = false;
    bool volumeOnB_ = false;
    // For renderFixedWeights: what A and B are multiplied by, and where they are read.
    float gainA_ = 0.0f;
    float gainB_ = 0.0f;
    const float* fixedA_ = nullptr;
    const float* fixedB_ = nullptr;
    // While no reader renders (every voice parked), whole chunks are skipped;
    // the last one is rendered after all if a reader starts within it.
    bool skipping_ = false;
    EngineTime owedClock_ = 0;
    int owedPosition_ = 0;
    int owedCount_ = 0;
};
