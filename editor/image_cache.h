// The editor's images, decoded once per name while the window is open. Names
// are found without regard to case; at HD the resource is "x2" + name, at 4K
// "x3" + name. A missing image is an empty (0 x 0) bitmap, never an error.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ui/bitmap.h"

class Vx_ImageCache {
public:
    using Source = std::function<std::span<const uint8_t>(std::string_view name)>;
    static constexpr std::size_t kCapacity = 492;

    explicit Vx_ImageCache(Source source) : source_(std::move(source)) {}

    void setSizeIndex(int sizeIndex) { sizeIndex_ = sizeIndex; }
    static std::string resourceName(std::string_view name, int sizeIndex);
    // Null for an element without an image ("" or none); an empty bitmap when it is missing.
    ui::BitmapRef get(const char* name);
    void clear() { images_.clear(); }
    std::size_t size() const { return images_.size(); }

private:
    Source source_;
    int sizeIndex_ = 0;
    std::unordered_map<std::string, ui::BitmapRef> images_;
};
