// The whole plug-in in a real X window, driven as a host drives it: loaded
// from Orvalis2.so, its editor opened with effEditOpen on the host's own X
// window (Xvfb), idle called every 16 ms, the pointer moved with XTest. What
// the server shows must be what the editor draws without a window, knobs must
// follow the pointer, automation and program changes, and opening and closing
// while another thread automates must neither crash nor leak.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/plugin_instance.h"
#include "support/editor_host.h"
#include "support/x_host_display.h"  // last: Xlib's macros break other declarations

namespace {

using namespace std::chrono_literals;

using namespace editor_host;

constexpr int kMasterVolume = 4;

class PluginInWindow : public testing::Test {
protected:
    void SetUp() override {
        if (XvfbServer::program().empty()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb)";
        ASSERT_TRUE(host.ready());
        plugin = std::make_unique<render::PluginInstance>(ORVALIS_PLUGIN_PATH);
        plugin->open(44100, 512);
        ASSERT_NE(plugin->effect().flags & vst::effFlagsHasEditor, 0);
        // The pointer waits in a corner no window covers.
        XTestFakeMotionEvent(host.display(), 0, 3199, 1799, CurrentTime);
        XSync(host.display(), False);
    }

    void TearDown() override {
        if (plugin) plugin->dispatch(vst::effEditClose);
    }

    // Opens the editor in a new host window of its size; returns the editor's own window.
    Window openInWindow() {
        const PixelSize size = editorSize(*plugin);
        parent = host.createParent(size.width, size.height);
        if (plugin->dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(parent)) != kDone) return 0;
        Window root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(host.display(), parent, &root, &up, &children, &count);
        const Window child = count == 1 ? children[0] : 0;
        if (children != nullptr) XFree(children);
        return child;
    }

    Picture screenshot(Window window) {
        const PixelSize size = editorSize(*plugin);
        return host.capture(window, size.width, size.height);
    }

    // Calls idle every 16 ms, as a host does, until `done` or `limit` passes.
    bool idleUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            plugin->dispatch(vst::effEditIdle);
            if (done()) return true;
            std::this_thread::sleep_for(16ms);
        }
        return false;
    }
    void idleFor(std::chrono::milliseconds time) {
        idleUntil([] { return false; }, time);
    }
    // As many host ticks as the headless pictures settle for: the panels' motion
    // and the knobs' glide end by tick count, not by time, so a slow machine
    // needs longer, not fewer ticks.
    void settle() {
        for (int tick = 0; tick < kSettleTicks; ++tick) {
            plugin->dispatch(vst::effEditIdle);
            std::this_thread::sleep_for(16ms);
        }
    }

    HostDisplay host;
    std::unique_ptr<render::PluginInstance> plugin;
    Window parent = 0;
};

TEST_F(PluginInWindow, EverySizeShowsWhatTheEditorDrawsWithoutAWindow) {
    struct Case {
        float menuValue;
        PixelSize size;
    };
    for (const Case& c : {Case{0.0f, {1000, 490}}, Case{0.5f, {1500, 735}}, Case{1.0f, {3000, 1470}}}) {
        SCOPED_TRACE(c.size.width);
        ASSERT_TRUE(chooseSize(*plugin, c.menuValue));
        EXPECT_EQ(editorSize(*plugin), c.size);
        const Picture headless = headlessPicture(*plugin);
        ASSERT_EQ(headless.size(), static_cast<size_t>(c.size.width) * c.size.height);

        const Window editorWindow = openInWindow();
        ASSERT_NE(editorWindow, 0u);
        XWindowAttributes attributes{};
        XGetWindowAttributes(host.display(), editorWindow, &attributes);
        EXPECT_EQ((PixelSize{attributes.width, attributes.height}), c.size);
        settle();
        size_t differing = 0;
        EXPECT_TRUE(idleUntil([&] { return (differing = differingPixels(screenshot(editorWindow), headless)) == 0; }))
            << differing << " pixels differ";
        plugin->dispatch(vst::effEditClose);
        XDestroyWindow(host.display(), parent);
    }
}

TEST_F(PluginInWindow, KnobsFollowAutomationProgramChangesAndThePointer) {
    const Box knob = controlOf(*plugin, kMasterVolume);
    ASSERT_FALSE(knob.empty()) << "the knob did not move with its parameter";

    // Program 1 differs from program 0 in the master volume.
    plugin->dispatch(vst::effSetProgram, 0, 1);
    plugin->setParameter(kMasterVolume, 0.9f);
    plugin->dispatch(vst::effSetProgram, 0, 0);
    plugin->setParameter(kMasterVolume, 0.2f);
    const Picture atProgram0 = headlessPicture(*plugin);
    const Picture automated = headlessPicture(*plugin, [&] { plugin->setParameter(kMasterVolume, 0.6f); });
    plugin->setParameter(kMasterVolume, 0.2f);
    const Picture atProgram1 = headlessPicture(*plugin, [&] { plugin->dispatch(vst::effSetProgram, 0, 1); });
    plugin->dispatch(vst::effSetProgram, 0, 0);
    const Picture dragged = headlessPicture(*plugin, [&] { plugin->setParameter(kMasterVolume, 0.7f); });
    plugin->setParameter(kMasterVolume, 0.2f);
    ASSERT_GT(differingPixels(atProgram0, atProgram1), 0u);

    const Window editorWindow = openInWindow();
    ASSERT_NE(editorWindow, 0u);
    settle();
    EXPECT_TRUE(idleUntil([&] { return screenshot(editorWindow) == atProgram0; }));

    // Automation from another thread, as from a host's automation lane.
    std::thread([&] { plugin->setParameter(kMasterVolume, 0.6f); }).join();
    EXPECT_TRUE(idleUntil([&] { return screenshot(editorWindow) == automated; }));

    plugin->dispatch(vst::effSetProgram, 0, 1);
    EXPECT_TRUE(idleUntil([&] { return screenshot(editorWindow) == atProgram1; }));
    plugin->dispatch(vst::effSetProgram, 0, 0);
    plugin->setParameter(kMasterVolume, 0.2f);
    EXPECT_TRUE(idleUntil([&] { return screenshot(editorWindow) == atProgram0; }));

    // A drag of 70 pixels up turns the knob by half its range at this size,
    // from where it shows once its display has stopped gliding.
    idleFor(1s);
    host.moveTo(editorWindow, knob.centreX(), knob.centreY());
    idleFor(50ms);
    host.button(Button1, true);
    for (int step = 1; step <= 7; ++step) {
        host.moveTo(editorWindow, knob.centreX(), knob.centreY() - 10 * step);
        idleFor(20ms);
    }
    host.button(Button1, false);
    idleFor(100ms);
    EXPECT_NEAR(plugin->getParameter(kMasterVolume), 0.7f, 1e-4f);
    // The knob shows it as the headless editor does (the rest of the window
    // now shows the knob's name and value in the readouts).
    XTestFakeMotionEvent(host.display(), 0, 3199, 1799, CurrentTime);
    XSync(host.display(), False);
    const int width = editorSize(*plugin).width;
    EXPECT_TRUE(idleUntil([&] { return within(knob, screenshot(editorWindow), width) == within(knob, dragged, width); }));
    EXPECT_NE(within(knob, dragged, width), within(knob, atProgram0, width));
}

// Shift held on the server makes a drag three times finer, as the X server
// reports the key's state with the pointer's motion.
TEST_F(PluginInWindow, AShiftDragIsThreeTimesFiner) {
    const Box knob = controlOf(*plugin, kMasterVolume);
    ASSERT_FALSE(knob.empty());
    plugin->setParameter(kMasterVolume, 0.2f);
    const Window editorWindow = openInWindow();
    ASSERT_NE(editorWindow, 0u);
    idleFor(1s);
    const KeyCode shift = XKeysymToKeycode(host.display(), XK_Shift_L);
    host.moveTo(editorWindow, knob.centreX(), knob.centreY());
    idleFor(50ms);
    XTestFakeKeyEvent(host.display(), shift, True, CurrentTime);
    host.button(Button1, true);
    for (int step = 1; step <= 7; ++step) {
        host.moveTo(editorWindow, knob.centreX(), knob.centreY() - 10 * step);
        idleFor(20ms);
    }
    host.button(Button1, false);
    XTestFakeKeyEvent(host.display(), shift, False, CurrentTime);
    XSync(host.display(), False);
    idleFor(100ms);
    EXPECT_NEAR(plugin->getParameter(kMasterVolume), 0.2f + 70.0f / 420.0f, 1e-4f);
}

// Bytes the process has taken from the heap and not given back.
size_t heapInUse() { return mallinfo2().uordblks; }

int openFiles() {
    int count = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (readdir(folder) != nullptr) ++count;
        closedir(folder);
    }
    return count;
}

// Shared-memory images still attached to this process.
int attachedSegments() {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);) count += line.find("/SYSV") != std::string::npos;
    return count;
}

TEST_F(PluginInWindow, OpensAndClosesFiftyTimesWhileAnotherThreadAutomates) {
    const PixelSize size = editorSize(*plugin);
    parent = host.createParent(size.width, size.height);
    std::atomic<bool> stop{false};
    std::thread automation([&] {
        std::mt19937 random(7);
        while (!stop) {
            plugin->setParameter(static_cast<int>(random() % 385), static_cast<float>(random() % 1000) / 999.0f);
            std::this_thread::sleep_for(100us);
        }
    });
    // The pointer crosses the window and clicks all the while.
    std::thread pointer([&] {
        Display* display = XOpenDisplay(host.server().display().c_str());
        for (int i = 0; !stop; ++i) {
            XTestFakeMotionEvent(display, 0, 20 + (i * 37) % size.width, 30 + (i * 11) % size.height, CurrentTime);
            if (i % 50 == 0) XTestFakeButtonEvent(display, Button1, (i / 50) % 2 == 0, CurrentTime);
            XFlush(display);
            std::this_thread::sleep_for(1ms);
        }
        XTestFakeButtonEvent(display, Button1, False, CurrentTime);
        XCloseDisplay(display);
    });

    size_t heapAfterWarmUp = 0;
    int filesAfterWarmUp = 0;
    int filesAtTheEnd = 0;
    for (int round = 1; round <= 50; ++round) {
        ASSERT_EQ(plugin->dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(parent)), kDone) << round;
        for (int tick = 0; tick < 3; ++tick) {
            plugin->dispatch(vst::effEditIdle);
            std::this_thread::sleep_for(5ms);
        }
        plugin->dispatch(vst::effEditClose);
        if (round == 10) {
            heapAfterWarmUp = heapInUse();
            filesAfterWarmUp = openFiles();
        }
    }
    filesAtTheEnd = openFiles();
    stop = true;
    automation.join();
    pointer.join();

    EXPECT_EQ(filesAtTheEnd, filesAfterWarmUp) << "a connection or descriptor left open";
    EXPECT_EQ(attachedSegments(), 0) << "a shared-memory image left attached";
    const auto growth = static_cast<long long>(heapInUse()) - static_cast<long long>(heapAfterWarmUp);
    EXPECT_LT(growth, 1 << 20) << "the heap grew by " << growth << " bytes over 40 rounds";
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(host.display(), parent, &root, &up, &children, &count);
    if (children != nullptr) XFree(children);
    EXPECT_EQ(count, 0u) << "the editor's window outlived effEditClose";
}

}  // namespace
