// The pitch shifter in an engine: the shift a settled amount gives under the
// semitone law, the plain delay it parks at when the amount is 0, the amounts
// the ensemble sends, restarting mid-note, the guards on window, law and base
// offset, and that no non-finite sample gets out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/effects/PitchShifter.h"
#include "dsp/wide_path.h"
#include "support/engine_rig.h"
#include "support/probe_module.h"
#include "support/function_source.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kBuffer = EngineRig::kChunk;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
using PS = Vx_DSP_PitchShifter;

// Audio on output 0 and the amount on 1, each a function of engine time.
struct SignalSource : FunctionSource {
    SignalSource(Vx_Engine& engine, bool inVoiceBlock) : FunctionSource(engine, inVoiceBlock, 2) {
    }
    Signal& audio = signal(0);
    Signal& amount = signal(1);
};

class ShifterRig : public EngineRig {
public:
    ShifterRig() {
        start([this](Vx_Engine& built) -> Vx_ModuleBase* {
            source = built.create<SignalSource>(false);
            shifter = built.create<Vx_DSP_PitchShifter>(false);
            recorder = built.create<RecorderModule>(false);
            if (source == nullptr || shifter == nullptr || recorder == nullptr) return nullptr;
            source->connect(*shifter, shifter->index(), 0, PS::kAudioPort, 0, 0, 0);
            source->connect(*shifter, shifter->index(), 1, PS::kAmountPort, 0, 0, 0);
            shifter->connect(*recorder, recorder->index(), 0, 0, 0, 0, 0);
            return shifter;
        });
    }

    void send(int port, int32_t integer, float value = 0.0f, int tag = 0) {
        shifter->schedule(engine->clock(), port, tag, integer, value, nullptr);
    }
    // What the netlist sends to an ensemble voice: mode 4, "Ens On/Off" on, a live input.
    // A settled amount is announced static; the shifter reads it from the buffer.
    void configure(float amount) {
        source->amount = [amount](EngineTime) { return amount; };
        send(PS::kModePort, PS::kModeShift);
        send(PS::kOnPort, 10);
        send(PS::kAudioPort, 0, 0.0f, kSignalActive);
        send(PS::kAmountPort, 0, 0.0f, kSignalStatic);
    }
    void settleAmount(float amount) {
        source->amount = [amount](EngineTime) { return amount; };
        send(PS::kAmountPort, 0, 0.0f, kSignalStatic);
    }
    int blocksFor(double seconds) const { return static_cast<int>(std::ceil(seconds * rate() / kBuffer)); }

    SignalSource* source = nullptr;
    Vx_DSP_PitchShifter* shifter = nullptr;
};

std::function<float(EngineTime)> sineAt(double hz, double rate) {
    return [hz, rate](EngineTime t) {
        return static_cast<float>(std::sin(2.0 * kPi * hz * static_cast<double>(t) / rate));
    };
}

// Frequency from the upward zero crossings in [from, to), interpolated between samples.
double measuredFrequency(const std::vector<float>& out, std::size_t from, std::size_t to, double rate) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t n = from + 1; n < to; ++n) {
        if (out[n - 1] < 0.0f && out[n] >= 0.0f) {
            const double at = static_cast<double>(n - 1) + out[n - 1] / (out[n - 1] - out[n]);
            if (crossings == 0) first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    return (crossings - 1) * rate / (last - first);
}

double semitoneLaw(double amount) { return std::exp2(amount * 0.8333333); }

// The first sample (from `from`) whose magnitude passes `level`, or the size when none does.
std::size_t firstAbove(const std::vector<float>& out, std::size_t from, float level) {
    for (std::size_t n = from; n < out.size(); ++n) {
        if (std::fabs(out[n]) > level) return n;
    }
    return out.size();
}

bool allFinite(const std::vector<float>& out) {
    for (float v : out) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

}  // namespace

// The taps and the crossfade, one sample at a time over the whole past of the
// input: what the shifter must write bit for bit, whether it works four
// samples at a time (taps well inside its ring) or one (taps reaching its end),
// on the baseline path and on the wider one, whose loads of neighbouring
// samples serve only taps that move less than two samples per sample.
TEST(PitchShifterPitch, EverySampleFollowsTheTapsAndCrossfadeExactly) {
    const struct {
        const char* name;
        float amount;
        float windowUnits;  // 5 ms
        float baseUnits;    // 10 ms
        int window;         // samples at 176.4 kHz
    } cases[] = {{"up, four at a time", 0.3f, 4.0f, 1.0f, 3528},
                 {"down, four at a time", -0.5f, 2.0f, 0.0f, 1764},
                 {"down, taps at the ring's end", -0.4f, 9.287f, 0.0f, 8191},
                 {"far up, taps more than two samples per sample", 1.5f, 4.0f, 1.0f, 3528}};
    // Back to the wider path whenever the test ends.
    const std::unique_ptr<void, void (*)(void*)> restore(nullptr, [](void*) { wide_path::allow(true); });
    for (const bool wide : {false, true}) {
        if (wide && !wide_path::supported()) continue;
        wide_path::allow(wide);
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << (wide ? ", wide path" : ", baseline path"));
            ShifterRig rig;
            const auto audio = [](EngineTime t) {
                return static_cast<float>(std::sin(0.0123 * static_cast<double>(t)) + 0.25 * std::sin(0.31 * t));
            };
            rig.source->audio = audio;
            rig.configure(c.amount);
            rig.send(PS::kWindowPort, 0, c.windowUnits);
            rig.send(PS::kBaseOffsetPort, 0, c.baseUnits);
            EngineTime first = 0;
            rig.run(1, &first);
            ASSERT_EQ(rig.shifter->window(), c.window);
            uint32_t phase = rig.shifter->phase();
            const uint32_t step = rig.shifter->phaseStep();
            ASSERT_NE(step, 0u);
            EngineTime start = 0;
            const std::vector<float> out = rig.run(12, &start);

            // Signed: the taps reach back before the first sample, where the line held zeros.
            const auto past = [&](int64_t t) { return t >= static_cast<int64_t>(first) ? audio(EngineTime(t)) : 0.0f; };
            const auto base = static_cast<int64_t>(c.baseUnits * rig.rate() / 100.0);
            const double window = c.window;
            for (std::size_t i = 0; i < out.size(); ++i, phase += step) {
                const double e = static_cast<double>(phase >> 1) * 0x1p-31;
                const double whole = std::trunc(window * e);
                const auto frac = static_cast<float>(window * e - whole);
                const int64_t a = static_cast<int64_t>(start + i) - base - static_cast<int64_t>(whole);
                const int64_t b = a - c.window;
                const float tapA = past(a) + (past(a - 1) - past(a)) * frac;
                const float tapB = past(b) + (past(b - 1) - past(b)) * frac;
                const double rest2 = (1.0 - e) * (1.0 - e);
                const double weightB = rest2 * rest2 * rest2 * rest2;
                float y = static_cast<float>((1.0 - weightB * weightB * weightB) * tapA + weightB * tapB);
                if (std::fabs(y) < 1e-20f) y = 0.0f;
                ASSERT_EQ(out[i], y) << "sample " << i;
            }
        }
    }
}

TEST(PitchShifterPitch, OneSemitoneUpTurnsOneKilohertzInto1059Hz) {
    ShifterRig rig;
    rig.source->audio = sineAt(1000.0, rig.rate());
    rig.configure(0.1f);
    const std::vector<float> out = rig.run(rig.blocksFor(0.6));
    // The phase starts at half a turn and runs backwards; measure after the wrap,
    // between phases 0.9 and 0.6, where tap B weighs less than 0.1 %.
    const double turnsPerSample = (semitoneLaw(0.1) - 1.0) / rig.shifter->window();
    const auto from = static_cast<std::size_t>(0.6 / turnsPerSample);
    const auto to = static_cast<std::size_t>(0.9 / turnsPerSample);
    ASSERT_LT(to, out.size());
    EXPECT_NEAR(measuredFrequency(out, from, to, rig.rate()), 1059.46, 0.02);
}

TEST(PitchShifterPitch, EveryAmountTheEnsembleSendsShiftsByTheSemitoneLaw) {
    // Drift targets lie between D and 2D in size, either sign, with "Ens Depth" D in 0.001..0.0333.
    for (float amount : {0.001f, -0.001f, 0.0333f, -0.0333f, 0.0666f, -0.0666f}) {
        SCOPED_TRACE(::testing::Message() << "amount " << amount);
        ShifterRig rig;
        rig.source->audio = sineAt(1000.0, rig.rate());
        rig.configure(amount);
        const std::vector<float> out = rig.run(rig.blocksFor(0.12));
        // Near half a turn tap A carries almost everything; skip the first window's fill.
        const auto from = static_cast<std::size_t>(rig.shifter->window());
        const double expected = 1000.0 * semitoneLaw(amount);
        EXPECT_NEAR(measuredFrequency(out, from, out.size(), rig.rate()), expected, 0.05);
    }
}

TEST(PitchShifterPitch, AStreamingAmountIsFollowedAtEveryRenderCall) {
    ShifterRig rig;
    rig.source->audio = sineAt(1000.0, rig.rate());
    rig.configure(0.0f);
    bool up = false;
    rig.source->amount = [&up](EngineTime) { return up ? 0.05f : 0.0f; };
    rig.send(PS::kAmountPort, 0, 0.0f, kSignalActive);
    rig.block();
    EXPECT_EQ(rig.shifter->phaseStep(), 0u);
    up = true;
    rig.block();
    const double turns = (semitoneLaw(0.05) - 1.0) / rig.shifter->window();
    EXPECT_EQ(rig.shifter->phaseStep(), static_cast<uint32_t>(static_cast<int64_t>(turns * -4294967296.0)));
}

TEST(PitchShifterDelay, AmountZeroParksAtHalfAWindowAPlainFifteenMsDelay) {
    ShifterRig rig;
    EngineTime impulse = 0;
    rig.source->audio = [&impulse](EngineTime t) { return t == impulse ? 1.0f : 0.0f; };
    rig.configure(0.1f);
    rig.run(rig.blocksFor(0.2));  // move the phase away from half a turn
    EXPECT_NE(rig.shifter->phase(), PS::kHalfTurn);
    rig.settleAmount(0.0f);
    rig.run(rig.blocksFor(0.8));  // the walk back takes at most 0x80000000 / 0x4000 samples
    ASSERT_EQ(rig.shifter->phase(), PS::kHalfTurn);

    impulse = rig.engine->clock() + 100;
    const std::vector<float> out = rig.run(rig.blocksFor(0.06));
    const auto delay = static_cast<std::size_t>(std::lround(rig.rate() * 0.015));
    const auto tapB = delay + static_cast<std::size_t>(rig.shifter->window());
    EXPECT_EQ(rig.shifter->phase(), PS::kHalfTurn);
    for (std::size_t n = 0; n < out.size(); ++n) {
        if (n == 100 + delay) {
            EXPECT_NEAR(out[n], 1.0 - std::pow(0.5, 24), 1e-7);
        } else if (n == 100 + tapB) {
            EXPECT_NEAR(out[n], std::pow(0.5, 8), 1e-7);  // 0.4 % of the tap a window behind
        } else {
            ASSERT_EQ(out[n], 0.0f) << n;
        }
    }
}

TEST(PitchShifterSwitching, RestartingMidNoteStartsFromSilenceAtHalfATurn) {
    const struct {
        const char* name;
        std::function<void(ShifterRig&)> restart;
    } cases[] = {
        {"off and on", [](ShifterRig& rig) {
             rig.send(PS::kOnPort, 0);
             const std::vector<float> off = rig.run(3);
             for (float v : off) ASSERT_EQ(v, 0.0f);
             EXPECT_TRUE(rig.asleep());
             EXPECT_EQ(rig.statusTags().back(), kSignalStatic);
             rig.send(PS::kOnPort, 10);
         }},
        {"reset", [](ShifterRig& rig) { rig.send(PS::kResetPort, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShifterRig rig;
        rig.source->audio = sineAt(1000.0, rig.rate());
        rig.configure(0.1f);
        const std::vector<float> before = rig.run(rig.blocksFor(0.1));
        EXPECT_GT(std::fabs(before.back()) + std::fabs(before[before.size() - 50]), 0.1f);
        const int line = rig.shifter->lineLength();
        c.restart(rig);
        const std::vector<float> after = rig.run(rig.blocksFor(0.05));
        EXPECT_EQ(rig.shifter->lineLength(), line);
        // From half a turn the nearer tap starts 15 ms back and closes in by 0.0595 samples per
        // sample: nothing of the note before the restart is heard, the new input after ~2500 samples.
        const std::size_t onset = firstAbove(after, 0, 0.0f);
        const double delay = rig.rate() * 0.015;
        const double meets = delay / semitoneLaw(0.1);
        EXPECT_NEAR(static_cast<double>(onset), meets, 2.0);
        EXPECT_GT(std::fabs(after.back()) + std::fabs(after[after.size() - 50]), 0.1f);
        EXPECT_EQ(rig.statusTags().back(), kSignalActive);
    }
}

TEST(PitchShifterGuards, WindowIsKeptBetweenOneSampleAndHalfTheLine) {
    const struct {
        float units;
        int expected;  // at 176.4 kHz, line 262144
    } cases[] = {
        {6.0f, 5292}, {0.0f, 1}, {0.001f, 1}, {-3.0f, 1}, {1e30f, 131072},
        {kNaN, 5292}, {kInf, 5292},  // not a length: the default stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "window units " << c.units);
        ShifterRig rig;
        ASSERT_EQ(rig.shifter->lineLength(), 262144);
        rig.source->audio = sineAt(1000.0, rig.rate());
        rig.configure(0.1f);
        rig.send(PS::kWindowPort, 0, c.units);
        const std::vector<float> out = rig.run(rig.blocksFor(0.1));
        EXPECT_EQ(rig.shifter->window(), c.expected);
        const double turns = (semitoneLaw(static_cast<double>(0.1f)) - 1.0) / c.expected;
        EXPECT_EQ(rig.shifter->phaseStep(), static_cast<uint32_t>(static_cast<int64_t>(turns * -4294967296.0)));
        EXPECT_TRUE(allFinite(out));
    }
}

TEST(PitchShifterGuards, LawIndexIsClampedToTheTable) {
    const struct {
        int32_t sent;
        int used;
    } cases[] = {{1, PS::kLawSemitone}, {0, PS::kLawSteep}, {2, PS::kLawLinear},
                 {-3, PS::kLawSteep},   {7, PS::kLawLinear}, {INT32_MAX, PS::kLawLinear}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "law " << c.sent);
        ShifterRig rig;
        rig.source->audio = sineAt(1000.0, rig.rate());
        rig.configure(0.02f);
        rig.send(PS::kLawPort, c.sent);
        const std::vector<float> out = rig.run(2);
        const double turns = PS::ratioFor(c.used, 0.02) / rig.shifter->window();
        EXPECT_EQ(rig.shifter->phaseStep(), static_cast<uint32_t>(static_cast<int64_t>(turns * -4294967296.0)));
        EXPECT_TRUE(allFinite(out));
    }
}

TEST(PitchShifterGuards, LawsGiveTheirShiftRatios) {
    EXPECT_NEAR(PS::ratioFor(PS::kLawSemitone, 0.1), std::exp2(1.0 / 12.0) - 1.0, 1e-7);
    EXPECT_NEAR(PS::ratioFor(PS::kLawSteep, 0.1), 1.0, 1e-12);
    EXPECT_NEAR(PS::ratioFor(PS::kLawLinear, 0.15), 0.5, 1e-12);
}

TEST(PitchShifterGuards, BaseOffsetAddsWholeTenMsUnitsAndWrapsBeyondTheLine) {
    const struct {
        float units;
        double extraMs;
    } cases[] = {{1.7f, 10.0}, {0.0f, 0.0}, {1e30f, -1.0}, {-1e30f, -1.0}, {kNaN, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "base units " << c.units);
        ShifterRig rig;
        EngineTime impulse = 0;
        rig.source->audio = [&impulse](EngineTime t) { return t == impulse ? 1.0f : 0.0f; };
        rig.configure(0.0f);  // resting at half a turn
        rig.send(PS::kBaseOffsetPort, 0, c.units);
        impulse = rig.engine->clock() + 10;
        const std::vector<float> out = rig.run(rig.blocksFor(0.1));
        EXPECT_TRUE(allFinite(out));
        if (c.extraMs < 0.0) continue;  // wrapped somewhere in the line: only defined, not placed
        const auto expected = static_cast<std::size_t>(std::lround(rig.rate() * (0.015 + c.extraMs * 0.001)));
        EXPECT_EQ(firstAbove(out, 0, 0.5f), 10 + expected);
    }
}

TEST(PitchShifterStability, NoNonFiniteSampleLeavesAndTheShifterRecovers) {
    const struct {
        const char* name;
        int mode;
        float feedback;
        bool streamAmount;
        std::function<float(EngineTime)> poisonAudio;
        std::function<float(EngineTime)> poisonAmount;
    } cases[] = {
        {"NaN audio", PS::kModeShift, 0.0f, false, [](EngineTime) { return kNaN; }, nullptr},
        {"infinite audio", PS::kModeShift, 0.0f, false, [](EngineTime) { return kInf; }, nullptr},
        {"NaN audio with feedback", PS::kModeShift, 0.5f, false, [](EngineTime) { return kNaN; }, nullptr},
        {"runaway feedback", PS::kModeShift, 1e30f, false, nullptr, nullptr},
        {"NaN streaming amount", PS::kModeShift, 0.0f, true, nullptr, [](EngineTime) { return kNaN; }},
        {"huge streaming amount", PS::kModeShift, 0.0f, true, nullptr, [](EngineTime) { return 1e30f; }},
        {"NaN through pass-through", PS::kModePassThrough, 0.0f, false, [](EngineTime) { return kNaN; },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShifterRig rig;
        const auto sine = sineAt(1000.0, rig.rate());
        bool poisoned = true;
        rig.source->audio = [&](EngineTime t) { return poisoned && c.poisonAudio ? c.poisonAudio(t) : sine(t); };
        rig.configure(0.05f);
        if (c.poisonAmount) {
            rig.source->amount = [&](EngineTime t) { return poisoned ? c.poisonAmount(t) : 0.05f; };
        }
        rig.send(PS::kModePort, c.mode);
        rig.send(PS::kFeedbackPort, 0, c.feedback);
        if (c.streamAmount) rig.send(PS::kAmountPort, 0, 0.0f, kSignalActive);
        std::vector<float> out = rig.run(rig.blocksFor(0.1));
        EXPECT_TRUE(allFinite(out));
        poisoned = false;
        rig.send(PS::kFeedbackPort, 0, 0.0f);
        out = rig.run(rig.blocksFor(0.1));
        EXPECT_TRUE(allFinite(out));
        EXPECT_GT(std::fabs(out.back()) + std::fabs(out[out.size() - 50]), 0.1f);
    }
}

TEST(PitchShifterLine, LengthFollowsTheInternalRate) {
    const struct {
        int rate;
        int length;
    } cases[] = {{44100, 65536},   {48000, 65536},   {48001, 131072},  {96000, 131072},
                 {96001, 262144},  {192000, 262144}, {192001, 524288}, {768000, 524288}};
    for (const auto& c : cases) EXPECT_EQ(PS::lineLengthFor(c.rate), c.length) << c.rate;
}
