// The native window that shows the editor. The editor draws into an RGBA
// framebuffer of its own and never makes an OS call; this window only copies
// that framebuffer to the screen and turns the system's input into the calls
// of EditorWindowListener. Linux (Xlib) and Windows (Win32) implement it side
// by side behind this one header.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

// Modifier keys held during an input event, as a bit set.
enum Modifier : uint32_t {
    kModifierShift = 1u << 0,
    kModifierControl = 1u << 1,
    kModifierAlt = 1u << 2,
    kModifierSuper = 1u << 3,  // the Windows or Command key
};

enum class MouseButton : uint8_t { Left, Middle, Right };

// Keys that are not text. Text arrives as its Unicode code point instead.
enum class Key : uint32_t {
    None = 0,
    Enter = 0x110000,
    Escape,
    Backspace,
    Delete,
    Tab,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    PageUp,
    PageDown,
};

// Whether onKeyDown passes this code point as text: no control character
// (C0, DEL, C1), nothing beyond Unicode (where the Key values lie).
inline bool isTextCodePoint(uint32_t codePoint) {
    return codePoint >= 0x20 && codePoint != 0x7F && !(codePoint >= 0x80 && codePoint < 0xA0) &&
           codePoint < 0x110000;
}

struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;   // exclusive
    int bottom = 0;  // exclusive
};

// The pixels to show: 32-bit RGBA (bytes R, G, B, A in memory), row by row,
// `stride` pixels from one row to the next.
struct FramebufferView {
    const uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// Implemented by the editor. Every call arrives on one thread at a time (the
// host's UI thread, or the window's own event thread while it holds the
// window's lock), never two at once. Calls may start as soon as the window is
// created and stop only when its destructor returns, so the listener must be
// ready before it creates the window, and must not destroy the window from
// inside one of these calls.
class EditorWindowListener {
public:
    virtual ~EditorWindowListener() = default;
    // clickCount is 2 for the second click of a double-click.
    virtual void onMouseDown(int x, int y, MouseButton button, uint32_t modifiers, int clickCount) = 0;
    virtual void onMouseMove(int x, int y, uint32_t modifiers) = 0;
    virtual void onMouseUp(int x, int y, MouseButton button, uint32_t modifiers) = 0;
    // Positive steps turn the wheel away from the user; one notch is 1.0.
    virtual void onMouseWheel(int x, int y, float steps, uint32_t modifiers) = 0;
    // A sideways wheel or tilt; positive steps go right.
    virtual void onMouseWheelHorizontal(int /*x*/, int /*y*/, float /*steps*/, uint32_t /*modifiers*/) {}
    virtual void onMouseLeave() = 0;
    // `key` is a Unicode code point for text, or a value of Key. True when taken.
    virtual bool onKeyDown(uint32_t key, uint32_t modifiers) = 0;
    // The 16 ms tick: redraws, panel motion, smoothing. The listener asks for
    // what changed to be shown by calling EditorWindow::present.
    virtual void onTick() = 0;
    // The pixels the window shows; valid until the next listener call.
    virtual FramebufferView framebuffer() = 0;
    // The user closed a top-level window (never sent for a child window).
    virtual void onCloseRequest() {}
};

class EditorWindow {
public:
    virtual ~EditorWindow() = default;

    // A child of the host's window (an X11 Window id or an HWND, as the host
    // passes it to effEditOpen). Null when the system refuses.
    static std::unique_ptr<EditorWindow> createChild(void* parent, int width, int height,
                                                     EditorWindowListener& listener);
    // A top-level window of its own, for trying the editor without a host.
    static std::unique_ptr<EditorWindow> createTopLevel(const char* title, int width, int height,
                                                        EditorWindowListener& listener);

    // Copies these rectangles of the listener's framebuffer to the screen, and
    // returns once they are shown. Call it from a listener call or from the
    // thread that created the window.
    virtual void present(const PixelRect* dirty, int count) = 0;
    // Handles the input the system has queued and runs the tick when it is
    // due. The plug-in calls it from effEditIdle; the window also ticks on its
    // own, so a host that calls idle rarely still animates.
    virtual void pumpEvents() = 0;
    // Pumps until a top-level window is closed by the user.
    virtual void runUntilClosed() = 0;
    // The X11 Window id or the HWND.
    virtual void* nativeHandle() const = 0;
};

}  // namespace platform
