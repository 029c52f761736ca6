// Changes made outside the audio callback reach the engine only at the start
// of the next block, in order, and the caller's floating-point mode survives
// the callback.
#include <gtest/gtest.h>

#include <thread>
#include <xmmintrin.h>

#include "support/plugin_fixture.h"

namespace {

// "Mod Wheel": its engine value equals its normalised value.
constexpr int kWatched = param_id::kModWheel;

TEST(ThreadHandover, OtherThreadsQueueUntilTheNextBlock) {
    RecordingPlugin plugin({kWatched, param_id::kKeyboardNotes});
    std::thread editor([&] {
        plugin->setParameter(kWatched, 0.25f);
        plugin->setParameter(kWatched, 0.5f);
        plugin->keyboardNote(256 + 60, 1.0f);
        plugin->keyboardNote(60, 0.0f);
    });
    editor.join();
    EXPECT_TRUE(plugin.take().empty());       // nothing touched the engine's lists yet
    EXPECT_EQ(plugin->getParameter(kWatched), 0.5f);  // but the host reads its value back

    const EngineTime blockStart = plugin->engine().clock();
    plugin.runBlock();
    const std::vector<ParameterEvent> expected = {
        {kWatched, blockStart, 3, 0.25f},
        {kWatched, blockStart, 5, 0.5f},
        {param_id::kKeyboardNotes, blockStart, 0x90 + 60 * 256 + 90 * 65536 + 1, 1.0f},
        {param_id::kKeyboardNotes, blockStart + 220, 0x80 + 60 * 256 + 64 * 65536 + 1, 0.0f},
    };
    EXPECT_EQ(plugin.take(), expected);
}

TEST(ThreadHandover, ProgramChangeFromAnotherThreadFadesOnTheAudioThread) {
    RecordingPlugin plugin({kWatched});
    std::thread host([&] { plugin->setProgram(7); });
    host.join();
    EXPECT_EQ(plugin->getProgram(), 7);
    EXPECT_EQ(plugin->engine().fadeState(), Vx_Engine::kFadeNone);
    plugin.runBlock();
    EXPECT_EQ(plugin->engine().fadeState(), Vx_Engine::kFadeOut);
}

TEST(ThreadHandover, WhileSuspendedChangesApplyAtOnce) {
    RecordingPlugin plugin({kWatched, param_id::kKeyboardNotes});
    plugin->suspend();
    std::thread host([&] {
        plugin->setParameter(kWatched, 1.0f);
        plugin->keyboardNote(256 + 60, 1.0f);  // no notes while suspended
    });
    host.join();
    const auto events = plugin.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, kWatched);
    EXPECT_EQ(plugin->parameters().cell(kWatched), 1.0f);
}

TEST(ThreadHandover, ManyWritersLoseNothingWithinTheQueueSize) {
    RecordingPlugin plugin({kWatched});
    constexpr int kWriters = 4;
    constexpr int kEach = 1000;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&] {
            for (int n = 0; n < kEach; ++n) plugin->setParameter(kWatched, 0.5f);
        });
    }
    for (auto& writer : writers) writer.join();
    plugin.runBlock();
    EXPECT_EQ(plugin.take().size(), static_cast<std::size_t>(kWriters * kEach));
    EXPECT_EQ(plugin->droppedCommandCount(), 0u);
}

// Records the MXCSR seen while rendering.
class ModeProbe : public ProbeModule {
public:
    using ProbeModule::ProbeModule;
    void start() override { setRender(&ModeProbe::observe); }
    void observe(int position, int count) {
        seenMode = _mm_getcsr();
        renderActive(position, count);
    }
    unsigned seenMode = 0;
};

TEST(ThreadHandover, DenormalsAreFlushedInsideAndTheCallersModeRestored) {
    Vx_DSP_VST plugin(testHostCallback);
    ModeProbe* probe = nullptr;
    plugin.setGraphBuilder([&](Vx_DSP_VST&, Vx_Engine& engine) {
        probe = engine.create<ModeProbe>(false);
        return probe != nullptr;
    });
    plugin.resume();
    const unsigned callerMode = _mm_getcsr() & ~0x8040u;
    _mm_setcsr(callerMode);
    std::vector<float> left(64), right(64);
    float* outputs[] = {left.data(), right.data()};
    plugin.processReplacing(nullptr, outputs, 64);
    EXPECT_EQ(probe->seenMode & 0x8040u, 0x8040u);
    EXPECT_EQ(_mm_getcsr(), callerMode);
}

}  // namespace
