// The editor's window on Linux: an Xlib window on a Display connection of its
// own. pumpEvents (the host's effEditIdle) handles its input and runs the
// 16 ms tick; an event thread keeps the tick's pace when idle comes late, and
// handles the input too when idle stops coming. One lock serialises both, so
// the listener is never called from two threads at once.
#include "platform/editor_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

// Xlib's None would clash with Key::None.
constexpr unsigned long kXNone = None;
#undef None

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTickPeriod = std::chrono::milliseconds(16);
// A tick that overran its period still leaves the other threads this much room.
constexpr auto kRestAfterTick = std::chrono::milliseconds(4);
// How long after the host's last idle call the event thread takes the input over.
constexpr auto kHostIdleGrace = std::chrono::milliseconds(50);
constexpr Time kDoubleClickMilliseconds = 400;
constexpr int kDoubleClickDistance = 4;

// What Xlib told us about one of our connections: protocol errors (the host's
// window can vanish under ours at any moment) and a lost connection.
struct ConnectionTrouble {
    std::atomic<unsigned> errors{0};
    std::atomic<unsigned> windowGoneErrors{0};
    std::atomic<bool> lost{false};
    XID window = 0;  // the resource whose BadWindow/BadDrawable means "gone"
};

// Xlib has one protocol-error handler and one connection-error handler for
// the whole process, and their defaults end the process. Errors on our own
// connections are only recorded; those of the host's connections go on to the
// handlers that were there before ours.
class ErrorTrap {
public:
    static void watch(Display* display, ConnectionTrouble* trouble) {
        {
            std::lock_guard lock(mutex());
            if (watched().empty()) {
                previousError() = XSetErrorHandler(&handleError);
                previousIoError() = XSetIOErrorHandler(&handleIoError);
            }
            watched().emplace_back(display, trouble);
        }
        // Called instead of exit() once our connection is lost.
        XSetIOErrorExitHandler(display, [](Display*, void*) {}, nullptr);
    }

    static void forget(Display* display) {
        std::lock_guard lock(mutex());
        std::erase_if(watched(), [display](const auto& entry) { return entry.first == display; });
        if (!watched().empty()) return;
        // Give back the handlers we replaced, unless someone has since put their own in.
        if (XErrorHandler current = XSetErrorHandler(previousError()); current != &handleError) {
            XSetErrorHandler(current);
        }
        if (XIOErrorHandler current = XSetIOErrorHandler(previousIoError()); current != &handleIoError) {
            XSetIOErrorHandler(current);
        }
    }

private:
    static ConnectionTrouble* troubleOf(Display* display) {
        for (auto& [watchedDisplay, trouble] : watched()) {
            if (watchedDisplay == display) return trouble;
        }
        return nullptr;
    }

    static int handleError(Display* display, XErrorEvent* error) {
        XErrorHandler passOn = nullptr;
        {
            std::lock_guard lock(mutex());
            if (ConnectionTrouble* trouble = troubleOf(display)) {
                trouble->errors.fetch_add(1);
                const bool gone = error->error_code == BadWindow || error->error_code == BadDrawable;
                if (gone && error->resourceid == trouble->window) trouble->windowGoneErrors.fetch_add(1);
                return 0;
            }
            passOn = previousError();
        }
        return passOn != nullptr ? passOn(display, error) : 0;
    }

    static int handleIoError(Display* display) {
        XIOErrorHandler passOn = nullptr;
        {
            std::lock_guard lock(mutex());
            if (ConnectionTrouble* trouble = troubleOf(display)) {
                trouble->lost = true;
                return 0;
            }
            passOn = previousIoError();
        }
        return passOn != nullptr ? passOn(display) : 0;
    }

    static std::mutex& mutex() {
        static std::mutex instance;
        return instance;
    }
    static std::vector<std::pair<Display*, ConnectionTrouble*>>& watched() {
        static std::vector<std::pair<Display*, ConnectionTrouble*>> instance;
        return instance;
    }
    static XErrorHandler& previousError() {
        static XErrorHandler instance = nullptr;
        return instance;
    }
    static XIOErrorHandler& previousIoError() {
        static XIOErrorHandler instance = nullptr;
        return instance;
    }
};

// Where R, G and B sit in a 32-bit pixel of the window's visual; every other
// bit (alpha of a depth-32 visual, padding of depth 24) is set.
struct PixelLayout {
    int redShift = 16;
    int greenShift = 8;
    int blueShift = 0;
    uint32_t otherBits = 0xFF000000u;

    bool isXrgb() const { return redShift == 16 && greenShift == 8 && blueShift == 0; }
};

std::optional<int> byteShiftOf(unsigned long mask) {
    const int shift = std::countr_zero(mask);
    if (mask == 0 || (mask >> shift) != 0xFF || shift % 8 != 0) return std::nullopt;
    return shift;
}

int bitsPerPixelOfDepth(Display* display, int depth) {
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    int bits = 0;
    for (int i = 0; i < count; ++i) {
        if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
    }
    if (formats != nullptr) XFree(formats);
    return bits;
}

// True-colour visuals of depth 24 or 32 with 8-bit channels in 32-bit pixels;
// the framebuffer is never converted to anything else.
std::optional<PixelLayout> pixelLayoutOf(Display* display, Visual* visual, int depth) {
    if (visual == nullptr || visual->c_class != TrueColor || (depth != 24 && depth != 32)) return std::nullopt;
    if (bitsPerPixelOfDepth(display, depth) != 32) return std::nullopt;
    const auto red = byteShiftOf(visual->red_mask);
    const auto green = byteShiftOf(visual->green_mask);
    const auto blue = byteShiftOf(visual->blue_mask);
    if (!red || !green || !blue) return std::nullopt;
    const auto colourBits = static_cast<uint32_t>(visual->red_mask | visual->green_mask | visual->blue_mask);
    return PixelLayout{*red, *green, *blue, ~colourBits};
}

// Framebuffer pixels are R, G, B, A bytes: as a little-endian word, R is the low byte.
void convertRect(const FramebufferView& source, const PixelRect& rect, const PixelLayout& layout,
                 uint32_t* target, int targetStride) {
    static_assert(std::endian::native == std::endian::little);
    const int width = rect.right - rect.left;
    for (int y = rect.top; y < rect.bottom; ++y) {
        const uint32_t* in = source.pixels + static_cast<size_t>(y) * source.stride + rect.left;
        uint32_t* out = target + static_cast<size_t>(y) * targetStride + rect.left;
        if (layout.isXrgb()) {
            for (int x = 0; x < width; ++x) {
                const uint32_t p = in[x];
                out[x] = ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu) | layout.otherBits;
            }
        } else {
            for (int x = 0; x < width; ++x) {
                const uint32_t p = in[x];
                out[x] = ((p & 0xFFu) << layout.redShift) | (((p >> 8) & 0xFFu) << layout.greenShift) |
                         (((p >> 16) & 0xFFu) << layout.blueShift) | layout.otherBits;
            }
        }
    }
}

uint32_t modifiersOf(unsigned state) {
    uint32_t modifiers = 0;
    if (state & ShiftMask) modifiers |= kModifierShift;
    if (state & ControlMask) modifiers |= kModifierControl;
    if (state & Mod1Mask) modifiers |= kModifierAlt;
    if (state & Mod4Mask) modifiers |= kModifierSuper;
    return modifiers;
}

constexpr unsigned kMouseButtonMasks = Button1Mask | Button2Mask | Button3Mask;

std::optional<MouseButton> mouseButtonOf(unsigned button) {
    switch (button) {
        case Button1: return MouseButton::Left;
        case Button2: return MouseButton::Middle;
        case Button3: return MouseButton::Right;
        default: return std::nullopt;
    }
}

struct KeyOfSym {
    KeySym sym;
    Key key;
};
constexpr KeyOfSym kKeysOfSyms[] = {
    {XK_Return, Key::Enter},      {XK_KP_Enter, Key::Enter},      {XK_Escape, Key::Escape},
    {XK_BackSpace, Key::Backspace}, {XK_Delete, Key::Delete},     {XK_KP_Delete, Key::Delete},
    {XK_Tab, Key::Tab},           {XK_ISO_Left_Tab, Key::Tab},    {XK_Left, Key::Left},
    {XK_KP_Left, Key::Left},      {XK_Right, Key::Right},         {XK_KP_Right, Key::Right},
    {XK_Up, Key::Up},             {XK_KP_Up, Key::Up},            {XK_Down, Key::Down},
    {XK_KP_Down, Key::Down},      {XK_Home, Key::Home},           {XK_KP_Home, Key::Home},
    {XK_End, Key::End},           {XK_KP_End, Key::End},          {XK_Prior, Key::PageUp},
    {XK_KP_Prior, Key::PageUp},   {XK_Next, Key::PageDown},       {XK_KP_Next, Key::PageDown},
};

Key keyOfSym(KeySym sym) {
    for (const auto& entry : kKeysOfSyms) {
        if (entry.sym == sym) return entry.key;
    }
    return Key::None;
}

// The character a key symbol stands for, when the lookup gave no text (a
// control chord such as Ctrl+C gives the control character 3, not "c").
uint32_t codePointOfSym(KeySym sym) {
    if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) return static_cast<uint32_t>(sym);
    if ((sym & 0xFF000000u) == 0x01000000u) return static_cast<uint32_t>(sym & 0x00FFFFFFu);
    return 0;
}

std::vector<uint32_t> decodeUtf8(const char* text, int length) {
    std::vector<uint32_t> codePoints;
    for (int i = 0; i < length;) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
        if (extra < 0 || i + extra >= length) break;
        uint32_t codePoint = extra == 0 ? lead : lead & (0x3Fu >> extra);
        for (int k = 1; k <= extra; ++k) {
            codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        }
        codePoints.push_back(codePoint);
        i += extra + 1;
    }
    return codePoints;
}

PixelRect intersect(const PixelRect& a, int width, int height) {
    return {std::max(a.left, 0), std::max(a.top, 0), std::min(a.right, width), std::min(a.bottom, height)};
}

bool isEmpty(const PixelRect& rect) { return rect.left >= rect.right || rect.top >= rect.bottom; }

class XEditorWindow final : public EditorWindow {
public:
    XEditorWindow(EditorWindowListener& listener, bool topLevel) : listener_(listener), topLevel_(topLevel) {}

    ~XEditorWindow() override {
        stopThread();
        releaseX();
    }

    // Opens our connection and creates the window in `parent` (the root window
    // for a top-level one). False when the server or the parent's visual refuses.
    bool create(Window parent, int width, int height, const char* title) {
        if (width <= 0 || height <= 0) return false;
        // libX11 1.8 and later do this on their own. Our connection is only
        // used under our lock; this guards Xlib's process-wide state, which
        // the host's threads use too.
        XInitThreads();
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) return false;
        ErrorTrap::watch(display_, &trouble_);
        if (parent == 0) parent = DefaultRootWindow(display_);

        XWindowAttributes parentAttributes{};
        const unsigned errorsBefore = trouble_.errors;
        if (!XGetWindowAttributes(display_, parent, &parentAttributes) || trouble_.errors != errorsBefore) return false;
        const auto layout = pixelLayoutOf(display_, parentAttributes.visual, parentAttributes.depth);
        if (!layout) return false;
        layout_ = *layout;
        width_ = width;
        height_ = height;

        XSetWindowAttributes attributes{};
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                KeyPressMask | EnterWindowMask | LeaveWindowMask | StructureNotifyMask;
        attributes.background_pixmap = kXNone;  // we paint every pixel; no flash of a background colour
        attributes.bit_gravity = NorthWestGravity;
        window_ = XCreateWindow(display_, parent, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                CopyFromParent, InputOutput, CopyFromParent,
                                CWEventMask | CWBackPixmap | CWBitGravity, &attributes);
        trouble_.window = window_;
        parent_ = parent;
        if (topLevel_) describeTopLevel(title);
        gc_ = XCreateGC(display_, window_, 0, nullptr);
        openInputMethod();
        if (!createSharedImage(parentAttributes.visual, parentAttributes.depth) &&
            !createPlainImage(parentAttributes.visual, parentAttributes.depth)) {
            return false;
        }
        XMapWindow(display_, window_);
        XSync(display_, False);
        if (trouble_.errors != errorsBefore) return false;

        nextTick_ = Clock::now();
        wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd_ < 0) return false;
        try {
            thread_ = std::thread([this] { runEventThread(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    void present(const PixelRect* dirty, int count) override {
        std::lock_guard lock(mutex_);
        presentLocked(dirty, count);
    }

    void pumpEvents() override {
        // When the event thread holds the lock it is ticking right now.
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock() || dispatching_) return;
        lastHostIdle_ = Clock::now();
        dispatchAndTick(true);
    }

    void runUntilClosed() override {
        std::unique_lock lock(closeMutex_);
        closed_.wait(lock, [this] { return closeRequested_; });
    }

    void* nativeHandle() const override { return reinterpret_cast<void*>(static_cast<uintptr_t>(window_)); }

private:
    void describeTopLevel(const char* title) {
        const char* name = title != nullptr ? title : "";
        XStoreName(display_, window_, name);
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(name), static_cast<int>(std::strlen(name)));
        deleteWindowAtom_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display_, window_, &deleteWindowAtom_, 1);
        XSizeHints* hints = XAllocSizeHints();
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = hints->max_width = width_;
        hints->min_height = hints->max_height = height_;
        XSetWMNormalHints(display_, window_, hints);
        XFree(hints);
    }

    // Text comes through an input method when the locale has one (dead keys,
    // composed characters), else straight from the keyboard map.
    void openInputMethod() {
        inputMethod_ = XOpenIM(display_, nullptr, nullptr, nullptr);
        if (inputMethod_ == nullptr) return;
        inputContext_ = XCreateIC(inputMethod_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                                  window_, XNFocusWindow, window_, nullptr);
        if (inputContext_ == nullptr) {
            XCloseIM(inputMethod_);
            inputMethod_ = nullptr;
            return;
        }
        XSetICFocus(inputContext_);
    }

    // The server reads the image straight from shared memory: no copy through
    // the socket. A remote server cannot attach the segment; then we fall back.
    bool createSharedImage(Visual* visual, int depth) {
        if (!XShmQueryExtension(display_) || ImageByteOrder(display_) != LSBFirst) return false;
        image_ = XShmCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shm_,
                                 static_cast<unsigned>(width_), static_cast<unsigned>(height_));
        if (image_ == nullptr) return false;
        shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * height_, IPC_CREAT | 0600);
        if (shm_.shmid >= 0) {
            void* address = shmat(shm_.shmid, nullptr, 0);
            shm_.shmaddr = address != reinterpret_cast<void*>(-1) ? static_cast<char*>(address) : nullptr;
        }
        bool attached = false;
        if (shm_.shmaddr != nullptr) {
            image_->data = shm_.shmaddr;
            shm_.readOnly = True;
            const unsigned errorsBefore = trouble_.errors;
            attached = XShmAttach(display_, &shm_) && (XSync(display_, False), trouble_.errors == errorsBefore);
        }
        if (shm_.shmid >= 0) shmctl(shm_.shmid, IPC_RMID, nullptr);  // freed once both sides detach
        if (!attached) {
            if (shm_.shmaddr != nullptr) shmdt(shm_.shmaddr);
            shm_ = {};
            image_->data = nullptr;
            XDestroyImage(image_);
            image_ = nullptr;
            return false;
        }
        usesShm_ = true;
        return true;
    }

    bool createPlainImage(Visual* visual, int depth) {
        plainPixels_.assign(static_cast<size_t>(width_) * height_, 0);
        image_ = XCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                              reinterpret_cast<char*>(plainPixels_.data()), static_cast<unsigned>(width_),
                              static_cast<unsigned>(height_), 32, width_ * 4);
        if (image_ == nullptr) return false;
        image_->byte_order = LSBFirst;  // our words; Xlib swaps them for a server of the other order
        return true;
    }

    uint32_t* imagePixels() const { return reinterpret_cast<uint32_t*>(image_->data); }
    int imageStride() const { return image_->bytes_per_line / 4; }

    bool usable() const { return display_ != nullptr && image_ != nullptr && !trouble_.lost && !windowGone(); }
    bool windowGone() const { return windowDestroyed_ || trouble_.windowGoneErrors > 0; }

    void presentLocked(const PixelRect* dirty, int count) {
        if (!usable() || dirty == nullptr || count <= 0) return;
        const FramebufferView source = listener_.framebuffer();
        if (source.pixels == nullptr) return;
        const int width = std::min(width_, source.width);
        const int height = std::min(height_, source.height);
        for (int i = 0; i < count; ++i) {
            const PixelRect rect = intersect(dirty[i], width, height);
            if (isEmpty(rect)) continue;
            convertRect(source, rect, layout_, imagePixels(), imageStride());
            const auto w = static_cast<unsigned>(rect.right - rect.left);
            const auto h = static_cast<unsigned>(rect.bottom - rect.top);
            if (usesShm_) {
                XShmPutImage(display_, window_, gc_, image_, rect.left, rect.top, rect.left, rect.top, w, h, False);
            } else {
                XPutImage(display_, window_, gc_, image_, rect.left, rect.top, rect.left, rect.top, w, h);
            }
        }
        // The server has drawn it all (and is done reading the shared image)
        // once this returns; the next present may overwrite the image.
        XSync(display_, False);
    }

    // While the host calls idle, input is handled there: on the thread from
    // which the host expects the plug-in's calls back (automation, edits).
    // The event thread then only keeps the tick's pace, and takes the input
    // over when the host's idle calls stop.
    void runEventThread() {
        while (!stopping_) {
            Clock::time_point wakeAt;
            bool watchConnection = false;
            {
                std::lock_guard lock(mutex_);
                const bool hostIdling = Clock::now() - lastHostIdle_ < kHostIdleGrace;
                dispatchAndTick(!hostIdling);
                watchConnection = !hostIdling && display_ != nullptr && !trouble_.lost;
                wakeAt = nextTick_;
                if (hostIdling) wakeAt = std::min(wakeAt, lastHostIdle_ + kHostIdleGrace);
                if (watchConnection && XQLength(display_) > 0) wakeAt = Clock::now();
            }
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - Clock::now());
            pollfd watched[2] = {{wakeFd_, POLLIN, 0}, {watchConnection ? ConnectionNumber(display_) : -1, POLLIN, 0}};
            poll(watched, 2, static_cast<int>(std::clamp<long long>(wait.count(), 0, 1000)));
            if (watched[0].revents & POLLIN) {
                uint64_t count = 0;
                [[maybe_unused]] ssize_t drained = read(wakeFd_, &count, sizeof count);
            }
        }
    }

    void dispatchAndTick(bool handleInput) {
        dispatching_ = true;
        if (handleInput) dispatchEvents();
        tickIfDue();
        dispatching_ = false;
    }

    void tickIfDue() {
        const auto start = Clock::now();
        if (start < nextTick_) return;
        listener_.onTick();
        nextTick_ = std::max(start + kTickPeriod, Clock::now() + kRestAfterTick);
    }

    void dispatchEvents() {
        while (display_ != nullptr && !trouble_.lost && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (inputContext_ != nullptr && XFilterEvent(&event, kXNone)) continue;
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);  // the user changed the keyboard layout
                continue;
            }
            if (event.xany.window != window_) continue;
            dispatch(event);
        }
        flushExposed();
    }

    void dispatch(XEvent& event) {
        switch (event.type) {
            case Expose: exposed_.push_back({event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                                             event.xexpose.y + event.xexpose.height});
                break;
            case ButtonPress: onButtonPress(event.xbutton); break;
            case ButtonRelease: onButtonRelease(event.xbutton); break;
            case MotionNotify: onMotion(latestMotion(event)); break;
            case EnterNotify: hovering_ = true; break;
            case LeaveNotify: leaveWhenFree(event.xcrossing.state); break;
            case KeyPress: onKeyPress(event.xkey); break;
            case DestroyNotify:
                if (event.xdestroywindow.window == window_) {
                    windowDestroyed_ = true;
                    signalClosed();
                }
                break;
            case ClientMessage:
                if (topLevel_ && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindowAtom_) {
                    listener_.onCloseRequest();
                    signalClosed();
                }
                break;
            default: break;
        }
    }

    void flushExposed() {
        if (exposed_.empty()) return;
        presentLocked(exposed_.data(), static_cast<int>(exposed_.size()));
        exposed_.clear();
    }

    // Only the newest of a run of queued motions matters.
    const XMotionEvent& latestMotion(XEvent& event) {
        while (XEventsQueued(display_, QueuedAlready) > 0) {
            XEvent next;
            XPeekEvent(display_, &next);
            if (next.type != MotionNotify || next.xmotion.window != window_) break;
            XNextEvent(display_, &event);
        }
        return event.xmotion;
    }

    void onButtonPress(const XButtonEvent& e) {
        hovering_ = true;
        const uint32_t modifiers = modifiersOf(e.state);
        switch (e.button) {
            case 4: listener_.onMouseWheel(e.x, e.y, 1.0f, modifiers); return;
            case 5: listener_.onMouseWheel(e.x, e.y, -1.0f, modifiers); return;
            case 6: listener_.onMouseWheelHorizontal(e.x, e.y, -1.0f, modifiers); return;
            case 7: listener_.onMouseWheelHorizontal(e.x, e.y, 1.0f, modifiers); return;
            default: break;
        }
        const auto button = mouseButtonOf(e.button);
        if (!button) return;
        listener_.onMouseDown(e.x, e.y, *button, modifiers, clickCountOf(e));
    }

    // The second press of the same button, soon and near enough, is a
    // double-click; a third starts counting again.
    int clickCountOf(const XButtonEvent& e) {
        const bool second = lastClick_.armed && lastClick_.button == e.button &&
                            e.time - lastClick_.time <= kDoubleClickMilliseconds &&
                            std::abs(e.x - lastClick_.x) <= kDoubleClickDistance &&
                            std::abs(e.y - lastClick_.y) <= kDoubleClickDistance;
        lastClick_ = {e.time, e.x, e.y, e.button, !second};
        return second ? 2 : 1;
    }

    void onButtonRelease(const XButtonEvent& e) {
        const auto button = mouseButtonOf(e.button);
        if (!button) return;  // wheel notches end with their press
        listener_.onMouseUp(e.x, e.y, *button, modifiersOf(e.state));
        const bool inside = e.x >= 0 && e.y >= 0 && e.x < width_ && e.y < height_;
        const unsigned stillHeld = e.state & kMouseButtonMasks & ~(Button1Mask << (e.button - Button1));
        if (!inside && stillHeld == 0) leaveWhenFree(0);
    }

    void onMotion(const XMotionEvent& e) {
        hovering_ = true;
        listener_.onMouseMove(e.x, e.y, modifiersOf(e.state));
    }

    // While a button is held the drag goes on outside the window; the pointer
    // has left only once it is released there.
    void leaveWhenFree(unsigned state) {
        if (!hovering_ || (state & kMouseButtonMasks) != 0) return;
        hovering_ = false;
        listener_.onMouseLeave();
    }

    void onKeyPress(XKeyEvent& e) {
        char text[64];
        KeySym sym = NoSymbol;
        std::vector<uint32_t> codePoints;
        if (inputContext_ != nullptr) {
            Status status = 0;
            const int length = Xutf8LookupString(inputContext_, &e, text, sizeof text, &sym, &status);
            if (status == XLookupChars || status == XLookupBoth) codePoints = decodeUtf8(text, length);
            if (status != XLookupKeySym && status != XLookupBoth) sym = NoSymbol;
        } else {
            const int length = XLookupString(&e, text, sizeof text, &sym, nullptr);
            for (int i = 0; i < length; ++i) codePoints.push_back(static_cast<unsigned char>(text[i]));  // Latin-1
        }
        std::erase_if(codePoints, [](uint32_t c) { return !isTextCodePoint(c); });

        const uint32_t modifiers = modifiersOf(e.state);
        bool taken = false;
        if (const Key key = keyOfSym(sym); key != Key::None) {
            taken = listener_.onKeyDown(static_cast<uint32_t>(key), modifiers);
        } else if (!codePoints.empty()) {
            for (const uint32_t codePoint : codePoints) taken = listener_.onKeyDown(codePoint, modifiers) || taken;
        } else if (const uint32_t codePoint = codePointOfSym(sym); codePoint != 0) {
            taken = listener_.onKeyDown(codePoint, modifiers);
        }
        if (!taken && !topLevel_) passKeyToParent(e);
    }

    // Keys the editor does not want (the host's transport shortcuts) go on to
    // the host's window, which would have had them without us.
    void passKeyToParent(XKeyEvent e) {
        XEvent forwarded{};
        e.window = parent_;
        e.subwindow = kXNone;
        forwarded.xkey = e;
        XSendEvent(display_, parent_, True, KeyPressMask, &forwarded);
        XFlush(display_);
    }

    void signalClosed() {
        {
            std::lock_guard lock(closeMutex_);
            closeRequested_ = true;
        }
        closed_.notify_all();
    }

    void stopThread() {
        stopping_ = true;
        if (wakeFd_ >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t written = write(wakeFd_, &one, sizeof one);
        }
        if (thread_.joinable()) thread_.join();
        if (wakeFd_ >= 0) close(wakeFd_);
        signalClosed();  // nobody may wait for a window that is gone
    }

    void releaseX() {
        if (display_ == nullptr) return;
        const bool connected = !trouble_.lost;
        if (connected) {
            if (inputContext_ != nullptr) XDestroyIC(inputContext_);
            if (inputMethod_ != nullptr) XCloseIM(inputMethod_);
            if (usesShm_) XShmDetach(display_, &shm_);
            if (gc_ != nullptr) XFreeGC(display_, gc_);
            if (window_ != 0 && !windowGone()) XDestroyWindow(display_, window_);
            XSync(display_, False);
        }
        if (image_ != nullptr) {
            image_->data = nullptr;  // the memory is the segment's or plainPixels_
            XDestroyImage(image_);
        }
        if (usesShm_) shmdt(shm_.shmaddr);
        // Xlib cannot close a connection it has lost (XCloseDisplay waits
        // forever on it); we give back its socket and leave the rest.
        if (connected) {
            XCloseDisplay(display_);
        } else {
            close(ConnectionNumber(display_));
        }
        ErrorTrap::forget(display_);
        display_ = nullptr;
    }

    struct LastClick {
        Time time = 0;
        int x = 0;
        int y = 0;
        unsigned button = 0;
        bool armed = false;
    };

    EditorWindowListener& listener_;
    const bool topLevel_;

    // Everything below is used under mutex_ once the event thread runs.
    std::recursive_mutex mutex_;
    Display* display_ = nullptr;
    ConnectionTrouble trouble_;
    Window parent_ = 0;
    Window window_ = 0;
    GC gc_ = nullptr;
    XIM inputMethod_ = nullptr;
    XIC inputContext_ = nullptr;
    Atom deleteWindowAtom_ = 0;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    bool usesShm_ = false;
    std::vector<uint32_t> plainPixels_;
    PixelLayout layout_;
    int width_ = 0;
    int height_ = 0;
    bool windowDestroyed_ = false;
    bool hovering_ = false;
    bool dispatching_ = false;
    LastClick lastClick_;
    std::vector<PixelRect> exposed_;
    Clock::time_point nextTick_;
    Clock::time_point lastHostIdle_;

    std::thread thread_;
    std::atomic<bool> stopping_{false};
    int wakeFd_ = -1;

    std::mutex closeMutex_;
    std::condition_variable closed_;
    bool closeRequested_ = false;
};

std::unique_ptr<EditorWindow> createWindow(Window parent, int width, int height, const char* title,
                                           EditorWindowListener& listener) {
    auto window = std::make_unique<XEditorWindow>(listener, parent == 0);
    if (!window->create(parent, width, height, title)) return nullptr;
    return window;
}

}  // namespace

std::unique_ptr<EditorWindow> EditorWindow::createChild(void* parent, int width, int height,
                                                        EditorWindowListener& listener) {
    const auto parentWindow = static_cast<Window>(reinterpret_cast<uintptr_t>(parent));
    if (parentWindow == 0) return nullptr;
    return createWindow(parentWindow, width, height, nullptr, listener);
}

std::unique_ptr<EditorWindow> EditorWindow::createTopLevel(const char* title, int width, int height,
                                                           EditorWindowListener& listener) {
    return createWindow(0, width, height, title, listener);
}

}  // namespace platform
