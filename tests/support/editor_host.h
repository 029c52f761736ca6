// What a real-window test does with the plug-in's editor as a host, on both
// systems: choose its size, read its size, and draw it without a window
// (through the plug-in's editor extension) to compare the window against.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "host/plugin_instance.h"
#include "platform/editor_extension.h"

namespace editor_host {

constexpr int kGuiSize = 444;  // the "GUI Size" menu: 0 SD, 0.5 HD, 1 4K
constexpr intptr_t kDone = 1;
constexpr int kSettleTicks = 150;  // the slowest panel motion and knob glide have ended

// A picture as 0xRRGGBB per pixel, row by row.
using Picture = std::vector<uint32_t>;

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < left; }
    int centreX() const { return (left + right) / 2; }
    int centreY() const { return (top + bottom) / 2; }
};

// A user's edit of element `id`, as made on its control.
inline bool editElement(render::PluginInstance& plugin, int id, float value) {
    editor_extension::EditorRequest request;
    request.id = id;
    request.value = value;
    return plugin.dispatch(vst::effVendorSpecific, editor_extension::kEditorExtension, editor_extension::kEditElement,
                           &request) == kDone;
}

// The size menu's choice applies at the next open.
inline bool chooseSize(render::PluginInstance& plugin, float menuValue) {
    const bool opened = plugin.dispatch(vst::effEditOpen, 0, 0, nullptr) == kDone;
    const bool edited = opened && editElement(plugin, kGuiSize, menuValue);
    plugin.dispatch(vst::effEditClose);
    return edited;
}

inline PixelSize editorSize(render::PluginInstance& plugin) {
    vst::ERect* rect = nullptr;
    plugin.dispatch(vst::effEditGetRect, 0, 0, &rect);
    if (rect == nullptr) return {};
    return {rect->right - rect->left, rect->bottom - rect->top};
}

// What the open editor has drawn, windowed or not.
inline Picture framebuffer(render::PluginInstance& plugin) {
    editor_extension::EditorRequest pixels;
    if (plugin.dispatch(vst::effVendorSpecific, editor_extension::kEditorExtension, editor_extension::kFramebuffer,
                        &pixels) != kDone) {
        return {};
    }
    Picture picture;
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            const uint32_t p = pixels.pixels[static_cast<size_t>(y) * pixels.stride + x];
            picture.push_back(((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF));
        }
    }
    return picture;
}

// The editor opened without a window, after `before` and once it has settled.
inline Picture headlessPicture(render::PluginInstance& plugin, const std::function<void()>& before = [] {}) {
    if (plugin.dispatch(vst::effEditOpen, 0, 0, nullptr) != kDone) return {};
    before();
    for (int tick = 0; tick < kSettleTicks; ++tick) plugin.dispatch(vst::effEditIdle);
    Picture picture = framebuffer(plugin);
    plugin.dispatch(vst::effEditClose);
    return picture;
}

inline size_t differingPixels(const Picture& a, const Picture& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t count = 0;
    for (size_t i = 0; i < a.size(); ++i) count += a[i] != b[i];
    return count;
}

// The pixels of a picture `width` wide that lie in `box`.
inline Picture within(const Box& box, const Picture& picture, int width) {
    Picture part;
    for (int y = box.top; y <= box.bottom; ++y) {
        for (int x = box.left; x <= box.right; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            if (i < picture.size()) part.push_back(picture[i]);
        }
    }
    return part;
}

// Where a control is: the pixels that change when only its parameter does.
inline Box controlOf(render::PluginInstance& plugin, int id) {
    plugin.setParameter(id, 0.0f);
    const Picture low = headlessPicture(plugin);
    plugin.setParameter(id, 1.0f);
    const Picture high = headlessPicture(plugin);
    const int width = editorSize(plugin).width;
    Box box;
    for (size_t i = 0; i < low.size() && i < high.size() && width > 0; ++i) {
        if (low[i] == high[i]) continue;
        const int x = static_cast<int>(i % width), y = static_cast<int>(i / width);
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
    }
    return box;
}

}  // namespace editor_host
