// A decoded image: straight (not premultiplied) RGBA pixels. An image that
// could not be found or decoded is empty, 0 x 0, and draws nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "ui/geometry.h"

namespace ui {

class Bitmap {
public:
    Bitmap() = default;
    Bitmap(int width, int height, std::vector<uint32_t> pixels);

    // A PNG file's bytes; an empty bitmap when they are not a readable image.
    static Bitmap decode(std::span<const uint8_t> file);
    // The size of a PNG file's image without decoding it; false when it is none.
    static bool readSize(std::span<const uint8_t> file, int& width, int& height);

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ <= 0 || height_ <= 0; }
    const uint32_t* row(int y) const { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
    // Alpha of one pixel; 0 outside the image.
    uint8_t alphaAt(int x, int y) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> pixels_;
};

using BitmapRef = std::shared_ptr<const Bitmap>;

// A vertical strip of equally tall frames (knobs, buttons, indicators).
// Every answer stays defined for an empty image or a frame count of 0.
class FilmStrip {
public:
    FilmStrip() = default;
    FilmStrip(BitmapRef bitmap, int frames);

    const BitmapRef& bitmap() const { return bitmap_; }
    int frames() const { return frames_; }
    int frameWidth() const { return bitmap_ ? bitmap_->width() : 0; }
    int frameHeight() const;
    // The source rectangle of frame `index` (limited to the strip).
    Rect frameRect(int index) const;
    // Alpha of a pixel of frame `index`, (x, y) relative to the frame.
    uint8_t alphaAt(int index, int x, int y) const;

private:
    BitmapRef bitmap_;
    int frames_ = 1;
};

}  // namespace ui
