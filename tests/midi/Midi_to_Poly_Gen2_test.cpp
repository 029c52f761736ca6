// Voice allocation end to end with the voice sum: groups, stealing with the
// 10 ms fade, mono legato with the note stack, the sustain pedal, postponed
// note-offs, and a long random session that must leave no voice sounding.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "midi/Midi_to_Poly_Gen2.h"
#include "midi/Poly_to_Mono.h"
#include "dsp/wide_path.h"
#include "support/probe_module.h"

namespace {

using Allocator = Vx_DSP_Midi_to_Poly_Gen2;

// Each voice is made of two modules, an envelope and a sound, in that creation order, which
// setVoiceLayout is given as kModulesPerVoice.
constexpr int kVoices = 8;
constexpr int kModulesPerVoice = 2;
constexpr int kFirstVoice = 1;
// Each host block covers 512 internal samples, as the engine runs four internal samples per host
// frame.
constexpr int kBlock = 128;                      // host frames
// 10 ms at 176400 samples per second is 1764 samples; the delay used below is one sample more.
constexpr EngineTime kRestartDelay = 1764 + 1;   // 10 ms at 176400 internal samples per second

// Same packing as the arpeggiator test, channel 0 only. Here the note-off has a zero velocity
// byte.
int32_t noteOn(int note, int velocity = 100) { return 0x90 | note << 8 | velocity << 16; }
int32_t noteOff(int note) { return 0x80 | note << 8; }
int32_t controller(int number, int value) { return 0xB0 | number << 8 | value << 16; }

// Stands in for a voice's amplitude envelope: records what the allocator
// sends, and reports the voice's end some time after its gate closes.
class FakeEnvelope : public Vx_ModuleBase {
public:
    // The release delay ends a voice 2000 samples after its gate closes; a fast release ends it
    // after 200.
    static constexpr EngineTime kRelease = 2000;
    static constexpr EngineTime kFastRelease = 200;
    // A port the envelope schedules to itself to mark the voice's end; these events are kept out
    // of received.
    static constexpr int kEndPort = 63;

    FakeEnvelope(Vx_Engine& engine, bool inVoiceBlock, Allocator& allocator)
        : Vx_ModuleBase(engine, inVoiceBlock), allocator_(allocator) {}

    // Records the event as it was scheduled, before the base class queues it for handleEvent.
    void schedule(EngineTime time, int port, int tag, int32_t integer, float value, void* pointer) override {
        if (port != kEndPort) received.push_back({time, port, tag, integer, value, -1});
        Vx_ModuleBase::schedule(time, port, tag, integer, value, pointer);
    }
    // A closed gate schedules an end event tagged with a new generation. The end parks the voice
    // only if the gate is still closed and no later release has replaced it, so a note that
    // restarts within the release time keeps the voice.
    void handleEvent(const Vx_Event& event, int) override {
        if (event.port == Allocator::kGate) {
            gateOpen_ = event.value > 0.0f;
            if (!gateOpen_) endAt(event.time + kRelease);
        } else if (event.port == kEndPort && !gateOpen_ && event.integer == generation_) {
            allocator_.parkVoice(voiceNumber());
        }
    }
    // A fast release closes the gate and schedules the end 200 samples after the current cursor,
    // bumping the generation as well.
    void fastRelease() override {
        gateOpen_ = false;
        endAt(cursor() + kFastRelease);
    }
    // Counts clears, which the non-finite test uses to see which voice was flushed.
    void clear() override { ++clears; }
    std::vector<ReceivedEvent> received;
    int clears = 0;

private:
    // The pre-increment makes every end event newer than all earlier ones, which is what
    // handleEvent compares against.
    void endAt(EngineTime time) { schedule(time, kEndPort, 0, ++generation_, 0.0f, nullptr); }
    Allocator& allocator_;
    bool gateOpen_ = false;
    int32_t generation_ = 0;
};

class Voices : public ::testing::Test {
protected:
    // Envelope and sound are created in alternating pairs, voice by voice, so voice v's modules
    // sit next to each other as the layout expects. Each envelope also receives a fixed list of
    // ports as voice targets.
    void SetUp() override {
        client.build = [this](Vx_Engine& e) {
            allocator = e.create<Allocator>(false);
            for (int v = 0; v < kVoices; ++v) {
                auto* envelope = e.create<FakeEnvelope>(true, *allocator);
                auto* sound = e.create<ProbeModule>(true);
                envelope->setVoiceNumber(v);
                envelopes.push_back(envelope);
                sounds.push_back(sound);
            }
            allocator->setVoiceLayout(kFirstVoice, kVoices, kModulesPerVoice);
            for (int v = 0; v < kVoices; ++v) {
                for (int port : {0, 1, 2, 8, 9, 19, 37, 41}) allocator->addVoiceTarget(*envelopes[v], port, port, v);
            }
            sum = e.create<Vx_DSP_Poly_to_Mono>(false);
            // Both channels sum all eight voices, counted from the first sound module and stepping
            // by two modules per voice.
            for (int ch = 0; ch < 2; ++ch) sum->connectVoices(*allocator, sounds[0]->index(), kVoices, kModulesPerVoice, ch, ch);
            return true;
        };
        engine.setBlockSize(kBlock);
        engine.resume();
        // One block brings the engine up. The events that produced are cleared so each test sees
        // only its own.
        run(1);
        for (auto* e : envelopes) e->received.clear();
    }

    // Sends a MIDI word to the allocator `delay` samples after the current clock.
    void midi(int32_t word, EngineTime delay = 0) {
        allocator->schedule(engine.clock() + delay, Allocator::kNotes, 0, word, 0.0f, nullptr);
    }
    void setInput(int port, int32_t integer, float value) {
        allocator->schedule(engine.clock(), port, 0, integer, value, nullptr);
    }
    // Both output buffers are overwritten each block, so left and right always hold the last block
    // only.
    void run(int blocks) {
        for (int b = 0; b < blocks; ++b) {
            float* outs[] = {left.data(), right.data()};
            engine.processBlock(outs, kBlock);
        }
    }
    // Events of one kind a voice received, in order.
    std::vector<ReceivedEvent> sent(int voice, int port) const {
        std::vector<ReceivedEvent> events;
        for (const auto& e : envelopes[static_cast<std::size_t>(voice)]->received) {
            if (e.port == port) events.push_back(e);
        }
        return events;
    }
    // Reads the parked flag from the engine's state word for the voice's envelope module.
    bool parked(int voice) { return engine.stateWord(envelopes[static_cast<std::size_t>(voice)]->index()) & Vx_Engine::kParked; }

    TestClient client;
    Vx_Engine engine{client, 44100.0};
    Allocator* allocator = nullptr;
    Vx_DSP_Poly_to_Mono* sum = nullptr;
    std::vector<FakeEnvelope*> envelopes;
    std::vector<ProbeModule*> sounds;
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
};

// Trace of the values for note 69 at velocity 127: pitch (69 - 9) / 120 = 0.5, velocity 127 gives
// 1.0, key follow is 0.5 - 0.42, and an open gate has integer 10. Voice 1 stays parked because a
// single note takes only voice 0.
TEST_F(Voices, NoteStartsAVoiceWithItsEvents) {
    const EngineTime t = engine.clock() + 40;
    midi(noteOn(69, 127), 40);
    run(1);
    EXPECT_FALSE(parked(0));
    EXPECT_TRUE(parked(1));
    const auto pitch = sent(0, Allocator::kPitch);
    ASSERT_EQ(pitch.size(), 1u);
    EXPECT_EQ(pitch[0].time, t);
    EXPECT_FLOAT_EQ(pitch[0].value, 0.5f);  // (69 - 9) / 120
    EXPECT_EQ(pitch[0].integer, 69);
    EXPECT_FLOAT_EQ(sent(0, Allocator::kVelocity)[0].value, 1.0f);
    EXPECT_FLOAT_EQ(sent(0, Allocator::kKeyFollow)[0].value, 0.5f - 0.42f);
    ASSERT_EQ(sent(0, Allocator::kGate).size(), 1u);
    EXPECT_EQ(sent(0, Allocator::kGate)[0].integer, 10);
    // An oscillator reset is sent once, because the voice was starting from parked.
    EXPECT_EQ(sent(0, Allocator::kOscReset).size(), 1u);  // the voice was parked
    // The voice is summed into both channels.
    EXPECT_FLOAT_EQ(left[kBlock - 1], 1.0f);
    EXPECT_FLOAT_EQ(right[kBlock - 1], -1.0f);
}

struct UnisonCase {
    int unison;
    std::vector<int> firstVoices;  // the group each new note gets, by its first voice
};

class UnisonGroups : public Voices, public ::testing::WithParamInterface<UnisonCase> {};

// Each note is held while 40 blocks pass, long enough for any steal fade to finish. With unison 2
// the fifth note has no free pair left and takes group 0 again. Voices past the last whole group
// are never used: with unison 5 that is 8 - 8 % 5 = 5, so voices 5 to 7 must stay parked.
TEST_P(UnisonGroups, GroupsStartAtMultiplesAndNeverRunPastTheLastVoice) {
    const UnisonCase& c = GetParam();
    setInput(Allocator::kUnison, c.unison, static_cast<float>(c.unison) * 0.1f);
    run(1);
    for (std::size_t n = 0; n < c.firstVoices.size(); ++n) {
        const int note = 60 + static_cast<int>(n);
        midi(noteOn(note));
        run(40);  // past any fade
        EXPECT_EQ(allocator->noteVoice(note), c.firstVoices[n]) << "note " << n;
    }
    const int groupsEnd = kVoices - kVoices % c.unison;
    for (int v = groupsEnd; v < kVoices; ++v) EXPECT_TRUE(parked(v)) << v;
}

// With unison 5 only one group of voices 0 to 4 fits in 8 voices, so both notes land on voice 0.
INSTANTIATE_TEST_SUITE_P(Sizes, UnisonGroups,
                         ::testing::Values(UnisonCase{1, {0, 1, 2}}, UnisonCase{2, {0, 2, 4, 6, 0}},
                                           UnisonCase{5, {0, 0}}),
                         [](const auto& param) { return "unison" + std::to_string(param.param.unison); });

// Eight notes fill all eight voices, one block apart, so voice 0, holding note 60, is the oldest.
TEST_F(Voices, NinthNoteStealsTheOldestVoiceAfterALinearFade) {
    for (int n = 0; n < kVoices; ++n) {
        midi(noteOn(60 + n));
        run(1);
    }
    // Each sounding voice adds 1 to the left channel.
    EXPECT_FLOAT_EQ(left[kBlock - 1], 8.0f);
    const EngineTime stealTime = engine.clock() + 10;
    midi(noteOn(72), 10);
    std::vector<float> trace;
    for (int b = 0; b < 30; ++b) {
        run(1);
        trace.insert(trace.end(), left.begin(), left.end());
    }
    // Voice 0 fades from 1 to 0 over 1764 internal samples (441 host frames) while the others hold.
    const auto fadeStart = std::find_if(trace.begin(), trace.end(), [](float s) { return s < 8.0f; });
    ASSERT_NE(fadeStart, trace.end());
    for (int frame = 0; frame < 440; ++frame) {
        // One host frame spans four internal samples, so frame f is checked at the middle of its
        // four, 4f + 1.5 internal samples into the 1764-sample fade. The other seven voices add 7.
        const float gain = std::max(1.0f - (4.0f * static_cast<float>(frame) + 1.5f) / 1764.0f, 0.0f);
        ASSERT_NEAR(fadeStart[frame], 7.0f + gain, 0.01f) << frame;
    }
    const auto gates = sent(0, Allocator::kGate);
    ASSERT_EQ(gates.size(), 2u);
    EXPECT_EQ(gates[1].integer, 10);
    EXPECT_GE(gates[1].time, stealTime + 1764);
    // The new gate comes once the fade is over, and no later than one 512-sample block plus one
    // host frame after the fade ends.
    EXPECT_LE(gates[1].time, stealTime + 1764 + 512 + 4);
    EXPECT_EQ(sent(0, Allocator::kPitch).back().integer, 72);
    EXPECT_EQ(allocator->noteVoice(72), 0);
    EXPECT_EQ(allocator->noteVoice(60), -1);
}

// The all-notes-off comes while voice 0 is fading for 72. The waiting note 72 must then never
// start, and every voice must end parked and free.
TEST_F(Voices, AllNotesOffMidFadeDropsTheWaitingNoteAndParksEveryVoice) {
    for (int n = 0; n < kVoices; ++n) {
        midi(noteOn(60 + n));
        run(1);
    }
    midi(noteOn(72));
    run(2);  // the fade has begun
    ASSERT_TRUE(allocator->voiceStatus(0) & Allocator::kFading);
    midi(controller(123, 0));
    run(60);
    for (int v = 0; v < kVoices; ++v) {
        EXPECT_TRUE(parked(v)) << v;
        EXPECT_EQ(allocator->voiceStatus(v), Allocator::kFree) << v;
    }
    EXPECT_EQ(sent(0, Allocator::kPitch).back().integer, 60);  // 72 never started
    EXPECT_FLOAT_EQ(left[kBlock - 1], 0.0f);
}

// Note 73 arrives 300 samples into the fourth block, after note 72's restart delay has passed. It
// steals the same fading voice, and the next block's first sample must not rise above where the
// fade had reached.
TEST_F(Voices, StealingAVoiceAlreadyFadingLetsItsFadeRunOn) {
    for (int n = 0; n < kVoices; ++n) {
        midi(noteOn(60 + n));
        run(1);
    }
    midi(noteOn(72));  // voice 0 starts fading with this block
    run(3);
    const float before = left[kBlock - 1];
    ASSERT_LT(before, 7.2f);
    // Past the restart delay the fading voice is the first to take again.
    midi(noteOn(73), 300);
    run(1);
    EXPECT_LT(left[0], before + 0.01f);  // no jump back to full gain
    run(30);
    EXPECT_EQ(allocator->noteVoice(73), 0);
    EXPECT_EQ(sent(0, Allocator::kPitch).back().integer, 73);
    EXPECT_EQ(allocator->noteVoice(72), -1);
}

// The note-off lands in the same sample as its note-on. The gate therefore stays open through the
// first block, and the note-off reaches the voice about two restart delays later, within one
// sample.
TEST_F(Voices, NoteOffInTheSampleOfItsNoteOnIsDeliveredAgainLater) {
    midi(noteOn(60), 5);
    midi(noteOff(60), 5);
    run(1);
    EXPECT_EQ(sent(0, Allocator::kGate).size(), 1u);
    run(40);  // 2 x 10 ms later
    const auto gates = sent(0, Allocator::kGate);
    ASSERT_EQ(gates.size(), 2u);
    EXPECT_EQ(gates[1].integer, 0);
    EXPECT_NEAR(static_cast<double>(gates[1].time - gates[0].time), 2.0 * kRestartDelay, 1.0);
}

// Mono with legato and glide. The second key moves voice 0 to 64 without a new gate, and the glide
// starts from 60's pitch, (60 - 9) / 120. Releasing 64 falls back to 60, which is still held on
// the stack; releasing 60 then lets the voice park.
TEST_F(Voices, MonoLegatoGlidesAndTheStackReturnsToTheHeldNote) {
    setInput(Allocator::kMono, 1, 0.1f);
    setInput(Allocator::kLegato, 1, 0.1f);
    setInput(Allocator::kGlideEnable, 1, 1.0f);
    run(1);
    for (auto* e : envelopes) e->received.clear();  // the mode change let every voice go
    midi(noteOn(60));
    run(20);
    midi(noteOn(64));
    run(1);
    EXPECT_EQ(sent(0, Allocator::kGate).size(), 1u);  // no new gate
    const auto glides = sent(0, Allocator::kGlideStart);
    ASSERT_FALSE(glides.empty());
    EXPECT_FLOAT_EQ(glides.back().value, (60 - 9) / 120.0f);
    EXPECT_EQ(sent(0, Allocator::kPitch).back().integer, 64);
    EXPECT_EQ(allocator->noteVoice(60), -1);

    midi(noteOff(64));
    run(30);
    EXPECT_EQ(sent(0, Allocator::kPitch).back().integer, 60);
    EXPECT_EQ(allocator->noteVoice(60), 0);
    EXPECT_EQ(allocator->heldKeyCount(), 1);
    midi(noteOff(60));
    run(40);
    EXPECT_TRUE(parked(0));
    EXPECT_EQ(allocator->heldKeyCount(), 0);
}

// With the pedal down the note-off is held back. The gate closes only at the block in which the
// pedal comes up.
TEST_F(Voices, SustainPedalHoldsNotesUntilItIsReleased) {
    midi(controller(64, 127));
    midi(noteOn(60));
    run(2);
    midi(noteOff(60));
    run(20);
    EXPECT_EQ(sent(0, Allocator::kGate).size(), 1u);
    midi(controller(64, 0));
    run(1);
    const auto gates = sent(0, Allocator::kGate);
    ASSERT_EQ(gates.size(), 2u);
    EXPECT_EQ(gates[1].integer, 0);
}

// At setting 0.99 the threshold is 125.7: velocity 125 keeps its pitch, while 126 gains 0.1, which
// is 12 semitones on the 1/120 pitch scale.
TEST_F(Voices, LoudNotesSoundAnOctaveHigherWithOctaveShift) {
    setInput(Allocator::kOctaveShift, 1, 0.99f);  // threshold 125.7
    midi(noteOn(60, 125));
    midi(noteOn(62, 126), 4);
    run(1);
    EXPECT_FLOAT_EQ(sent(0, Allocator::kPitch).back().value, (60 - 9) / 120.0f);
    EXPECT_FLOAT_EQ(sent(1, Allocator::kPitch).back().value, (62 - 9) / 120.0f + 0.1f);
}

// Every sample not a number, or one infinity in a chunk; on either path.
TEST_F(Voices, AVoiceThatGoesNonFiniteIsSilencedAndFlushed) {
    midi(noteOn(60));
    midi(noteOn(64), 2);
    run(1);
    using Fill = float (*)(EngineTime);
    // Two ways for voice 0 to go bad: every sample not a number, or a single infinity at internal
    // time 300 of each 512 samples among finite values.
    const Fill fills[] = {
        [](EngineTime) { return std::numeric_limits<float>::quiet_NaN(); },
        [](EngineTime t) { return t % 512 == 300 ? std::numeric_limits<float>::infinity() : 0.5f; },
    };
    for (const Fill fill : fills) {
        for (const bool wide : {false, true}) {
            sounds[0]->fill = fill;
            const int clearsBefore = envelopes[0]->clears;
            // Each case is run once on the baseline path and once on the wide path; allow(true)
            // afterwards restores the wide path for the rest of the test.
            wide_path::allow(wide);
            run(1);
            wide_path::allow(true);
            for (float v : left) ASSERT_TRUE(std::isfinite(v));
            // Voice 1's note 64 must still add 1 to the sum, and only voice 0 may have been
            // cleared.
            EXPECT_FLOAT_EQ(left[kBlock - 1], 1.0f);  // the other voice still sounds
            EXPECT_GT(envelopes[0]->clears, clearsBefore);
            EXPECT_EQ(envelopes[1]->clears, 0);
        }
    }
}

// The sum adds the sounding voices one after another in voice order (the
// order decides the rounding), and after a first voice that is not a number
// it starts from zero, so a lone -0 comes out as +0; on either path.
TEST_F(Voices, TheSumAddsTheSoundingVoicesInVoiceOrder) {
    using Fill = float (*)(EngineTime);
    // Each fill makes a voice's sound a constant, so the last sample of the sum shows which order
    // the values were added in.
    const Fill big = [](EngineTime) { return 1e8f; };
    const Fill one = [](EngineTime) { return 1.0f; };
    const Fill minusBig = [](EngineTime) { return -1e8f; };
    const Fill quarter = [](EngineTime) { return 0.25f; };
    const Fill minusZero = [](EngineTime) { return -0.0f; };
    const Fill nan = [](EngineTime) { return std::numeric_limits<float>::quiet_NaN(); };
    const struct {
        const char* name;
        std::vector<Fill> fills;  // voice by voice
        float left;
    } cases[] = {
        {"in order", {big, one, minusBig, quarter}, ((1e8f + 1.0f) - 1e8f) + 0.25f},
        {"after a first voice that is not a number", {nan, minusZero}, 0.0f},
    };
    for (const auto& c : cases) {
        // All eight notes are released and 40 blocks run so every voice is parked before the case
        // sets its fills.
        for (int v = 0; v < kVoices; ++v) midi(noteOff(60 + v));
        run(40);
        for (std::size_t v = 0; v < c.fills.size(); ++v) {
            sounds[v]->fill = c.fills[v];
            midi(noteOn(60 + static_cast<int>(v)));
        }
        for (const bool wide : {false, true}) {
            wide_path::allow(wide);
            run(2);
            wide_path::allow(true);
            const char* path = wide ? "AVX2" : "baseline";
            // Comparing the bit patterns tells -0 from +0, which EXPECT_FLOAT_EQ would treat as
            // equal.
            EXPECT_EQ(std::bit_cast<uint32_t>(left[kBlock - 1]), std::bit_cast<uint32_t>(c.left)) << c.name << ", " << path;
            // The right channel is expected to be the left negated, and the added +0.0f turns a
            // negated 0 into +0, not -0.
            EXPECT_EQ(std::bit_cast<uint32_t>(right[kBlock - 1]), std::bit_cast<uint32_t>(-c.left + 0.0f))
                << c.name << ", " << path;
        }
    }
}

// Clearing the allocator while note 72 waits on voice 0's fade cancels the restart: voice 0 never
// gets pitch 72 and ends parked.
TEST_F(Voices, ProgramLoadCancelsAWaitingRestart) {
    for (int n = 0; n < kVoices; ++n) {
        midi(noteOn(60 + n));
        run(1);
    }
    midi(noteOn(72));
    run(1);
    allocator->clear();
    run(40);
    EXPECT_EQ(sent(0, Allocator::kPitch).back().integer, 60);
    EXPECT_TRUE(parked(0));
    EXPECT_EQ(allocator->noteVoice(72), -1);
}

// A fixed seed makes the 4000 random steps repeat on every run. Down records which keys the test
// has sent as held, so that at the end exactly those get a note-off, with the pedal up, and 400
// blocks let every release finish.
TEST_F(Voices, RandomSessionLeavesNoVoiceSounding) {
    std::mt19937 random(1234);
    std::vector<bool> down(128, false);
    for (int step = 0; step < 4000; ++step) {
        const int note = 48 + static_cast<int>(random() % 24);
        const EngineTime delay = random() % 300;
        switch (random() % 40) {
            // After all-notes-off every key counts as released. Clear in case 4 does not reset
            // down, so those keys still get note-offs later.
            case 0: midi(controller(123, 0), delay); std::fill(down.begin(), down.end(), false); break;
            case 1: setInput(Allocator::kMono, static_cast<int>(random() % 2), 0.0f); break;
            case 2: setInput(Allocator::kUnison, 1 + static_cast<int>(random() % 5), 0.0f); break;
            case 3: setInput(Allocator::kLegato, static_cast<int>(random() % 2), 0.0f); break;
            case 4: allocator->clear(); break;
            case 5: midi(controller(64, random() % 2 ? 127 : 0), delay); break;
            default:
                // Each pick toggles the key: a key marked down gets its note-off, otherwise a
                // note-on with a velocity from 1 to 127.
                midi(down[static_cast<std::size_t>(note)] ? noteOff(note) : noteOn(note, 1 + static_cast<int>(random() % 127)),
                     delay);
                down[static_cast<std::size_t>(note)] = !down[static_cast<std::size_t>(note)];
        }
        // A block is processed on about a third of the steps, so many events pile up between
        // blocks, each up to 299 samples ahead.
        if (random() % 3 == 0) run(1);
    }
    midi(controller(64, 0));
    for (int note = 0; note < 128; ++note) {
        if (down[static_cast<std::size_t>(note)]) midi(noteOff(note));
    }
    run(400);
    for (int v = 0; v < kVoices; ++v) {
        EXPECT_TRUE(parked(v)) << v;
        EXPECT_EQ(allocator->voiceStatus(v), Allocator::kFree) << v;
    }
    EXPECT_EQ(allocator->heldKeyCount(), 0);
    EXPECT_FLOAT_EQ(left[kBlock - 1], 0.0f);
}

}  // namespace
