// The editor's X window on a real X server (Xvfb started by the test): it
// shows the framebuffer pixel for pixel, turns XTest input into listener
// calls, never calls the listener from two threads at once, and survives its
// parent, its connection and its own destruction going wrong.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/editor_window.h"
#include "support/recording_window_listener.h"
#include "support/x_host_display.h"  // last: Xlib's macros (None, ...) would break the declarations above

namespace {

using namespace window_test;
using platform::Key;
using namespace std::chrono_literals;

// Pumps the window (as a host's idle would) until `done` or a few seconds pass.
bool pumpUntil(EditorWindow& window, const std::function<bool()>& done) {
    // The condition is checked after each pump and once more after the deadline, so a condition
    // that turns true on the last pump still counts. The 2 ms sleep stops the loop from spinning.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        window.pumpEvents();
        if (done()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return done();
}

// This is a macro because GTEST_SKIP returns from the function it appears in; inside a helper it
// would only leave the helper, not the test.
#define REQUIRE_XVFB()                                                              \
    do {                                                                            \
        if (XvfbServer::program().empty()) {                                       \
            GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb)";         \
        }                                                                           \
    } while (false)

// The X window id is passed as the opaque native parent handle. listener.window is assigned even
// when creation fails, and is then null.
std::unique_ptr<EditorWindow> openChild(Window parent, RecordingListener& listener) {
    auto window = EditorWindow::createChild(reinterpret_cast<void*>(parent), kWidth, kHeight, listener);
    listener.window = window.get();
    return window;
}

// serverArguments go to the Xvfb command line, parentDepth picks the depth of the host's parent
// window, and PrintTo makes gtest print only the case name.
struct ServerCase {
    const char* name;
    std::vector<std::string> serverArguments;
    int parentDepth;
    friend void PrintTo(const ServerCase& c, std::ostream* out) { *out << c.name; }
};

class WindowShowsFramebuffer : public testing::TestWithParam<ServerCase> {};

TEST_P(WindowShowsFramebuffer, PixelForPixelAndAfterEachPresent) {
    REQUIRE_XVFB();
    HostDisplay host(GetParam().serverArguments);
    ASSERT_TRUE(host.ready());
    const Window parent = host.createParent(kWidth + 40, kHeight + 40, GetParam().parentDepth);
    ASSERT_NE(parent, 0u);
    RecordingListener listener;
    auto window = openChild(parent, listener);
    ASSERT_NE(window, nullptr);
    const auto child = static_cast<Window>(reinterpret_cast<uintptr_t>(window->nativeHandle()));

    // alpha is reset before every capture attempt, so only the last, matching attempt decides the
    // opacity check.
    uint32_t alpha = 0xFF000000u;
    EXPECT_TRUE(pumpUntil(*window, [&] {
        alpha = 0xFF000000u;
        return host.capture(child, kWidth, kHeight, &alpha) == expectedColours(listener, kWidth, kHeight);
    })) << "the window does not show the framebuffer";
    if (GetParam().parentDepth == 32) {
        EXPECT_EQ(alpha, 0xFF000000u) << "a 32-bit visual must come out opaque";
    }

    // The listener repaints on its tick and presents; the server shows the new picture.
    listener.repaintOnTick = true;
    // Waits until the listener's shift reaches 1 and the captured pixels match the picture
    // expected for that state, showing that a tick-driven present reaches the server.
    EXPECT_TRUE(pumpUntil(*window, [&] {
        return listener.shift() == 1 && host.capture(child, kWidth, kHeight) == expectedColours(listener, kWidth, kHeight);
    }));
    EXPECT_FALSE(listener.overlapped);
}

// The third case starts Xvfb with MIT-SHM disabled, so the window must reach the screen without
// shared memory. The name lambda turns each case into a readable test name.
INSTANTIATE_TEST_SUITE_P(
    Servers, WindowShowsFramebuffer,
    testing::Values(ServerCase{"SharedMemory", {}, 24}, ServerCase{"ArgbParent", {}, 32},
                    ServerCase{"NoSharedMemory", {"-extension", "MIT-SHM"}, 24}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(EditorWindowX11, RefusesParentsItCannotShowIn) {
    REQUIRE_XVFB();
    // A 16-bit screen gives the parent a visual the window must refuse.
    HostDisplay host({"-screen", "0", "640x480x16"});
    ASSERT_TRUE(host.ready());
    RecordingListener listener;
    EXPECT_EQ(openChild(host.createParent(kWidth + 40, kHeight + 40), listener), nullptr) << "a 16-bit visual";
    EXPECT_EQ(openChild(0x3FFFFF, listener), nullptr) << "a window that does not exist";
    EXPECT_EQ(EditorWindow::createChild(nullptr, kWidth, kHeight, listener), nullptr);
    // None of the refused attempts may reach the listener.
    EXPECT_EQ(listener.calls, 0);
}

// A host with its window and the editor's window in it. The host either
// calls idle (then input is handled on its thread) or never does (then the
// window's own thread handles it); input must come out the same.
class WindowInHost : public testing::Test {
protected:
    // GTEST_SKIP inside SetUp skips the whole test. Moving the pointer to (1,1) and waiting for
    // any event proves that input flows before the test starts; clearing afterwards gives each
    // test an empty record. Derived fixtures must set hostCallsIdle before this runs, because
    // waitUntil already depends on it.
    void SetUp() override {
        if (XvfbServer::program().empty()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb)";
        ASSERT_TRUE(host.ready());
        parent = host.createParent(kWidth + 40, kHeight + 40);
        window = openChild(parent, listener);
        ASSERT_NE(window, nullptr);
        child = static_cast<Window>(reinterpret_cast<uintptr_t>(window->nativeHandle()));
        host.moveTo(child, 1, 1);
        ASSERT_TRUE(waitUntil([&] { return !listener.events().empty(); }));
        listener.clear();
    }
    void TearDown() override { EXPECT_FALSE(listener.overlapped) << "two listener calls ran at once"; }

    // pumped lets a test idle a window other than the main one. When the host never idles, the
    // loop only polls, leaving all input to the window's own thread, and unlike pumpUntil it does
    // not check done again after the deadline.
    bool waitUntil(const std::function<bool()>& done, EditorWindow* pumped = nullptr) {
        EditorWindow& idled = pumped != nullptr ? *pumped : *window;
        if (hostCallsIdle) return pumpUntil(idled, done);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    // Move events are left out of the count because the number of motion events per pointer move
    // varies.
    bool waitForEvents(size_t count) {
        return waitUntil([&] { return listener.eventsBut("move").size() >= count; });
    }

    bool hostCallsIdle = true;
    HostDisplay host;
    Window parent = 0;
    Window child = 0;
    RecordingListener listener;
    std::unique_ptr<EditorWindow> window;
};

class EditorWindowInput : public WindowInHost, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        // This must come before the base SetUp, whose first wait already depends on it.
        hostCallsIdle = GetParam();
        WindowInHost::SetUp();
    }
};

INSTANTIATE_TEST_SUITE_P(Host, EditorWindowInput, testing::Values(true, false), [](const auto& instance) {
    return std::string(instance.param ? "CallsIdle" : "NeverCallsIdle");
});

using EditorWindowTicks = WindowInHost;

// Downs carry 10 × click count + button in detail, so a single left press reads 10 + Left and its
// release reads just Left. Shift and Control are held around the right and middle clicks to check
// modifiers on both down and up.
TEST_P(EditorWindowInput, ButtonsDragsAndWheelsWithModifiers) {
    host.moveTo(child, 50, 60);
    host.button(Button1, true);
    host.moveTo(child, 80, 90);
    host.button(Button1, false);
    host.key(XK_Shift_L, true);
    host.click(Button3);
    host.key(XK_Shift_L, false);
    host.key(XK_Control_L, true);
    host.click(Button2);
    host.key(XK_Control_L, false);
    // X buttons 4 and 5 are the vertical wheel and 6 and 7 the horizontal one; the expected list
    // maps them to +1, −1, −1 and +1.
    for (unsigned wheel : {4u, 5u, 6u, 7u}) host.click(wheel);

    ASSERT_TRUE(waitForEvents(10));
    const std::vector<Received> expected = {
        {"down", 50, 60, 10 + static_cast<int>(MouseButton::Left), 0},
        {"up", 80, 90, static_cast<int>(MouseButton::Left), 0},
        {"down", 80, 90, 10 + static_cast<int>(MouseButton::Right), platform::kModifierShift},
        {"up", 80, 90, static_cast<int>(MouseButton::Right), platform::kModifierShift},
        {"down", 80, 90, 10 + static_cast<int>(MouseButton::Middle), platform::kModifierControl},
        {"up", 80, 90, static_cast<int>(MouseButton::Middle), platform::kModifierControl},
        {"wheel", 80, 90, 0, 0, 1.0f},
        {"wheel", 80, 90, 0, 0, -1.0f},
        {"hwheel", 80, 90, 0, 0, -1.0f},
        {"hwheel", 80, 90, 0, 0, 1.0f},
    };
    EXPECT_EQ(listener.eventsBut("move"), expected);
    // The drag was seen on its way, ending where the button came up.
    const auto all = listener.events();
    // Searches from the end for the last motion event, which must sit where Button1 was released.
    const auto lastMove = std::find_if(all.rbegin(), all.rend(), [](const Received& e) { return e.kind == "move"; });
    ASSERT_NE(lastMove, all.rend());
    EXPECT_EQ(std::pair(lastMove->x, lastMove->y), std::pair(80, 90));
}

// The click count is detail / 10. A second click at x 42 is near enough to the first at x 40, but
// one at x 60 is not; a 500 ms pause is too slow; and another button restarts the count.
TEST_P(EditorWindowInput, DoubleClicksNeedTheSameButtonSoonAndNear) {
    struct Case {
        const char* name;
        int secondX;
        unsigned secondButton;
        std::chrono::milliseconds pause;
        int secondClickCount;
    };
    const Case cases[] = {
        {"quick and near", 42, Button1, 0ms, 2},
        {"too far apart", 60, Button1, 0ms, 1},
        {"too slow", 40, Button1, 500ms, 1},
        {"another button", 40, Button3, 0ms, 1},
    };
    int row = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        row += 40;  // far from the last case's clicks
        host.moveTo(child, 40, row);
        host.click(Button1);
        std::this_thread::sleep_for(c.pause);
        host.moveTo(child, c.secondX, row);
        host.click(c.secondButton);
        ASSERT_TRUE(waitForEvents(4));
        const auto events = listener.eventsBut("move");
        // After filtering out moves, index 0 is the first down, 1 its up and 2 the second down.
        EXPECT_EQ(events[0].detail / 10, 1);
        EXPECT_EQ(events[2].detail / 10, c.secondClickCount);
        listener.clear();
    }
    // A third quick click starts a new count.
    host.moveTo(child, 20, 20);
    for (int i = 0; i < 3; ++i) host.click(Button1);
    ASSERT_TRUE(waitForEvents(6));
    const auto events = listener.eventsBut("move");
    // Three quick clicks read 1, 2, 1: the third click does not become a count of 3.
    EXPECT_EQ((std::vector{events[0].detail / 10, events[2].detail / 10, events[4].detail / 10}), (std::vector{1, 2, 1}));
}

TEST_P(EditorWindowInput, KeysArriveAsTextOrKeyValues) {
    // Two keys the US map lacks: a Latin-1 letter and a Unicode keysym.
    const int spare = XKeysymToKeycode(host.display(), XK_F12);
    const KeySym eacuteAndEuro[] = {XK_eacute, XK_EuroSign};
    // Gives F12's keycode one row of two keysyms: é unshifted and € shifted, which is why the euro
    // case holds Shift. The const_cast is needed because Xlib's parameter is not const.
    XChangeKeyboardMapping(host.display(), spare, 2, const_cast<KeySym*>(eacuteAndEuro), 1);
    XSync(host.display(), False);
    std::this_thread::sleep_for(50ms);  // the mapping notice reaches the window's connection

    struct Case {
        KeySym sym;
        std::vector<KeySym> held;
        uint32_t key;
        uint32_t modifiers;
    };
    // Printable keys arrive as their character: Shift turns a into A, while Control and Alt leave
    // the base character. Other keys become Key values, with keypad Enter matching Return, and é
    // and € arrive as their Unicode code points.
    const Case cases[] = {
        {XK_a, {}, 'a', 0},
        {XK_a, {XK_Shift_L}, 'A', platform::kModifierShift},
        {XK_c, {XK_Control_L}, 'c', platform::kModifierControl},
        {XK_7, {XK_Alt_L}, '7', platform::kModifierAlt},
        {XK_Return, {}, static_cast<uint32_t>(Key::Enter), 0},
        {XK_Escape, {}, static_cast<uint32_t>(Key::Escape), 0},
        {XK_BackSpace, {}, static_cast<uint32_t>(Key::Backspace), 0},
        {XK_Left, {XK_Shift_L}, static_cast<uint32_t>(Key::Left), platform::kModifierShift},
        {XK_Next, {}, static_cast<uint32_t>(Key::PageDown), 0},
        {XK_KP_Enter, {}, static_cast<uint32_t>(Key::Enter), 0},
        {XK_eacute, {}, 0xE9, 0},
        {XK_EuroSign, {XK_Shift_L}, 0x20AC, platform::kModifierShift},
    };
    std::vector<Received> expected;
    for (const Case& c : cases) {
        host.type(c.sym, c.held);
        // Key events carry no pointer position, so x and y are expected as 0.
        expected.push_back({"key", 0, 0, static_cast<int>(c.key), c.modifiers});
    }
    ASSERT_TRUE(waitForEvents(expected.size()));
    EXPECT_EQ(listener.eventsBut("move"), expected);
}

// Leaving with no button held reports leave at once. With Button1 held, the leave must wait until
// the release, which is reported at the outside position kWidth + 12, 32.
TEST_P(EditorWindowInput, LeavingTheWindowWaitsForTheDragToEnd) {
    host.moveTo(child, 30, 30);
    host.moveTo(child, kWidth + 10, 30);
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(listener.eventsBut("move").back().kind, "leave");
    listener.clear();

    host.moveTo(child, 30, 30);
    host.button(Button1, true);
    host.moveTo(child, kWidth + 10, 30);
    host.moveTo(child, kWidth + 12, 32);
    ASSERT_TRUE(waitUntil([&] { return listener.events().size() >= 2; }));
    const auto settled = std::chrono::steady_clock::now() + 100ms;
    // Serves as a sleep that still idles the window in the CallsIdle variant, giving a premature
    // leave 100 ms to show up.
    waitUntil([&] { return std::chrono::steady_clock::now() > settled; });
    for (const auto& e : listener.events()) EXPECT_NE(e.kind, "leave") << "left while the drag went on";
    host.button(Button1, false);
    ASSERT_TRUE(waitForEvents(3));
    const auto events = listener.eventsBut("move");
    EXPECT_EQ(events[1], (Received{"up", kWidth + 12, 32, static_cast<int>(MouseButton::Left), 0}));
    EXPECT_EQ(events[2].kind, "leave");
}

// Nothing pumps here, so every tick comes from the window's own thread; 400 ms at 16 ms per tick
// is about 25 ticks, hence the bounds of 12 and 26.
TEST_F(EditorWindowTicks, TicksOnItsOwnWhenTheHostDoesNotCallIdle) {
    const int before = listener.ticks;
    std::this_thread::sleep_for(400ms);
    const int ownTicks = listener.ticks - before;
    EXPECT_GE(ownTicks, 12) << "about 25 ticks of 16 ms were due";
    EXPECT_LE(ownTicks, 26) << "no faster than one tick per 16 ms";
}

// A 1 ms call time widens each listener call while a second thread drives pointer motion and the
// main thread pumps. 500 ms at 16 ms per tick is about 31 ticks, so at most 32 means idle and the
// window's timer share one pace rather than each adding ticks.
TEST_F(EditorWindowTicks, HostIdleAndTheWindowsThreadTakeTurns) {
    // Slow calls give a second thread every chance to come in during one.
    listener.callTime = 1ms;
    const int start = listener.ticks;
    const auto until = std::chrono::steady_clock::now() + 500ms;
    std::thread mover([&] {
        for (int i = 0; std::chrono::steady_clock::now() < until; ++i) host.moveTo(child, 10 + i % 50, 10);
    });
    while (std::chrono::steady_clock::now() < until) window->pumpEvents();
    mover.join();
    EXPECT_FALSE(listener.overlapped);
    EXPECT_LE(listener.ticks - start, 32) << "idle and the window's timer together keep the 16 ms pace";
}

TEST_P(EditorWindowInput, KeysTheEditorRefusesGoToTheHostWindow) {
    // A listener that records the key and then reports it unhandled.
    struct Refusing : RecordingListener {
        bool onKeyDown(uint32_t key, uint32_t modifiers) override {
            RecordingListener::onKeyDown(key, modifiers);
            return false;
        }
    } refusing;
    auto other = openChild(parent, refusing);
    ASSERT_NE(other, nullptr);
    const auto otherChild = static_cast<Window>(reinterpret_cast<uintptr_t>(other->nativeHandle()));
    host.moveTo(otherChild, 5, 5);
    host.type(XK_space);
    XEvent forwarded{};
    // The second window is the one idled here. XCheckTypedWindowEvent polls the host connection
    // without blocking for a KeyPress forwarded to the parent.
    const bool arrived = waitUntil(
        [&] { return XCheckTypedWindowEvent(host.display(), parent, KeyPress, &forwarded) == True; }, other.get());
    ASSERT_TRUE(arrived);
    EXPECT_EQ(XLookupKeysym(&forwarded.xkey, 0), static_cast<KeySym>(XK_space));
}

TEST(EditorWindowX11, SurvivesItsParentBeingDestroyedFirst) {
    REQUIRE_XVFB();
    HostDisplay host;
    ASSERT_TRUE(host.ready());
    // The host's own error handler must still hear about its own errors.
    static std::atomic<int> hostErrors{0};
    // The lambda has no captures so it can convert to Xlib's function pointer, which is why the
    // counter is static. The first expectation shows the host's handler still receives its own
    // errors while the window exists.
    XSetErrorHandler([](Display*, XErrorEvent*) { ++hostErrors; return 0; });
    const Window parent = host.createParent(kWidth + 40, kHeight + 40);
    RecordingListener listener;
    auto window = openChild(parent, listener);
    ASSERT_NE(window, nullptr);
    XDestroyWindow(host.display(), parent);
    XSync(host.display(), False);
    std::this_thread::sleep_for(50ms);
    // Pumping and presenting after the parent is gone must return normally.
    for (int i = 0; i < 5; ++i) {
        window->pumpEvents();
        const PixelRect all{0, 0, kWidth, kHeight};
        window->present(&all, 1);
    }
    XMapWindow(host.display(), parent);  // the host's own mistake: BadWindow
    XSync(host.display(), False);
    EXPECT_EQ(hostErrors, 1);
    window.reset();
    XMapWindow(host.display(), parent);
    XSync(host.display(), False);
    EXPECT_EQ(hostErrors, 2) << "the host's handler is back once the window is gone";
    XSetErrorHandler(nullptr);
}

TEST(EditorWindowX11, SurvivesTheServerGoingAway) {
    REQUIRE_XVFB();
    auto host = std::make_unique<HostDisplay>();
    ASSERT_TRUE(host->ready());
    // A real host's connection dies with the server too; this one survives to see the window's fate.
    XSetIOErrorHandler([](Display*) { return 0; });
    XSetIOErrorExitHandler(host->display(), [](Display*, void*) {}, nullptr);
    RecordingListener listener;
    auto window = openChild(host->createParent(kWidth + 40, kHeight + 40), listener);
    ASSERT_NE(window, nullptr);
    host->server().stop();
    std::this_thread::sleep_for(100ms);
    window->pumpEvents();
    const PixelRect all{0, 0, kWidth, kHeight};
    window->present(&all, 1);
    const int ticks = listener.ticks;
    std::this_thread::sleep_for(100ms);
    EXPECT_GT(listener.ticks, ticks) << "the editor keeps ticking without a server";
    // The window is destroyed before the host connection, while its server is already gone.
    window.reset();
    host.reset();
    XSetIOErrorHandler(nullptr);
}

TEST(EditorWindowX11, DestroyedWhileInputArrivesCallsNoMore) {
    REQUIRE_XVFB();
    HostDisplay host;
    ASSERT_TRUE(host.ready());
    const Window parent = host.createParent(kWidth + 40, kHeight + 40);
    std::atomic<bool> stop{false};
    // A second client moves the pointer over the window the whole time.
    std::thread mover([&] {
        // The pointer thread opens its own connection rather than sharing the host's display with
        // the main thread.
        Display* display = XOpenDisplay(host.server().display().c_str());
        for (int i = 0; !stop; ++i) {
            XTestFakeMotionEvent(display, 0, 20 + i % 200, 30 + i % 100, CurrentTime);
            XTestFakeButtonEvent(display, Button1, i % 2 == 0, CurrentTime);
            XFlush(display);
            std::this_thread::sleep_for(1ms);
        }
        XTestFakeButtonEvent(display, Button1, False, CurrentTime);
        XCloseDisplay(display);
    });
    for (int round = 0; round < 20; ++round) {
        RecordingListener listener;
        auto window = openChild(parent, listener);
        ASSERT_NE(window, nullptr);
        // Sleeps of 0, 7, 14, 21 and 28 ms make each destruction land at a different point in the
        // stream of input.
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 5 * 7));
        window->pumpEvents();
        // The listener drops its window pointer before the window is destroyed.
        listener.window = nullptr;
        window.reset();
        // Any listener call in the 5 ms after reset would change this count.
        const int calls = listener.calls;
        std::this_thread::sleep_for(5ms);
        EXPECT_EQ(listener.calls, calls) << "a call after the window was destroyed";
        EXPECT_FALSE(listener.overlapped);
    }
    stop = true;
    mover.join();
}

TEST(EditorWindowX11, TopLevelWindowReportsTheCloseRequest) {
    REQUIRE_XVFB();
    HostDisplay host;
    ASSERT_TRUE(host.ready());
    RecordingListener listener;
    auto window = EditorWindow::createTopLevel("Orvalis 2 – Editor", kWidth, kHeight, listener);
    ASSERT_NE(window, nullptr);
    listener.window = window.get();
    const auto topLevel = static_cast<Window>(reinterpret_cast<uintptr_t>(window->nativeHandle()));

    char* name = nullptr;
    // Reads back the title that createTopLevel set; XFree releases the string Xlib allocated.
    XFetchName(host.display(), topLevel, &name);
    EXPECT_STREQ(name, "Orvalis 2 – Editor");
    XFree(name);
    EXPECT_TRUE(pumpUntil(*window, [&] {
        return host.capture(topLevel, kWidth, kHeight) == expectedColours(listener, kWidth, kHeight);
    }));

    // What a window manager sends when the user clicks the close box.
    XEvent message{};
    // A WM_PROTOCOLS client message carrying WM_DELETE_WINDOW, sent and synced before
    // runUntilClosed starts, so the loop finds it and returns and the join does not hang.
    message.xclient.type = ClientMessage;
    message.xclient.window = topLevel;
    message.xclient.message_type = XInternAtom(host.display(), "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(XInternAtom(host.display(), "WM_DELETE_WINDOW", False));
    message.xclient.data.l[1] = CurrentTime;
    XSendEvent(host.display(), topLevel, False, NoEventMask, &message);
    XSync(host.display(), False);
    std::thread closer([&] { window->runUntilClosed(); });
    closer.join();
    EXPECT_EQ(listener.eventsBut("move").back().kind, "close");
}

}  // namespace
