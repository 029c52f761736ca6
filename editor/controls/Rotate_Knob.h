// A knob drawn as its image turned between two angles (degrees, from the
// animation settings' x at 0 to y at 1) instead of a frame of a strip.
#pragma once

#include "editor/controls/Knob.h"

class Vx_Rotate_Knob : public Vx_Knob {
public:
    Vx_Rotate_Knob(const Vx_ElementSetup& setup, int frames);
    void draw(ui::DrawContext& context) override;
    bool hitTest(ui::Point /*point*/) const override { return true; }

private:
    float startDegrees_;
    float endDegrees_;
};
