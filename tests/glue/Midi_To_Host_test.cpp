// Keyboard notes echoed to the host: bytes and frame offsets of each message,
// and the 128-message limit of one host block.
#include <gtest/gtest.h>

#include "engine/glue/Midi_To_Host.h"
#include "support/glue_bench.h"

namespace {

// A note-on of `note`, packed as the plug-in packs MIDI words, with a channel
// value in the top byte that must not reach the host.
int32_t noteOnWord(int note) { return 0x90 | note << 8 | 100 << 16 | 0x5A << 24; }

TEST(MidiToHostTest, OneBlockHandsTheHostItsFirst128MessagesAtTheirFrames) {
    constexpr int kHostFrames = 256;
    constexpr int kNotes = 130;
    GlueBench bench;
    Vx_DSP_Midi_To_Host* toHost = nullptr;
    bench.start([&](Vx_Engine& e) { toHost = e.create<Vx_DSP_Midi_To_Host>(false); }, kHostFrames);
    bench.runBlocks();  // the block start is no longer the engine's first sample

    // Note k three internal samples into host frame k: the offset rounds down to frame k.
    const EngineTime blockStart = bench.clock();
    for (int k = 0; k < kNotes; ++k) {
        toHost->schedule(blockStart + 4 * static_cast<EngineTime>(k) + 3, 0, 0, noteOnWord(k & 0x7F), 0.0f, nullptr);
    }
    bench.runBlocks();
    ASSERT_EQ(bench.client.hostMidi.size(), 1u);
    const std::vector<Vx_MidiOutEvent>& sent = bench.client.hostMidi[0];
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(Vx_Engine::kMidiOutCapacity));
    for (int k = 0; k < Vx_Engine::kMidiOutCapacity; ++k) {
        const Vx_MidiOutEvent& message = sent[static_cast<std::size_t>(k)];
        EXPECT_EQ(message.deltaFrames, k);
        EXPECT_EQ(message.bytes[0], 0x90);
        EXPECT_EQ(message.bytes[1], k);
        EXPECT_EQ(message.bytes[2], 100);
    }

    // The next block starts with an empty list.
    toHost->schedule(bench.clock() + 40, 0, 0, 0x80 | 60 << 8, 0.0f, nullptr);
    bench.runBlocks();
    ASSERT_EQ(bench.client.hostMidi.size(), 2u);
    ASSERT_EQ(bench.client.hostMidi[1].size(), 1u);
    EXPECT_EQ(bench.client.hostMidi[1][0].deltaFrames, 10);
    EXPECT_EQ(bench.client.hostMidi[1][0].bytes[0], 0x80);
    EXPECT_EQ(bench.client.hostMidi[1][0].bytes[1], 60);
    EXPECT_TRUE(bench.asleep(*toHost));
}

}  // namespace
