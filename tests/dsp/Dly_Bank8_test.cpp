// A comb bank in an engine: echo spacing and sign, the decay of "Std" and
// "R1" as the matrix sets them up, both outputs written with and without
// damping, a clean restart after switching off, and no NaN or denormal out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "dsp/effects/Dly_Bank8.h"
#include "dsp/effects/Dly_Verb_Matrix.h"
#include "dsp/wide_path.h"
#include "support/probe_module.h"
#include "support/function_source.h"

namespace {

using B = Vx_DSP_Dly_Bank8;
constexpr int kBuffer = 512;

struct Source : FunctionSource {
    Source(Vx_Engine& engine, bool inVoiceBlock) : FunctionSource(engine, inVoiceBlock, 1) {
    }
    Signal& audio = signal(0);
};

class BankRig {
public:
    // Without `split`, output 1 stays unconnected and every comb feeds output 0.
    explicit BankRig(bool split = true) {
        client_.build = [this, split](Vx_Engine& built) {
            source = built.create<Source>(false);
            bank = built.create<B>(false);
            recorder = built.create<RecorderModule>(false);
            if (source == nullptr || bank == nullptr || recorder == nullptr) return false;
            source->connect(*bank, bank->index(), 0, B::kAudioPort, 0, 0, 0);
            bank->connect(*recorder, recorder->index(), 0, 0, 0, 0, 0);
            if (split) bank->connect(*recorder, recorder->index(), 1, 1, 0, 0, 0);
            return true;
        };
        engine = std::make_unique<Vx_Engine>(client_, 44100.0);
        engine->setBlockSize(128);
        engine->resume();
    }
    void send(int port, int32_t integer, float value = 0.0f) {
        bank->schedule(engine->clock(), port, 0, integer, value, nullptr);
    }
    void impulseNow() {
        const EngineTime at = engine->clock();
        source->audio = [at](EngineTime t) { return t == at ? 1.0f : 0.0f; };
    }
    // Output 0 plus output 1 over `blocks` chunks.
    std::vector<float> run(int blocks, std::vector<float>* right = nullptr, std::vector<float>* left = nullptr) {
        std::vector<float> sum;
        for (int b = 0; b < blocks; ++b) {
            std::vector<float> l(128), r(128);
            float* outputs[] = {l.data(), r.data()};
            engine->processBlock(outputs, 128);
            for (int i = 0; i < kBuffer; ++i) {
                sum.push_back(bank->outputBuffer(0)[i] + bank->outputBuffer(1)[i]);
                if (right != nullptr) right->push_back(bank->outputBuffer(1)[i]);
                if (left != nullptr) left->push_back(bank->outputBuffer(0)[i]);
            }
        }
        return sum;
    }
    void combs(float length, float gain) {
        for (int k = 0; k < 8; ++k) {
            send(B::kFirstLengthPort + k, 0, length);
            send(B::kFirstGainPort + k, 0, gain);
        }
    }
    double rate() const { return engine->internalRate(); }

    std::unique_ptr<Vx_Engine> engine;
    Source* source = nullptr;
    B* bank = nullptr;
    RecorderModule* recorder = nullptr;

private:
    TestClient client_;
};

TEST(DlyBank8, EchoesComeEveryCombLengthWithTheGainsSign) {
    for (float gain : {-0.5f, 0.5f}) {
        BankRig rig;
        rig.combs(0.5f, gain);  // 5 ms
        rig.impulseNow();
        const std::vector<float> out = rig.run(20);
        const int n = static_cast<int>(0.5 * rig.rate() * 0.01);
        ASSERT_EQ(rig.bank->combDelay(0), n);
        // Eight identical combs fed 0.125 each: one unit comb.
        for (int echo = 1; echo <= 4; ++echo) {
            EXPECT_NEAR(out[static_cast<std::size_t>(echo * n)], std::pow(gain, echo - 1), 1e-4) << echo;
            EXPECT_NEAR(out[static_cast<std::size_t>(echo * n - 3)], 0.0, 1e-6);
        }
    }
}

// Reverberation time from the Schroeder-integrated energy decay, -5 to -25 dB.
double schroederT60(const std::vector<float>& h, double rate) {
    std::vector<double> edc(h.size() + 1, 0.0);
    for (std::size_t i = h.size(); i-- > 0;) edc[i] = edc[i + 1] + double(h[i]) * double(h[i]);
    auto timeAt = [&](double db) {
        for (std::size_t i = 0; i < h.size(); ++i) {
            if (10.0 * std::log10(edc[i] / edc[0]) <= db) return double(i) / rate;
        }
        return double(h.size()) / rate;
    };
    return 3.0 * (timeAt(-25.0) - timeAt(-5.0));
}

struct DecayCase {
    const char* name;
    int group;
    float decay;
    int blocks;
};

TEST(DlyBank8, DecayFollowsTheMatrixLengthsAndGains) {
    const DecayCase cases[] = {{"Std", 0, 0.2f, 1200}, {"R1", 2, 0.06f, 400}};
    for (const DecayCase& c : cases) {
        SCOPED_TRACE(c.name);
        BankRig rig;
        // The matrix's own numbers for this type, taken through a built matrix.
        auto* matrix = new Vx_DSP_Dly_Verb_Matrix(*rig.engine, false);
        matrix->handleEvent({.time = 0, .port = Vx_DSP_Dly_Verb_Matrix::kDecayPort, .value = c.decay}, 0);
        double expected = 0.0;
        for (int k = 0; k < 8; ++k) {
            const auto comb = matrix->comb(c.group, k);
            rig.send(B::kFirstLengthPort + k, 0, comb.length);
            rig.send(B::kFirstGainPort + k, 0, comb.gain);
            const double seconds = comb.length * 0.01;
            expected += seconds * 3.0 / -std::log10(std::fabs(comb.gain)) / 8.0;
        }
        delete matrix;
        rig.impulseNow();
        const double t60 = schroederT60(rig.run(c.blocks), rig.rate());
        EXPECT_NEAR(t60, expected, 0.1 * expected);
    }
}

TEST(DlyBank8, BothOutputsAreWrittenWithAndWithoutDamping) {
    for (float damping : {0.0f, 0.3f}) {
        BankRig rig;
        rig.send(B::kDampingPort, 0, damping);
        rig.combs(0.3f, -0.7f);
        rig.source->audio = [](EngineTime t) { return std::sin(0.01f * static_cast<float>(t)); };
        rig.run(4);
        // Silence in, after the tail: both outputs must follow, not hold stale audio.
        rig.source->audio = [](EngineTime) { return 0.0f; };
        std::vector<float> right;
        rig.run(200, &right);
        for (std::size_t i = right.size() - kBuffer; i < right.size(); ++i) EXPECT_NEAR(right[i], 0.0f, 1e-6f);
        EXPECT_NE(right.front(), 0.0f);
    }
}

TEST(DlyBank8, SwitchingOnAgainStartsFromClearedLines) {
    BankRig rig;
    rig.combs(2.0f, -0.9f);
    rig.source->audio = [](EngineTime) { return 1.0f; };
    rig.run(10);
    rig.send(B::kOnPort, 0, 0.0f);
    rig.source->audio = [](EngineTime) { return 0.0f; };
    const std::vector<float> off = rig.run(4);
    for (float v : off) ASSERT_EQ(v, 0.0f);
    rig.send(B::kOnPort, 1, 0.1f);
    const std::vector<float> on = rig.run(4);
    // Only the tiny anti-denormal offset circulates: the old tail is gone.
    for (float v : on) ASSERT_LT(std::fabs(v), 1e-8f);
}

// The combs one at a time, each with its whole past: what the bank must
// produce bit for bit, whatever lane and line layout it uses. With a filter,
// the input runs through its recursion first.
struct CombModel {
    std::vector<int> delays;
    std::vector<float> gains;
    float delta = 0.0f;
    bool split = true;
    const B::InputFilter* filter = nullptr;  // coefficients only; the state starts at rest

    std::vector<float> staged(const std::vector<float>& input) const {
        std::vector<float> u;
        float x1 = 0.0f, x2 = 0.0f;
        double y1 = 0.0, y2 = 0.0;
        for (float in : input) {
            const float x = in * 0.125f;
            if (filter == nullptr) {
                u.push_back(x + 1e-11f);
                continue;
            }
            const B::InputFilter& f = *filter;
            const double y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2 + 1e-11;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            u.push_back(static_cast<float>(y));
        }
        return u;
    }

    static float flushed(float v) { return std::fabs(v) < FLT_MIN ? 0.0f : v; }

    void run(const std::vector<float>& input, std::vector<float>& left, std::vector<float>& right) const {
        const std::size_t n = input.size();
        const std::vector<float> staging = staged(input);
        left.assign(n, 0.0f);
        right.assign(n, 0.0f);
        for (std::size_t k = 0; k < 8; ++k) {
            std::vector<float> written;  // written[i]: what the comb wrote at sample i
            float s = 0.0f;
            std::vector<float>& out = split && k >= 4 ? right : left;
            for (std::size_t i = 0; i < n; ++i) {
                const auto d = static_cast<std::size_t>(delays[k]);
                const float t = i >= d ? written[i - d] : 0.0f;
                const float u = staging[i];
                if (delta != 0.0f) {
                    s = flushed(t - (t - s) * delta);
                    written.push_back(flushed(s * gains[k] + u));
                } else {
                    written.push_back(flushed(t * gains[k] + u - 1e-11f));
                }
                out[i] += t;
            }
        }
    }
};

TEST(DlyBank8, EightCombsSideBySideEqualEachCombAlone) {
    // Short delays, from one sample to past the first ring and a whole block,
    // make the bank go sample by sample; long ones (all longer than a block)
    // let it take its runs of samples, cut where the ring wraps.
    const std::vector<float> shortLengths = {0.0006f, 0.0017f, 0.3f, 0.2899f, 0.62f, 1.13f, 0.05f, 0.91f};
    const std::vector<float> longLengths = {0.62f, 1.13f, 0.91f, 0.75f, 0.33f, 0.52f, 0.47f, 0.88f};
    const float gains[8] = {-0.7f, 0.5f, -0.93f, 0.31f, -0.8f, 0.6f, -0.45f, 0.97f};
    // A sine burst and an impulse every 900 samples; the second signal holds
    // the input at what cancels the anti-denormal offset, so that between
    // impulses the damping states decay into tiny values the bank must flush.
    const std::function<float(EngineTime)> bursts = [](EngineTime t) {
        return t % 900 < 250 ? std::sin(0.013f * static_cast<float>(t)) : (t % 900 == 600 ? 1.0f : 0.0f);
    };
    const std::function<float(EngineTime)> decays = [](EngineTime t) { return t % 900 == 0 ? 1.0f : -8.0f * 1e-11f; };
    struct Case {
        const char* name;
        const std::vector<float>& lengths;
        float damping;
        bool split;
        bool filtered;
        const std::function<float(EngineTime)>& signal;
    };
    const Case cases[] = {{"short, damped, split", shortLengths, 0.3f, true, false, bursts},
                          {"short, damped, one output", shortLengths, 0.3f, false, false, bursts},
                          {"short, undamped, split", shortLengths, 0.0f, true, false, bursts},
                          {"short, undamped, one output", shortLengths, 0.0f, false, false, bursts},
                          {"long, damped, split, filtered", longLengths, 0.3f, true, true, bursts},
                          {"long, damped, one output", longLengths, 0.3f, false, false, bursts},
                          {"long, undamped, split, filtered", longLengths, 0.0f, true, true, bursts},
                          {"long, damped, split, states turning tiny", longLengths, 0.3f, true, false, decays}};
    // Back to the wider path whenever the test ends.
    const std::unique_ptr<void, void (*)(void*)> restore(nullptr, [](void*) { wide_path::allow(true); });
    for (const bool wide : {false, true}) {
        if (wide && !wide_path::supported()) continue;
        wide_path::allow(wide);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << (wide ? ", wide path" : ", baseline path"));
            BankRig rig(c.split);
            rig.send(B::kDampingPort, 0, c.damping);
            for (int k = 0; k < 8; ++k) {
                rig.send(B::kFirstLengthPort + k, 0, c.lengths[static_cast<std::size_t>(k)]);
                rig.send(B::kFirstGainPort + k, 0, gains[k]);
            }
            if (c.filtered) {
                rig.send(B::kFilterCodePort, B::kLowPass);
                rig.send(B::kFilterFrequencyPort, 0, 457.0f);  // 4.57 kHz
            }
            const std::function<float(EngineTime)>& signal = c.signal;
            const EngineTime start = rig.engine->clock();
            rig.source->audio = signal;
            std::vector<float> left, right;
            rig.run(24, &right, &left);

            CombModel model;
            for (int k = 0; k < 8; ++k) {
                model.delays.push_back(rig.bank->combDelay(k));
                model.gains.push_back(rig.bank->combFeedback(k));
            }
            if (&c.lengths == &shortLengths) {
                ASSERT_EQ(model.delays[0], 1);
                ASSERT_GT(model.delays[5], 1024);
            } else {
                ASSERT_GT(*std::min_element(model.delays.begin(), model.delays.end()), kBuffer);
            }
            model.delta = 0.25f * c.damping;  // the damping at 4 × 44.1 kHz
            model.split = c.split;
            if (c.filtered) {
                ASSERT_NE(rig.bank->inputFilter().b1, 0.0);
                model.filter = &rig.bank->inputFilter();
            }
            std::vector<float> input(left.size());
            for (std::size_t i = 0; i < input.size(); ++i) input[i] = signal(start + static_cast<EngineTime>(i));
            std::vector<float> expectedLeft, expectedRight;
            model.run(input, expectedLeft, expectedRight);
            for (std::size_t i = 0; i < left.size(); ++i) {
                ASSERT_EQ(left[i], expectedLeft[i]) << "sample " << i;
                ASSERT_EQ(right[i], expectedRight[i]) << "sample " << i;
            }
        }
    }
}

TEST(DlyBank8, NaNAndDenormalsNeverLeave) {
    BankRig rig;
    rig.send(B::kDampingPort, 0, 0.5f);
    rig.combs(0.2f, -0.99f);
    rig.source->audio = [](EngineTime t) { return t % 3000 == 7 ? NAN : (t % 50 == 0 ? 1e-30f : 0.0f); };
    std::vector<float> out = rig.run(60);
    rig.send(B::kFirstGainPort, 0, INFINITY);
    rig.send(B::kFilterCodePort, 3, 0.3f);
    rig.send(B::kFilterFrequencyPort, 0, 100.0f);
    rig.send(B::kFirstLengthPort, 0, 1e30f);
    const std::vector<float> more = rig.run(60);
    out.insert(out.end(), more.begin(), more.end());
    for (float v : out) {
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_TRUE(v == 0.0f || std::fabs(v) >= FLT_MIN);
    }
    EXPECT_LT(rig.bank->combDelay(0), rig.bank->lineSize());
}

}  // namespace
