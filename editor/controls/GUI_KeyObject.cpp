/*
 * Draws one keyboard key, lit or unlit, and passes its presses and releases to the owning keyboard
 * by note. Hit testing reads the alpha of the drawn frame, so overlapping keys catch only clicks
 * on their visible pixels.
 */
#include "editor/controls/GUI_KeyObject.h"

#include "editor/controls/GUI_Keyboard.h"

namespace {
// Pixels with alpha at or below this value count as empty for hit testing.
constexpr uint8_t kHitAlpha = 31;
}

Vx_GUI_KeyObject::Vx_GUI_KeyObject(const Vx_ElementSetup& setup, Vx_GUI_Keyboard& keyboard, int note)
    : Vx_Control(setup), strip_(setup.image, 2), keyboard_(keyboard), note_(note) {}

void Vx_GUI_KeyObject::setLit(bool lit) {
    if (lit == lit_) return;
    lit_ = lit;
    invalid();
}

void Vx_GUI_KeyObject::draw(ui::DrawContext& context) {
    if (!strip_.bitmap()) return;
    context.drawBitmap(*strip_.bitmap(), strip_.frameRect(lit_ ? 1 : 0), frameOrigin());
}

// Black keys lie over the white ones: only the key's own pixels take a press.
bool Vx_GUI_KeyObject::hitTest(ui::Point point) const {
    // Without a bitmap, the whole rectangle takes the press.
    if (!strip_.bitmap()) return true;
    const ui::Point origin = frameOrigin();
    return strip_.alphaAt(lit_ ? 1 : 0, point.x - origin.x, point.y - origin.y) > kHitAlpha;
}

ui::MouseResult Vx_GUI_KeyObject::onMouseDown(const ui::MouseEvent& event) {
    // Only the left button sends state 1. Any other button sends 0, which is a release.
    keyboard_.press(event.button == ui::MouseButton::Left ? 1 : 0, note_);
    return ui::MouseResult::Captured;
}

// A release and a cancelled capture both send state 0, so the held note gets its note-off.
void Vx_GUI_KeyObject::onMouseUp(const ui::MouseEvent& /*event*/) { keyboard_.press(0, note_); }
void Vx_GUI_KeyObject::onMouseCancel() { keyboard_.press(0, note_); }
