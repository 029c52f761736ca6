// The morph oscillator: the pitch it plays and the band-limit level it picks,
// each of the seven ways through the wave slots against a plain model kept
// here, drift, hard sync, the phase a note starts at, switching off and
// sleeping, and event values that must not lead it out of its tables.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <complex>
#include <numbers>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/sources/OSC_Morph.h"
#include "dsp/sources/wave_tables.h"
#include "dsp/wide_path.h"
#include "support/midi_merge_tempo_harness.h"

namespace {

using Osc = Vx_DSP_OSC_Morph;
using Harness = ModuleHarness<Osc>;
// Samples per block that the harness runs and that render copies out of output 0; the padding
// after it is never copied.
constexpr int kBlock = 256;  // 64-frame host blocks: one span per block, from buffer position 0
using Buffer = std::array<float, kBlock + Vx_ModuleBase::kBufferPadding>;
// Fed into pitch, morph, ratio, ceiling, drift and time values to check that no number is turned
// into a usable value, never a NaN sample.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Restart kind used by play so each note starts at phase 0; RestartChoosesThePhaseANoteStartsAt
// expects kind 3 to act the same way.
constexpr int kRestartAtZero = 10;

// Pitch 0 is note 9 at 13.75 Hz and one pitch unit spans ten octaves, so note 69 gives 60 / 120 =
// 0.5, which is 13.75 * 2^5 = 440 Hz.
float pitchOfNote(int note) { return static_cast<float>(note - 9) / 120.0f; }

// Note 66 is 369.99 Hz: 22000 / 369.99 leaves 59 harmonics below the ceiling.
constexpr int kModeNote = 66;
// ModeModel reads every slot at this one level, so all the mode tests depend on note 66 selecting
// it.
constexpr int kModeLevels = 59;
// Four slots as the built-in patch has them, with waves that tell the slots apart.
constexpr std::array<int, 4> kModeWaves = {1, 5, 6, 4};  // saw, square, triangle, peak ramp

// Shared tables, acquired once per suite in SetUpTestSuite and released in TearDownTestSuite; the
// tests call this only between those two.
const WaveTableSet& waves() { return WaveTableSet::shared(); }

// The model's phase is kept in double but is narrowed to float here before the table read.
float readAt(const float* table, double phase) { return WaveTableSet::readTable(table, static_cast<float>(phase)); }

// With n slots, table entry n plays slot 0 and entry n + 1 slot 1; all others
// play their own slot, entries from 16 on those of slots 0..15 again.
int slotOfEntry(int entry, int slotCount) {
    // With four slots, entry 4 gives slot 0, entry 5 gives slot 1 and entry 6 falls through to
    // slot 6, which the mode tests leave empty so it plays the sine.
    if (entry == slotCount) return 0;
    if (entry == slotCount + 1) return 1;
    return entry % Osc::kSlots;
}

// The phase a static pitch walks: a sample reads the phase, then it advances
// and wraps by its floor.
class PhaseWalk {
public:
    // The increment may be negative; advance then wraps backwards.
    explicit PhaseWalk(double increment) : increment_(increment) {}
    double phase() const { return phase_; }
    void setPhase(double phase) { phase_ = phase; }
    void setIncrement(double increment) { increment_ = increment; }
    // True when the cycle wrapped.
    bool advance() {
        phase_ += increment_;
        // Fast path: a phase still in [0, 1) has not wrapped.
        if (phase_ >= 0.0 && phase_ < 1.0) return false;
        // Subtracting the floor handles both directions and steps of more than a cycle: -0.1
        // becomes 0.9 and 2.3 becomes 0.3.
        phase_ -= std::floor(phase_);
        return true;
    }

private:
    // Starts at 0 to match the restart at zero that play sends.
    double phase_ = 0.0;
    double increment_;
};

// Which of the oscillator's signal inputs are connected besides the pitch.
struct Wiring {
    // Both default to connected; the Wave1 test turns morph off to check that an unconnected morph
    // input means slot 0.
    bool morph = true;
    bool sync = true;
};

// The buffers and helpers are public so that tables of cases can set the oscillator up.
class OscMorphTest : public ::testing::Test {
public:
    // Suite-wide acquire, paired with the release below, so every test's oscillator and the models
    // read the same shared tables.
    static void SetUpTestSuite() { WaveTableSet::acquire(); }
    static void TearDownTestSuite() { WaveTableSet::release(); }
    // Destroys the oscillator before the suite can release the tables.
    void TearDown() override { harness_.reset(); }

    // A fresh oscillator reading the fixture's pitch, morph and sync buffers.
    Osc& build(Wiring wiring = {}) {
        // The buffers are zeroed before the new oscillator is wired, so nothing a previous case
        // wrote is read by this one.
        pitchBuffer.fill(0.0f);
        morphBuffer.fill(0.0f);
        syncBuffer.fill(0.0f);
        // The previous harness is destroyed before the next one is made, so only one oscillator
        // exists at a time.
        harness_.reset();
        // Only output 0 is recorded. The wire lambda captures this, so the fixture's buffers must
        // outlive the harness, which the fixture's member order ensures.
        harness_ = std::make_unique<Harness>(Harness::Options{
            .recordedOutputs = {0},
            .wire = [this, wiring](Osc& osc) {
                osc.setInput(Osc::kPitchPort, pitchBuffer.data());
                if (wiring.morph) osc.setInput(Osc::kMorphPort, morphBuffer.data());
                if (wiring.sync) osc.setInput(Osc::kSyncPort, syncBuffer.data());
            }});
        // Tests that need the harness itself go through harness(); the returned reference stays
        // valid until the next build or TearDown.
        return harness_->module();
    }
    Harness& harness() { return *harness_; }
    EngineTime now() const { return harness_->now(); }
    // Used wherever a test converts between seconds or hertz and samples.
    int rate() const { return harness_->engine->internalRate(); }
    bool asleep() const { return harness_->asleep(); }

    // The delay is in engine time from now(), so a delay of 37 places the event at sample 37 of
    // the next block, as RestartChoosesThePhaseANoteStartsAt relies on.
    void send(int port, int32_t integer, float value = 0.0f, int delay = 0) {
        harness_->sendAt(now() + static_cast<EngineTime>(delay), port, integer, value);
    }
    // Sends only a tag, kSignalActive for a signal that changes per sample or kSignalStatic for
    // one that holds, with zero integer and value.
    void announce(int port, bool live, int delay = 0) {
        harness_->sendAt(now() + static_cast<EngineTime>(delay), port, 0, 0.0f, live ? kSignalActive : kSignalStatic);
    }
    // A static pitch, the mode and the waves of the first slots; the oscillator starts at phase 0.
    void play(float pitch, Osc::Mode mode, const std::vector<int>& slotWaves = {}, int slotCount = 4) {
        // The whole buffer is filled, padding included, so a held pitch reads the same value
        // everywhere.
        pitchBuffer.fill(pitch);
        for (std::size_t slot = 0; slot < slotWaves.size(); ++slot) {
            send(Osc::kFirstWavePort + static_cast<int>(slot), slotWaves[slot]);
        }
        // The count, mode, restart kind and enable all go out at the same time, in that order,
        // with enable last; callers send frequency mode, ratio and limits before calling play.
        send(Osc::kSlotCountPort, slotCount);
        send(Osc::kModePort, mode);
        send(Osc::kRestartPort, kRestartAtZero);
        send(Osc::kEnablePort, 1);
    }
    // Runs blocks and returns the output; `beforeBlock` may fill the input buffers first.
    std::vector<float> render(int blocks, const std::function<void(int)>& beforeBlock = {}) {
        std::vector<float> out;
        for (int block = 0; block < blocks; ++block) {
            if (beforeBlock) beforeBlock(block);
            harness_->runBlock();
            // Read after each block, because the next runBlock overwrites the buffer.
            const float* buffer = harness_->module().outputBuffer(0);
            out.insert(out.end(), buffer, buffer + kBlock);
        }
        return out;
    }
    std::vector<int> announcedTags() const {
        std::vector<int> tags;
        // Only the tags are kept, in the order the harness recorded them.
        for (const ReceivedEvent& event : harness_->eventsOn(0)) tags.push_back(event.tag);
        return tags;
    }
    // The phase increment per sample for an exponential pitch, taken from the engine's own tables.
    // The tests narrow it to float before walking, as their static_casts show.
    double incrementOf(float pitch) const { return expConv(harness_->engine->tables(), pitch); }

    // Public so case tables with a setUp function can fill them; each is sized with the module
    // padding, and the oscillator reads them through raw pointers.
    Buffer pitchBuffer{};
    Buffer morphBuffer{};
    Buffer syncBuffer{};

private:
    std::unique_ptr<Harness> harness_;
};

// An ASSERT that fails here returns only from this helper, so the calling test keeps running but
// is already marked failed; the sample index shows where the first mismatch is.
void expectSamples(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance = 1e-6f) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t k = 0; k < actual.size(); ++k) {
        ASSERT_NEAR(actual[k], expected[k], tolerance) << "sample " << k;
    }
}

// One table at a static increment.
std::vector<float> singleTable(const float* table, double increment, std::size_t count) {
    // Sample 0 reads phase 0 before the first advance, matching an oscillator restarted at zero.
    PhaseWalk walk(increment);
    std::vector<float> out;
    for (std::size_t k = 0; k < count; ++k) {
        out.push_back(readAt(table, walk.phase()));
        walk.advance();
    }
    return out;
}

// Frequency from the rising zero crossings of a sine, each placed between its two samples.
double measuredHz(const std::vector<float>& out, double rate) {
    // -1 marks "no crossing yet"; crossings are never negative, because the loop starts at sample
    // 1.
    double first = -1.0;
    double last = -1.0;
    // Starts at -1 so that it counts whole cycles between the first and last crossing rather than
    // the crossings themselves.
    int cycles = -1;
    for (std::size_t k = 1; k < out.size(); ++k) {
        if (!(out[k - 1] < 0.0f && out[k] >= 0.0f)) continue;
        // Linear interpolation of the zero: with -0.25 then 0.75 the fraction is 0.25 / 1.0 =
        // 0.25, so the crossing lies a quarter sample after k - 1.
        const double crossing = static_cast<double>(k - 1) + out[k - 1] / (out[k - 1] - out[k]);
        if (first < 0.0) first = crossing;
        last = crossing;
        ++cycles;
    }
    // Cycles over the time from first to last crossing in samples, scaled by the rate; fewer than
    // two crossings give 0, and the cents check then fails.
    return cycles > 0 ? cycles * rate / (last - first) : 0.0;
}

// ---------------------------------------------------------------------------
// Pitch and band limits

TEST_F(OscMorphTest, PlaysTheFrequencyOfItsPitch) {
    // Equal temperament from 13.75 Hz at note 9; note 69 gives 13.75 * 2^5 = 440 Hz.
    const auto noteHz = [](int note) { return 13.75 * std::exp2((note - 9) / 12.0); };
    const struct {
        const char* name;
        float pitch;
        bool streaming;
        int32_t frequencyMode;
        float ratio;
        double hz;
    } cases[] = {
        {"note 21", pitchOfNote(21), false, Osc::kExponential, 1.0f, noteHz(21)},
        {"note 60", pitchOfNote(60), false, Osc::kExponential, 1.0f, noteHz(60)},
        {"note 69", pitchOfNote(69), false, Osc::kExponential, 1.0f, noteHz(69)},
        {"note 108", pitchOfNote(108), false, Osc::kExponential, 1.0f, noteHz(108)},
        {"note 127", pitchOfNote(127), false, Osc::kExponential, 1.0f, noteHz(127)},
        {"note 60, streaming pitch", pitchOfNote(60), true, Osc::kExponential, 1.0f, noteHz(60)},
        {"note 45 at ratio 1.5", pitchOfNote(45), false, Osc::kExponential, 1.5f, 1.5 * noteHz(45)},
        {"note 45 at ratio 1.5, streaming", pitchOfNote(45), true, Osc::kExponential, 1.5f, 1.5 * noteHz(45)},
        {"linear, 10 Hz per unit", 31.7f, false, Osc::kLinearTensOfHz, 1.0f, 317.0},
        {"linear, 10 kHz per unit", 0.0317f, true, 1, 1.0f, 317.0},
        {"no number is 0: 13.75 Hz", kNaN, false, Osc::kExponential, 1.0f, 13.75},
    };
    // Linear cases: 31.7 at 10 Hz per unit and 0.0317 at 10 kHz per unit both give 317 Hz.
    // Frequency mode 1 is the 10 kHz scale, so it cannot be kLinearTensOfHz.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        // Frequency mode and ratio go out before play, so they are set before the enable event.
        send(Osc::kFrequencyModePort, c.frequencyMode);
        send(Osc::kRatioPort, 0, c.ratio);
        if (c.streaming) announce(Osc::kPitchPort, true);
        play(c.pitch, Osc::kWave1);
        // 690 blocks of 256 are 176640 samples, which the comment counts as one second.
        const std::vector<float> out = render(690);  // one second
        // A tolerance of 0.05 cents is about 29 parts per million of frequency.
        const double cents = 1200.0 * std::log2(measuredHz(out, rate()) / c.hz);
        EXPECT_LT(std::fabs(cents), 0.05) << cents << " cents";
    }
}

TEST_F(OscMorphTest, StreamingPitchAdvancesByEachSamplesIncrement) {
    // The fixture's sine test uses kWave1 with no waves sent, so slot 0 plays the sine table.
    build();
    announce(Osc::kPitchPort, true);
    play(0.0f, Osc::kWave1);
    // A pitch sweep over two octaves within each block.
    const auto sweep = [this](int) {
        // Pitch 0.3 to 0.5 is 110 Hz to 440 Hz. Each block refills the same sweep, so
        // pitchBuffer[k % kBlock] is the pitch of every block's sample k.
        for (int k = 0; k < kBlock; ++k) pitchBuffer[k] = 0.3f + 0.2f * static_cast<float>(k) / kBlock;
    };
    const std::vector<float> out = render(8, sweep);

    std::vector<float> expected;
    PhaseWalk walk(0.0);
    for (std::size_t k = 0; k < out.size(); ++k) {
        expected.push_back(readAt(waves().sine(), walk.phase()));
        // Each sample is read first, and its own pitch then sets the step to the next sample.
        walk.setIncrement(static_cast<float>(incrementOf(pitchBuffer[k % kBlock])));
        walk.advance();
    }
    expectSamples(out, expected);
}

// A steady pitch reads four samples at a time between wraps (eight where
// AVX2 runs), whether it is held (one increment) or streamed (an increment
// per sample, checked phase by phase): both give the samples one by one
// would, bit for bit, on either path.
TEST_F(OscMorphTest, AStreamedSteadyPitchPlaysExactlyTheSamplesOfTheSamePitchHeld) {
    // The held run uses the path under test, while the streamed run always allows the wide path; a
    // bitwise match across both shows that the two paths agree exactly.
    for (const bool wide : {false, true}) {
        for (const int note : {kModeNote, 120}) {
            // The allowance is process-wide and is left at true after the loop.
            wide_path::allow(wide);
            build();
            play(pitchOfNote(note), Osc::kWave1);
            const std::vector<float> held = render(8);
            wide_path::allow(true);
            build();
            announce(Osc::kPitchPort, true);
            play(pitchOfNote(note), Osc::kWave1);
            const std::vector<float> streamed = render(8);
            ASSERT_EQ(held.size(), streamed.size());
            for (std::size_t k = 0; k < held.size(); ++k) {
                // Comparing bit patterns also tells -0 from +0, which ASSERT_EQ on floats would
                // not.
                ASSERT_EQ(std::bit_cast<uint32_t>(held[k]), std::bit_cast<uint32_t>(streamed[k]))
                    << (wide ? "AVX2" : "baseline") << " path, note " << note << ", sample " << k;
            }
        }
    }
}

// The level is the number of harmonics kept below the ceiling: 22000 / 261.6 is 84.1, so 84; 22000
// / 2637 is 8.3, so 8; and an 11 kHz ceiling or a ratio of 2 halves it to 42.
TEST_F(OscMorphTest, PicksTheBandLimitLevelOfItsPitchCeilingAndLimit) {
    const struct {
        const char* name;
        float pitch;
        int limitIndex;  // -1: not sent
        float ceiling;   // 0: not sent
        float ratio;
        int32_t frequencyMode;
        int level;
    } cases[] = {
        {"13.75 Hz: 1600 harmonics, held at 1024", 0.0f, -1, 0.0f, 1.0f, Osc::kExponential, 1024},
        {"261.6 Hz: 84", pitchOfNote(60), -1, 0.0f, 1.0f, Osc::kExponential, 84},
        {"2637 Hz: 8", pitchOfNote(100), -1, 0.0f, 1.0f, Osc::kExponential, 8},
        {"12544 Hz: 1", pitchOfNote(127), -1, 0.0f, 1.0f, Osc::kExponential, 1},
        {"450 kHz, far above the ceiling: 1", 1.5f, -1, 0.0f, 1.0f, Osc::kExponential, 1},
        {"limit index 4: 5 harmonics", pitchOfNote(60), 4, 0.0f, 1.0f, Osc::kExponential, 5},
        {"limit index 38: no limit", pitchOfNote(60), 38, 0.0f, 1.0f, Osc::kExponential, 84},
        {"limit index out of range: no limit", pitchOfNote(60), 99, 0.0f, 1.0f, Osc::kExponential, 84},
        {"ceiling 11 kHz: 42", pitchOfNote(60), -1, 11000.0f, 1.0f, Osc::kExponential, 42},
        {"ratio 2 doubles f0: 42", pitchOfNote(60), -1, 0.0f, 2.0f, Osc::kExponential, 42},
        {"linear 261.6 Hz: 84", 26.16f, -1, 0.0f, 1.0f, Osc::kLinearTensOfHz, 84},
        {"linear -261.6 Hz plays backwards with 84", -26.16f, -1, 0.0f, 1.0f, Osc::kLinearTensOfHz, 84},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        send(Osc::kFrequencyModePort, c.frequencyMode);
        send(Osc::kRatioPort, 0, c.ratio);
        // Only sent when the case sets one; indices 38 and 99 are expected to remove the limit,
        // not to index past the limit choices.
        if (c.limitIndex >= 0) send(Osc::kFirstLimitPort, c.limitIndex);
        if (c.ceiling > 0.0f) send(Osc::kCeilingPort, 0, c.ceiling);
        // Slot 0 plays the saw, whose level tables differ by harmonic count, so the comparison
        // shows which level was chosen.
        play(c.pitch, Osc::kWave1, {wave_tables::kSaw});
        const std::vector<float> out = render(4);

        // This repeats the oscillator's float arithmetic: exponential pitch times ratio, or linear
        // pitch times 10 Hz per unit over the rate. A negative linear pitch gives a negative
        // increment, which PhaseWalk walks backwards.
        const double increment = c.frequencyMode == Osc::kExponential
                                     ? static_cast<float>(incrementOf(c.pitch) * c.ratio)
                                     : static_cast<float>(c.pitch * (10.0f / static_cast<float>(rate())) * c.ratio);
        expectSamples(out, singleTable(waves().levelTable(wave_tables::kSaw, c.level), increment, out.size()));
    }
}

// ---------------------------------------------------------------------------
// The seven modes

class ModeModel {
public:
    // The slot count only affects how slotOfEntry maps the entries past the last slot.
    explicit ModeModel(double increment, int slotCount = 4) : walk_(increment), slotCount_(slotCount) {}

    const float* entry(int index) const {
        const int slot = slotOfEntry(index, slotCount_);
        // Slots beyond the four configured waves play the sine, which is what an unset slot is
        // expected to play.
        const int wave = slot < static_cast<int>(kModeWaves.size()) ? kModeWaves[slot] : wave_tables::kSine;
        return waves().levelTable(wave, kModeLevels);
    }
    // Only the magnitude is used. At 1.25 the linear law mixes entries 1 and 2 at 0.75 and 0.25,
    // while the steep law weights entry 2 at 0.25^4, which is about 0.004.
    float crossfade(float position, bool steep) const {
        const float m = std::fabs(position);
        const int i = static_cast<int>(m);
        const float fraction = m - static_cast<float>(i);
        const float w = steep ? fraction * fraction * fraction * fraction : fraction;
        return (1.0f - w) * readAt(entry(i), walk_.phase()) + w * readAt(entry(i + 1), walk_.phase());
    }
    float single(int index) const { return readAt(entry(index), walk_.phase()); }
    // Returns the wrap flag, so the mode tests can change slot exactly where the cycle wraps.
    bool advance() { return walk_.advance(); }

private:
    PhaseWalk walk_;
    int slotCount_;
};

TEST_F(OscMorphTest, WaveTrainPlaysOneSlotPerCycleInTurn) {
    build();
    play(pitchOfNote(kModeNote), Osc::kWaveTrain, {kModeWaves.begin(), kModeWaves.end()});
    const std::vector<float> out = render(20);  // about ten cycles

    // The increment is narrowed to float before the model uses it, like the oscillator's own step.
    ModeModel model(static_cast<float>(incrementOf(pitchOfNote(kModeNote))));
    std::vector<float> expected;
    int slot = 0;
    for (std::size_t k = 0; k < out.size(); ++k) {
        expected.push_back(model.single(slot));
        // The slot changes after the sample that wrapped, so the first sample of each cycle
        // already plays the next slot.
        if (model.advance()) slot = (slot + 1) % 4;
    }
    expectSamples(out, expected);
}

TEST_F(OscMorphTest, MorphCrossfadesTheSlotsAroundTheMorphInput) {
    // Builds a morph function that ignores the sample index.
    const auto constant = [](float value) { return [value](int) { return value; }; };
    const struct {
        const char* name;
        Osc::Mode mode;
        std::function<float(int)> morphAt;  // per sample of a block
    } cases[] = {
        {"a quarter into slot 2", Osc::kMorph, constant(1.25f)},
        {"halfway from the last slot back to slot 0", Osc::kMorph, constant(3.5f)},
        {"negative positions by magnitude", Osc::kMorph, constant(-2.5f)},
        {"from slot 0 to slot 1 past the slot count", Osc::kMorph, constant(4.5f)},
        {"from slot 1 to slot 6, still the sine", Osc::kMorph, constant(5.5f)},
        {"exactly 6: slot 6 alone", Osc::kMorph, constant(6.0f)},
        {"through every slot within a block", Osc::kMorph, [](int k) { return 6.0f * k / kBlock; }},
        {"no number reads slot 0", Osc::kMorph, constant(kNaN)},
        {"far beyond the tables stays within them", Osc::kMorph, constant(1.0e9f)},
        {"infinite stays within the tables", Osc::kMorph, constant(-kInfinity)},
        {"steep law past the slot count", Osc::kMorph2, constant(3.75f)},
        {"steep law through every slot", Osc::kMorph2, [](int k) { return 6.0f * k / kBlock; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        play(pitchOfNote(kModeNote), c.mode, {kModeWaves.begin(), kModeWaves.end()});
        const std::vector<float> out = render(4, [&](int) {
            for (int k = 0; k < kBlock; ++k) morphBuffer[k] = c.morphAt(k);
        });

        ModeModel model(static_cast<float>(incrementOf(pitchOfNote(kModeNote))));
        std::vector<float> expected;
        for (std::size_t k = 0; k < out.size(); ++k) {
            float m = std::fabs(c.morphAt(static_cast<int>(k % kBlock)));
            // NaN reads slot 0, and any magnitude is held just below 31, so i + 1 is at most 31,
            // which slotOfEntry maps to slot 15; infinity and 1e9 end up there too.
            m = std::isnan(m) ? 0.0f : std::fmin(m, 30.999998f);
            expected.push_back(model.crossfade(m, c.mode == Osc::kMorph2));
            model.advance();
        }
        expectSamples(out, expected);
    }
}

// The steep law at a halfway position gives 0.5^4 = 0.0625 to slot 1 and 0.9375 to slot 0.
TEST_F(OscMorphTest, SteepMorphWeighsHalfwayOneSixteenth) {
    build();
    play(pitchOfNote(kModeNote), Osc::kMorph2, {kModeWaves.begin(), kModeWaves.end()});
    const std::vector<float> out = render(2, [this](int) { morphBuffer.fill(0.5f); });
    ModeModel model(static_cast<float>(incrementOf(pitchOfNote(kModeNote))));
    for (std::size_t k = 0; k < out.size(); ++k) {
        ASSERT_NEAR(out[k], 0.9375f * model.single(0) + 0.0625f * model.single(1), 1e-6f) << k;
        model.advance();
    }
}

TEST_F(OscMorphTest, AutoMorphMovesOneSlotPerTimeAndWraps) {
    const struct {
        const char* name;
        Osc::Mode mode;
        float time;
        double secondsPerSlot;
        int blocks;
    } cases[] = {
        {"one slot per second", Osc::kAutoMorph, 0.1f, 1.0, 1000},
        {"shortest time, through all four slots and around", Osc::kAutoMorph, 0.01f, 0.1, 300},
        {"steep law", Osc::kAutoMorph2, 0.01f, 0.1, 300},
        {"below the shortest time", Osc::kAutoMorph, 0.001f, 0.1, 100},
        {"no time is the shortest", Osc::kAutoMorph, kNaN, 0.1, 100},
        {"negative time is the shortest", Osc::kAutoMorph2, -1.0f, 0.1, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        send(Osc::kAutoMorphTimePort, 0, c.time);
        play(pitchOfNote(kModeNote), c.mode, {kModeWaves.begin(), kModeWaves.end()});
        const std::vector<float> out = render(c.blocks);

        ModeModel model(static_cast<float>(incrementOf(pitchOfNote(kModeNote))));
        // The time value seems to count tens of seconds, so 0.1 is 1 s per slot; anything at or
        // below 0.01, as well as NaN and negative times, is expected to give 0.1 s per slot.
        const auto step = static_cast<float>(1.0 / (c.secondsPerSlot * rate()));
        float position = 0.0f;
        std::vector<float> expected;
        for (std::size_t k = 0; k < out.size(); ++k) {
            // The position moves before each sample is read, so even the first sample is one step
            // past slot 0.
            position += step;
            // It wraps at the slot count of 4 and keeps the remainder, so the last slot fades back
            // into slot 0.
            if (position >= 4.0f) position -= 4.0f;
            expected.push_back(model.crossfade(position, c.mode == Osc::kAutoMorph2));
            model.advance();
        }
        // The looser tolerance covers a float position summed over as many as 256000 samples.
        expectSamples(out, expected, 1e-5f);
    }
}

TEST_F(OscMorphTest, StepTakesTheMorphInputsSlotAtEachCycle) {
    build();
    play(pitchOfNote(kModeNote), Osc::kStep, {kModeWaves.begin(), kModeWaves.end()});
    // Entries 0..5 in turn, a new one at every sample.
    const auto staircase = [](int k) { return 0.5f + static_cast<float>(k % 6); };
    const std::vector<float> out = render(12, [&](int) {
        for (int k = 0; k < kBlock; ++k) morphBuffer[k] = staircase(k);
    });

    ModeModel model(static_cast<float>(incrementOf(pitchOfNote(kModeNote))));
    std::vector<float> expected;
    int entry = 0;
    for (std::size_t k = 0; k < out.size(); ++k) {
        const int inBlock = static_cast<int>(k % kBlock);
        // Every block's span starts from the input's first value, entry 0, whatever entry the
        // previous block ended on.
        if (inBlock == 0) entry = static_cast<int>(staircase(0));  // every span starts from the input
        expected.push_back(model.single(entry));
        // On a wrap the new entry comes from the morph value of the sample that just wrapped.
        if (model.advance()) entry = static_cast<int>(staircase(inBlock));
    }
    expectSamples(out, expected);
}

TEST_F(OscMorphTest, Wave1PlaysSlot0AloneAndUnconnectedMorphInputsMeanSlot0) {
    for (const Osc::Mode mode : {Osc::kWave1, Osc::kMorph, Osc::kMorph2, Osc::kStep}) {
        SCOPED_TRACE(mode);
        // The morph input is connected only for kWave1, so a morph of 2.5 must be ignored there,
        // and the other modes must read an unconnected input as slot 0.
        build({.morph = mode == Osc::kWave1});
        play(pitchOfNote(kModeNote), mode, {kModeWaves.begin(), kModeWaves.end()});
        const std::vector<float> out = render(6, [this](int) { morphBuffer.fill(2.5f); });
        const double increment = static_cast<float>(incrementOf(pitchOfNote(kModeNote)));
        expectSamples(out, singleTable(waves().levelTable(kModeWaves[0], kModeLevels), increment, out.size()));
    }
}

// ---------------------------------------------------------------------------
// Drift

TEST_F(OscMorphTest, DriftGlidesTheIncrementTowardsRandomTargetsOncePerBuffer) {
    constexpr float kDepthValue = 0.05f;  // depth 0.5: targets within +-25 %
    // Each block of kBlock samples counts as one buffer here.
    constexpr int kPeriod = 68;           // 0.1 s is 17640 samples: 68 whole buffers
    build();
    send(Osc::kDriftDepthPort, 0, kDepthValue);
    send(Osc::kDriftRatePort, 0, 0.01f);
    play(pitchOfNote(69), Osc::kWave1);
    // Restarts of kind 0 change nothing, but split the blocks into two spans each.
    const std::vector<float> drifting =
        render(300, [this](int) { send(Osc::kRestartPort, Osc::kNoRestart, 0.0f, 100); });
    send(Osc::kDriftDepthPort, 0, 0.0f);
    const std::vector<float> settled = render(20);

    const auto increment = static_cast<float>(incrementOf(pitchOfNote(69)));
    // The test relies on a default-constructed generator drawing the same sequence as the
    // oscillator's.
    Vx_DriftGenerator generator;
    PhaseWalk walk(increment);
    float value = 1.0f;
    float step = 0.0f;
    int countdown = 0;
    float lowest = 1.0f;
    float highest = 1.0f;
    std::vector<float> expected;
    for (std::size_t k = 0; k < drifting.size(); ++k) {
        if (k % kBlock == 0) {
            // A new target is drawn on the first buffer and after that whenever the countdown
            // drops below zero, which with kPeriod 68 is every 69th buffer.
            if (--countdown < 0) {
                countdown = kPeriod;
                // Depth 0.05 times 10 is 0.5, the scale applied to each draw around a factor of 1.
                const float target = generator.nextUnit() * (kDepthValue * 10.0f) + 1.0f;
                // Each buffer moves the factor by one 68th of the distance to the target.
                step = (target - value) / kPeriod;
            }
            value += step;
            walk.setIncrement(increment * value);
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
        expected.push_back(readAt(waves().sine(), walk.phase()));
        walk.advance();
    }
    expectSamples(drifting, expected, 2e-5f);
    // The check needs drift to have moved the factor by more than 5 %, while staying within the 25
    // % band in both directions.
    EXPECT_GT(highest - lowest, 0.05f);
    EXPECT_GT(lowest, 0.75f);
    EXPECT_LT(highest, 1.25f);

    // Depth 0 snaps back to the exact increment.
    walk.setIncrement(increment);
    expected.clear();
    for (std::size_t k = 0; k < settled.size(); ++k) {
        expected.push_back(readAt(waves().sine(), walk.phase()));
        walk.advance();
    }
    expectSamples(settled, expected, 2e-5f);
}

TEST_F(OscMorphTest, WithoutDriftTheIncrementIsExactlyTheUndriftedOne) {
    build();
    send(Osc::kDriftDepthPort, 0, 0.0f);
    // A NaN rate with zero depth must still leave the increment exact, which the exact equality
    // below checks.
    send(Osc::kDriftRatePort, 0, kNaN);
    play(pitchOfNote(57), Osc::kWave1);
    const std::vector<float> out = render(40);
    const auto increment = static_cast<float>(incrementOf(pitchOfNote(57)));
    const std::vector<float> expected = singleTable(waves().sine(), increment, out.size());
    for (std::size_t k = 0; k < out.size(); ++k) ASSERT_EQ(out[k], expected[k]) << k;
}

// ---------------------------------------------------------------------------
// Hard sync and the phase a note starts at

TEST_F(OscMorphTest, HardSyncRestartsThePhaseWhereTheSyncSignalRises) {
    // Rises every 100 samples from -0.5 to 1.5: three quarters of a sample past the crossing.
    const auto square = [](long k) { return k % 100 < 50 ? -0.5f : 1.5f; };
    const auto flat = [](long) { return -1.0f; };
    // 0 is never above 0, so a silent input never triggers a restart.
    const auto silent = [](long) { return 0.0f; };
    const struct {
        const char* name;
        std::function<float(long)> syncAt;
        bool syncOn;
        bool streaming;
        bool restarts;
    } cases[] = {
        {"square", square, true, false, true},
        {"square, streaming pitch", square, true, true, true},
        {"sync off", square, false, false, false},
        {"never rising through zero", flat, true, false, false},
        {"the constant 0 of section B", silent, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        if (c.streaming) announce(Osc::kPitchPort, true);
        announce(Osc::kSyncPort, true);
        // A sync port announced as static afterwards must be ignored, even with a square in the
        // buffer.
        if (!c.syncOn) announce(Osc::kSyncPort, false);
        play(pitchOfNote(47), Osc::kWave1);
        const std::vector<float> out = render(10, [&](int block) {
            // The sync signal is indexed by absolute sample, so the squares run on across block
            // boundaries.
            for (int k = 0; k < kBlock; ++k) syncBuffer[k] = c.syncAt(static_cast<long>(block) * kBlock + k);
        });

        const auto increment = static_cast<float>(incrementOf(pitchOfNote(47)));
        PhaseWalk walk(increment);
        std::vector<float> expected;
        // Starting previous at 0 would count a first positive sample as a rise; all three signals
        // start at or below 0.
        float previous = 0.0f;
        for (std::size_t k = 0; k < out.size(); ++k) {
            const float current = c.syncAt(static_cast<long>(k));
            if (c.restarts && previous <= 0.0f && current > 0.0f) {
                // The phase is reset before this sample is read. With the square it becomes 0.75 *
                // 0.1 * increment.
                walk.setPhase(current / (current - previous) * (0.1f * increment));
            }
            previous = current;
            expected.push_back(readAt(waves().sine(), walk.phase()));
            walk.advance();
        }
        expectSamples(out, expected);
    }
}

TEST_F(OscMorphTest, RestartChoosesThePhaseANoteStartsAt) {
    constexpr int kAt = 37;
    build();
    play(pitchOfNote(57), Osc::kWave1);
    const auto increment = static_cast<float>(incrementOf(pitchOfNote(57)));
    // It lines up with the oscillator's draws only if both start from the same default state, and
    // only if no other draw happens in between.
    Vx_Random random;  // the engine's generator, drawn only by the oscillator here
    PhaseWalk walk(increment);
    // walk is captured by reference, so the phase carries over from block to block between the
    // restarts.
    const auto expectBlock = [&](const std::vector<float>& out, int32_t restart) {
        for (int k = 0; k < kBlock; ++k) {
            if (k == kAt && restart == Osc::kRandomPhase) walk.setPhase(random.nextFloat(1.0f));
            if (k == kAt && restart == kRestartAtZero) walk.setPhase(0.0);
            ASSERT_NEAR(out[k], readAt(waves().sine(), walk.phase()), 1e-6f) << "restart " << restart << " " << k;
            walk.advance();
        }
    };
    std::vector<float> startSamples;
    // The restarts run in order: none, zero, random twice, then kind 3, which the check treats
    // like a restart at zero.
    const int32_t restarts[] = {Osc::kNoRestart, kRestartAtZero, Osc::kRandomPhase, Osc::kRandomPhase, 3};
    for (const int32_t restart : restarts) {
        send(Osc::kRestartPort, restart, 0.0f, kAt);
        const std::vector<float> out = render(1);
        expectBlock(out, restart == 3 ? kRestartAtZero : restart);
        startSamples.push_back(out[kAt]);
    }
    // A sine at phase 0 is exactly 0.
    EXPECT_EQ(startSamples[1], 0.0f);
    // Two random draws in a row must give different start phases.
    EXPECT_NE(startSamples[2], startSamples[3]);
}

TEST_F(OscMorphTest, RestartBeginsTheWaveTrainAgainAtSlot0) {
    build();
    play(pitchOfNote(kModeNote), Osc::kWaveTrain, {kModeWaves.begin(), kModeWaves.end()});
    // Five blocks are 1280 samples, about 2.7 cycles at 370 Hz, so two wraps have taken place.
    render(5);  // into the third slot
    send(Osc::kRestartPort, kRestartAtZero, 0.0f, 10);
    const std::vector<float> out = render(1);
    const auto increment = static_cast<float>(incrementOf(pitchOfNote(kModeNote)));
    const std::vector<float> slot0 = singleTable(waves().levelTable(kModeWaves[0], kModeLevels), increment, kBlock);
    // From sample 10 on, the output must match slot 0 read from phase 0.
    for (int k = 10; k < kBlock; ++k) ASSERT_NEAR(out[k], slot0[k - 10], 1e-6f) << k;
}

TEST_F(OscMorphTest, HostResumeStartsThePhaseAgain) {
    build();
    play(pitchOfNote(57), Osc::kWave1);
    render(3);
    // After suspend and resume the next blocks must match a fresh oscillator at phase 0 for this
    // pitch.
    harness().engine->suspend();
    harness().engine->resume();
    const std::vector<float> out = render(4);
    const auto increment = static_cast<float>(incrementOf(pitchOfNote(57)));
    expectSamples(out, singleTable(waves().sine(), increment, out.size()));
}

// ---------------------------------------------------------------------------
// Switching on and off, sleep

TEST_F(OscMorphTest, AnnouncesWhenItSoundsAndSleepsABufferAfterSwitchingOff) {
    build();
    // Nothing has switched it on yet, so it must sleep and announce nothing.
    harness().runBlock();
    EXPECT_TRUE(asleep());
    EXPECT_TRUE(announcedTags().empty());

    const EngineTime onAt = now() + 20;
    pitchBuffer.fill(pitchOfNote(69));
    send(Osc::kEnablePort, 1, 0.0f, 20);
    std::vector<float> out = render(1);
    ASSERT_EQ(harness().eventsOn(0).size(), 1u);
    EXPECT_EQ(harness().eventsOn(0)[0].time, onAt);
    EXPECT_EQ(harness().eventsOn(0)[0].tag, kSignalActive);
    // It stays silent until the enable event's sample.
    for (int k = 0; k < 20; ++k) ASSERT_EQ(out[k], 0.0f);
    EXPECT_NE(out[100], 0.0f);
    EXPECT_FALSE(asleep());

    const EngineTime offAt = now() + 100;
    send(Osc::kEnablePort, 0, 0.0f, 100);
    out = render(1);
    // The sample just before the off event still sounds.
    EXPECT_NE(out[99], 0.0f);
    for (int k = 100; k < kBlock; ++k) ASSERT_EQ(out[k], 0.0f) << k;
    ASSERT_EQ(harness().eventsOn(0).size(), 2u);
    EXPECT_EQ(harness().eventsOn(0)[1].time, offAt);
    EXPECT_EQ(harness().eventsOn(0)[1].tag, kSignalStatic);
    // A single silent partial block is not yet enough to sleep.
    EXPECT_FALSE(asleep());  // 156 silent samples so far

    render(1);
    EXPECT_TRUE(asleep());
    const float* buffer = harness().module().outputBuffer(0);
    // The whole output buffer is zero once it is asleep, not only the samples rendered after
    // switching off.
    for (int k = 0; k < kBlock; ++k) ASSERT_EQ(buffer[k], 0.0f) << k;  // the whole circular buffer

    // Events that do not switch it on leave it asleep and silent.
    announce(Osc::kPitchPort, true);
    send(Osc::kFirstWavePort, wave_tables::kSaw);
    send(Osc::kModePort, Osc::kMorph);
    out = render(2);
    EXPECT_TRUE(asleep());
    for (float sample : out) ASSERT_EQ(sample, 0.0f);
    EXPECT_EQ(harness().eventsOn(0).size(), 2u);

    send(Osc::kEnablePort, 1);
    out = render(1);
    EXPECT_FALSE(asleep());
    // Switching on again adds a third announcement, an active one after the static one.
    EXPECT_EQ(announcedTags(), (std::vector<int>{kSignalActive, kSignalStatic, kSignalActive}));
}

// No enable is sent, so these cases run on a fresh oscillator's own enable state. Pitch status,
// mode and even port 17 are expected to wake it, while wave number and restart events are not.
TEST_F(OscMorphTest, AnyModeOrPitchEventStartsItWhileSwitchedOn) {
    const struct {
        const char* name;
        int port;
        int tag;
        bool starts;
    } cases[] = {
        {"pitch status", Osc::kPitchPort, kSignalStatic, true},
        {"mode", Osc::kModePort, 0, true},
        {"a port it does not read", 17, 0, true},
        {"wave number", Osc::kFirstWavePort, 0, false},
        {"restart", Osc::kRestartPort, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        pitchBuffer.fill(pitchOfNote(69));
        // Each event carries integer 1 and the case's tag.
        harness().sendAt(now(), c.port, 1, 0.0f, c.tag);
        render(1);
        EXPECT_EQ(asleep(), !c.starts);
        EXPECT_EQ(announcedTags().size(), c.starts ? 1u : 0u);
    }
}

// ---------------------------------------------------------------------------
// Event values that must keep it within its tables

TEST_F(OscMorphTest, SlotCountIsHeldBetweenOneAndSixteen) {
    const struct {
        const char* name;
        Osc::Mode mode;
        int32_t count;
        int effective;
    } cases[] = {
        {"0 slots play slot 0", Osc::kWaveTrain, 0, 1},
        {"negative counts play slot 0", Osc::kWaveTrain, -5, 1},
        {"0 slots of automatic morphing", Osc::kAutoMorph, 0, 1},
        {"100 slots are 16", Osc::kWaveTrain, 100, 16},
    };
    std::vector<int> sixteenWaves;
    // Sixteen slots with waves 1 to 13 and then 1 to 3, so neighbouring slots always differ.
    for (int slot = 0; slot < Osc::kSlots; ++slot) sixteenWaves.push_back(1 + slot % 13);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        // The shortest automorph time, so the AutoMorph case would move fast if its one slot were
        // not enforced.
        send(Osc::kAutoMorphTimePort, 0, 0.01f);
        play(pitchOfNote(kModeNote + 24), c.mode, sixteenWaves, c.count);
        const std::vector<float> out = render(60);  // 128 cycles

        PhaseWalk walk(static_cast<float>(incrementOf(pitchOfNote(kModeNote + 24))));
        // 22000 / 1480 is 14.9, so 14 harmonics.
        const int levels = 14;  // 1480 Hz
        std::vector<float> expected;
        int slot = 0;
        for (std::size_t k = 0; k < out.size(); ++k) {
            expected.push_back(readAt(waves().levelTable(sixteenWaves[slot], levels), walk.phase()));
            // With an effective count of 1 the slot never moves, which is also what an automorph
            // over one slot is expected to give.
            if (walk.advance()) slot = (slot + 1) % c.effective;
        }
        expectSamples(out, expected);
    }
}

TEST_F(OscMorphTest, EmptyWaveSlotsAndOutOfRangeNumbersPlayTheSine) {
    // Slot 15 and the values out of range must all read as the sine.
    for (const int32_t wave : {15, 255, 1000, -1}) {
        SCOPED_TRACE(wave);
        build();
        play(pitchOfNote(60), Osc::kWave1, {wave});
        const std::vector<float> out = render(3);
        // Only slot 0 is given a wave, with the default count of four slots.
        expectSamples(out, singleTable(waves().sine(), static_cast<float>(incrementOf(pitchOfNote(60))), out.size()));
    }
}

TEST_F(OscMorphTest, NonFiniteAndHugeValuesNeverReachTheOutputOrStallIt) {
    const struct {
        const char* name;
        std::function<void(OscMorphTest&)> setUp;
    } cases[] = {
        {"infinite pitch", [](OscMorphTest& t) { t.pitchBuffer.fill(kInfinity); }},
        {"streaming pitch of no number",
         [](OscMorphTest& t) {
             t.announce(Osc::kPitchPort, true);
             t.pitchBuffer.fill(kNaN);
         }},
        {"linear pitch of no number",
         [](OscMorphTest& t) {
             t.send(Osc::kFrequencyModePort, 1);
             t.pitchBuffer.fill(kNaN);
         }},
        {"huge linear pitch, streaming",
         [](OscMorphTest& t) {
             t.send(Osc::kFrequencyModePort, 1);
             t.announce(Osc::kPitchPort, true);
             t.pitchBuffer.fill(1.0e30f);
         }},
        {"infinite linear pitch", [](OscMorphTest& t) {
             t.send(Osc::kFrequencyModePort, 2);
             t.pitchBuffer.fill(-kInfinity);
         }},
        {"ratio of no number", [](OscMorphTest& t) { t.send(Osc::kRatioPort, 0, kNaN); }},
        {"huge ratio", [](OscMorphTest& t) { t.send(Osc::kRatioPort, 0, 3.0e38f); }},
        {"ceiling of no number", [](OscMorphTest& t) { t.send(Osc::kCeilingPort, 0, kNaN); }},
        {"negative ceiling", [](OscMorphTest& t) { t.send(Osc::kCeilingPort, 0, -1.0e30f); }},
        {"drift depth of no number", [](OscMorphTest& t) { t.send(Osc::kDriftDepthPort, 0, kNaN); }},
        {"huge drift depth and rate",
         [](OscMorphTest& t) {
             t.send(Osc::kDriftDepthPort, 0, 1.0e30f);
             t.send(Osc::kDriftRatePort, 0, 1.0e30f);
         }},
        {"infinite sync sample",
         [](OscMorphTest& t) {
             t.announce(Osc::kSyncPort, true);
             t.syncBuffer.fill(kInfinity);
             // The first sample is below zero, so the next infinite sample counts as a rise
             // through zero.
             t.syncBuffer[0] = -1.0f;
         }},
        {"limit index far out", [](OscMorphTest& t) { t.send(Osc::kFirstLimitPort + 15, -1000); }},
        {"mode far out", [](OscMorphTest& t) { t.send(Osc::kModePort, 1 << 20); }},
        {"negative mode", [](OscMorphTest& t) { t.send(Osc::kModePort, -7); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        pitchBuffer.fill(pitchOfNote(60));
        c.setUp(*this);
        send(Osc::kEnablePort, 1);
        // Every sample over eight blocks must be finite and within [-1, 1]; no other property is
        // checked.
        for (float sample : render(8)) ASSERT_TRUE(std::isfinite(sample) && std::fabs(sample) <= 1.0f) << sample;
    }
}

TEST_F(OscMorphTest, NegativeIncrementsWrapBackwardsIntoTheCycle) {
    build();
    // A ratio of -1 negates the exponential increment, so the wave train runs backwards.
    send(Osc::kRatioPort, 0, -1.0f);
    play(pitchOfNote(kModeNote), Osc::kWaveTrain, {kModeWaves.begin(), kModeWaves.end()});
    const std::vector<float> out = render(8);

    const auto increment = static_cast<float>(incrementOf(pitchOfNote(kModeNote)) * -1.0f);
    PhaseWalk walk(increment);
    std::vector<float> expected;
    int slot = 0;
    for (std::size_t k = 0; k < out.size(); ++k) {
        expected.push_back(readAt(waves().levelTable(kModeWaves[slot], kModeLevels), walk.phase()));
        // The first advance goes from 0 to -increment, which wraps, so slot 1 already plays from
        // the second sample.
        if (walk.advance()) slot = (slot + 1) % 4;
    }
    expectSamples(out, expected);
}

}  // namespace

// ---------------------------------------------------------------------------
// Spectral purity: a sustained saw holds its harmonics and almost nothing else

namespace {

// An in-place iterative radix-2 transform; the size must be a power of two, as the 65536 samples
// of the saw test are.
void fourierTransform(std::vector<std::complex<double>>& x) {
    const std::size_t n = x.size();
    // Bit-reversal permutation: j is the index i with its bits reversed, built by carrying from
    // the top bit down, and each pair is swapped once since only i < j swaps.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        // The twiddle step for this stage is one length-th of a turn, in the negative direction.
        const std::complex<double> turn = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(length));
        for (std::size_t start = 0; start < n; start += length) {
            std::complex<double> w = 1.0;
            // Butterflies: each pair combines the even half with the odd half rotated by w, giving
            // sum and difference in place.
            for (std::size_t k = 0; k < length / 2; ++k, w *= turn) {
                const std::complex<double> even = x[start + k];
                const std::complex<double> odd = x[start + k + length / 2] * w;
                x[start + k] = even + odd;
                x[start + k + length / 2] = even - odd;
            }
        }
    }
}

// The strongest spectral line away from the harmonics of f0, relative to the
// fundamental's, in dB, through a four-term Blackman-Harris window.
double inharmonicLevel(const std::vector<float>& signal, double f0, double rate) {
    const std::size_t n = signal.size();
    std::vector<std::complex<double>> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        // Four-term Blackman-Harris coefficients; its low sidelobes keep leakage from the
        // harmonics out of the measured floor.
        const double window = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        x[i] = signal[i] * window;
    }
    fourierTransform(x);
    const double binHz = rate / static_cast<double>(n);
    // Bins within six of a harmonic, whether above or below, belong to it and are counted neither
    // as noise nor as fundamental.
    constexpr double kLobe = 6.0;  // bins around a harmonic that belong to it
    double fundamental = 0.0;
    double inharmonic = 0.0;
    // DC and Nyquist are skipped. The bins near 0 Hz round to harmonic 0, so the window's DC lobe
    // is excluded as well.
    for (std::size_t bin = 1; bin < n / 2; ++bin) {
        const double harmonic = static_cast<double>(bin) * binHz / f0;
        // The distance is in bins from the nearest harmonic, measured in hertz off the harmonic
        // and divided by the bin width.
        const double distance = std::fabs(harmonic - std::round(harmonic)) * f0 / binHz;
        const double power = std::norm(x[bin]);
        if (distance > kLobe) {
            inharmonic = std::max(inharmonic, power);
        } else if (std::round(harmonic) == 1.0) {
            fundamental = std::max(fundamental, power);
        }
    }
    // Power ratio in dB; -90 means the worst inharmonic line has one billionth of the
    // fundamental's power.
    return 10.0 * std::log10(inharmonic / fundamental);
}

}  // namespace

TEST_F(OscMorphTest, SustainedSawKeepsInharmonicContentNinetyDecibelsDown) {
    for (double hz : {200.0, 440.0, 1000.0, 3000.0, 8000.0}) {
        build();
        // The inverse of the pitch scale: 440 Hz gives log2(32) / 10 = 0.5.
        const auto pitch = static_cast<float>(std::log2(hz / 13.75) / 10.0);
        // One slot with the saw, so no other slot can take part.
        play(pitch, Osc::kWave1, {wave_tables::kSaw}, 1);
        // The first four blocks are rendered and thrown away.
        render(4);  // past the start
        // 65536 / 256 is exactly 256 blocks, the power-of-two length the transform needs.
        const std::vector<float> out = render(65536 / kBlock);
        EXPECT_LT(inharmonicLevel(out, hz, rate()), -90.0) << hz << " Hz";
    }
}
