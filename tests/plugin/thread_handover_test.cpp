// Host, editor and audio threads at once. Whatever thread sets a value, the
// host reads it back at once from the program it chose last, and the engine
// gets the latest value of every id at the start of the next block; editor
// keyboard notes and the editor's own buttons arrive in order, every one of
// them; program changes address the chosen record at once while the engine
// follows through its fade. The suites here whose names start with "Thread"
// are the ones to run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <xmmintrin.h>

#include "support/plugin_fixture.h"

namespace {

// "Mod Wheel": its engine value equals its normalised value.
constexpr int kWatched = param_id::kModWheel;
constexpr int kMasterVolume = 4;
constexpr int kTuneReset = 390;  // an editor button: pressed 1, released 0

// Runs host calls on a thread of their own, between two blocks of the audio thread.
template <class Calls>
void onHostThread(Calls&& calls) {
    std::thread host(std::forward<Calls>(calls));
    host.join();
}

ProgramRecord recordOf(Vx_DSP_VST& plugin, int program) {
    void* data = nullptr;
    plugin.getChunk(&data, false);
    ProgramRecord record;
    std::memcpy(&record, static_cast<const ProgramRecord*>(data) + program, sizeof record);
    return record;
}

std::string nameOf(Vx_DSP_VST& plugin, int program) {
    char text[64] = {};
    plugin.getProgramNameIndexed(-1, program, text);
    return text;
}

TEST(ThreadHandover, OtherThreadsHandOverUntilTheNextBlock) {
    RecordingPlugin plugin({kWatched, param_id::kKeyboardNotes});
    onHostThread([&] {
        plugin->setParameter(kWatched, 0.25f);
        plugin->setParameter(kWatched, 0.5f);
        plugin->keyboardNote(256 + 60, 1.0f);
        plugin->keyboardNote(60, 0.0f);
    });
    EXPECT_TRUE(plugin.take().empty());               // nothing touched the engine's lists yet
    EXPECT_EQ(plugin->getParameter(kWatched), 0.5f);  // but the host reads its value back

    const EngineTime blockStart = plugin->engine().clock();
    plugin.runBlock();
    const std::vector<ParameterEvent> expected = {
        {param_id::kKeyboardNotes, blockStart, 0x90 + 60 * 256 + 90 * 65536 + 1, 1.0f},
        {param_id::kKeyboardNotes, blockStart + 220, 0x80 + 60 * 256 + 64 * 65536 + 1, 0.0f},
        {kWatched, blockStart, 5, 0.5f},  // the latest value of the block
    };
    EXPECT_EQ(plugin.take(), expected);
}

TEST(ThreadHandover, ABurstOfAnyLengthEndsAtItsLastValue) {
    RecordingPlugin plugin({kMasterVolume});
    constexpr int kChanges = 20000;
    onHostThread([&] {
        for (int n = 0; n < kChanges; ++n) {
            const int id = n % kHostParameterCount;
            plugin->setParameter(id, static_cast<float>(n % 97) / 96.0f);
        }
        plugin->setParameter(kMasterVolume, 0.0f);  // the very last change
    });
    EXPECT_EQ(plugin->getParameter(kMasterVolume), 0.0f);
    plugin.runBlock();
    EXPECT_EQ(plugin->parameters().cell(kMasterVolume), 0.0f);
    const auto events = plugin.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].value, 0.0f);
    // Every other id ends at the last value it was given, too.
    for (int id = 0; id < kHostParameterCount; ++id) {
        if (id == kMasterVolume) continue;
        const float stored = plugin->getParameter(id);
        EXPECT_EQ(plugin->parameters().cell(id), plugin->parameters().engineValueOf(id, stored)) << id;
    }
}

TEST(ThreadHandover, KeyboardNotesAndEditorButtonsKeepTheirOrderAndCount) {
    RecordingPlugin plugin({param_id::kKeyboardNotes, kTuneReset});
    constexpr int kPresses = 300;
    onHostThread([&] {
        for (int n = 0; n < kPresses; ++n) {
            plugin->keyboardNote(256 + 60, 1.0f);
            plugin->setElementValue(kTuneReset, 1.0f);
            plugin->keyboardNote(60, 0.0f);
            plugin->setElementValue(kTuneReset, 0.0f);
        }
    });
    plugin.runBlock();
    const auto events = plugin.take();
    ASSERT_EQ(events.size(), 4u * kPresses);
    for (int n = 0; n < kPresses; ++n) {
        const ParameterEvent* press = &events[4 * static_cast<std::size_t>(n)];
        EXPECT_EQ(press[0].id, param_id::kKeyboardNotes);
        EXPECT_EQ(press[0].integer & 0xF0, 0x90) << n;
        EXPECT_EQ(press[1].id, kTuneReset);
        EXPECT_EQ(press[1].integer, 1);  // pressed
        EXPECT_EQ(press[2].integer & 0xF0, 0x80) << n;
        EXPECT_EQ(press[3].integer, 0);  // released
    }
    EXPECT_EQ(plugin->droppedEditorEventCount(), 0u);
}

TEST(ThreadHandover, WhileSuspendedChangesReachTheEngineAtResume) {
    RecordingPlugin plugin({kWatched, param_id::kKeyboardNotes});
    plugin->suspend();
    onHostThread([&] {
        plugin->setParameter(kWatched, 1.0f);
        plugin->keyboardNote(256 + 60, 1.0f);  // no notes while suspended
    });
    EXPECT_EQ(plugin->getParameter(kWatched), 1.0f);
    plugin->resume();
    const auto events = plugin.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, kWatched);
    EXPECT_EQ(plugin->parameters().cell(kWatched), 1.0f);
}

// Programs 10 to 13 chosen in turn from the host's thread, each given a
// value, while audio runs: every value lands in its program's record.
TEST(ThreadPrograms, HostCallsAddressTheProgramChosenLast) {
    RecordingPlugin plugin({kMasterVolume});
    const float volumeOfZero = plugin->getParameter(kMasterVolume);
    for (int program = 10; program <= 13; ++program) {
        onHostThread([&] {
            plugin->setProgram(program);
            plugin->setParameter(kMasterVolume, 0.1f * static_cast<float>(program - 9));
            EXPECT_EQ(plugin->getParameter(kMasterVolume), 0.1f * static_cast<float>(program - 9));
        });
        plugin.runBlock();
    }
    onHostThread([&] {
        for (int program = 10; program <= 13; ++program) {
            EXPECT_EQ(recordOf(*plugin, program).values[kMasterVolume], 0.1f * static_cast<float>(program - 9));
        }
        EXPECT_EQ(recordOf(*plugin, 0).values[kMasterVolume], volumeOfZero);
    });

    // A preset chunk right after choosing program 20 is program 20's.
    ProgramRecord incoming = recordOf(*plugin, 3);
    std::snprintf(incoming.name, sizeof incoming.name, "Twenty");
    incoming.values[kMasterVolume] = 0.75f;
    const ProgramRecord thirteen = recordOf(*plugin, 13);
    onHostThread([&] {
        plugin->setProgram(20);
        plugin->setChunk(&incoming, sizeof incoming, true);
        char name[64] = {};
        plugin->getProgramName(name);
        EXPECT_STREQ(name, "Twenty");
        EXPECT_EQ(plugin->getParameter(kMasterVolume), 0.75f);
        void* preset = nullptr;
        ASSERT_EQ(plugin->getChunk(&preset, true), kProgramSize);
        EXPECT_EQ(static_cast<const ProgramRecord*>(preset)->values[kMasterVolume], 0.75f);
        plugin->setProgramName("Renamed");
    });
    EXPECT_EQ(nameOf(*plugin, 20), "Renamed");
    const ProgramRecord thirteenAfter = recordOf(*plugin, 13);
    EXPECT_EQ(std::memcmp(&thirteen, &thirteenAfter, sizeof thirteen), 0);

    // The engine follows through its fade and then plays program 20.
    for (int b = 0; b < 100; ++b) plugin.runBlock();
    EXPECT_EQ(plugin->engine().fadeState(), Vx_Engine::kFadeNone);
    EXPECT_EQ(plugin->parameters().cell(kMasterVolume), plugin->parameters().engineValueOf(kMasterVolume, 0.75f));
}

// After a rebuilding resume and before the first block, a program chosen from
// any thread is the current one at once and loads without a fade.
TEST(ThreadPrograms, ProgramChosenBeforeTheFirstBlockLoadsAtOnce) {
    auto plugin = std::make_unique<Vx_DSP_VST>(testHostCallback);
    plugin->setBlockSize(128);
    plugin->resume();
    const ProgramRecord five = recordOf(*plugin, 5);
    std::vector<float> left(128), right(128);
    float* outputs[] = {left.data(), right.data()};
    std::thread audio;
    onHostThread([&] {
        plugin->setProgram(5);
        // The audio thread may start right now: what the host reads is program 5 all the same.
        audio = std::thread([&] { plugin->processReplacing(nullptr, outputs, 128); });
        char name[64] = {};
        plugin->getProgramName(name);
        EXPECT_EQ(std::string(name), five.name);
        void* preset = nullptr;
        plugin->getChunk(&preset, true);
        EXPECT_EQ(std::memcmp(preset, &five, sizeof five), 0);
        EXPECT_EQ(plugin->getProgram(), 5);
    });
    audio.join();
    EXPECT_EQ(plugin->engine().fadeState(), Vx_Engine::kFadeNone);
    EXPECT_EQ(plugin->engine().pendingProgram(), 5);
    EXPECT_EQ(plugin->parameters().cell(kMasterVolume),
              plugin->parameters().engineValueOf(kMasterVolume, five.values[kMasterVolume]));
}

// Everything at once, for the race detector: an audio thread that renders and
// plays MIDI, a host thread that changes programs, chunks, names and values,
// and an editor thread that plays its keyboard and moves its controls.
TEST(ThreadPrograms, HostEditorAndAudioThreadsAtOnce) {
    auto plugin = std::make_unique<Vx_DSP_VST>(testHostCallback);
    plugin->setBlockSize(64);
    plugin->setProgram(127);
    plugin->resume();
    std::atomic<bool> stop{false};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        std::vector<float> left(64), right(64);
        float* outputs[] = {left.data(), right.data()};
        MidiList notes({{0, 0x90, 60, 100}, {10, 0xB0, 7, 90}, {20, 0xC0, 3, 0}, {63, 0x80, 60, 0}});
        for (int b = 0; !stop.load(); ++b) {
            if (b % 8 == 0) plugin->processEvents(notes.get());
            plugin->processReplacing(nullptr, outputs, 64);
            for (float s : left) finite = finite && std::isfinite(s);
        }
    });
    std::thread editor([&] {
        for (int n = 0; n < 300; ++n) {
            plugin->keyboardNote(256 + 64, 1.0f);
            plugin->setParameterAutomated(57, static_cast<float>(n % 10) / 10.0f);
            plugin->setElementValue(391, static_cast<float>(n % 2));
            plugin->assignController(20, n % 2 == 0 ? 21 : -1);
            plugin->keyboardNote(64, 0.0f);
        }
    });
    ProgramRecord record = recordOf(*plugin, 8);
    for (int n = 0; n < 200; ++n) {
        const int program = n % 16;
        plugin->setProgram(program);
        plugin->setParameter(kMasterVolume, static_cast<float>(n % 5) / 5.0f);
        const float readBack = plugin->getParameter(kMasterVolume);  // MIDI may have moved it since
        EXPECT_TRUE(readBack >= 0.0f && readBack <= 1.0f);
        if (n % 10 == 0) plugin->setChunk(&record, sizeof record, true);
        char name[64];
        plugin->getProgramName(name);
        plugin->setProgramName(name);
        void* data = nullptr;
        plugin->getChunk(&data, n % 20 == 0 ? false : true);
        plugin->getParameterDisplay(55, name);
    }
    editor.join();
    stop = true;
    audio.join();
    EXPECT_TRUE(finite.load());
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

TEST(AudioCallback, DenormalsAreFlushedInsideAndTheCallersModeRestored) {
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
