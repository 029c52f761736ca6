// The reverb's diffuser in an engine: one stage's impulse response against the
// all-pass recursion, eight stages against it bit for bit, energy kept through a full cascade, a clean restart after
// switching off, and no NaN out.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "dsp/effects/AllPass_Cascade.h"
#include "dsp/wide_path.h"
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

// Eight stages with delays from one sample (done one sample at a time) to
// past the first ring (read across its end), against the recursion run
// stage by stage with each stage's whole past: equal bit for bit, on the
// baseline path (four samples at once from a delay of four) and on the wider
// one (eight at once from a delay of eight).
TEST(AllPassCascade, EveryStageFollowsTheRecursionExactly) {
    const float lengths[8] = {0.0006f, 0.00171f, 0.0023f, 0.0113f, 0.05f, 0.37f, 0.85f, 0.6f};
    const float gains[8] = {-0.8f, 0.75f, -0.7f, 0.66f, -0.82f, 0.5f, -0.72f, 0.68f};
    // Back to the wider path whenever the test ends.
    const std::unique_ptr<void, void (*)(void*)> restore(nullptr, [](void*) { wide_path::allow(true); });
    for (const bool wide : {false, true}) {
        if (wide && !wide_path::supported()) continue;
        SCOPED_TRACE(wide ? "wide path" : "baseline path");
        wide_path::allow(wide);
        CascadeRig rig;
        rig.send(A::kStageCountPort, 8, 0.8f);
        for (int k = 0; k < 8; ++k) {
            rig.send(A::kFirstLengthPort + k, 0, lengths[k]);
            rig.send(A::kFirstCoefficientPort + k, 0, gains[k]);
        }
        rig.send(A::kOnPort, 1, 1.0f);
        const auto signal = [](EngineTime t) {
            return t % 700 < 300 ? std::sin(0.021f * static_cast<float>(t)) : (t % 700 == 500 ? 1.0f : 0.0f);
        };
        rig.source->audio = signal;
        EngineTime start = 0;
        const std::vector<float> out = rig.run(30, &start);

        std::vector<float> expected(out.size());
        for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = signal(start + static_cast<EngineTime>(i));
        for (int k = 0; k < 8; ++k) {
            const auto n = static_cast<std::size_t>(rig.cascade->stageDelay(k));
            ASSERT_EQ(n, std::vector<std::size_t>({1, 3, 4, 19, 88, 652, 1499, 1058})[static_cast<std::size_t>(k)]);
            std::vector<float> line;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const float t = i >= n ? line[i - n] : 0.0f;
                const float v = (((expected[i] + 1.0f) + 0.0f) + t * gains[k]) - 1.0f;
                line.push_back(v);
                expected[i] = t - v * gains[k];
            }
        }
        for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], expected[i]) << "sample " << i;
    }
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
