// Where every element of the element table lands, in SD pixels: the same walk
// the editor makes when it opens, reduced to rectangles. The art generator
// prints each control's name next to it from this, and the layout test checks
// that nothing overlaps and nothing leaves its panel.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "editor/element_table.h"

namespace art {

struct Size {
    int width = 0;
    int height = 0;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool empty() const { return width <= 0 || height <= 0; }
    bool intersects(const Rect& other) const {
        return x < other.right() && other.x < right() && y < other.bottom() && other.y < bottom();
    }
    bool contains(const Rect& other) const {
        return other.x >= x && other.y >= y && other.right() <= right() && other.bottom() <= bottom();
    }
    Rect offset(int dx, int dy) const { return {x + dx, y + dy, width, height}; }
};

constexpr int kMainArea = -1;  // the container id of the window itself
constexpr Size kWindowSize{1000, 490};

struct PlacedPanel {
    int id = 0;
    int parent = kMainArea;
    Rect rect;           // relative to the parent, at its home position
    const char* image = "";
};

struct PlacedElement {
    int index = 0;  // descriptor index in the table
    const ElementDescriptor* descriptor = nullptr;
    int container = kMainArea;  // panel id
    Rect rect;                  // relative to the container
    int frames = 1;             // frames of the image strip the element shows (1 without a strip)
};

struct Layout {
    std::vector<PlacedPanel> panels;
    std::vector<PlacedElement> elements;  // every element that makes a view, in table order

    const PlacedPanel* panel(int id) const;
    // The rectangle of a container in window coordinates (the window itself for kMainArea).
    Rect absolute(int container) const;
};

// The pixel size of an image at SD, {0, 0} when there is none.
using ImageSizes = std::function<Size(std::string_view name)>;

Layout walkLayout(const ImageSizes& sizeOf);

// Elements that hold no visible view (value stores, 1 x 1 holders, the hub).
bool isVisible(const PlacedElement& element);

}  // namespace art
