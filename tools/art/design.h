// The designed look as data: the surfaces (background and panels) with their
// sizes, the titled sections on them, and how each control's name is printed.
#pragma once

#include <string>
#include <vector>

#include "tools/art/layout.h"

namespace art {

// A background or panel image, and the container whose controls sit on it.
struct SurfaceArt {
    const char* name;
    int container;
    Size size;
};
const std::vector<SurfaceArt>& surfaceArt();
const SurfaceArt* findSurfaceArt(std::string_view name);

// A titled plate grouping controls on a surface.
struct Section {
    int container;
    const char* title;
    Rect rect;
};
const std::vector<Section>& sections();

// A line of text printed on a surface for itself, not as a control's name.
struct Caption {
    int container;
    double x;
    double centreY;
    const char* text;
    bool strong;
};
const std::vector<Caption>& captions();

enum class LabelPlace { ByKind, Below, Above, Right, Left, Inside, None };

struct Label {
    std::string text;
    LabelPlace place = LabelPlace::None;
};

// The name printed next to an element, and where.
Label labelFor(const PlacedElement& element);

constexpr double kLabelSize = 9.5;   // control names
constexpr double kTitleSize = 9.5;   // section titles (bold, spaced)
constexpr double kLabelGap = 2;      // between a control and its name
constexpr double kLabelHeight = 9;   // the box a name occupies

}  // namespace art
