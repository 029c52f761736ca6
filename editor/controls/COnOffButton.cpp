/*
 * Draws a two-frame strip as an on/off switch and turns presses, releases and messages from linked
 * controls into values of 0 or 1. A press sets or toggles the value inside the edit that
 * pressBegins opens. A release or cancel ends that edit, first dropping a momentary button back to
 * 0. Every value set goes through setValue, which snaps it and passes it on to linked targets.
 */
#include "editor/controls/COnOffButton.h"

namespace {
// Pixels of the shown frame whose alpha is at or below this value do not count as hits.
constexpr uint8_t kHitAlpha = 31;
}

Vx_COnOffButton::Vx_COnOffButton(const Vx_ElementSetup& setup) : Vx_Control(setup), strip_(setup.image, 2) {}

void Vx_COnOffButton::setValue(float value) {
    // Snapped at the 0.5 midpoint, so 0.49 gives 0. The targets then receive the snapped value.
    Vx_Control::setValue(value >= 0.5f ? 1.0f : 0.0f);
    sendToTargets(this->value());
}

void Vx_COnOffButton::draw(ui::DrawContext& context) {
    if (!strip_.bitmap()) return;
    context.drawBitmap(*strip_.bitmap(), strip_.frameRect(isOn() ? 1 : 0), frameOrigin());
}

bool Vx_COnOffButton::hitTest(ui::Point point) const {
    // Without a bitmap, the whole rectangle counts as a hit.
    if (!strip_.bitmap()) return true;
    const ui::Point origin = frameOrigin();
    return strip_.alphaAt(isOn() ? 1 : 0, point.x - origin.x, point.y - origin.y) > kHitAlpha;
}

ui::MouseResult Vx_COnOffButton::onMouseDown(const ui::MouseEvent& event) {
    if (!pressBegins(event)) return ui::MouseResult::Handled;
    // Only a toggle that is on goes to 0; momentary and press-sets-on buttons always go to 1.
    const float next = variant() == kToggle && value() != 0.0f ? 0.0f : 1.0f;
    changeValue(next, isDirect());
    // Remembers the press so that a release or a cancel ends it only once.
    pressed_ = true;
    return ui::MouseResult::Captured;
}

void Vx_COnOffButton::onMouseUp(const ui::MouseEvent& /*event*/) { onMouseCancel(); }

// A momentary button lets go when the press ends, however it ends.
void Vx_COnOffButton::onMouseCancel() {
    if (!pressed_) return;
    pressed_ = false;
    if (variant() == kMomentary) changeValue(0.0f, isDirect());
    pressEnds();
}

void Vx_COnOffButton::onMessage(Vx_Control* /*sender*/, const Vx_ControlMessage& message) {
    const bool direct = isDirect() || message.direct();
    if (message.sender == Vx_ControlMessage::kRelayedEdit) commitValue(isOn() ? 0.0f : 1.0f, direct);
    // This code only switches off: a value of exactly 1 sets 0, and any other value leaves the
    // button as it is.
    if (message.codeNumber() == kSwitchOffCode) {
        if (message.value == 1.0f) commitValue(0.0f, direct);
        return;
    }
    commitValue(message.value >= 0.5f ? 1.0f : 0.0f, direct);
}
