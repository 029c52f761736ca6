/*
 * Decodes images on demand and keeps them by lower-cased, size-prefixed name, up to kCapacity
 * entries.
 */
#include "editor/image_cache.h"

#include <cctype>

std::string Vx_ImageCache::resourceName(std::string_view name, int sizeIndex) {
    static constexpr const char* kPrefixes[] = {"", "x2", "x3"};
    // A size index outside 0..2 falls back to the unprefixed name.
    const int index = sizeIndex >= 0 && sizeIndex <= 2 ? sizeIndex : 0;
    return std::string(kPrefixes[index]) + std::string(name);
}

ui::BitmapRef Vx_ImageCache::get(const char* name) {
    if (name == nullptr || name[0] == 0) return nullptr;
    std::string key = resourceName(name, sizeIndex_);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto found = images_.find(key);
    if (found != images_.end()) return found->second;
    auto image = std::make_shared<const ui::Bitmap>(ui::Bitmap::decode(source_ ? source_(key) : std::span<const uint8_t>{}));
    // Once full, new images are still decoded and returned but not stored, so they are decoded
    // again on every call.
    if (images_.size() < kCapacity) images_.emplace(std::move(key), image);
    return image;
}
