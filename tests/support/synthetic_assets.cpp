/*
 * Makes PNG files in memory for the editor's bitmap names, so that editor code can load images of
 * the expected sizes without real asset files; font names go to the platform's editor resources.
 * lookup lower-cases the name, reads a scale from an x2 or x3 prefix, takes frame size and count
 * from shapeOf, derives a colour from a hash of the base name, and has makePng draw and encode the
 * image. Results are cached per name in a process-wide map behind a mutex. encodePng encodes a
 * caller's pixel buffer instead.
 */
#include "support/synthetic_assets.h"

#include <cctype>
#include <map>
#include <mutex>
#include <string>

#include "platform/resources.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace synthetic_assets {

namespace {

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

// Matches exact names before the "led.png" suffix rule. Any name not listed gets 24 by 16 with 2
// frames.
Shape shapeOf(std::string_view name) {
    if (name == "bgd.png") return {1000, 490, 1, false};
    if (name == "knob.png") return {30, 30, 101, true};
    if (name == "bender.png") return {30, 30, 70, true};
    if (name == "osc_panel.png" || name == "lfo_panel.png" || name == "edit_panel.png") return {1000, 190, 1, false};
    if (name == "env_panel.png") return {350, 160, 1, false};
    if (name == "credits_panel.png") return {750, 220, 1, false};
    if (name == "asnmidicc.png") return {200, 100, 1, false};
    if (name == "slider.png") return {10, 20, 1, false};
    if (name == "multi_lev.png") return {45, 40, 1, false};
    if (name == "keyw.png") return {24, 60, 2, false};
    if (name == "keyb.png") return {14, 40, 2, false};
    if (endsWith(name, "led.png")) return {12, 12, 2, false};
    return {24, 16, 2, false};
}

// Every pixel is made opaque first. For round shapes, pixels outside a circle centred in each
// frame lose their alpha. For a knob (30 by 3030, 101 frames), r is 15, and pixel (0,0) has dx =
// dy = -15, so 450 > 225 and it turns transparent.
std::vector<uint8_t> makePng(int width, int height, int frames, bool round, uint32_t rgba) {
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height, rgba | 0xFF000000u);
    const int frameHeight = frames > 0 ? height / frames : height;
    if (round && frameHeight > 0) {
        const int r = std::min(width, frameHeight) / 2;
        for (int y = 0; y < height; ++y) {
            const int dy = y % frameHeight - frameHeight / 2;
            for (int x = 0; x < width; ++x) {
                const int dx = x - width / 2;
                if (dx * dx + dy * dy > r * r) pixels[static_cast<std::size_t>(y) * width + x] &= 0x00FFFFFFu;
            }
        }
    }
    std::vector<uint8_t> file;
    // stb may deliver the file in several pieces; appending keeps them in order.
    const auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    stbi_write_png_to_func(append, &file, width, height, 4, pixels.data(), width * 4);
    return file;
}

// `stride` is in pixels; stb wants bytes per row, hence the factor of 4.
std::vector<uint8_t> encodePng(int width, int height, const uint32_t* pixels, int stride) {
    std::vector<uint8_t> file;
    const auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    stbi_write_png_to_func(append, &file, width, height, 4, pixels, stride * 4);
    return file;
}

std::span<const uint8_t> lookup(std::string_view requested) {
    std::string name(requested);
    // The lower-cased name is used for matching and as the cache key. Fonts are still fetched
    // under the name as requested.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (endsWith(name, ".ttf")) return platform::editorResource(requested);
    if (!endsWith(name, ".png")) return {};
    // Returned spans point into map values. std::map never moves its nodes, so earlier spans stay
    // valid as entries are added.
    static std::mutex mutex;
    static std::map<std::string, std::vector<uint8_t>> made;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = made.find(name);
    if (found != made.end()) return found->second;
    float scale = 1.0f;
    std::string base = name;
    // A leading "x2" gives scale 1.5 and "x3" gives 3. For example, "x2knob.png" yields width 45
    // and height 45 * 101 = 4545.
    if (name.rfind("x2", 0) == 0 || name.rfind("x3", 0) == 0) {
        scale = name[1] == '2' ? 1.5f : 3.0f;
        base = name.substr(2);
    }
    const Shape shape = shapeOf(base);
    const int w = static_cast<int>(shape.frameWidth * scale);
    const int h = static_cast<int>(shape.frameHeight * scale) * shape.frames;
    // The hash is of the base name, so scaled and unscaled versions share a colour. It keeps 24
    // bits because makePng adds the alpha.
    const uint32_t colour = static_cast<uint32_t>(std::hash<std::string>{}(base)) & 0x00FFFFFFu;
    return made.emplace(name, makePng(w, h, shape.frames, shape.round, colour)).first->second;
}

// Only the exact suffixes ".ttf" and ".TTF" are accepted; any other name gets an empty span.
std::span<const uint8_t> fontOnly(std::string_view name) {
    return endsWith(name, ".ttf") || endsWith(name, ".TTF") ? platform::editorResource(name) : std::span<const uint8_t>{};
}

}  // namespace synthetic_assets
