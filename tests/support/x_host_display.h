// The host's side of a real-window test: an X server of the test's own
// (Xvfb), a connection to it, the host's top-level window, screenshots of a
// window as the server shows it, and XTest pointer and key input.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "support/xvfb_server.h"

// Xlib's macros (None, Status, ...) break other declarations: include this last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// A server of the test's own, a connection to it in the role of the host, and
// the host's top-level window.
class HostDisplay {
public:
    explicit HostDisplay(const std::vector<std::string>& serverArguments = {}) : server_(serverArguments) {
        if (!server_.running()) return;
        setenv("DISPLAY", server_.display().c_str(), 1);
        display_ = XOpenDisplay(server_.display().c_str());
    }
    ~HostDisplay() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }

    bool ready() const { return display_ != nullptr; }
    Display* display() const { return display_; }
    XvfbServer& server() { return server_; }

    // A mapped top-level window at (left, top) of the screen, of the default
    // visual or of a 32-bit ARGB one.
    Window createParent(int width, int height, int depth = 24, int left = 10, int top = 20) {
        XVisualInfo info{};
        XSetWindowAttributes attributes{};
        unsigned long mask = 0;
        Visual* visual = CopyFromParent;
        if (depth == 32) {
            if (!XMatchVisualInfo(display_, DefaultScreen(display_), 32, TrueColor, &info)) return 0;
            visual = info.visual;
            attributes.colormap = XCreateColormap(display_, DefaultRootWindow(display_), visual, AllocNone);
            attributes.border_pixel = 0;
            attributes.background_pixel = 0;
            mask = CWColormap | CWBorderPixel | CWBackPixel;
        }
        const Window parent = XCreateWindow(display_, DefaultRootWindow(display_), left, top, width, height, 0, depth == 32 ? 32 : CopyFromParent, InputOutput, visual,
                                            mask, &attributes);
        XSelectInput(display_, parent, KeyPressMask);
        XMapWindow(display_, parent);
        XSync(display_, False);
        return parent;
    }

    // The window's pixels as the server shows them, colour bits only.
    std::vector<uint32_t> capture(Window window, int width, int height, uint32_t* alphaBits = nullptr) {
        XImage* image = XGetImage(display_, window, 0, 0, width, height, AllPlanes, ZPixmap);
        std::vector<uint32_t> pixels;
        if (image == nullptr) return pixels;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const auto p = static_cast<uint32_t>(XGetPixel(image, x, y));
                if (alphaBits != nullptr) *alphaBits &= p;
                pixels.push_back(p & 0xFFFFFFu);
            }
        }
        XDestroyImage(image);
        return pixels;
    }

    void moveTo(Window window, int x, int y) {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
        XSync(display_, False);
    }
    void button(unsigned button, bool press, unsigned long delayMs = 0) {
        XTestFakeButtonEvent(display_, button, press, delayMs);
        XSync(display_, False);
    }
    void click(unsigned b) {
        button(b, true);
        button(b, false);
    }
    void key(KeySym sym, bool press) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), press, CurrentTime);
        XSync(display_, False);
    }
    void type(KeySym sym, std::vector<KeySym> held = {}) {
        for (KeySym modifier : held) key(modifier, true);
        key(sym, true);
        key(sym, false);
        for (KeySym modifier : held) key(modifier, false);
    }

private:
    XvfbServer server_;
    Display* display_ = nullptr;
};
