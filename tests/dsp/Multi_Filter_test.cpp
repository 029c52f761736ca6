// The voice filter in an engine: measured responses, stability under
// audio-rate cutoff modulation, recovery from a diverged state, and sleep.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/filters/Multi_Filter.h"
#include "support/engine_rig.h"
#include "support/probe_module.h"
#include "support/function_source.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kBuffer = EngineRig::kChunk;

// Audio on output 0, cutoff on 1, resonance on 2, each a function of engine time.
struct SignalSource : FunctionSource {
    SignalSource(Vx_Engine& engine, bool inVoiceBlock) : FunctionSource(engine, inVoiceBlock, 3) {
        cutoff = [](EngineTime) { return 0.5f; };
    }
    Signal& audio = signal(0);
    Signal& cutoff = signal(1);
    Signal& resonance = signal(2);
};

class FilterRig : public EngineRig {
public:
    FilterRig() {
        start([this](Vx_Engine& built) -> Vx_ModuleBase* {
            source = built.create<SignalSource>(false);
            filter = built.create<Vx_DSP_Multi_Filter>(false);
            recorder = built.create<RecorderModule>(false);
            if (source == nullptr || filter == nullptr || recorder == nullptr) return nullptr;
            source->connect(*filter, filter->index(), 0, Vx_DSP_Multi_Filter::kLeftPort, 0, 0, 0);
            source->connect(*filter, filter->index(), 1, Vx_DSP_Multi_Filter::kCutoffPort, 0, 0, 0);
            source->connect(*filter, filter->index(), 2, Vx_DSP_Multi_Filter::kResonancePort, 0, 0, 0);
            filter->connect(*recorder, recorder->index(), 0, 0, 0, 0, 0);
            return filter;
        });
    }

    void send(int port, int32_t integer, int tag = 0) {
        filter->schedule(engine->clock(), port, tag, integer, 0.0f, nullptr);
    }
    // The netlist's settings, then a live input.
    void configure(int code, int slopeStep, bool controlsStream) {
        send(Vx_DSP_Multi_Filter::kTypePort, code);
        send(Vx_DSP_Multi_Filter::kSlopePort, slopeStep);
        send(Vx_DSP_Multi_Filter::kFrequencyModePort, 0);
        send(Vx_DSP_Multi_Filter::kPerSamplePort, 1);
        send(Vx_DSP_Multi_Filter::kEnableAPort, 1);
        send(Vx_DSP_Multi_Filter::kCutoffPort, 0, controlsStream ? kSignalActive : kSignalStatic);
        send(Vx_DSP_Multi_Filter::kResonancePort, 0, controlsStream ? kSignalActive : kSignalStatic);
        send(Vx_DSP_Multi_Filter::kLeftPort, 0, kSignalActive);
    }

    SignalSource* source = nullptr;
    Vx_DSP_Multi_Filter* filter = nullptr;
};

float pitchOf(double hz) { return static_cast<float>(std::log2(hz / 13.75) / 10.0); }

// The response to a small impulse, as a filter with fixed controls gives it.
struct Response {
    std::vector<float> h;
    double rate;
    double magnitude(double hz) const {
        std::complex<double> sum;
        const std::complex<double> step = std::polar(1.0, -2.0 * kPi * hz / rate);
        std::complex<double> rotor = 1.0;
        for (float v : h) {
            sum += static_cast<double>(v) * rotor;
            rotor *= step;
        }
        return std::abs(sum);
    }
    double db(double hz, double referenceHz) const { return 20.0 * std::log10(magnitude(hz) / magnitude(referenceHz)); }
};

constexpr float kImpulse = 0.01f;  // small enough for the ladders' limiters to stay linear

Response impulseResponse(int code, double cutoffHz, float resonance, int slopeStep = 0) {
    FilterRig rig;
    const float cutoff = pitchOf(cutoffHz);
    const EngineTime start = rig.engine->clock() + kBuffer;
    rig.source->cutoff = [cutoff](EngineTime) { return cutoff; };
    rig.source->resonance = [resonance](EngineTime) { return resonance; };
    rig.source->audio = [start](EngineTime t) { return t == start ? kImpulse : 0.0f; };
    rig.configure(code, slopeStep, false);
    rig.block();  // coefficients settle before the impulse
    std::vector<float> h = rig.run(32);
    for (float& v : h) v /= kImpulse;
    return {h, rig.rate()};
}

// The frequency where the response crosses 3 dB below the reference, between lo and hi.
double minus3dB(const Response& r, double referenceHz, double lo, double hi) {
    const bool fallingWithFrequency = r.db(lo, referenceHz) > r.db(hi, referenceHz);
    for (int i = 0; i < 40; ++i) {
        const double mid = std::sqrt(lo * hi);
        const bool above = r.db(mid, referenceHz) > -3.0;
        ((above == fallingWithFrequency) ? lo : hi) = mid;
    }
    return std::sqrt(lo * hi);
}

TEST(MultiFilterResponse, StateVariableBandPassPeaksJustBelowTheCutoff) {
    const double fc = 1000.0;
    const Response r = impulseResponse(kFilterSvBand, fc, 0.9f);
    double best = 0.0, bestHz = 0.0;
    for (double hz = 0.9 * fc; hz <= 1.05 * fc; hz += 0.5) {
        const double m = r.magnitude(hz);
        if (m > best) best = m, bestHz = hz;
    }
    EXPECT_NEAR(bestHz / fc, 0.975, 0.003);
}

TEST(MultiFilterResponse, BiquadLowPassResonanceAtTheCutoff) {
    const double fc = 1000.0;
    const struct {
        const char* what;
        int slopeStep;
        double expectedDb;
    } cases[] = {
        {"standard, one section", 0, -20.0 * std::log10((1.01 - 0.902 * 0.98) * 1.5)},  // about +14.5 dB
        {"steep, two sections", 1, -40.0 * std::log10((1.01 - 0.812 * 0.98) * 1.5)},
    };
    for (const auto& c : cases) {
        const Response r = impulseResponse(kFilterBqLowPass, fc, 0.98f, c.slopeStep);
        EXPECT_NEAR(r.db(fc, 0.0), c.expectedDb, 0.3) << c.what;
    }
    EXPECT_NEAR(impulseResponse(kFilterBqLowPass, fc, 0.98f).db(fc, 0.0), 14.5, 0.1);
}

// Without resonance every family's -3 dB point lies near its cutoff. The
// bounds follow from each design: second-order sections of Q 0.66..1 cross
// within a few tenths of an octave; the four-pole and two-pole cascades cross
// where their stacked poles add up to 3 dB, below the cutoff.
TEST(MultiFilterResponse, MinusThreeDecibelsNearTheCutoff) {
    const double fc = 1000.0;
    const struct {
        const char* name;
        int code;
        bool lowPass;
        double lowest, highest;  // bounds of f(-3 dB) / fc
    } cases[] = {
        {"SV:LPF", kFilterSvLow, true, 1.15, 1.3},      // Q = 1: 1.27 x 0.975 fc
        {"SV:HPF", kFilterSvHigh, false, 0.7, 0.85},    // Q = 1: 0.786 x 0.975 fc
        {"BQ:LPF", kFilterBqLowPass, true, 0.88, 0.98}, // Q = 0.66
        {"BQ:HPF", kFilterBqHighPass, false, 1.0, 1.12},
        {"MiniA:LPF", kFilterMiniA, true, 0.3, 1.0},
        {"MiniB:LPF", kFilterMiniBLow, true, 0.3, 1.0},
        {"MiniB:HPF", kFilterMiniBHigh, false, 0.1, 1.0},
        {"Funky:LPF", kFilterFunkyLow, true, 0.4, 1.0},
        {"Funky:HPF", kFilterFunkyHigh, false, 0.2, 1.0},
        {"P5 LPF", kFilterP5Low, true, 0.2, 1.0},
        {"P5 HPF", kFilterP5High, false, 0.1, 1.0},
    };
    for (const auto& c : cases) {
        const Response r = impulseResponse(c.code, fc, 0.0f);
        const double reference = c.lowPass ? 0.0 : 20.0 * fc;
        const double f3 = minus3dB(r, reference, fc / 16, fc * 4) / fc;
        EXPECT_GE(f3, c.lowest) << c.name;
        EXPECT_LE(f3, c.highest) << c.name;
    }
}

TEST(MultiFilterResponse, BypassCopiesTheInput) {
    FilterRig rig;
    rig.source->audio = [](EngineTime t) { return static_cast<float>(std::sin(0.01 * static_cast<double>(t))); };
    rig.configure(kFilterBypass, 0, false);
    rig.block();
    const std::vector<float> out = rig.block();
    const float* in = rig.source->outputBuffer(0);
    for (int i = 0; i < kBuffer; ++i) ASSERT_EQ(out[static_cast<std::size_t>(i)], in[i]) << i;
}

// With full resonance and a square wave input, the loudest types peak at a few
// tens (the biquads are held at +-40 sample by sample); a runaway grows past
// any bound, or to infinity, instead.
constexpr float kSweepBound = 100.0f;

const int kAllCodes[] = {18, 19, 20, 21, 22, 1, 5, 9, 10, 24, 27, 30, 32, 33, 34, 44, 46, 45, 0};

// A loud input, full resonance and the cutoff swept +-4 octaves at audio rate:
// recursions that are stable for every frozen coefficient set can still run
// away; the output must stay finite and bounded.
TEST(MultiFilterStability, AudioRateCutoffSweep) {
    for (int code : kAllCodes) {
        for (int slopeStep : {0, 1}) {
            FilterRig rig;
            rig.source->audio = [](EngineTime t) { return (t / 40) % 2 == 0 ? 1.0f : -1.0f; };
            rig.source->cutoff = [](EngineTime t) {
                const double phase = 2.0 * kPi * 1500.0 * static_cast<double>(t) / 176400;
                return 0.75f + 0.4f * static_cast<float>(std::sin(phase));
            };
            rig.source->resonance = [](EngineTime) { return 0.98f; };
            rig.configure(code, slopeStep, true);
            float peak = 0.0f;
            for (int b = 0; b < 60; ++b) {
                const std::vector<float> out = rig.block();
                for (float v : out) {
                    ASSERT_TRUE(std::isfinite(v)) << code << " slope " << slopeStep;
                    peak = std::max(peak, std::fabs(v));
                }
                // A state that ran away is cleared with its block falling silent: an audible dropout.
                const bool silent = std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; });
                if (b > 0) {
                    EXPECT_FALSE(silent) << code << " slope " << slopeStep << " block " << b;
                }
            }
            EXPECT_LT(peak, kSweepBound) << code << " slope " << slopeStep;
        }
    }
}

// A NaN on the input poisons a recursion for good unless the state is cleared.
TEST(MultiFilterStability, RecoversFromANonFiniteInput) {
    const int oneCodePerKernel[] = {kFilterBqLowPass, kFilterSvLow, kFilterMiniA, kFilterMiniBLow, kFilterFunkyLow};
    for (int code : oneCodePerKernel) {
        FilterRig rig;
        rig.source->audio = [](EngineTime t) {
            return t == 700 ? std::numeric_limits<float>::quiet_NaN() : 0.5f * static_cast<float>((t / 50) % 2);
        };
        rig.source->cutoff = [](EngineTime) { return 0.6f; };
        rig.configure(code, 0, false);
        const std::vector<float> out = rig.run(6);
        for (float v : out) ASSERT_TRUE(std::isfinite(v)) << code;
        EXPECT_GT(std::fabs(out.back()) + std::fabs(out[out.size() - 30]), 0.01f) << code << " stays silent";
    }
}

TEST(MultiFilterSleep, SleepsOneBufferAfterTheTailHasDecayed) {
    FilterRig rig;
    const EngineTime stop = rig.engine->clock() + 4 * kBuffer + 100;
    rig.source->audio = [stop](EngineTime t) { return t < stop ? ((t / 30) % 2 == 0 ? 0.5f : -0.5f) : 0.0f; };
    rig.source->cutoff = [](EngineTime) { return pitchOf(300.0); };
    rig.source->resonance = [](EngineTime) { return 0.98f; };
    rig.configure(kFilterBqLowPass, 0, false);
    rig.run(4);
    rig.filter->schedule(stop, Vx_DSP_Multi_Filter::kLeftPort, kSignalStatic, 0, 0.0f, nullptr);

    int lastLoudBlock = -1, firstAsleepBlock = -1;
    for (int b = 0; b < 400 && firstAsleepBlock < 0; ++b) {
        const std::vector<float> out = rig.block();
        const bool loud = std::any_of(out.begin(), out.end(), [](float v) { return std::fabs(v) > 1e-6f; });
        if (loud) lastLoudBlock = b;
        if (rig.asleep()) firstAsleepBlock = b;
        ASSERT_FALSE(loud && rig.asleep()) << "asleep while ringing, block " << b;
    }
    ASSERT_GT(lastLoudBlock, 2) << "the tail should ring for a while";
    ASSERT_GE(firstAsleepBlock, 0);
    // One quiet buffer to notice, one buffer of zeros, then sleep.
    EXPECT_GE(firstAsleepBlock, lastLoudBlock + 2);
    EXPECT_LE(firstAsleepBlock, lastLoudBlock + 4);
    const auto events = rig.recorder->received;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().tag, kSignalStatic);
}

// With fixed controls the generator stops after one buffer: a cutoff that
// changes without announcing itself is not followed, one that streams is.
TEST(MultiFilterCoefficients, RecomputedOnlyWhileControlsMove) {
    for (bool streams : {false, true}) {
        FilterRig rig;
        float cutoff = 0.3f;
        rig.source->cutoff = [&cutoff](EngineTime) { return cutoff; };
        rig.source->audio = [](EngineTime t) { return (t / 64) % 2 == 0 ? 0.5f : -0.5f; };  // period 128
        rig.configure(kFilterSvLow, 0, streams);
        rig.run(40);
        const std::vector<float> before = rig.block();
        cutoff = 0.9f;
        rig.run(40);
        const std::vector<float> after = rig.block();
        float change = 0.0f;
        for (std::size_t i = 0; i < before.size(); ++i) change = std::max(change, std::fabs(after[i] - before[i]));
        if (streams) {
            EXPECT_GT(change, 0.05f);
        } else {
            EXPECT_LT(change, 1e-4f);
        }
    }
}

}  // namespace
