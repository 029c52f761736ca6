// The settings the layout directives of the element table put in force for
// the elements after them, while the editor walks the table.
#pragma once

#include <array>
#include <memory>

#include "ui/font.h"
#include "ui/geometry.h"

struct Vx_TextStyle {
    ui::Color font{255, 96, 0, 255};
    ui::Color background{0, 0, 0, 0};
    ui::Color frame{255, 255, 255, 0};
};

struct Vx_AnimationSettings {
    int firstId = 0;
    int frames = 0;
    int x = 0;
    int y = 0;
    float factor = 1.0f;
};

struct Vx_PopUpSettings {
    int awayX = 0;
    int awayY = 0;
    bool startHidden = false;
    float factor = 1.0f;
    float secondFactor = 0.0f;
};

struct Vx_LayoutState {
    std::shared_ptr<const ui::Font> font;
    Vx_TextStyle colours;
    int textBoxWidth = 0;   // scaled
    int textBoxHeight = 0;
    int knobFrames = 0;     // 0: image height / image width
    Vx_AnimationSettings animation;
    int sliderWidth = 0;    // scaled
    int sliderHeight = 0;
    int sliderOption = 0;
    Vx_PopUpSettings popUp;
};

namespace colour_table {
constexpr int kEntries = 48;
// The colour set of a text style starts at this entry: font, background, frame.
ui::Color entry(int index);
}  // namespace colour_table
