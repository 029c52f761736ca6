// Per-voice drifts and velocity offsets: each voice's row of the drift
// table, oscillator B's sync overrides, and the velocity-driven outputs.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>

#include "midi/Orvalis_Poly.h"
#include "support/probe_module.h"

namespace {

using Poly = Vx_DSP_Orvalis_Poly;
using Row = std::array<float, Poly::kDriftColumns>;

// Each expected drift is a row entry times one of these card amounts, e.g. a row entry of 6 for
// detune gives 6 × 0.5 = 3.0 on both detune outputs.
constexpr float kDetune = 0.5f;
constexpr float kPulse = 0.25f;
constexpr float kVca = 2.0f;
constexpr float kFilter = 1.5f;
// Flexi drifts also sit on a base of 1.0, so a row entry of 6 gives 6 × 0.1 + 1 = 1.6.
constexpr float kFlexi = 0.1f;

class PolyTest : public ::testing::Test {
protected:
    // The engine calls client.build while it is being constructed, so the voice number is set
    // before any output is connected. The card amounts are only scheduled here, so they land in
    // the first block that emitted() processes, together with whatever the test schedules next.
    void build(int voice) {
        client.build = [this, voice](Vx_Engine& e) {
            poly = e.create<Poly>(false);
            poly->setVoiceNumber(voice);
            out = e.create<RecorderModule>(false);
            // Ports 7 and 8 are left unconnected, so the recorder never sees them.
            for (int port : {0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12}) {
                poly->connect(*out, out->index(), port, port, 0, 0, 0);
            }
            return true;
        };
        engine = std::make_unique<Vx_Engine>(client, 44100.0);
        engine->setBlockSize(128);
        engine->resume();
        set(Poly::kCardDetune, kDetune);
        set(Poly::kCardPulse, kPulse);
        set(Poly::kCardVca, kVca);
        set(Poly::kCardFilter, kFilter);
        set(Poly::kCardFlexi, kFlexi);
    }
    // Only queues the change at the current clock; the module sees it in the next processBlock.
    void set(int port, float value, int32_t integer = 0) {
        poly->schedule(engine->clock(), port, 0, integer, value, nullptr);
    }
    // Runs a block and returns the last value emitted on each output.
    std::map<int, float> emitted() {
        float left[128];
        float right[128];
        float* outputs[] = {left, right};
        engine->processBlock(outputs, 128);
        std::map<int, float> last;
        // A later event on a port overwrites an earlier one, and a port that emits nothing gets no
        // key, which lets the velocity test use count to show a port stayed silent.
        for (const ReceivedEvent& e : out->received) last[e.port] = e.value;
        out->received.clear();
        return last;
    }

    TestClient client;
    std::unique_ptr<Vx_Engine> engine;
    Poly* poly = nullptr;
    RecorderModule* out = nullptr;
};

// The unison setting is sent both as an integer and as a tenth of it in the float; row holds the
// five expected multipliers for detune, pulse, VCA, filter and flexi.
struct DriftCase {
    int voice;
    int unison;
    Row row;
};

class PolyDriftTest : public PolyTest, public ::testing::WithParamInterface<DriftCase> {};

TEST_P(PolyDriftTest, ScalesTheCardAmountsByTheVoicesRow) {
    const DriftCase& c = GetParam();
    build(c.voice);
    set(Poly::kUnison, 0.1f * static_cast<float>(c.unison), c.unison);
    // This first block carries the card amounts and the unison setting together, so every drift
    // output is expected in it.
    const std::map<int, float> drift = emitted();
    EXPECT_FLOAT_EQ(drift.at(Poly::kDetuneA), c.row[0] * kDetune);
    EXPECT_FLOAT_EQ(drift.at(Poly::kDetuneB), c.row[0] * kDetune);
    EXPECT_FLOAT_EQ(drift.at(Poly::kPulse), c.row[1] * kPulse);
    EXPECT_FLOAT_EQ(drift.at(Poly::kVca), c.row[2] * kVca);
    EXPECT_FLOAT_EQ(drift.at(Poly::kFilter), c.row[3] * kFilter);
    EXPECT_FLOAT_EQ(drift.at(Poly::kFlexiA), c.row[4] * kFlexi + 1.0f);
    EXPECT_FLOAT_EQ(drift.at(Poly::kFlexiB), c.row[4] * kFlexi + 1.0f);
}

// Voice 5 expects 6 in every column at unison 1, but 7.2, 3, −3, 3, 7.2 at unison 3, so the same
// voice gets a different row as unison changes.
INSTANTIATE_TEST_SUITE_P(Rows, PolyDriftTest,
                         ::testing::Values(DriftCase{5, 1, {6, 6, 6, 6, 6}},
                                           DriftCase{0, 1, {1, 1, 1, 1, 1}},
                                           DriftCase{5, 3, {7.2f, 3, -3, 3, 7.2f}},
                                           DriftCase{0, 2, {1, 1, 1, 1.1f, 1}},
                                           DriftCase{1, 5, {3.8f, 1.5f, -1.5f, 1.5f, 3.8f}},
                                           DriftCase{3, 2, {6.3f, 2.5f, -2.5f, 2.5f, 6.3f}}));

TEST_F(PolyTest, SyncedOscillatorBGetsNoDriftOfItsOwn) {
    build(2);
    // Flushes the card-amount block, so the next map holds only what the sync change emits.
    emitted();
    set(Poly::kOscBSync, 0.1f, 1);
    const std::map<int, float> synced = emitted();
    // Voice 2 keeps its detune multiplier of 3 on oscillator A (3 × 0.5 = 1.5), while B reads
    // exactly 0 and flexi B sits on its bare 1.0 base.
    EXPECT_FLOAT_EQ(synced.at(Poly::kDetuneA), 3 * kDetune);
    EXPECT_EQ(synced.at(Poly::kDetuneB), 0.0f);
    EXPECT_FLOAT_EQ(synced.at(Poly::kFlexiA), 3 * kFlexi + 1.0f);
    EXPECT_EQ(synced.at(Poly::kFlexiB), 1.0f);
}

TEST_F(PolyTest, VelocitySetsAmpCutoffAndTwoIndependentPulseOffsets) {
    build(0);
    set(Poly::kVelToAmp, 0.8f);
    set(Poly::kVelToCutoff, 0.4f);
    emitted();

    // The engine's generator is copied by value before the note, so replaying nextInt on the copy
    // predicts the module's draws in order.
    Vx_Random expectedDraws = engine->random();
    set(Poly::kVelocity, 0.25f, 31);
    const std::map<int, float> offsets = emitted();
    EXPECT_EQ(offsets.count(Poly::kDetuneA), 0u) << "a note changes no drift";
    // Velocity 0.25 with a cutoff amount of 0.4 gives (0.25 − 0.5) × 0.4 = −0.1.
    EXPECT_FLOAT_EQ(offsets.at(Poly::kVelocityCutoff), (0.25f - 0.5f) * 0.4f);
    // (1 − 0.0625) × −0.8 = −0.75.
    EXPECT_FLOAT_EQ(offsets.at(Poly::kVelocityAmp), (1.0f - 0.0625f) * -0.8f);
    // The first draw belongs to pulse A and the second to B, so the two offsets differ and their
    // order matters; each draw is scaled by the pulse card amount and 0.7.
    const float first = static_cast<float>(expectedDraws.nextInt(200) - 100) * kPulse * 0.7f;
    const float second = static_cast<float>(expectedDraws.nextInt(200) - 100) * kPulse * 0.7f;
    EXPECT_FLOAT_EQ(offsets.at(Poly::kPulseOffsetA), first);
    EXPECT_FLOAT_EQ(offsets.at(Poly::kPulseOffsetB), second);
}

}  // namespace
