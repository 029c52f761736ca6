// Values cross from the host's threads to the editor through the mailbox:
// automation from another thread is shown by the next tick, names are never
// read half written, and opening and closing while the host automates is safe.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "editor/editor_fixture.h"
#include "editor/editor_mailbox.h"

namespace {

constexpr int kCutoff = 57;
constexpr int kResonance = 58;

TEST(EditorThread, HostAutomationFromAnotherThreadReachesTheControlByTheNextTick) {
    EditorFixture f;
    f.open();
    // The join comes before the tick, so both values are posted before the editor reads them.
    std::thread host([&] {
        f.plugin().setParameter(kCutoff, 0.73f);
        f.plugin().setParameter(kResonance, 0.21f);
    });
    host.join();
    f.ticks(1);
    EXPECT_FLOAT_EQ(f.editor().control(kCutoff)->value(), 0.73f);
    EXPECT_FLOAT_EQ(f.editor().control(kResonance)->value(), 0.21f);
}

TEST(EditorThread, TheLatestValueWinsWhileTicksRunBesideTheAutomation) {
    EditorFixture f;
    f.open();
    std::atomic<bool> done{false};
    std::thread host([&] {
        // The loop runs 2001 steps, so the last values posted are 1.0 for cutoff and 0.0 for
        // resonance.
        for (int step = 0; step <= 2000; ++step) {
            f.plugin().setParameter(kCutoff, static_cast<float>(step) / 2000.0f);
            f.plugin().setParameter(kResonance, 1.0f - static_cast<float>(step) / 2000.0f);
        }
        done = true;
    });
    while (!done) f.ticks(1);
    host.join();
    // One tick after the join picks up whatever was posted after the last concurrent tick.
    f.ticks(1);
    EXPECT_FLOAT_EQ(f.editor().control(kCutoff)->value(), 1.0f);
    EXPECT_FLOAT_EQ(f.editor().control(kResonance)->value(), 0.0f);
}

TEST(EditorThread, OpeningAndClosingFiftyTimesWhileTheHostAutomates) {
    Vx_DSP_VST plugin(testHostCallback);
    vst::AEffect* effect = plugin.getAeffect();
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int step = 0; !done; ++step) {
            // Values cycle through 0 to 0.99 while the editor is opened and closed on this thread.
            effect->setParameter(effect, step % 385, static_cast<float>(step % 100) / 100.0f);
            if (step % 64 == 0) plugin.setProgramName(step % 128 == 0 ? "Even" : "Odd");
        }
    });
    for (int round = 0; round < 50; ++round) {
        ASSERT_EQ(effect->dispatcher(effect, vst::effEditOpen, 0, 0, nullptr, 0.0f), 1);
        // Three idles per round let the editor read from the mailbox before it is closed again.
        for (int tick = 0; tick < 3; ++tick) effect->dispatcher(effect, vst::effEditIdle, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, vst::effEditClose, 0, 0, nullptr, 0.0f);
    }
    done = true;
    host.join();
    EXPECT_FALSE(plugin.editor().isOpen());
}

TEST(EditorMailboxThread, ANameIsNeverReadHalfWrittenAndKeysKeepTheirLastState) {
    Vx_EditorMailbox mail;
    std::atomic<bool> done{false};
    // Both names are 24 characters of a single letter, so any torn read would show a mix of A and
    // B.
    const std::string names[2] = {std::string(24, 'A'), std::string(24, 'B')};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            mail.postProgramName(names[i % 2].c_str());
            mail.postKey(60, i % 2 == 0);
        }
        mail.postKey(61, true);
        done = true;
    });
    int reads = 0;
    char name[Vx_EditorMailbox::kNameCapacity];
    while (!done) {
        // A false result means no new name has been posted since the last take.
        if (!mail.takeProgramName(name)) continue;
        ++reads;
        const std::string read(name);
        ASSERT_TRUE(read == names[0] || read == names[1]) << read;
    }
    writer.join();
    std::map<int, bool> keys;
    mail.takeKeys([&](int note, bool on) { keys[note] = on; });
    EXPECT_EQ(keys[60], false);  // the last of 20000 posts: an odd one, off
    EXPECT_EQ(keys[61], true);
    // Either a name is still waiting, or at least one was taken during the loop.
    ASSERT_TRUE(mail.takeProgramName(name) || reads > 0);
}

}  // namespace
