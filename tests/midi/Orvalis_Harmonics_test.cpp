// The harmonic limits: the editor's four selections, or the harmonics
// sequencer's step for all four while the sequencer runs; the morph and
// unison oscillators (output 0) get the step, or no limit while it is off.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "midi/Orvalis_Harmonics.h"
#include "support/probe_module.h"

namespace {

using Harmonics = Vx_DSP_Orvalis_Harmonics;

struct Limit {
    int port;
    int32_t index;
    float value;
    bool operator==(const Limit&) const = default;
};

class HarmonicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        client.build = [this](Vx_Engine& e) {
            harmonics = e.create<Harmonics>(false);
            out = e.create<RecorderModule>(false);
            for (int port : {0, 9, 10, 11, 12, 13}) harmonics->connect(*out, out->index(), port, port, 0, 0, 0);
            return true;
        };
        engine = std::make_unique<Vx_Engine>(client, 44100.0);
        engine->setBlockSize(128);
        engine->resume();
    }

    // Sends one input change and returns what the module emits for it.
    std::vector<Limit> change(int port, int32_t integer, float value) {
        harmonics->schedule(engine->clock(), port, 0, integer, value, nullptr);
        float left[128];
        float right[128];
        float* outputs[] = {left, right};
        engine->processBlock(outputs, 128);
        std::vector<Limit> limits;
        for (const ReceivedEvent& e : out->received) limits.push_back({e.port, e.integer, e.value});
        out->received.clear();
        return limits;
    }

    TestClient client;
    std::unique_ptr<Vx_Engine> engine;
    Harmonics* harmonics = nullptr;
    RecorderModule* out = nullptr;
};

TEST_F(HarmonicsTest, SelectionsUntilTheSequencerRunsThenItsStepForAllFour) {
    change(9, 3, 0.3f);
    change(10, 31, 3.1f);
    change(11, 38, 3.8f);
    const Limit noLimit{0, 38, 3.8f};
    EXPECT_EQ(change(12, 0, 0.0f),
              (std::vector<Limit>{noLimit, {9, 3, 0.3f}, {10, 31, 3.1f}, {11, 38, 3.8f}, {12, 0, 0.0f}}));

    change(1, 1, 1.2f);  // a step value arrives while the sequencer is off
    EXPECT_EQ(change(0, 1, 0.1f), (std::vector<Limit>{{0, 12, 1.2f}, {13, 12, 1.2f}, {9, 12, 1.2f}, {10, 12, 1.2f},
                                                      {11, 12, 1.2f}, {12, 12, 1.2f}}));
    EXPECT_EQ(change(1, 0, 0.7f), (std::vector<Limit>{{0, 7, 0.7f}, {13, 7, 0.7f}, {9, 7, 0.7f}, {10, 7, 0.7f},
                                                      {11, 7, 0.7f}, {12, 7, 0.7f}}));

    EXPECT_EQ(change(0, 0, 0.0f),
              (std::vector<Limit>{noLimit, {9, 3, 0.3f}, {10, 31, 3.1f}, {11, 38, 3.8f}, {12, 0, 0.0f}}));
}

TEST_F(HarmonicsTest, IndicesStayInTheHarmonicList) {
    change(0, 1, 0.1f);
    EXPECT_EQ(change(1, 9, 9.9f).front(), (Limit{0, 38, 9.9f}));
    EXPECT_EQ(change(1, 0, -0.5f).front(), (Limit{0, 0, -0.5f}));
    EXPECT_TRUE(change(1, 0, std::numeric_limits<float>::quiet_NaN()).empty());
    change(0, 0, 0.0f);
    EXPECT_EQ(change(9, 500, 3.0f)[1], (Limit{9, 38, 3.0f}));
}

}  // namespace
