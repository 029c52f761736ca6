// Integer pixel geometry and colours shared by the whole view framework.
#pragma once

#include <algorithm>
#include <cstdint>

namespace ui {

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

// A point with fractions, for anti-aliased outlines.
struct PointF {
    float x = 0.0f;
    float y = 0.0f;
};

// Half-open: left and top inside, right and bottom outside.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    static Rect ofSize(int left, int top, int width, int height) { return {left, top, left + width, top + height}; }

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    Rect offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    Rect movedTo(int x, int y) const { return {x, y, x + width(), y + height()}; }
    Rect intersect(const Rect& o) const {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    }
    bool overlaps(const Rect& o) const { return !intersect(o).empty(); }
    // The smallest rectangle holding both; an empty one adds nothing.
    Rect unite(const Rect& o) const {
        if (empty()) return o;
        if (o.empty()) return *this;
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
    }
    // With left <= right and top <= bottom.
    Rect normalised() const {
        return {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    }
    bool operator==(const Rect&) const = default;
};

struct Color {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;
    bool operator==(const Color&) const = default;
};

}  // namespace ui
