// A button drawn from an animated strip: a click switches it between 0
// and 1, and the strip's frame follows the value.
#pragma once

#include "editor/controls/Knob.h"

class Vx_AnimButton : public Vx_Knob {
public:
    Vx_AnimButton(const Vx_ElementSetup& setup, int frames, float factor, int animationCode);
    ui::MouseResult onMouseDown(const ui::MouseEvent& event) override;
    void onMouseMove(const ui::MouseEvent& /*event*/) override {}

private:
    float factor_;
    int animationCode_;
};
