// The pixels the editor draws into: 32-bit RGBA, bytes R, G, B, A in memory,
// row after row. The window shows it as it is; tests and screenshots read it.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/geometry.h"

namespace ui {

// One pixel as it lies in memory (R, G, B, A), read as a 32-bit word.
constexpr uint32_t packPixel(Color c) {
    return static_cast<uint32_t>(c.r) | static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.b) << 16 |
           static_cast<uint32_t>(c.a) << 24;
}
constexpr Color unpackPixel(uint32_t p) {
    return {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p >> 16),
            static_cast<uint8_t>(p >> 24)};
}

class Framebuffer {
public:
    Framebuffer() = default;
    Framebuffer(int width, int height) { resize(width, height); }

    void resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    Rect bounds() const { return {0, 0, width_, height_}; }
    uint32_t* row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
    const uint32_t* row(int y) const { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
    const uint32_t* data() const { return pixels_.data(); }
    Color pixel(int x, int y) const { return unpackPixel(row(y)[x]); }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> pixels_;
};

}  // namespace ui
