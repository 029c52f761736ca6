// Stand-in editor assets for tests: every image name gets a PNG of a known
// size (knob strips of round frames, two-state buttons, panels, the window
// background at its three sizes); the font is the plug-in's own.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace synthetic_assets {

struct Shape {
    int frameWidth;
    int frameHeight;
    int frames;
    bool round;  // transparent outside a circle, as knobs are
};

// The SD shape given to an image name (without size prefix).
Shape shapeOf(std::string_view name);
// A PNG of `width` x `height` (round: a disc in each frame).
std::vector<uint8_t> makePng(int width, int height, int frames, bool round, uint32_t rgba);
// A PNG of RGBA pixels as the framebuffer holds them (bytes R, G, B, A).
std::vector<uint8_t> encodePng(int width, int height, const uint32_t* pixels, int stride);
// The resource lookup the editor is given: images by the rules above, the font as shipped.
std::span<const uint8_t> lookup(std::string_view name);
// A lookup that finds nothing but the font: every image is missing.
std::span<const uint8_t> fontOnly(std::string_view name);

}  // namespace synthetic_assets
