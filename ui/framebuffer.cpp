/*
 * Resizing clamps negative sizes to zero and refills every pixel with opaque black, dropping the
 * old contents.
 */
#include "ui/framebuffer.h"

#include <algorithm>

namespace ui {

void Framebuffer::resize(int width, int height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    pixels_.assign(static_cast<std::size_t>(width_) * height_, packPixel({0, 0, 0, 255}));
}

}  // namespace ui
