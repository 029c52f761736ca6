// The background and the panels: the instrument body, its titled sections,
// the wells under text fields, slider tracks and every control's name.
#pragma once

#include "tools/art/design.h"
#include "tools/art/painter.h"

namespace art {

void drawSurface(const Painter& p, const SurfaceArt& surface, const Layout& layout);

// Where a control's name is printed, in its container's coordinates; empty
// when it has none.
Rect labelRect(const Painter& p, const PlacedElement& element, const Label& label);

}  // namespace art
