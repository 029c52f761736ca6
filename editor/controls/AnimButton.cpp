/*
 * Toggles a strip-drawn button between 0 and 1 on each press, reusing the knob's drawing while
 * drags and the wheel do nothing.
 */
#include "editor/controls/AnimButton.h"

Vx_AnimButton::Vx_AnimButton(const Vx_ElementSetup& setup, int frames, float factor, int animationCode)
    : Vx_Knob(setup, frames), factor_(factor), animationCode_(animationCode) {}

ui::MouseResult Vx_AnimButton::onMouseDown(const ui::MouseEvent& event) {
    if (!pressBegins(event)) return ui::MouseResult::Handled;
    changeValue(value() >= 0.5f ? 0.0f : 1.0f, isDirect());
    return ui::MouseResult::Captured;
}
