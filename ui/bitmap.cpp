/*
 * Decodes PNG bytes into a Bitmap with one 32-bit word per pixel using stb_image, and lets a
 * FilmStrip treat one tall bitmap as equal frames stacked top to bottom. Each lookup checks its
 * bounds first and returns 0 outside, so empty images and out-of-range indices need no special
 * handling by callers.
 */
#include "ui/bitmap.h"

#include <algorithm>
#include <cstring>

#include "ui/stb.h"

namespace ui {

Bitmap::Bitmap(int width, int height, std::vector<uint32_t> pixels)
    : width_(width), height_(height), pixels_(std::move(pixels)) {
    // Bad dimensions or too few pixels give an empty bitmap instead; for example 2 x 2 with three
    // pixels becomes 0 x 0.
    if (width_ <= 0 || height_ <= 0 || pixels_.size() < static_cast<std::size_t>(width_) * height_) {
        *this = Bitmap();
    }
}

Bitmap Bitmap::decode(std::span<const uint8_t> file) {
    if (file.empty() || file.size() > static_cast<std::size_t>(INT32_MAX)) return {};
    int width = 0;
    int height = 0;
    int channels = 0;
    // Asking for 4 channels makes stb_image return four bytes per pixel whatever the file holds;
    // they are copied unchanged into one uint32_t each.
    stbi_uc* decoded = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height,
                                             &channels, 4);
    if (decoded == nullptr) return {};
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height);
    std::memcpy(pixels.data(), decoded, pixels.size() * 4);
    stbi_image_free(decoded);
    return Bitmap(width, height, std::move(pixels));
}

bool Bitmap::readSize(std::span<const uint8_t> file, int& width, int& height) {
    if (file.empty() || file.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    int channels = 0;
    return stbi_info_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels) != 0;
}

uint8_t Bitmap::alphaAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return static_cast<uint8_t>(row(y)[x] >> 24);
}

FilmStrip::FilmStrip(BitmapRef bitmap, int frames) : bitmap_(std::move(bitmap)), frames_(std::max(frames, 1)) {}

// Integer division: a 100-pixel strip of 3 frames gives 33-pixel frames, and the last pixel row is
// never shown.
int FilmStrip::frameHeight() const { return bitmap_ ? bitmap_->height() / frames_ : 0; }

Rect FilmStrip::frameRect(int index) const {
    const int h = frameHeight();
    // An index past either end picks the nearest frame; with 3 frames of 33 pixels, index 5 gives
    // frame 2 starting at row 66.
    index = std::clamp(index, 0, frames_ - 1);
    return Rect::ofSize(0, index * h, frameWidth(), h);
}

uint8_t FilmStrip::alphaAt(int index, int x, int y) const {
    // Checking against the frame's size before offsetting keeps a pixel from being read out of a
    // neighbouring frame.
    if (!bitmap_ || x < 0 || y < 0 || x >= frameWidth() || y >= frameHeight()) return 0;
    const Rect source = frameRect(index);
    return bitmap_->alphaAt(source.left + x, source.top + y);
}

}  // namespace ui
