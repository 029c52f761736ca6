// Input as the framework sees it: mouse events in window pixels, modifier
// bits and the keys that are not text (text arrives as Unicode code points).
#pragma once

#include <cstdint>

#include "ui/geometry.h"

namespace ui {

enum Modifier : uint32_t {
    kShift = 1u << 0,
    kControl = 1u << 1,
    kAlt = 1u << 2,
    kSuper = 1u << 3,
};

enum class MouseButton : uint8_t { Left, Middle, Right };

// Same values as the platform window's keys, so they pass through unchanged.
enum Key : uint32_t {
    kKeyEnter = 0x110000,
    kKeyEscape,
    kKeyBackspace,
    kKeyDelete,
    kKeyTab,
    kKeyLeft,
    kKeyRight,
    kKeyUp,
    kKeyDown,
    kKeyHome,
    kKeyEnd,
    kKeyPageUp,
    kKeyPageDown,
};

struct MouseEvent {
    Point position;  // window pixels
    MouseButton button = MouseButton::Left;
    uint32_t modifiers = 0;
    int clickCount = 1;  // 2 for the second click of a double-click
};

enum class MouseResult {
    NotHandled,
    Handled,   // the click is done
    Captured,  // moves and the release go to this view until the button is up
};

}  // namespace ui
