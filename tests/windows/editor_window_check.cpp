// The editor's Win32 window, run under Wine: it shows the framebuffer pixel
// for pixel, ticks from its own timer, turns SendInput mouse and keyboard
// input into listener calls (double-clicks, drags captured outside, wheels,
// text), passes declined keys to the host's window, reports a top-level
// window's close request and survives its parent being destroyed first.
// Prints every failed check and ends with "N passed, N failed".
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/recording_window_listener.h"
#include "windows/win32_host.h"

using namespace window_test;
using namespace win32_host;
using platform::Key;

namespace {

// Turns each received event into "{kind x,y detail d mods m steps s}" and joins them, so a failed
// expectation prints what arrived and what was expected side by side.
std::string describe(const std::vector<Received>& events) {
    std::string text;
    for (const auto& e : events) {
        text += "{" + e.kind + " " + std::to_string(e.x) + "," + std::to_string(e.y) + " detail " +
                std::to_string(e.detail) + " mods " + std::to_string(e.modifiers) + " steps " +
                std::to_string(e.steps) + "} ";
    }
    return text;
}

// Uses Received's == on the whole vector, so order and count matter as well as values. One
// mismatch anywhere fails this single check, and its message carries both lists.
void expectEvents(const std::vector<Received>& got, const std::vector<Received>& expected, const std::string& what) {
    check(got == expected, what + ": got " + describe(got) + " expected " + describe(expected));
}

// SendInput only queues the press or release for whichever window has the keyboard focus. Nothing
// reaches the editor until a message loop dispatches it.
void sendKey(WORD virtualKey, bool press) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.dwFlags = press ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

// Modifiers go down before the key and come up after it, in the same order. The 20 ms loop at the
// end lets the listener take each key before the next is queued. Example: type('C', {VK_CONTROL})
// sends Ctrl down, C down, C up, Ctrl up.
void type(WORD virtualKey, std::vector<WORD> held = {}) {
    for (WORD modifier : held) sendKey(modifier, true);
    sendKey(virtualKey, true);
    sendKey(virtualKey, false);
    for (WORD modifier : held) sendKey(modifier, false);
    runHostLoop(20);
}

// Each UTF-16 unit is sent as its own KEYEVENTF_UNICODE press and release, with no virtual key. A
// character beyond the 16-bit range therefore arrives as two surrogate units, which the window
// must join into one code point.
void typeUnicode(const std::wstring& text) {
    for (wchar_t unit : text) {
        INPUT input[2] = {};
        for (auto& i : input) {
            i.type = INPUT_KEYBOARD;
            i.ki.wScan = unit;
            i.ki.dwFlags = KEYEVENTF_UNICODE;
        }
        // Only the second input of each pair is the release.
        input[1].ki.dwFlags |= KEYEVENTF_KEYUP;
        SendInput(2, input, sizeof input[0]);
    }
    runHostLoop(20);
}

// The unique_ptr returned here owns the window, while listener.window is a plain copy of it. That
// copy dangles once the caller drops or resets the window.
std::unique_ptr<platform::EditorWindow> openChild(HWND host, RecordingListener& listener) {
    auto window = platform::EditorWindow::createChild(host, kWidth, kHeight, listener);
    listener.window = window.get();
    return window;
}

void checkPicture(HWND host) {
    RecordingListener listener;
    auto window = openChild(host, listener);
    check(window != nullptr, "the child window is created");
    if (!window) return;
    HWND child = static_cast<HWND>(window->nativeHandle());
    // runHostLoop returns as soon as the predicate holds, so 2000 ms is only a limit. The GDI
    // read-back matches only after a paint has gone through the loop.
    check(runHostLoop(2000, [&] { return capture(child, kWidth, kHeight) == expectedColours(listener); }),
          "the window shows the framebuffer pixel for pixel");
    // Once repaintOnTick is set, the check waits for listener.shift() to reach 1 and for the
    // capture to equal expectedColours again. This means a present issued from a timer tick must
    // reach the screen, not just the first paint.
    listener.repaintOnTick = true;
    check(runHostLoop(2000, [&] { return listener.shift() == 1 && capture(child, kWidth, kHeight) == expectedColours(listener); }),
          "a present from the tick is shown");

    // At one tick per 16 ms, 500 ms gives about 31 ticks. The range 12..40 leaves slack for the
    // loop's 1 ms sleeps and timer jitter.
    const int before = listener.ticks;
    runHostLoop(500);
    const int ticks = listener.ticks - before;
    check(ticks >= 12 && ticks <= 40, "the window's timer ticks about every 16 ms: " + std::to_string(ticks));
    check(!listener.overlapped, "listener calls never overlap");
}

void checkMouse(HWND host) {
    RecordingListener listener;
    auto window = openChild(host, listener);
    if (!window) return;
    HWND child = static_cast<HWND>(window->nativeHandle());
    // Received keeps the button in its detail field. A down carries 10 + button, the second press
    // of a double-click carries 20 + button, and an up carries the bare button.
    const int left = static_cast<int>(MouseButton::Left), right = static_cast<int>(MouseButton::Right);

    // Three quick left clicks on one spot are expected as single, double, then single again. So
    // the click count starts over after a double-click instead of growing to a triple.
    moveTo(child, 30, 40);
    click(MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    click(MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    click(MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    moveTo(child, 100, 40);
    click(MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
    // Wheel data is in WHEEL_DELTA units and arrives as steps of 1.0, -2.0 and 1.0. So one notch
    // is one step, the sign is kept, and the horizontal wheel is reported as "hwheel".
    sendMouse(MOUSEEVENTF_WHEEL, WHEEL_DELTA);
    sendMouse(MOUSEEVENTF_WHEEL, -2 * WHEEL_DELTA);
    sendMouse(MOUSEEVENTF_HWHEEL, WHEEL_DELTA);
    runHostLoop(50);
    // Moves are dropped from the comparison because how many arrive depends on SetCursorPos and
    // timing.
    expectEvents(listener.eventsBut("move"),
                 {{"down", 30, 40, 10 + left}, {"up", 30, 40, left}, {"down", 30, 40, 20 + left},
                  {"up", 30, 40, left}, {"down", 30, 40, 10 + left}, {"up", 30, 40, left},
                  {"down", 100, 40, 10 + right}, {"up", 100, 40, right}, {"wheel", 100, 40, 0, 0, 1.0f},
                  {"wheel", 100, 40, 0, 0, -2.0f}, {"hwheel", 100, 40, 0, 0, 1.0f}},
                 "clicks, a double-click, wheels");
    listener.clear();

    // A drag that leaves the window keeps reporting to it until the release.
    sendMouse(MOUSEEVENTF_LEFTDOWN);
    // The down lands at 100, 40 because the cursor is still where the right click left it.
    runHostLoop(20);
    // The pointer leaves the client area by 30 px while the button is held. The up is still
    // reported to the editor at kWidth + 30, a point outside it, and "leave" follows only after
    // that release.
    moveTo(child, kWidth + 30, 50);
    sendMouse(MOUSEEVENTF_LEFTUP);
    runHostLoop(100);
    expectEvents(listener.eventsBut("move"),
                 {{"down", 100, 40, 10 + left}, {"up", kWidth + 30, 50, left}, {"leave"}},
                 "a drag captured outside the window, then the pointer leaves");
    listener.clear();

    // Another window takes the mouse in the middle of a drag (a dialog does):
    // the editor hears the button come up instead of waiting for it forever.
    moveTo(child, 60, 70);
    sendMouse(MOUSEEVENTF_LEFTDOWN);
    runHostLoop(20);
    // The host takes the capture while the left button is still down. The editor must report an up
    // at the last point, 60, 70, although no real release was sent.
    SetCapture(host);
    runHostLoop(20);
    expectEvents(listener.eventsBut("move"), {{"down", 60, 70, 10 + left}, {"up", 60, 70, left}},
                 "a drag whose capture is taken away ends");
    // Capture and button are released so no button stays held afterwards. The events list is not
    // compared again, so only the overlap check sees what follows.
    ReleaseCapture();
    sendMouse(MOUSEEVENTF_LEFTUP);
    runHostLoop(20);
    check(!listener.overlapped, "listener calls never overlap");
}

void checkKeys(HWND host) {
    RecordingListener listener;
    auto window = openChild(host, listener);
    if (!window) return;
    HWND child = static_cast<HWND>(window->nativeHandle());
    moveTo(child, 10, 10);
    click(MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);  // the click gives the editor the keyboard
    // Drops the focusing click's down and up so only key events are compared.
    listener.clear();

    // Plain A is expected as 'a' and Shift+A as 'A' with the shift modifier, so letters arrive as
    // the character typed. Ctrl+C arrives as 'c' with control, not as a control code. Navigation
    // keys arrive as Key values, and the Unicode input as the code points 0xE9 and 0x1F3B9.
    type('A');
    type('A', {VK_SHIFT});
    type('C', {VK_CONTROL});
    type(VK_RETURN);
    type(VK_LEFT, {VK_SHIFT});
    type(VK_NEXT);
    typeUnicode(L"\u00e9\U0001F3B9");
    runHostLoop(50);
    const auto shift = platform::kModifierShift;
    expectEvents(listener.eventsBut("move"),
                 {{"key", 0, 0, 'a'}, {"key", 0, 0, 'A', shift}, {"key", 0, 0, 'c', platform::kModifierControl},
                  {"key", 0, 0, static_cast<int>(Key::Enter)}, {"key", 0, 0, static_cast<int>(Key::Left), shift},
                  {"key", 0, 0, static_cast<int>(Key::PageDown)}, {"key", 0, 0, 0xE9}, {"key", 0, 0, 0x1F3B9}},
                 "text, Ctrl chords and key values");

    // F5 is no key the editor knows: the host's window gets it.
    hostKeys.clear();
    // hostKeys is filled from WM_KEYDOWN in the host's window procedure. The vector holds exactly
    // one VK_F5 only if the editor passes that key-down to its parent once.
    type(VK_F5);
    check(hostKeys == std::vector<WPARAM>{VK_F5}, "a key the editor declines reaches the host's window");
}

void checkCloseRequest() {
    RecordingListener listener;
    // The window has no parent, and its title is given as UTF-8 bytes.
    auto window = platform::EditorWindow::createTopLevel("Orvalis 2 \xe2\x80\x93 Editor", kWidth, kHeight, listener);
    check(window != nullptr, "a top-level window is created");
    if (!window) return;
    HWND topLevel = static_cast<HWND>(window->nativeHandle());
    wchar_t title[64] = {};
    // A title longer than 63 units would be cut off by GetWindowTextW and the comparison would
    // fail.
    GetWindowTextW(topLevel, title, 64);
    // The multi-byte UTF-8 sequence must come back as its one UTF-16 unit, so the title has to be
    // converted from UTF-8 rather than from the ANSI code page.
    check(std::wstring(title) == L"Orvalis 2 \u2013 Editor", "the title is UTF-8 text");
    RECT client{};
    GetClientRect(topLevel, &client);
    // The client area, not the outer frame, must equal kWidth by kHeight, so the frame is added
    // around the requested size.
    check(client.right == kWidth && client.bottom == kHeight, "the client area has the editor's size");
    // WM_CLOSE is posted before runUntilClosed, which has to pump it and return. If it never
    // returns on the close, the check hangs here, and the last recorded event must be "close".
    PostMessageW(topLevel, WM_CLOSE, 0, 0);
    window->runUntilClosed();
    check(!listener.events().empty() && listener.events().back().kind == "close", "the close request is reported");
}

void checkParentDestroyedFirst() {
    // This check makes its own host window, because main has already destroyed the shared one.
    HWND host = createHostWindow(kWidth + 80, kHeight + 100);
    RecordingListener listener;
    auto window = openChild(host, listener);
    if (!window) return;
    runHostLoop(50);
    // Destroying the parent destroys the child window too. pumpEvents lets the editor notice;
    // present on a window that is gone must then return for the checks to run.
    DestroyWindow(host);
    window->pumpEvents();
    const PixelRect all{0, 0, kWidth, kHeight};
    window->present(&all, 1);
    check(window->nativeHandle() == nullptr, "the window knows it is gone with its parent");
    // Calls are counted before 100 ms of loop and the reset. Any tick, paint or teardown callback
    // after the window is gone would raise the count.
    const int calls = listener.calls;
    runHostLoop(100);
    window.reset();
    check(listener.calls == calls, "no listener calls once the window is gone");
}

}  // namespace

// The first three checks share one host window, which is destroyed before the checks that build
// their own. The pass and fail counters and hostKeys are globals shared by every check.
int main() {
    HWND host = createHostWindow(kWidth + 80, kHeight + 100);
    checkPicture(host);
    checkMouse(host);
    checkKeys(host);
    DestroyWindow(host);
    checkCloseRequest();
    checkParentDestroyedFirst();
    return report();
}
