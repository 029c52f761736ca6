// The editor's window on Windows: a Win32 window that belongs to the thread
// that creates it (the host's UI thread). Its messages arrive through that
// thread's message loop or through pumpEvents, so listener calls are never
// concurrent; a 16 ms WM_TIMER ticks when the host's idle calls are rare.
#include "platform/editor_window.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
// Timer id given to SetTimer and KillTimer and checked at WM_TIMER, so any other timer on this
// window is not taken for a tick.
constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMilliseconds = 16;
// WM_TIMER comes a little early or late; idle that ticked just now still counts.
constexpr auto kShortestTickGap = std::chrono::milliseconds(8);
// Used by pumpEvents: it ticks only when 16 ms have passed since the last tick, so a host that
// pumps every 5 ms still gets about one onTick per 16 ms.
constexpr auto kTickPeriod = std::chrono::milliseconds(kTickMilliseconds);
// Registered by WindowClass and passed to CreateWindowExW; the same name is unregistered when the
// last window is gone.
constexpr wchar_t kClassName[] = L"Orvalis2EditorWindow";

// Declared ahead because WindowClass stores its address, while its definition needs
// Win32EditorWindow, which comes later.
LRESULT CALLBACK windowProcedure(HWND, UINT, WPARAM, LPARAM);

// Looks up the module that holds this function's code by address, which is the DLL rather than the
// host executable. UNCHANGED_REFCOUNT adds no reference, so nothing has to be freed. If the call
// fails, the result is null.
HINSTANCE thisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&thisModule), &module);
    return module;
}

// A DLL's window classes outlive it unless it unregisters them, and a class
// left behind would call into an unloaded module: the class lives exactly as
// long as our windows do.
class WindowClass {
public:
    // A count guarded by a mutex: the first acquire registers the class, and later ones only
    // count. A failed registration leaves the count unchanged, so the next acquire tries again.
    // Each successful acquire is matched by one release in the destructor.
    static bool acquire() {
        std::lock_guard lock(mutex());
        if (users() == 0) {
            WNDCLASSEXW description{};
            description.cbSize = sizeof description;
            // CS_DBLCLKS makes Windows send the WM_*BUTTONDBLCLK messages that handle turns into a
            // clickCount of 2.
            description.style = CS_DBLCLKS;
            description.lpfnWndProc = &windowProcedure;
            description.hInstance = thisModule();
            description.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
            description.lpszClassName = kClassName;
            if (RegisterClassExW(&description) == 0) return false;
        }
        ++users();
        return true;
    }

    // Unregisters when the count returns to zero. The destructor calls this only after
    // DestroyWindow, so no window of the class is left at that moment.
    static void release() {
        std::lock_guard lock(mutex());
        if (--users() == 0) UnregisterClassW(kClassName, thisModule());
    }

private:
    // Function-local statics are built on first use, and since C++11 that is thread-safe, so the
    // lock and the count exist before any window does.
    static std::mutex& mutex() {
        static std::mutex instance;
        return instance;
    }
    static int& users() {
        static int instance = 0;
        return instance;
    }
};

// GetKeyState gives the modifier state as of the message being handled, not the live keyboard; a
// negative value means the key is down. Either Windows key counts as Super.
uint32_t currentModifiers() {
    uint32_t modifiers = 0;
    if (GetKeyState(VK_SHIFT) < 0) modifiers |= kModifierShift;
    if (GetKeyState(VK_CONTROL) < 0) modifiers |= kModifierControl;
    if (GetKeyState(VK_MENU) < 0) modifiers |= kModifierAlt;
    if (GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0) modifiers |= kModifierSuper;
    return modifiers;
}

struct KeyOfVirtualKey {
    WPARAM virtualKey;
    Key key;
};
// Holds only keys that are not text. Letters and digits arrive through WM_CHAR or through
// keyDown's Ctrl-chord branch.
constexpr KeyOfVirtualKey kKeysOfVirtualKeys[] = {
    {VK_RETURN, Key::Enter}, {VK_ESCAPE, Key::Escape}, {VK_BACK, Key::Backspace}, {VK_DELETE, Key::Delete},
    {VK_TAB, Key::Tab},      {VK_LEFT, Key::Left},     {VK_RIGHT, Key::Right},    {VK_UP, Key::Up},
    {VK_DOWN, Key::Down},    {VK_HOME, Key::Home},     {VK_END, Key::End},        {VK_PRIOR, Key::PageUp},
    {VK_NEXT, Key::PageDown},
};

// Linear scan over the table; any other key gives Key::None, which keyDown reads as "not a named
// key".
Key keyOfVirtualKey(WPARAM virtualKey) {
    for (const auto& entry : kKeysOfVirtualKeys) {
        if (entry.virtualKey == virtualKey) return entry.key;
    }
    return Key::None;
}

// Converts in two passes. With -1 as the length, the first call counts UTF-16 units including the
// terminator, and the second call fills the buffer. For example, "Ab" gives 3 and a buffer of
// "Ab\0", and the resize trims it to 2. A null or empty text, or a failed count of 0, gives an
// empty string.
std::wstring wideFromUtf8(const char* text) {
    if (text == nullptr || *text == 0) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(std::max(length, 1)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
    wide.resize(wcslen(wide.c_str()));
    return wide;
}

// windowProcedure finds this object through the window's GWLP_USERDATA pointer and forwards every
// message to handle. handle dispatches to the private mouse, key and paint helpers, which report
// to the listener.
class Win32EditorWindow final : public EditorWindow {
public:
    Win32EditorWindow(EditorWindowListener& listener, bool topLevel) : listener_(listener), topLevel_(topLevel) {}

    // The order matters. Clearing the user-data pointer first sends the WM_DESTROY and
    // WM_NCDESTROY that DestroyWindow produces to DefWindowProcW. The class is released last, once
    // no window uses it. If the host already destroyed the window, window_ is null and only the
    // class is released.
    ~Win32EditorWindow() override {
        if (window_ != nullptr) {
            // No listener calls from here on, not even for the messages that
            // destroying the window sends.
            SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
            KillTimer(window_, kTickTimer);
            DestroyWindow(window_);
        }
        if (classAcquired_) WindowClass::release();
    }

    // Returns false for a non-positive size, a failed registration or a failed CreateWindowExW;
    // the destructor then undoes whatever was done. shown_ gets one pixel per client pixel, so
    // 800x600 gives 480000 entries. For a top-level window, AdjustWindowRectEx grows the frame so
    // that the client area, not the outer frame, is width by height.
    bool create(HWND parent, int width, int height, const char* title) {
        if (width <= 0 || height <= 0 || !WindowClass::acquire()) return false;
        classAcquired_ = true;
        width_ = width;
        height_ = height;
        shown_.assign(static_cast<size_t>(width) * height, 0);
        DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
        RECT frame{0, 0, width, height};
        if (topLevel_) {
            style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
            AdjustWindowRectEx(&frame, style, FALSE, 0);
        }
        const std::wstring caption = wideFromUtf8(title);
        // Passing this as the creation parameter lets windowProcedure attach it at WM_NCCREATE.
        // Messages sent during CreateWindowExW therefore already reach handle.
        window_ = CreateWindowExW(0, kClassName, caption.c_str(), style, topLevel_ ? CW_USEDEFAULT : 0,
                                  topLevel_ ? CW_USEDEFAULT : 0, frame.right - frame.left, frame.bottom - frame.top,
                                  parent, nullptr, thisModule(), this);
        if (window_ == nullptr) return false;
        // Recorded so that pumpEvents runs only on the thread that owns the window's messages.
        thread_ = GetCurrentThreadId();
        SetTimer(window_, kTickTimer, kTickMilliseconds, nullptr);
        if (topLevel_) ShowWindow(window_, SW_SHOWNORMAL);
        return true;
    }

    // Draws each rectangle straight onto the window's DC instead of invalidating and waiting for
    // WM_PAINT. GdiFlush sends the batched GDI calls out before returning.
    void present(const PixelRect* dirty, int count) override {
        if (window_ == nullptr || dirty == nullptr || count <= 0) return;
        HDC context = GetDC(window_);
        for (int i = 0; i < count; ++i) show(context, dirty[i]);
        ReleaseDC(window_, context);
        GdiFlush();
    }

    // dispatching_ stops a listener callback that calls pumpEvents from nesting a second loop. The
    // HWND filter removes only this window's messages and leaves the host's other windows alone.
    // Ticking afterwards keeps onTick coming when the host pumps often.
    void pumpEvents() override {
        // Messages of this window only come to the thread that made it.
        if (window_ == nullptr || GetCurrentThreadId() != thread_ || dispatching_) return;
        dispatching_ = true;
        MSG message;
        // window_ is checked on every turn because dispatching WM_NCDESTROY sets it to null.
        while (window_ != nullptr && PeekMessageW(&message, window_, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        dispatching_ = false;
        if (window_ != nullptr && Clock::now() - lastTick_ >= kTickPeriod) tick();
    }

    // A modal loop for a top-level window. It dispatches all of the thread's messages until
    // WM_CLOSE or destruction sets closeRequested_.
    void runUntilClosed() override {
        MSG message;
        while (window_ != nullptr && !closeRequested_) {
            const BOOL got = GetMessageW(&message, nullptr, 0, 0);
            // A return of 0 means WM_QUIT was taken, with its exit code in wParam; posting it
            // again lets an enclosing loop end as well.
            if (got == 0) {
                PostQuitMessage(static_cast<int>(message.wParam));  // the outer loop's to see
                return;
            }
            // A return of -1 means GetMessageW failed; the loop leaves instead of spinning.
            if (got < 0) return;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    void* nativeHandle() const override { return window_; }

    // Cases that return have used up the message. Cases that break fall through to the forwarding
    // and DefWindowProcW below, which is how keys the listener declined leave the editor.
    LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
            case WM_PAINT: paint(); return 0;
            case WM_ERASEBKGND: return 1;  // every pixel is ours
            case WM_TIMER:
                // The 8 ms gap drops a timer tick right after a pumpEvents tick. For example, if
                // pumpEvents ticks at t=100, a WM_TIMER at t=104 is skipped and one at t=110
                // ticks.
                if (wParam == kTickTimer && Clock::now() - lastTick_ >= kShortestTickGap) tick();
                return 0;
            case WM_LBUTTONDOWN: mouseDown(MouseButton::Left, lParam, 1); return 0;
            case WM_LBUTTONDBLCLK: mouseDown(MouseButton::Left, lParam, 2); return 0;
            case WM_MBUTTONDOWN: mouseDown(MouseButton::Middle, lParam, 1); return 0;
            case WM_MBUTTONDBLCLK: mouseDown(MouseButton::Middle, lParam, 2); return 0;
            case WM_RBUTTONDOWN: mouseDown(MouseButton::Right, lParam, 1); return 0;
            case WM_RBUTTONDBLCLK: mouseDown(MouseButton::Right, lParam, 2); return 0;
            case WM_LBUTTONUP: mouseUp(MouseButton::Left, lParam); return 0;
            case WM_MBUTTONUP: mouseUp(MouseButton::Middle, lParam); return 0;
            case WM_RBUTTONUP: mouseUp(MouseButton::Right, lParam); return 0;
            case WM_MOUSEMOVE: mouseMove(lParam); return 0;
            // One WM_MOUSELEAVE arrives per TrackMouseEvent request, so tracking_ is cleared and
            // mouseMove asks again. While buttons are held, leave waits for mouseUp.
            case WM_MOUSELEAVE:
                tracking_ = false;
                if (heldButtons_ == 0) leave();
                return 0;
            case WM_CAPTURECHANGED: captureLost(reinterpret_cast<HWND>(lParam)); return 0;
            case WM_MOUSEWHEEL: wheel(wParam, false); return 0;
            case WM_MOUSEHWHEEL: wheel(wParam, true); return TRUE;
            case WM_KEYDOWN:
            case WM_SYSKEYDOWN:
                if (keyDown(wParam)) return 0;
                break;
            case WM_GETDLGCODE: return DLGC_WANTALLKEYS | DLGC_WANTCHARS;  // a host's dialog must not eat Tab or Enter
            case WM_CHAR:
            case WM_SYSCHAR:
                if (character(wParam)) return 0;
                break;
            // Only a top-level window answers WM_CLOSE itself. The listener is told and
            // runUntilClosed ends, but the window stays until the destructor. For a child, the
            // message goes on to DefWindowProcW.
            case WM_CLOSE:
                if (!topLevel_) break;
                listener_.onCloseRequest();
                closeRequested_ = true;
                return 0;
            // From here on, present, pumpEvents and runUntilClosed see a null window_ and do
            // nothing, and the destructor skips DestroyWindow.
            case WM_NCDESTROY:
                window_ = nullptr;  // the host destroyed its window, and ours with it
                closeRequested_ = true;
                break;
            default: break;
        }
        if (!topLevel_ && isKeyMessage(message)) {
            // Keys the editor does not want (the host's shortcuts) go on to
            // the host's window, which would have had them without us.
            return SendMessageW(GetParent(window), message, wParam, lParam);
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    // Called from windowProcedure at WM_NCCREATE, before CreateWindowExW returns.
    void attach(HWND window) { window_ = window; }

private:
    // Only these two are sent to the parent; WM_SYSKEYDOWN and WM_SYSCHAR go to DefWindowProcW.
    static bool isKeyMessage(UINT message) { return message == WM_KEYDOWN || message == WM_CHAR; }

    // Framebuffer pixels are R, G, B, A bytes; a 32-bit DIB wants B, G, R, X.
    void convert(const FramebufferView& source, const PixelRect& rect) {
        // Only pixels inside rect are rewritten, and the rest of shown_ keeps earlier frames.
        // Source rows advance by stride, and shown_ rows by width_. For example, p = 0x80332211 (R
        // 0x11, G 0x22, B 0x33) becomes 0xFF112233, whose bytes in memory are 33 22 11 FF.
        for (int y = rect.top; y < rect.bottom; ++y) {
            const uint32_t* in = source.pixels + static_cast<size_t>(y) * source.stride;
            uint32_t* out = shown_.data() + static_cast<size_t>(y) * width_;
            for (int x = rect.left; x < rect.right; ++x) {
                const uint32_t p = in[x];
                out[x] = ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu) | 0xFF000000u;
            }
        }
    }

    // Clips to the window and the framebuffer alike. For example, dirty {-5, 10, 900, 50} on an
    // 800-wide window over a 1024-wide framebuffer becomes {0, 10, 800, 50}. A missing framebuffer
    // or an empty result draws nothing.
    void show(HDC context, const PixelRect& dirty) {
        const FramebufferView source = listener_.framebuffer();
        if (source.pixels == nullptr) return;
        const PixelRect rect{std::max(dirty.left, 0), std::max(dirty.top, 0),
                             std::min({dirty.right, width_, source.width}),
                             std::min({dirty.bottom, height_, source.height})};
        if (rect.left >= rect.right || rect.top >= rect.bottom) return;
        convert(source, rect);
        // The DIB is the band of rows the rectangle spans, top row first.
        const int rows = rect.bottom - rect.top;
        // The negative height makes the DIB top-down. The DIB is width_ pixels wide and rows tall,
        // and the bits pointer starts at row rect.top of shown_.
        BITMAPINFO format{};
        format.bmiHeader.biSize = sizeof format.bmiHeader;
        format.bmiHeader.biWidth = width_;
        format.bmiHeader.biHeight = -rows;
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        // Copies the rectangle's width and rows, taken from column rect.left and band row 0, to
        // the same place in the window.
        SetDIBitsToDevice(context, rect.left, rect.top, static_cast<DWORD>(rect.right - rect.left),
                          static_cast<DWORD>(rows), rect.left, 0, 0, static_cast<UINT>(rows),
                          shown_.data() + static_cast<size_t>(rect.top) * width_, &format, DIB_RGB_COLORS);
    }

    // BeginPaint and EndPaint validate the update region. Its bounding box is drawn again from the
    // listener's current framebuffer through show.
    void paint() {
        PAINTSTRUCT paintState;
        HDC context = BeginPaint(window_, &paintState);
        const RECT& r = paintState.rcPaint;
        show(context, {static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                       static_cast<int>(r.bottom)});
        EndPaint(window_, &paintState);
    }

    // The time is taken before onTick, so the gap counts from the start of the tick, however long
    // the listener takes.
    void tick() {
        lastTick_ = Clock::now();
        listener_.onTick();
    }

    // Held buttons are bits indexed by MouseButton. Capture is taken on the first press and given
    // back only when the last button goes up.
    void mouseDown(MouseButton button, LPARAM lParam, int clickCount) {
        hovering_ = true;
        if (GetFocus() != window_) SetFocus(window_);  // keys come to us while the editor is in use
        if (heldButtons_ == 0) SetCapture(window_);    // the drag goes on outside the window
        heldButtons_ |= 1u << static_cast<unsigned>(button);
        lastPoint_ = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        listener_.onMouseDown(lastPoint_.x, lastPoint_.y, button, currentModifiers(), clickCount);
    }

    void mouseUp(MouseButton button, LPARAM lParam) {
        const unsigned bit = 1u << static_cast<unsigned>(button);
        // A release with no recorded press is dropped, such as a press made elsewhere or one
        // captureLost has already reported.
        if ((heldButtons_ & bit) == 0) return;
        heldButtons_ &= ~bit;
        lastPoint_ = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // heldButtons_ is already cleared, so the WM_CAPTURECHANGED that ReleaseCapture sends
        // reports nothing twice.
        if (heldButtons_ == 0) ReleaseCapture();
        listener_.onMouseUp(lastPoint_.x, lastPoint_.y, button, currentModifiers());
        // After a drag the point can lie outside the client area, even negative. With no buttons
        // held, the deferred leave is sent now.
        const bool inside = lastPoint_.x >= 0 && lastPoint_.y >= 0 && lastPoint_.x < width_ && lastPoint_.y < height_;
        if (heldButtons_ == 0 && !inside) leave();
    }

    // Someone else took the mouse during a drag (a dialog, the host): the
    // editor must not wait for releases it will never get.
    void captureLost(HWND newOwner) {
        // A capture change to this same window is ignored. heldButtons_ is cleared before the
        // synthetic onMouseUp calls, so a listener acting during them sees no held buttons. Each
        // button is released at the last known point.
        if (newOwner == window_ || heldButtons_ == 0) return;
        const unsigned held = heldButtons_;
        heldButtons_ = 0;
        for (MouseButton button : {MouseButton::Left, MouseButton::Middle, MouseButton::Right}) {
            if (held & (1u << static_cast<unsigned>(button))) {
                listener_.onMouseUp(lastPoint_.x, lastPoint_.y, button, currentModifiers());
            }
        }
    }

    void mouseMove(LPARAM lParam) {
        hovering_ = true;
        if (!tracking_) {
            // TME_LEAVE asks for a single WM_MOUSELEAVE. If the request fails, tracking_ stays
            // false and the next move tries again.
            TRACKMOUSEEVENT request{sizeof request, TME_LEAVE, window_, 0};
            tracking_ = TrackMouseEvent(&request) != FALSE;
        }
        lastPoint_ = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        listener_.onMouseMove(lastPoint_.x, lastPoint_.y, currentModifiers());
    }

    void leave() {
        if (!hovering_) return;
        hovering_ = false;
        listener_.onMouseLeave();
    }

    // Wheel turns come in notches of 120. Where the pointer was is taken from
    // the message queue: not every system puts screen coordinates into
    // WM_MOUSEHWHEEL's lParam (Wine gives client ones).
    void wheel(WPARAM wParam, bool sideways) {
        // GetMessagePos packs screen x and y as signed 16-bit halves. GET_X_LPARAM and
        // GET_Y_LPARAM keep negative values from monitors left of or above the primary one.
        const DWORD position = GetMessagePos();
        POINT point{GET_X_LPARAM(position), GET_Y_LPARAM(position)};
        ScreenToClient(window_, &point);
        // For example, a notch of 120 gives 1.0 and a touchpad delta of 30 gives 0.25; negative
        // values mean back or left.
        const float steps = static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) / WHEEL_DELTA;
        if (sideways) {
            listener_.onMouseWheelHorizontal(point.x, point.y, steps, currentModifiers());
        } else {
            listener_.onMouseWheel(point.x, point.y, steps, currentModifiers());
        }
    }

    // Keys that are not text, and Ctrl chords (whose WM_CHAR is a control
    // character, not the letter).
    bool keyDown(WPARAM virtualKey) {
        // Named keys are reported whatever the modifiers are. A Ctrl chord sends lowercase ASCII,
        // so Ctrl+S, virtual key 0x53, is reported as 0x73. A return of false lets handle pass the
        // key on.
        const uint32_t modifiers = currentModifiers();
        if (const Key key = keyOfVirtualKey(virtualKey); key != Key::None) {
            return listener_.onKeyDown(static_cast<uint32_t>(key), modifiers);
        }
        const bool chord = (modifiers & kModifierControl) && !(modifiers & kModifierAlt);  // Ctrl+Alt is AltGr
        const bool letterOrDigit = (virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9');
        if (chord && letterOrDigit) {
            const auto character = static_cast<uint32_t>(virtualKey >= 'A' && virtualKey <= 'Z' ? virtualKey + 32 : virtualKey);
            return listener_.onKeyDown(character, modifiers);
        }
        return false;
    }

    // WM_CHAR brings UTF-16 units: a surrogate pair arrives in two messages.
    bool character(WPARAM unit) {
        // A high surrogate is held and the message used up. A low surrogate with no stored high
        // one is dropped. For example, 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        if (unit >= 0xD800 && unit < 0xDC00) {
            highSurrogate_ = static_cast<uint32_t>(unit);
            return true;
        }
        uint32_t codePoint = static_cast<uint32_t>(unit);
        if (unit >= 0xDC00 && unit < 0xE000) {
            if (highSurrogate_ == 0) return true;
            codePoint = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (static_cast<uint32_t>(unit) - 0xDC00);
        }
        highSurrogate_ = 0;
        if (!isTextCodePoint(codePoint)) return true;  // Enter, Tab, Ctrl chords: answered at WM_KEYDOWN
        return listener_.onKeyDown(codePoint, currentModifiers());
    }

    // Held by reference, so the listener has to stay alive as long as the window does.
    EditorWindowListener& listener_;
    const bool topLevel_;
    bool classAcquired_ = false;
    // Set by attach during creation and cleared at WM_NCDESTROY.
    HWND window_ = nullptr;
    DWORD thread_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> shown_;  // BGRX, width_ pixels a row
    // Starts at the clock's epoch, so the first pumpEvents or WM_TIMER ticks at once.
    Clock::time_point lastTick_{};
    bool dispatching_ = false;
    bool closeRequested_ = false;
    bool tracking_ = false;
    bool hovering_ = false;
    unsigned heldButtons_ = 0;
    POINT lastPoint_{};
    // Zero means no high surrogate is waiting.
    uint32_t highSurrogate_ = 0;
};

// Every window of the class goes through here. WM_NCCREATE carries the creation parameter, so the
// owner is stored then; earlier messages, or any after the pointer is cleared, go to
// DefWindowProcW. The pointer is cleared before WM_NCDESTROY is handled, so nothing later reaches
// the object.
LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* owner = static_cast<Win32EditorWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
        owner->attach(window);
    }
    auto* owner = reinterpret_cast<Win32EditorWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (owner == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    return owner->handle(window, message, wParam, lParam);
}

// A null parent means top-level. On failure, the unique_ptr destroys the partly built object,
// which releases the class.
std::unique_ptr<EditorWindow> createWindow(HWND parent, int width, int height, const char* title,
                                           EditorWindowListener& listener) {
    auto window = std::make_unique<Win32EditorWindow>(listener, parent == nullptr);
    if (!window->create(parent, width, height, title)) return nullptr;
    return window;
}

}  // namespace

std::unique_ptr<EditorWindow> EditorWindow::createChild(void* parent, int width, int height,
                                                        EditorWindowListener& listener) {
    // IsWindow turns away a handle that does not name an existing window.
    if (parent == nullptr || !IsWindow(static_cast<HWND>(parent))) return nullptr;
    return createWindow(static_cast<HWND>(parent), width, height, nullptr, listener);
}

std::unique_ptr<EditorWindow> EditorWindow::createTopLevel(const char* title, int width, int height,
                                                           EditorWindowListener& listener) {
    // Only a top-level window has a title. A child passes nullptr, which wideFromUtf8 turns into
    // an empty caption.
    return createWindow(nullptr, width, height, title, listener);
}

}  // namespace platform
