// The pixel size of an embedded editor image, read from its PNG header.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "platform/resources.h"
#include "tools/art/layout.h"

namespace art_test {

inline uint32_t bigEndian(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// {0, 0} for anything that is not a PNG.
inline art::Size pngSize(std::span<const uint8_t> png) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 24 || std::memcmp(png.data(), signature, 8) != 0 || std::memcmp(png.data() + 12, "IHDR", 4) != 0) {
        return {};
    }
    return {static_cast<int>(bigEndian(png.data() + 16)), static_cast<int>(bigEndian(png.data() + 20))};
}

inline art::Size assetSize(std::string_view name) { return pngSize(platform::editorResource(name)); }

}  // namespace art_test
