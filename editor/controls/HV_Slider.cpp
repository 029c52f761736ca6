/*
 * A slider built on the knob's drag code. The handle sits travel × displayed value along the
 * track, where travel is the track length less the handle's size. A press can first jump to the
 * pointer or to the centre, and then anchors a knob-style drag whose full range is the travel in
 * pixels. Messages with codes 1001 and 1000 rewrite the jump-mode and centre-mode bits of option_.
 */
#include "editor/controls/HV_Slider.h"

#include <algorithm>
#include <cmath>

Vx_HV_Slider::Vx_HV_Slider(const Vx_ElementSetup& setup, int option) : Vx_Knob(setup, 1), option_(option) {}

int Vx_HV_Slider::travel() const {
    const ui::BitmapRef& handle = strip_.bitmap();
    // With no bitmap the handle size is 0, so the whole length is travel.
    const int handleSize = handle ? (vertical() ? handle->height() : handle->width()) : 0;
    // A 200-pixel-wide track with a 20-pixel handle gives 180; a handle larger than the track
    // gives 0.
    return std::max(0, (vertical() ? rect().height() : rect().width()) - handleSize);
}

ui::Rect Vx_HV_Slider::handleRect() const {
    const ui::Rect r = frameRect();
    const ui::BitmapRef& handle = strip_.bitmap();
    const int w = handle ? handle->width() : 0;
    const int h = handle ? handle->height() : 0;
    // The + 0.5 rounds: a travel of 180 at 0.5 puts the handle 90 pixels from its start.
    const int offset = static_cast<int>(static_cast<float>(travel()) * std::clamp(displayed_, 0.0f, 1.0f) + 0.5f);
    // Vertically, value 0 puts the handle at the bottom and the offset lifts it; across the track
    // it is centred.
    if (vertical()) return ui::Rect::ofSize(r.left + (r.width() - w) / 2, r.bottom - h - offset, w, h);
    return ui::Rect::ofSize(r.left + offset, r.top + (r.height() - h) / 2, w, h);
}

void Vx_HV_Slider::draw(ui::DrawContext& context) {
    if (!strip_.bitmap()) return;
    const ui::Rect handle = handleRect();
    context.drawBitmap(*strip_.bitmap(), {handle.left, handle.top});
}

float Vx_HV_Slider::valueUnder(ui::Point point) const {
    const ui::Rect r = frameRect();
    const float span = static_cast<float>(std::max(1, travel()));
    const ui::BitmapRef& handle = strip_.bitmap();
    const int half = handle ? (vertical() ? handle->height() : handle->width()) / 2 : 0;
    // The offset runs from the handle centre's place at value 0: with left 10, handle width 20 and
    // travel 180, x = 110 gives (110 - 10 - 10) / 180 = 0.5.
    const float offset = vertical() ? static_cast<float>(r.bottom - half - point.y) : static_cast<float>(point.x - r.left - half);
    return std::clamp(offset / span, 0.0f, 1.0f);
}

ui::MouseResult Vx_HV_Slider::onMouseDown(const ui::MouseEvent& event) {
    const ui::MouseResult result = Vx_Knob::onMouseDown(event);
    // dragging_ is false when the press was refused or a double-click already reset the value.
    if (!dragging_) return result;  // a right click, or a double-click's return
    // Jump mode 2 puts this value back on release.
    beforeJump_ = value();
    float start = value();
    if (centreMode()) start = 0.5f;
    // When both modes are set, the jump wins over the centre.
    if (jumpMode() != 0) start = valueUnder(event.position);
    if (start != value()) {
        changeValue(start, isDirect());
        displayed_ = value();
    }
    // The anchor is taken after any jump, so the drag continues from the new value.
    anchorAt(event.position, event.modifiers);
    return result;
}

void Vx_HV_Slider::onMouseUp(const ui::MouseEvent& event) {
    if (dragging_ && jumpMode() == 2 && value() != beforeJump_) {
        changeValue(beforeJump_, isDirect());
    }
    Vx_Knob::onMouseUp(event);
}

float Vx_HV_Slider::dragPixels(uint32_t modifiers) const {
    // Without modifiers the handle follows the pointer one to one; Shift doubles the pixels,
    // Control triples them, and both make six times.
    float pixels = static_cast<float>(std::max(1, travel()));
    if ((modifiers & ui::kShift) != 0) pixels *= kShiftFactor;
    if ((modifiers & ui::kControl) != 0) pixels *= kControlFactor;
    return pixels;
}

float Vx_HV_Slider::dragValueAt(ui::Point point) const {
    // Up or right raises the value; unlike the knob, no fourth-root domain is used.
    const float moved = static_cast<float>(vertical() ? anchor_.y - point.y : point.x - anchor_.x);
    return std::clamp(anchorValue_ + moved / anchorPixels_, 0.0f, 1.0f);
}

void Vx_HV_Slider::onMessage(Vx_Control* sender, const Vx_ControlMessage& message) {
    // Relayed edits skip the mode codes and go straight to the knob's handling.
    if (message.sender != Vx_ControlMessage::kRelayedEdit) {
        // Rounds to the nearest whole mode: 1.6 gives 2.
        const int mode = static_cast<int>(std::floor(message.value + 0.5f));
        if (message.codeNumber() == kJumpModeCode) {
            // Clamped to 0..2 and placed in bits 1-2; the vertical and centre bits are kept.
            option_ = (option_ & ~kJumpMask) | ((std::clamp(mode, 0, 2) << kJumpShift) & kJumpMask);
            return;
        }
        if (message.codeNumber() == kCentreModeCode) {
            option_ = mode != 0 ? option_ | kCentreMode : option_ & ~kCentreMode;
            return;
        }
    }
    Vx_Knob::onMessage(sender, message);
}
