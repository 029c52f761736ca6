// The control images: film-strip knobs, two-state buttons, keys, indicators,
// logos. Each is drawn frame by frame in SD units.
#pragma once

#include <string_view>
#include <vector>

#include "tools/art/painter.h"

namespace art {

// One image of the control set; a strip of `frames` frames of width x frameHeight.
struct ControlArt {
    const char* name;
    double width;
    double frameHeight;
    int frames;  // 0: as many as the element table's knob-frames directive gives where it is used
    void (*draw)(const Painter& p, const ControlArt& art, int frame, int frames);
};

const std::vector<ControlArt>& controlArt();
const ControlArt* findControlArt(std::string_view name);

}  // namespace art
