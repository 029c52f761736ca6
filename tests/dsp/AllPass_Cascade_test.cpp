// The reverb's diffuser in an engine: one stage's impulse response against the
// all-pass recursion, energy kept through a full cascade, a clean restart after
// switching off, and no NaN out.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "dsp/effects/AllPass_Cascade.h"
#include "support/engine_rig.h"
#include "support/probe_module.h"
#include "support/function_source.h"

namespace {

using A = Vx_DSP_AllPass_Cascade;

struct Source : FunctionSource {
    Source(Vx_Engine& engine, bool inVoiceBlock) : FunctionSource(engine, inVoiceBlock, 1) {
    }
    Signal& audio = signal(0);
};

class CascadeRig : public EngineRig {
public:
    CascadeRig() {
        start([this](Vx_Engine& built) -> Vx_ModuleBase* {
            source = built.create<Source>(false);
            cascade = built.create<A>(false);
            if (source == nullptr || cascade == nullptr) return nullptr;
            source->connect(*cascade, cascade->index(), 0, A::kLeftPort, 0, 0, 0);
            return cascade;
        });
    }
    void send(int port, int32_t integer, float value) { cascade->schedule(engine->clock(), port, 0, integer, value, nullptr); }
    void impulseNow() {
        const EngineTime at = engine->clock();
        source->audio = [at](EngineTime t) { return t == at ? 1.0f : 0.0f; };
    }

    Source* source = nullptr;
    A* cascade = nullptr;
};

// The first sample is -g, then echoes of (1 - g^2) g^k one stage delay apart.
TEST(AllPassCascade, OneStageAnswersAnImpulseAsAnAllPass) {
    CascadeRig rig;
    const float g = 0.6f;
    rig.send(A::kStageCountPort, 1, 0.1f);
    rig.send(A::kFirstLengthPort, 0, 0.01f);  // a short stage
    rig.send(A::kFirstCoefficientPort, 0, g);
    rig.send(A::kOnPort, 1, 1.0f);
    rig.run(1);
    rig.impulseNow();
    const std::vector<float> out = rig.run(20);
    ASSERT_NEAR(out[0], -g, 1e-4f);
    std::size_t delay = 1;
    while (delay < out.size() && std::fabs(out[delay]) < 1e-4f) ++delay;
    ASSERT_LT(delay, out.size() / 4);
    EXPECT_NEAR(out[delay], 1.0f - g * g, 1e-3f);
    EXPECT_NEAR(out[2 * delay], (1.0f - g * g) * g, 1e-3f);
    EXPECT_NEAR(out[3 * delay], (1.0f - g * g) * g * g, 1e-3f);
}

TEST(AllPassCascade, FullCascadeKeepsTheImpulsesEnergy) {
    CascadeRig rig;
    rig.send(A::kOnPort, 1, 1.0f);
    rig.run(1);
    rig.impulseNow();
    double energy = 0.0;
    for (float v : rig.run(2000)) energy += static_cast<double>(v) * v;
    EXPECT_NEAR(energy, 1.0, 0.02);
}

TEST(AllPassCascade, SwitchedOffAndOnNoOldTailComesBack) {
    CascadeRig rig;
    rig.send(A::kOnPort, 1, 1.0f);
    rig.run(1);
    rig.impulseNow();
    rig.run(2);
    rig.source->audio = [](EngineTime) { return 0.0f; };
    rig.send(A::kOnPort, 0, 0.0f);
    rig.run(2);
    rig.send(A::kOnPort, 1, 1.0f);
    for (float v : rig.run(200)) ASSERT_EQ(v, 0.0f);
}

TEST(AllPassCascade, NonFiniteInputNeverLeaves) {
    CascadeRig rig;
    rig.send(A::kOnPort, 1, 1.0f);
    rig.run(1);
    const EngineTime at = rig.engine->clock() + 100;
    rig.source->audio = [at](EngineTime t) { return t == at ? NAN : (t % 64 < 32 ? 0.3f : -0.3f); };
    for (float v : rig.run(20)) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
