// A button drawn from an animated strip: a click switches it between 0
// and 1, and the strip's frame follows the value.
#pragma once

#include "editor/controls/Knob.h"

class Vx_AnimButton : public Vx_Knob {
public:
    // factor and code: the animation settings in force (its first id x 256 + variant);
    // no shipped element animates a button, so only the construction keeps them.
    Vx_AnimButton(const Vx_ElementSetup& setup, int frames, float factor, int animationCode);
    float factor() const { return factor_; }
    int animationCode() const { return animationCode_; }
    ui::MouseResult onMouseDown(const ui::MouseEvent& event) override;
    void onMouseMove(const ui::MouseEvent& /*event*/) override {}
    bool onMouseWheel(const ui::MouseEvent& /*event*/, float /*steps*/) override { return false; }

private:
    float factor_;
    int animationCode_;
};
