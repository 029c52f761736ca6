// The eight-output oscillator bank as the patch uses it (LFOs, reference tone,
// chorus sines): rates from the ratio inputs, shapes, phase offsets, the phase
// reset ports, restart and sync, the output count, quiet outputs, switching
// off, audio-rate pitch, the noise wave, and inputs that must not upset it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include "dsp/sources/OSC_Multi_Out_x8.h"
#include "dsp/sources/wave_tables.h"
#include "dsp/wide_path.h"
#include "support/unison_multi_noise_rig.h"

namespace {

using Bank = Vx_DSP_OSC_Multi_Out_x8;
using Rig = GlideRig<Bank>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Each expected frequency and phase step below is divided by this rate. For example, 440 Hz
// advances 440 / 176400 ≈ 0.0024943 of a cycle per sample.
constexpr double kRate = 176400.0;
constexpr int kOutputs = Bank::kOutputs;
// Frequency mode 2. With pitch 0.1 the base is 0.1 × 10 = 1 Hz. The expectations put each output
// at base × ratio × 10, so ratio 44 gives 440 Hz and ratio 0.1 gives 1 Hz.
constexpr int kLinearTenHz = 2;
// Sent last by the bench constructor, with the bank already on. The tests that expect phase 0 at
// sample 0 depend on this restart at the first rendered sample.
constexpr int32_t kPhaseRestart = 10;

// Returns true for an empty vector. The guard test uses it even where a case gives no reference
// output to compare with.
bool allFinite(const std::vector<float>& x) {
    return std::all_of(x.begin(), x.end(), [](float s) { return std::isfinite(s); });
}

// The expected output of a level-1 sine, with phase in cycles and peak 0.5. Both halfSine(0.25)
// and halfSine(1.25) give 0.5, so phases that differ by whole cycles compare equal.
double halfSine(double phase) { return 0.5 * std::sin(2.0 * std::numbers::pi * phase); }

// The bank as the patch wires it: base pitch 0.1 at 10 Hz per unit, so output k runs at 10 x its ratio in Hz.
struct BankPatch {
    float pitch = 0.1f;
    int mode = kLinearTenHz;
    int count = kOutputs;
    // All zeros, so every output plays wave 0, the sine, until a test changes it.
    std::array<int, kOutputs> waves{};
    // Ratio 0.1 puts each output at 1 Hz. Tests that need many cycles per block fill the ratios
    // with 44 for 440 Hz.
    std::array<float, kOutputs> ratios{0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
    // Level 1 is what makes a sine output peak at 0.5 in the halfSine expectations.
    std::array<float, kOutputs> levels{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, kOutputs> offsets{};
    // Optional extra wiring. It runs inside the rig's setup after the standard ports are attached,
    // so it can add inputs, reshape buffers or schedule events. If it is empty, it is skipped.
    std::function<void(Bank&, InputBuffers&)> wire;
};

// A bank switched on with every phase restarted at the first sample; every output's events reach the recorder.
class BankBench {
public:
    // The wiring lambda copies the patch so it holds its own values. It captures this only to
    // reach inputs_.
    explicit BankBench(const BankPatch& patch) {
        rig_ = std::make_unique<Rig>(
            [this, patch](Bank& bank) {
                inputs_.attach(bank, Bank::kPitchPort, patch.pitch);
                for (int k = 0; k < kOutputs; ++k) {
                    inputs_.attach(bank, Bank::kFirstLevelPort + k, patch.levels[k]);
                    inputs_.attach(bank, Bank::kFirstRatioPort + k, patch.ratios[k]);
                    inputs_.attach(bank, Bank::kFirstPhaseOffsetPort + k, patch.offsets[k]);
                }
                if (patch.wire) patch.wire(bank, inputs_);
            },
            kOutputs);
        // Every setup event carries the rig's current time. The tests rely on their effect being
        // in place from the first captured sample.
        const EngineTime now = rig_->now();
        send(now, Bank::kFrequencyModePort, patch.mode);
        send(now, Bank::kOutputCountPort, patch.count);
        // The pitch and every level are declared static. The streaming tests must send
        // kSignalActive before the bank follows a changing buffer for them.
        sendStatus(bank(), now, Bank::kPitchPort, kSignalStatic);
        for (int k = 0; k < kOutputs; ++k) {
            send(now, Bank::kFirstWavePort + k, patch.waves[k]);
            sendStatus(bank(), now, Bank::kFirstLevelPort + k, kSignalStatic);
        }
        send(now, Bank::kOnOffPort, 1);
        send(now, Bank::kRestartPort, kPhaseRestart);
    }

    void send(EngineTime time, int port, int32_t integer, float value = 0.0f) {
        rig_->send(time, port, integer, value);
    }
    // Runs `blocks` blocks; what every output held over them.
    std::array<std::vector<float>, kOutputs> capture(int blocks) {
        // Each block appends Rig::kChunk samples per output, so every vector ends with blocks ×
        // kChunk samples. Each buffer is read straight after its run(), before the next block
        // reuses it.
        std::array<std::vector<float>, kOutputs> outputs;
        for (int b = 0; b < blocks; ++b) {
            rig_->run();
            for (int k = 0; k < kOutputs; ++k) {
                const float* buffer = bank().outputBuffer(k);
                outputs[k].insert(outputs[k].end(), buffer, buffer + Rig::kChunk);
            }
        }
        return outputs;
    }
    Bank& bank() { return rig_->module(); }
    Rig& rig() { return *rig_; }
    InputBuffers& inputs() { return inputs_; }

private:
    // Declared before rig_, so it is constructed before and destroyed after the rig whose wiring
    // lambda refers to it.
    InputBuffers inputs_;
    std::unique_ptr<Rig> rig_;
};

class MultiOutTest : public ::testing::Test {
protected:
    // The wave tables are acquired once for the suite and released after its last test.
    // ShapesFollowTheWaveNumbers also reads them directly through WaveTableSet::shared().
    static void SetUpTestSuite() { WaveTableSet::acquire(); }
    static void TearDownTestSuite() { WaveTableSet::release(); }
};

TEST_F(MultiOutTest, EachOutputRunsAtTenTimesItsRatioInHz) {
    // LFO rates, the reference tone and the chorus sines of the patch.
    const float ratios[kOutputs] = {0.1f, 0.5f, 2.0f, 0.25f, 44.0f, 0.1333f, 0.1561f, 1.0f};
    BankPatch patch;
    std::copy(std::begin(ratios), std::end(ratios), patch.ratios.begin());
    BankBench bench(patch);
    // The long span is needed because the ratio-0.1 outputs run at only 1 Hz and the measurement
    // must hold within 0.05 cent.
    const auto outputs = bench.capture(1700);  // 2.5 s
    for (int k = 0; k < kOutputs; ++k) {
        SCOPED_TRACE(k);
        // The expected frequency is 10 × ratio in Hz. Ratio 44 gives 440 Hz and ratio 0.1333 gives
        // 1.333 Hz.
        EXPECT_NEAR(cents(crossingFrequency(outputs[k], kRate), 10.0 * ratios[k]), 0.0, 0.05);
    }
}

// Steady outputs go eight samples at a time where AVX2 runs: the same bits as
// the baseline path, through wraps and phase offsets.
TEST_F(MultiOutTest, TheWiderPathPlaysTheSameSamples) {
    BankPatch patch;
    // Ratio 3000 is 30 kHz, about 0.17 of a cycle per sample, so that phase wraps every six
    // samples. The offsets 1.75 and -0.25 wrap from above and from below.
    patch.ratios = {0.1f, 0.5f, 2.0f, 0.25f, 44.0f, 0.1333f, 0.1561f, 3000.0f};
    patch.offsets = {0.0f, 0.25f, 0.7f, -0.25f, 1.75f, 0.0f, 0.5f, 0.9f};
    patch.waves = {0, 1, 6, 5, 2, 0, 0, 1};
    std::array<std::array<std::vector<float>, kOutputs>, 2> outputs;
    for (const bool wide : {false, true}) {
        // The first run bars the wider path and the second allows it. Calling allow(true) after
        // each run leaves the path allowed for later tests.
        wide_path::allow(wide);
        BankBench bench(patch);
        outputs[wide ? 1 : 0] = bench.capture(40);
        wide_path::allow(true);
    }
    for (int k = 0; k < kOutputs; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(outputs[0][k].size(), outputs[1][k].size());
        for (std::size_t i = 0; i < outputs[0][k].size(); ++i) {
            // Bit patterns are compared, so even -0 against +0 or a one-ulp difference fails the
            // test.
            ASSERT_EQ(std::bit_cast<uint32_t>(outputs[0][k][i]), std::bit_cast<uint32_t>(outputs[1][k][i])) << i;
        }
    }
}

TEST_F(MultiOutTest, TheFrequencyModeAndTheModuleRatioSetTheBase) {
    struct ModeCase {
        const char* name;
        int mode;
        float pitch;
        float moduleRatio;
        float outputRatio;
        double hz;
    };
    // Each expected 440 Hz is base × output ratio × 10. In mode 2, 0.1 × 10 Hz × module ratio 0.5
    // = 0.5 Hz, and × 88 × 10 = 440. In mode 7, 0.0044 × 10000 = 44 Hz, and × 1 × 10 = 440. In the
    // exponential rows, halving the output ratio halves the result to 220 Hz.
    const ModeCase cases[] = {
        {"exponential: the module ratio scales the pitch value", 0, 0.25f, 2.0f, 0.1f, 440.0},
        {"exponential, half the output ratio", 0, 0.25f, 2.0f, 0.05f, 220.0},
        {"10 Hz per unit", kLinearTenHz, 0.1f, 1.0f, 44.0f, 440.0},
        {"10 Hz per unit, scaled by the module ratio", kLinearTenHz, 0.1f, 0.5f, 88.0f, 440.0},
        {"any other mode: 10000 Hz per unit", 7, 0.0044f, 1.0f, 1.0f, 440.0},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        BankPatch patch;
        patch.mode = c.mode;
        patch.pitch = c.pitch;
        patch.ratios[0] = c.outputRatio;
        const float moduleRatio = c.moduleRatio;
        patch.wire = [moduleRatio](Bank& bank, InputBuffers&) {
            // The module ratio arrives as a float event value at time 0, not as an attached input
            // buffer.
            bank.schedule(0, Bank::kRatioPort, 0, 0, moduleRatio, nullptr);
        };
        // The bench is a temporary that lives until capture returns. Only output 0 is measured.
        const auto outputs = BankBench(patch).capture(200);
        EXPECT_NEAR(cents(crossingFrequency(outputs[0], kRate), c.hz), 0.0, 0.05);
    }
}

TEST_F(MultiOutTest, ShapesFollowTheWaveNumbers) {
    // The LFO shapes Sin, Ramp, Tri, Sqr, Saw play waves 0, 1, 6, 5, 2; then the pulse.
    const int waves[] = {0, 1, 6, 5, 2, Bank::kPulseWave};
    constexpr float kWidth = 0.3f;
    BankPatch patch;
    std::copy(std::begin(waves), std::end(waves), patch.waves.begin());
    // Only the pulse expectation reads this width. The other shapes are checked against their
    // plain table, so the width must not change them.
    patch.wire = [](Bank& bank, InputBuffers& inputs) { inputs.attach(bank, Bank::kPulseWidthPort, kWidth); };
    BankBench bench(patch);
    // Every ratio is the default 0.1, which is 1 Hz, so the phase at sample i is i / 176400. Eight
    // blocks cover only a small part of one cycle.
    const auto outputs = bench.capture(8);
    const WaveTableSet& tables = WaveTableSet::shared();
    for (std::size_t k = 0; k < std::size(waves); ++k) {
        SCOPED_TRACE(waves[k]);
        // At 1 Hz every harmonic fits under the ceiling.
        const float* table = tables.levelTable(waves[k], wave_tables::kNoLimit);
        for (std::size_t i = 0; i < outputs[k].size(); ++i) {
            const double phase = static_cast<double>(i) / kRate;
            double expected = WaveTableSet::readTable(table, static_cast<float>(phase));
            if (waves[k] == Bank::kPulseWave) {
                // The pulse is one table read a width later, minus the same table at the phase.
                // With width 0.3, sample i subtracts the value at i / 176400 from the value at i /
                // 176400 + 0.3.
                expected = WaveTableSet::readTable(table, static_cast<float>(phase + kWidth)) - expected;
            }
            ASSERT_NEAR(outputs[k][i], expected, 1e-5) << i;
        }
    }
}

TEST_F(MultiOutTest, PhaseOffsetsShiftTheCycleAndWrapFromBelow) {
    struct OffsetCase {
        float offset;
        bool streams;  // adds i / 256 at sample i of each block
    };
    // Offset 1.75 must sound as 0.75, and -3.5 must wrap up from below to 0.5. The last two cases
    // stream a ramp over each block on top of their offset.
    const OffsetCase cases[] = {{0.0f, false}, {0.25f, false}, {0.5f, false}, {-0.25f, false},
                                {1.75f, false}, {-3.5f, false}, {0.0f, true},  {-0.5f, true}};
    BankPatch patch;
    patch.ratios.fill(44.0f);
    // Output k takes case k, so each of the eight outputs checks one offset in the same render.
    for (int k = 0; k < kOutputs; ++k) patch.offsets[k] = cases[k].offset;
    patch.wire = [&cases](Bank& bank, InputBuffers& inputs) {
        for (int k = 0; k < kOutputs; ++k) {
            if (!cases[k].streams) continue;
            const float offset = cases[k].offset;
            inputs.shape(Bank::kFirstPhaseOffsetPort + k, [offset](int i) { return offset + i / 256.0f; });
            // Marked active so the bank reads the ramp every sample instead of holding one value.
            sendStatus(bank, 0, Bank::kFirstPhaseOffsetPort + k, kSignalActive);
        }
    };
    BankBench bench(patch);
    const auto outputs = bench.capture(2);
    // All ratios are 44, so each output advances 440 / 176400 of a cycle per sample.
    const double increment = 440.0 / kRate;
    for (int k = 0; k < kOutputs; ++k) {
        SCOPED_TRACE(k);
        for (std::size_t i = 0; i < outputs[k].size(); ++i) {
            // i % 256 restarts the ramp each block, as the shape is indexed by the sample within
            // its block. For example, at i = 300 the streaming -0.5 case shifts by -0.5 + 44 /
            // 256.
            const double shift = cases[k].offset + (cases[k].streams ? static_cast<double>(i % 256) / 256.0 : 0.0);
            ASSERT_NEAR(outputs[k][i], halfSine(static_cast<double>(i) * increment + shift), 1e-5) << i;
        }
    }
}

TEST_F(MultiOutTest, EachPhaseResetPortRestartsOnlyItsOwnOutput) {
    BankPatch patch;
    patch.ratios.fill(44.0f);
    for (int k = 0; k < kOutputs; ++k) {
        SCOPED_TRACE(k);
        BankBench reset(patch);
        // Two benches built alike stay equal sample for sample, so control shows what would have
        // played without the reset.
        BankBench control(patch);
        reset.capture(1);
        control.capture(1);
        reset.send(reset.rig().now() + 50, Bank::kPhaseResetPorts[k], 0, 0.0f);  // zero resets nothing
        // Integer 1 at sample 60 of the block resets output k's phase to 0 there.
        reset.send(reset.rig().now() + 60, Bank::kPhaseResetPorts[k], 1, 0.1f);
        const auto after = reset.capture(1);
        const auto expected = control.capture(1);
        for (int other = 0; other < kOutputs; ++other) {
            if (other == k) continue;
            EXPECT_EQ(after[other], expected[other]) << other;
        }
        // Samples 0 to 59 match the control, which also shows that the zero-valued event at sample
        // 50 changed nothing.
        EXPECT_EQ(std::vector<float>(after[k].begin(), after[k].begin() + 60),
                  std::vector<float>(expected[k].begin(), expected[k].begin() + 60));
        // Phase 0 gives exactly 0, and one sample later the output has advanced one 440 Hz step.
        EXPECT_EQ(after[k][60], 0.0f);
        EXPECT_NEAR(after[k][61], halfSine(440.0 / kRate), 1e-6);
    }
}

TEST_F(MultiOutTest, RestartTriggersResetEveryPhaseWhileEnabled) {
    BankPatch patch;
    // Every output gets a different rate, so a common zero at the restart sample can only come
    // from the restart.
    patch.ratios = {44.0f, 30.0f, 20.0f, 10.0f, 5.0f, 1.0f, 0.5f, 0.1f};
    BankBench bench(patch);
    BankBench control(patch);
    bench.capture(2);
    control.capture(2);

    // Restart value 0 at sample 30 must leave every output equal to the untouched control.
    bench.send(bench.rig().now() + 30, Bank::kRestartPort, 0);
    EXPECT_EQ(bench.capture(1), control.capture(1));

    bench.send(bench.rig().now() + 30, Bank::kRestartPort, 1);
    auto outputs = bench.capture(1);
    // After restart 1, every phase is 0 at sample 30, whatever rate each output runs at.
    for (int k = 0; k < kOutputs; ++k) EXPECT_EQ(outputs[k][30], 0.0f) << k;

    bench.send(bench.rig().now() + 30, Bank::kRestartPort, Bank::kRandomRestart);
    outputs = bench.capture(1);
    int atZero = 0;
    for (const std::vector<float>& output : outputs) atZero += output[30] == 0.0f ? 1 : 0;
    // Random phases put an output exactly at 0 only by chance, so at most one exact zero is
    // tolerated.
    EXPECT_LT(atZero, 2);

    // With the trigger disabled nothing restarts.
    bench.send(bench.rig().now(), Bank::kRestartEnablePort, 0);
    bench.capture(1);
    bench.send(bench.rig().now() + 30, Bank::kRestartPort, 1);
    outputs = bench.capture(1);
    // Output 0 was not restarted, so at 440 Hz it is expected away from zero at sample 30.
    EXPECT_NE(outputs[0][30], 0.0f);
}

TEST_F(MultiOutTest, TheOutputCountIsHeldToOneToEight) {
    // Counts are clamped: 0 and -2 render one output, 9 and 1000 render eight, and 7 stays 7.
    const std::pair<int, int> cases[] = {{7, 7}, {0, 1}, {-2, 1}, {9, 8}, {1000, 8}};
    for (auto [count, rendered] : cases) {
        SCOPED_TRACE(count);
        BankPatch patch;
        patch.ratios.fill(44.0f);
        patch.count = count;
        BankBench bench(patch);
        const auto outputs = bench.capture(2);
        for (int k = 0; k < kOutputs; ++k) {
            const bool silent = std::all_of(outputs[k].begin(), outputs[k].end(), [](float s) { return s == 0.0f; });
            EXPECT_EQ(silent, k >= rendered) << k;
            // Each rendered output is announced exactly once, at start. Outputs past the count
            // stay silent and are never announced.
            EXPECT_EQ(bench.rig().announcements(k).size(), k < rendered ? 1u : 0u) << k;
        }
    }
}

TEST_F(MultiOutTest, AStaticZeroLevelFallsQuietAndStopsCostingTimeAfterABuffer) {
    // A value the bank never produces. Written into the buffer by hand, it shows whether the bank
    // rewrites a quiet output.
    constexpr float kUntouched = 7.0f;
    for (bool renderSilent : {false, true}) {
        SCOPED_TRACE(renderSilent);
        BankPatch patch;
        patch.count = 2;
        BankBench bench(patch);
        // With render-silent at 0 the bank may leave a quiet output's buffer untouched. At 1 it
        // keeps writing zeros.
        bench.send(bench.rig().now(), Bank::kRenderSilentPort, renderSilent ? 1 : 0);
        bench.capture(1);

        const EngineTime quiet = bench.rig().now() + 20;
        bench.inputs().fill(Bank::kFirstLevelPort + 1, 0.0f);
        sendStatus(bench.bank(), quiet, Bank::kFirstLevelPort + 1, kSignalStatic);
        // The level buffer is filled with 0 before the static status. Output 1 must read zero over
        // both blocks from their first sample.
        auto outputs = bench.capture(2);
        EXPECT_TRUE(std::all_of(outputs[1].begin(), outputs[1].end(), [](float s) { return s == 0.0f; }));
        // After two quiet blocks, sample 5 is marked. Whether it survives the next block shows
        // whether the bank still writes output 1.
        bench.bank().outputBuffer(1)[5] = kUntouched;
        bench.capture(1);
        EXPECT_EQ(bench.bank().outputBuffer(1)[5], renderSilent ? 0.0f : kUntouched);
        const std::vector<ReceivedEvent> quieted = bench.rig().announcements(1);
        // Two announcements are expected: the one at start, and a static one at the time the level
        // went quiet.
        ASSERT_EQ(quieted.size(), 2u);
        EXPECT_EQ(quieted[1].time, quiet);
        EXPECT_EQ(quieted[1].tag, kSignalStatic);

        // Output 0 quiet too: only with quiet outputs rendered does the bank stay awake.
        bench.inputs().fill(Bank::kFirstLevelPort, 0.0f);
        sendStatus(bench.bank(), bench.rig().now(), Bank::kFirstLevelPort, kSignalStatic);
        bench.capture(2);
        // With count 2, both rendered outputs are now quiet. Without render-silent the bank
        // sleeps; with it the bank stays awake.
        EXPECT_EQ(bench.rig().asleep(), !renderSilent);

        // A streaming level wakes it and output 0 is announced live again.
        sendStatus(bench.bank(), bench.rig().now() + 8, Bank::kFirstLevelPort, kSignalActive);
        bench.inputs().fill(Bank::kFirstLevelPort, 1.0f);
        outputs = bench.capture(1);
        EXPECT_FALSE(bench.rig().asleep());
        EXPECT_NE(outputs[0][100], 0.0f);
        const std::vector<ReceivedEvent> announced = bench.rig().announcements(0);
        // Output 0 has three announcements: start, static when its level went to zero, and active
        // when the level streamed again.
        ASSERT_EQ(announced.size(), 3u);
        EXPECT_EQ(announced[1].tag, kSignalStatic);
        EXPECT_EQ(announced[2].tag, kSignalActive);
    }
}

TEST_F(MultiOutTest, SwitchedOffEveryOutputFallsSilentAndTheBankSleeps) {
    BankPatch patch;
    patch.ratios.fill(44.0f);
    BankBench bench(patch);
    bench.capture(1);
    const EngineTime off = bench.rig().now() + 30;
    bench.send(off, Bank::kOnOffPort, 0);
    auto outputs = bench.capture(1);
    for (int k = 0; k < kOutputs; ++k) {
        // Sample 29 still sounds, and everything from sample 30 onward is exactly zero.
        EXPECT_NE(outputs[k][29], 0.0f) << k;
        EXPECT_TRUE(std::all_of(outputs[k].begin() + 30, outputs[k].end(), [](float s) { return s == 0.0f; })) << k;
        const std::vector<ReceivedEvent> announced = bench.rig().announcements(k);
        ASSERT_EQ(announced.size(), 2u) << k;
        EXPECT_EQ(announced[1].time, off);
        EXPECT_EQ(announced[1].tag, kSignalStatic);
    }
    // The bank is still awake at the end of the block in which it switched off. It sleeps only
    // after one more silent block.
    EXPECT_FALSE(bench.rig().asleep());
    bench.capture(1);
    EXPECT_TRUE(bench.rig().asleep());

    // Back on, every output starts from phase 0.
    bench.send(bench.rig().now() + 10, Bank::kOnOffPort, 1);
    outputs = bench.capture(1);
    for (int k = 0; k < kOutputs; ++k) {
        EXPECT_EQ(outputs[k][10], 0.0f) << k;
        EXPECT_NEAR(outputs[k][11], halfSine(440.0 / kRate), 1e-6) << k;
    }
}

TEST_F(MultiOutTest, AStreamingPitchIsFollowedEverySampleOnlyWhenAllowed) {
    for (bool allowed : {true, false}) {
        SCOPED_TRACE(allowed);
        BankPatch patch;
        patch.ratios.fill(44.0f);
        const auto pitchAt = [](int i) { return i < 128 ? 0.1f : 0.2f; };  // 440 Hz, then 880 Hz
        patch.wire = [&pitchAt](Bank&, InputBuffers& inputs) { inputs.shape(Bank::kPitchPort, pitchAt); };
        BankBench bench(patch);
        // With audio-rate pitch off, the bank holds the pitch found at the first sample of each
        // block.
        bench.send(bench.rig().now(), Bank::kAudioRatePitchPort, allowed ? 1 : 0);
        sendStatus(bench.bank(), bench.rig().now(), Bank::kPitchPort, kSignalActive);
        const auto outputs = bench.capture(2);
        double phase = 0.0;
        for (std::size_t i = 0; i < outputs[0].size(); ++i) {
            ASSERT_NEAR(outputs[0][i], halfSine(phase), 1e-5) << i;
            const int inSpan = static_cast<int>(i % Rig::kChunk);
            // When allowed, the phase steps by 4400 × pitch(i) / 176400: 440 Hz for samples 0 to
            // 127 of each block and 880 Hz from 128. When not allowed, pitch(0) = 0.1 holds
            // throughout, so the output stays at 440 Hz.
            phase += 4400.0 * pitchAt(allowed ? inSpan : 0) / kRate;
        }
    }
}

TEST_F(MultiOutTest, SyncRestartsEveryOutputAtUpwardCrossingsWhenEnabled) {
    constexpr int kCrossing = 100;
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        BankPatch patch;
        // Outputs 0 to 2 run at 440, 220 and 110 Hz, so sync is checked at three rates.
        patch.ratios = {44.0f, 22.0f, 11.0f, 44.0f, 44.0f, 44.0f, 44.0f, 44.0f};
        patch.wire = [](Bank& bank, InputBuffers& inputs) {
            inputs.attach(bank, Bank::kSyncPort, -1.0f);
            // Attached at -1, then shaped to cross upward once per block, at sample 100.
            inputs.shape(Bank::kSyncPort, [](int i) { return i == kCrossing ? 1.0f : -1.0f; });
        };
        BankBench bench(patch);
        bench.send(bench.rig().now(), Bank::kSyncEnablePort, enabled ? 1 : 0);
        sendStatus(bench.bank(), bench.rig().now(), Bank::kSyncPort, kSignalActive);
        const auto outputs = bench.capture(2);
        // Halfway between samples 99 and 100, in units of the base increment: pitch 0.1 at 10 Hz per unit.
        const double restart = enabled ? 0.5 * (0.1 * 10.0 / kRate) : 0.0;
        for (int k = 0; k < 3; ++k) {
            const double increment = 10.0 * patch.ratios[k] / kRate;
            for (int i = 0; i < 2 * Rig::kChunk; ++i) {
                // When enabled, a count starts at sample 100 and wraps at the next block's
                // crossing: i = 100 + Rig::kChunk counts 0 again. When disabled, the count runs
                // free from sample 0.
                const int sinceRestart = enabled ? (i - kCrossing) % Rig::kChunk : i;
                // Samples before the first crossing are not checked when sync is enabled.
                if (enabled && i < kCrossing) continue;
                // The restart offset is half the 1 Hz base step for every output, not half of the
                // output's own step.
                ASSERT_NEAR(outputs[k][i], halfSine(restart + sinceRestart * increment), 1e-5) << k << ", " << i;
            }
        }
    }
}

TEST_F(MultiOutTest, TheNoiseWaveIsUniformNoiseTimesTheLevel) {
    BankPatch patch;
    patch.count = 2;
    patch.waves[0] = patch.waves[1] = Bank::kNoiseWave;
    patch.levels[1] = 0.5f;
    BankBench bench(patch);
    // The twin is captured only after bench has drawn its 100 blocks. Equal output therefore means
    // bench's draws did not advance the twin's sequence.
    BankBench twin(patch);
    const auto outputs = bench.capture(100);
    // Uniform noise spanning 1 has an RMS of 1 / √12 ≈ 0.2887. Output 1's level of 0.5 halves it
    // to ≈ 0.1443.
    EXPECT_NEAR(rms(outputs[0]), 1.0 / std::sqrt(12.0), 0.003);
    EXPECT_NEAR(rms(outputs[1]), 0.5 / std::sqrt(12.0), 0.003);
    // Every bank has its own generator.
    EXPECT_EQ(twin.capture(100), outputs);
}

struct GuardCase {
    const char* name;
    std::function<void(BankPatch&)> change;     // the unusual input, on output 0
    std::function<void(BankPatch&)> reference;  // what it must sound like; none: only finite
};

TEST_F(MultiOutTest, InputsOutsideTheirRangesNeverUpsetTheOutput) {
    // Returns a wiring that fills the port's buffer with value and marks it active at time 0, so
    // the value streams on every sample.
    const auto streamOn = [](int port, float value) {
        return [port, value](Bank& bank, InputBuffers& inputs) {
            inputs.fill(port, value);
            sendStatus(bank, 0, port, kSignalActive);
        };
    };
    const GuardCase cases[] = {
        {"wave -1 plays the sine", [](BankPatch& p) { p.waves[0] = -1; }, [](BankPatch&) {}},
        {"wave 15 plays the sine", [](BankPatch& p) { p.waves[0] = 15; }, [](BankPatch&) {}},
        {"wave 1000 plays the sine", [](BankPatch& p) { p.waves[0] = 1000; }, [](BankPatch&) {}},
        {"a NaN offset is no offset", [](BankPatch& p) { p.offsets[0] = kNaN; }, [](BankPatch&) {}},
        {"an infinite offset is no offset",
         [](BankPatch& p) { p.offsets[0] = std::numeric_limits<float>::infinity(); }, [](BankPatch&) {}},
        {"a streaming NaN offset is no offset",
         [&](BankPatch& p) { p.wire = streamOn(Bank::kFirstPhaseOffsetPort, kNaN); }, [](BankPatch&) {}},
        {"a NaN ratio stands still", [](BankPatch& p) { p.ratios[0] = kNaN; },
         [](BankPatch& p) { p.ratios[0] = 0.0f; }},
        {"a streaming infinite ratio stands still",
         [&](BankPatch& p) { p.wire = streamOn(Bank::kFirstRatioPort, std::numeric_limits<float>::infinity()); },
         [](BankPatch& p) { p.ratios[0] = 0.0f; }},
        {"a huge ratio", [](BankPatch& p) { p.ratios[0] = 1e30f; }, nullptr},
        {"a NaN pitch in exponential mode plays pitch 0",
         [](BankPatch& p) {
             p.mode = 0;
             p.pitch = kNaN;
         },
         [](BankPatch& p) {
             p.mode = 0;
             p.pitch = 0.0f;
         }},
        {"a NaN pitch streaming at audio rate",
         [&](BankPatch& p) { p.wire = streamOn(Bank::kPitchPort, kNaN); }, nullptr},
        {"a NaN pulse width",
         [](BankPatch& p) {
             p.waves[0] = Bank::kPulseWave;
             p.wire = [](Bank& bank, InputBuffers& inputs) { inputs.attach(bank, Bank::kPulseWidthPort, kNaN); };
         },
         nullptr},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.name);
        BankPatch unusual;
        // Output 0 runs at 440 Hz. The reference patch starts from the same values, so only the
        // case's change differs between them.
        unusual.ratios[0] = 44.0f;
        c.change(unusual);
        const auto out = BankBench(unusual).capture(4);
        EXPECT_TRUE(allFinite(out[0]));
        if (!c.reference) continue;
        BankPatch expected;
        expected.ratios[0] = 44.0f;
        c.reference(expected);
        // Compared exactly: a guarded input must render the very samples of its reference setting.
        // For example, a NaN ratio must hold the phase just as ratio 0 does.
        EXPECT_EQ(out[0], BankBench(expected).capture(4)[0]);
    }
}

}  // namespace
