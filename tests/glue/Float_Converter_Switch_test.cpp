// Selecting, quantising and scaling one of 64 candidates: what each input
// makes the switch emit, including the cases where it must emit nothing.
#include <gtest/gtest.h>

#include "engine/glue/Float_Converter_Switch.h"
#include "support/glue_bench.h"

namespace {

struct Input {
    int port;
    int32_t integer;
    float value;
};

class SwitchBench {
public:
    explicit SwitchBench(bool connectSemitonePort = false) {
        bench.start([this, connectSemitonePort](Vx_Engine& e) {
            converter = e.create<Vx_DSP_Float_Converter_Switch>(false);
            recorder = e.create<RecorderModule>(false);
            converter->connect(*recorder, recorder->index(), 0, 0, 0, 0, 0);
            // Port 5 is marked connected without a buffer or an event; the last test shows that
            // this alone switches on semitone rounding.
            if (connectSemitonePort) converter->setInput(5, nullptr);  // an event-only source
        });
        // The start block emits a single zero (first test), and send clears it before each
        // delivery.
        bench.runBlocks();
    }

    // Delivers the inputs at one time; returns the values emitted for them.
    std::vector<float> send(const std::vector<Input>& inputs) {
        recorder->received.clear();
        // Seven samples ahead, so every input of one send shares a time that the next run reaches.
        const EngineTime time = bench.clock() + 7;
        for (const Input& in : inputs) converter->schedule(time, in.port, 0, in.integer, in.value, nullptr);
        bench.runBlocks();
        std::vector<float> values;
        for (const ReceivedEvent& event : recorder->received) {
            EXPECT_EQ(event.time, time);
            // Each emitted event must carry the truncation of its own value as its integer.
            EXPECT_EQ(event.integer, static_cast<int32_t>(event.value));
            values.push_back(event.value);
        }
        return values;
    }

    GlueBench bench;
    Vx_DSP_Float_Converter_Switch* converter = nullptr;
    RecorderModule* recorder = nullptr;
};

// Input shorthands: ports by their role.
Input select(int32_t index) { return {0, index, 0.0f}; }
// Candidate k is on port 9 + k, so the 64 candidates fill ports 9 to 72 and port 73 is the first
// past them.
Input candidate(int index, float value) { return {9 + index, 0, value}; }

TEST(FloatConverterSwitchTest, StartEmitsZeroOnce) {
    SwitchBench b;
    ASSERT_EQ(b.recorder->received.size(), 1u);
    EXPECT_EQ(b.recorder->received[0].value, 0.0f);
    EXPECT_TRUE(b.bench.asleep(*b.converter));
}

TEST(FloatConverterSwitchTest, EachInputEmitsWhatItShould) {
    const float kSemitone = 1.0f / 12.0f;
    struct Case {
        const char* name;
        std::vector<Input> setup;                 // delivered together first
        std::vector<std::vector<Input>> changes;  // then each at a later time
        std::vector<float> emitted;               // by the changes
    };
    // As the expected values show, ports 1 and 2 are in display units, ten times their value:
    // scale 0.2 and offset 0.05 turn candidate 1.5 into 1.5 × 2 + 0.5 = 3.5. A semitone step
    // truncates 0.2 × 12 = 2.4 to 2 and emits 2/12, and a step of 0.5 turns 1.7 into 1.5. When
    // disabled, only the 0.7 offset goes out, and re-enabling port 3 emits 6 + 0.7.
    const Case cases[] = {
        {"semitone step truncates the selected value", {{5, 0, 0.0f}, select(2)}, {{candidate(2, 0.2f)}},
         {2.0f * kSemitone}},
        {"towards zero", {{5, 0, 0.0f}, select(2)}, {{candidate(2, -0.2f)}}, {-2.0f * kSemitone}},
        {"any step", {{4, 0, 0.5f}, select(0)}, {{candidate(0, 1.7f)}}, {1.5f}},
        {"scale and offset in display units", {{1, 0, 0.2f}, {2, 0, 0.05f}, select(0)}, {{candidate(0, 1.5f)}},
         {3.5f}},
        {"a new selection", {candidate(4, 2.0f)}, {{select(4)}, {select(0)}}, {2.0f, 0.0f}},
        {"other candidates change silently", {select(1)}, {{candidate(0, 5.0f)}, {candidate(2, 5.0f)}}, {}},
        {"repeats pass without change-only", {select(0)}, {{candidate(0, 0.3f)}, {candidate(0, 0.3f)}},
         {0.3f, 0.3f}},
        {"change-only drops repeats", {{6, 1, 0.0f}, select(0)},
         {{candidate(0, 0.3f)}, {candidate(0, 0.3f)}, {candidate(0, 0.4f)}}, {0.3f, 0.4f}},
        {"setting change-only emits nothing", {}, {{{6, 1, 0.0f}}, {{6, 0, 0.0f}}}, {}},
        {"disabled, the offset goes out", {{2, 0, 0.07f}, candidate(0, 5.0f), select(0)},
         {{{3, 0, 0.0f}}, {candidate(0, 6.0f)}, {{3, 1, 0.0f}}}, {0.7f, 0.7f, 6.7f}},
        {"a negative selection emits 0", {candidate(0, 2.0f), select(0)}, {{select(-1)}}, {0.0f}},
        {"the last candidate", {candidate(63, 3.0f)}, {{select(63)}}, {3.0f}},
        // An index past the 64 candidates must neither be read nor tie a later port to it.
        {"a selection past the candidates emits 0", {candidate(0, 2.0f), select(0)},
         {{select(64)}, {select(1000000)}, {candidate(63, 3.0f)}, {{73, 0, 1.0f}}}, {0.0f, 0.0f}},
        {"ports without a role are ignored", {select(0)}, {{{7, 1, 1.0f}}, {{8, 1, 1.0f}}, {{400, 1, 1.0f}}}, {}},
    };
    // Each case starts a fresh bench, so no selection or setting carries over from the case
    // before.
    for (const Case& c : cases) {
        SwitchBench b;
        // The setup's own emissions are thrown away, so only the changes are compared.
        b.send(c.setup);
        std::vector<float> emitted;
        for (const std::vector<Input>& change : c.changes) {
            // Changes are concatenated, so a change that emits nothing only shows up as a shorter
            // list.
            for (float value : b.send(change)) emitted.push_back(value);
        }
        ASSERT_EQ(emitted.size(), c.emitted.size()) << c.name;
        for (std::size_t k = 0; k < emitted.size(); ++k) EXPECT_FLOAT_EQ(emitted[k], c.emitted[k]) << c.name;
    }
}

// Port 5 carries no event here, so connecting it is the only thing that makes 0.2 come out as 2/12
// rather than 0.2.
TEST(FloatConverterSwitchTest, ConnectingTheSemitonePortRoundsToSemitones) {
    SwitchBench b(true);
    b.send({select(0)});
    EXPECT_EQ(b.send({candidate(0, 0.2f)}), std::vector<float>{2.0f / 12.0f});
}

}  // namespace
