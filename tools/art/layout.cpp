/*
 * Turns the flat element table into a Layout of panels and placed elements by walking it once from
 * index 1. Directive entries update a running WalkState that sizes the elements after them. A
 * panel entry opens a nested walk whose elements belong to that panel until a kind-160 entry
 * closes it. Element sizes come from the ImageSizes callback, cut into frames according to kind.
 * Rects stay relative to their container until Layout::absolute adds up the parent offsets.
 */
#include "tools/art/layout.h"

#include <algorithm>
#include <cstring>

namespace art {
namespace {

bool hasImage(const ElementDescriptor& d) { return d.image != nullptr && d.image[0] != '\0'; }

// Counts commas, not items: nullptr or a string with no comma gives 0, and place raises the frame
// count to at least 1.
int optionCount(const char* options) {
    return options == nullptr ? 0 : static_cast<int>(std::count(options, options + std::strlen(options), ','));
}

// The layout directives in force while walking, as the editor keeps them.
struct WalkState {
    // Set by a kind-152 entry from its x. 0 lets place treat frames as square, giving image height
    // over width.
    int knobFrames = 0;
    // Set by a kind-153 entry from its arg, with the same 0 fallback, for kinds 7 to 12 and 19 to
    // 25.
    int animationFrames = 0;
    Size textBox;
    Size sliderSize;
};

// state_ is never reset, so a directive met inside a panel stays in force for every later entry,
// inside or outside that panel.
class Walker {
public:
    explicit Walker(const ImageSizes& sizeOf) : sizeOf_(sizeOf) {}

    Layout run() {
        walk(kMainArea, 1);
        return std::move(layout_);
    }

private:
    // Walks descriptors into `container` from `index`; returns the index of the
    // descriptor that ended it.
    int walk(int container, int index) {
        for (; index < element::kDescriptorCount; ++index) {
            const ElementDescriptor& d = kElementTable[index];
            if (d.kind >= element::kEndOfTable) return index;
            // Kind 160 closes the current panel. walkPanel hands its index back, and the ++index
            // of this loop steps past it. At the top level, it ends the whole walk.
            if (d.kind == 160) return index;
            if (d.kind == 158 || d.kind == 159) {
                index = walkPanel(container, d, index);
                continue;
            }
            // Every entry passes through applyDirective and then place; place drops kinds it has
            // no branch for.
            applyDirective(d);
            place(container, d, index);
        }
        return index;
    }

    int walkPanel(int container, const ElementDescriptor& d, int index) {
        PlacedPanel panel;
        panel.id = d.id();
        panel.parent = container;
        panel.image = d.image;
        // With no image, displayMin and displayMax serve as the panel's width and height.
        const Size size = hasImage(d) ? sizeOf_(d.image) : Size{static_cast<int>(d.displayMin), static_cast<int>(d.displayMax)};
        panel.rect = {d.x, d.y, size.width, size.height};
        // Pushed before its children are walked, so a parent always comes before its nested panels
        // in panels.
        layout_.panels.push_back(panel);
        return walk(panel.id, index + 1);
    }

    void applyDirective(const ElementDescriptor& d) {
        switch (d.kind) {
            case 151: state_.textBox = {d.x, d.y}; break;
            case 152: state_.knobFrames = d.x; break;
            case 153: state_.animationFrames = d.arg; break;
            case 154: state_.sliderSize = {d.x, d.y}; break;
            default: break;
        }
    }

    void place(int container, const ElementDescriptor& d, int index) {
        PlacedElement e;
        e.index = index;
        e.descriptor = &d;
        e.container = container;
        const Size image = hasImage(d) ? sizeOf_(d.image) : Size{};
        const int kind = d.kind;
        Size size;
        if (kind <= 6) {
            // With no directive, a 40x2400 strip gives 60 frames of 40x40, and an image of width 0
            // gives 1 frame.
            e.frames = state_.knobFrames > 0 ? state_.knobFrames : (image.width > 0 ? image.height / image.width : 1);
            size = {image.width, image.height / std::max(e.frames, 1)};
        } else if (kind <= 12 || (kind >= 19 && kind <= 25)) {
            e.frames = state_.animationFrames > 0 ? state_.animationFrames : (image.width > 0 ? image.height / image.width : 1);
            size = {image.width, image.height / std::max(e.frames, 1)};
        } else if (kind <= 18) {
            size = state_.sliderSize;
        } else if ((kind >= 26 && kind <= 28) || kind == 30 || kind == 31) {
            e.frames = 2;
            size = {image.width, image.height / 2};
        } else if (kind == 29 || kind == 53 || kind == 54) {
            // A zero size leaves an empty rect, which isVisible reports as hidden.
            size = {};
        } else if (kind == 32 || (kind >= 43 && kind <= 52) || (kind >= 57 && kind <= 64) || (kind >= 122 && kind <= 129)) {
            size = hasImage(d) ? image : state_.textBox;
        } else if (kind >= 33 && kind <= 42) {
            e.frames = std::max(optionCount(d.options), 1);
            size = {image.width, image.height / e.frames};
        } else if (kind == 55 || kind == 56 || kind == 83 || kind == 84) {
            size = state_.textBox;
        } else if (kind == 73 || kind == 74 || kind == 77 || kind == 97) {
            // These kinds get a 1x1 rect so they exist in the layout, but isVisible hides them.
            size = {1, 1};
        } else if (kind == 76) {
            size = image;
        } else if (kind >= 78 && kind <= 82) {
            e.frames = std::max<int>(d.arg, 1);
            size = {image.width, image.height / e.frames};
        } else if ((kind >= 106 && kind <= 121) || kind == 134) {
            size = hasImage(d) ? image : Size{static_cast<int>(d.displayMin), static_cast<int>(d.displayMax)};
        } else if (kind == 138) {
            size = hasImage(d) ? image : Size{1, 1};
        } else if (kind == element::kKey) {
            e.frames = 2;
            size = {image.width, image.height / 2};
        } else {
            return;  // directives and kinds that make no view
        }
        // A key's x and y are offsets from the latest kind-97 entry.
        if (kind == 97) keyboardOrigin_ = {d.x, d.y};
        const int x = kind == element::kKey ? keyboardOrigin_.width + d.x : d.x;
        const int y = kind == element::kKey ? keyboardOrigin_.height + d.y : d.y;
        // Normalises negative sizes: x 100 with width -20 becomes x 80, width 20.
        e.rect = {std::min(x, x + size.width), std::min(y, y + size.height), std::abs(size.width), std::abs(size.height)};
        layout_.elements.push_back(e);
    }

    const ImageSizes& sizeOf_;
    WalkState state_;
    Size keyboardOrigin_;
    Layout layout_;
};

}  // namespace

const PlacedPanel* Layout::panel(int id) const {
    for (const PlacedPanel& p : panels) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

// Recurses through parents, adding each offset: a panel at (10, 20) inside one at (0, 100) on the
// main area lands at (10, 120). An unknown container gives Rect{}.
Rect Layout::absolute(int container) const {
    if (container == kMainArea) return {0, 0, kWindowSize.width, kWindowSize.height};
    const PlacedPanel* p = panel(container);
    if (p == nullptr) return {};
    const Rect parent = absolute(p->parent);
    return p->rect.offset(parent.x, parent.y);
}

Layout walkLayout(const ImageSizes& sizeOf) { return Walker(sizeOf).run(); }

// Kind 138 is hidden at width 1 or less, which is how place sizes it when it has no image.
bool isVisible(const PlacedElement& element) {
    const int kind = element.descriptor->kind;
    return !element.rect.empty() && kind != 73 && kind != 74 && kind != 77 && kind != 97 && !(kind == 138 && element.rect.width <= 1);
}

}  // namespace art
