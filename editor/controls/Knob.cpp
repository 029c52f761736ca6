/*
 * Turns pointer drags, wheel notches and messages into the control's value, and draws the strip
 * frame for a separate displayed value that onIdle glides towards it. A press anchors a point and
 * a drag-domain value, and each move turns the pointer's travel from there into a value through
 * dragValueAt and dragPixels, which subclasses override. The fine variant works in the fourth-root
 * domain, and the bender springs to 0.5 on release unless a hold message keeps it there. setValue
 * passes values on to a follower control, the readout and the linked targets.
 */
#include "editor/controls/Knob.h"

#include <algorithm>
#include <cmath>

#include "editor/element_kinds.h"
#include "editor/vx_gui_editor.h"
#include "plugin/vx_dsp_vst.h"

namespace {
// Below this gap the glide snaps to the value.
constexpr float kSettled = 0.005f;
// Pixels at or below this alpha count as misses.
constexpr uint8_t kHitAlpha = 31;

int squareFrameCount(const ui::BitmapRef& image) {
    if (!image || image->width() <= 0) return 1;
    // A 32 × 1024 strip counts 32 square frames; a strip shorter than it is wide still counts 1.
    return std::max(1, image->height() / image->width());
}
}  // namespace

Vx_Knob::Vx_Knob(const Vx_ElementSetup& setup, int frames)
    : Vx_Control(setup), strip_(setup.image, frames > 0 ? frames : squareFrameCount(setup.image)) {}

// Controls of other kinds report variant 0, so they never act as benders or fine knobs.
int Vx_Knob::knobVariant() const { return element_kinds::kKnob.contains(descriptor().kind) ? variant() : 0; }

bool Vx_Knob::isBender() const { return knobVariant() == kBenderVariant; }

float Vx_Knob::toDragDomain(float value) const {
    // The fine variant's fourth root maps 0.0625 to 0.5, so the low values get most of the travel.
    return knobVariant() == kFineVariant ? std::sqrt(std::sqrt(std::max(value, 0.0f))) : value;
}

float Vx_Knob::fromDragDomain(float position) const {
    return knobVariant() == kFineVariant ? position * position * position * position : position;
}

int Vx_Knob::drawnFrame() const {
    const float d = std::clamp(toDragDomain(displayed_), 0.0f, 1.0f);
    // A fine knob with 101 frames at 0.0625 draws frame 50.
    return static_cast<int>(static_cast<float>(strip_.frames() - 1) * d);
}

void Vx_Knob::setValue(float value) {
    if (forwarding()) return;
    // The follower gets every value, even an unchanged one.
    if (followerId_ >= 0) {
        if (Vx_Control* follower = editor().control(followerId_)) follower->setValue(value);
    }
    const bool changed = value != this->value();
    Vx_Control::setValue(value);
    // While the editor builds, the drawn value jumps straight to the value instead of gliding.
    if (editor().building()) displayed_ = this->value();
    // Only a real change reaches the readout and the linked targets.
    if (!changed) return;
    editor().updateReadoutIfShown(tag(), this->value());
    sendToTargets(this->value());
}

void Vx_Knob::draw(ui::DrawContext& context) {
    if (!strip_.bitmap()) return;
    const ui::Rect source = strip_.frameRect(drawnFrame());
    const ui::Point at = frameOrigin();
    context.drawBitmap(*strip_.bitmap(), source, at);
}

bool Vx_Knob::hitTest(ui::Point point) const {
    if (!strip_.bitmap()) return true;
    const ui::Point origin = frameOrigin();
    // Only the visible pixels of the drawn frame take clicks; with no bitmap, the whole control
    // does.
    return strip_.alphaAt(drawnFrame(), point.x - origin.x, point.y - origin.y) > kHitAlpha;
}

ui::MouseResult Vx_Knob::onMouseDown(const ui::MouseEvent& event) {
    if (!pressBegins(event)) return ui::MouseResult::Handled;
    pressed_ = true;
    if (event.clickCount == 2) {
        // Back to where the program started; the rest of this press moves nothing.
        changeValue(editor().plugin().editorMailbox().programStartValue(tag()), isDirect());
        displayed_ = value();
        dragging_ = false;
        return ui::MouseResult::Captured;
    }
    // The drag starts from what the knob shows, not from where it glides to.
    if (displayed_ != value()) changeValue(displayed_, isDirect());
    anchorAt(event.position, event.modifiers);
    detentMovesLeft_ = 0;
    dragging_ = true;
    return ui::MouseResult::Captured;
}

float Vx_Knob::dragPixels(uint32_t modifiers) const {
    // Scaled by the GUI scale: 140 pixels at scale 2 becomes 280, and Shift and Control multiply
    // it by 3 and 4.
    float pixels = (knobVariant() == kFineVariant ? kFineDragPixels : kDragPixels) * editor().guiScale();
    if ((modifiers & ui::kShift) != 0) pixels *= kShiftFactor;
    if ((modifiers & ui::kControl) != 0) pixels *= kControlFactor;
    return pixels;
}

void Vx_Knob::anchorAt(ui::Point point, uint32_t modifiers) {
    anchor_ = point;
    // The anchor value is kept in the drag domain, and dragValueAt converts back.
    anchorValue_ = toDragDomain(value());
    anchorModifiers_ = modifiers & (ui::kShift | ui::kControl);
    // At least one pixel, so the division in dragValueAt never divides by zero.
    anchorPixels_ = std::max(1.0f, dragPixels(anchorModifiers_));
}

float Vx_Knob::dragValueAt(ui::Point point) const {
    // Right and up both raise the value: 10 right and 20 up move 30 pixels, which is +30/140 ≈
    // 0.21 at the plain range.
    const float moved = static_cast<float>((point.x - anchor_.x) - (point.y - anchor_.y));
    return fromDragDomain(std::clamp(anchorValue_ + moved / anchorPixels_, 0.0f, 1.0f));
}

void Vx_Knob::onMouseMove(const ui::MouseEvent& event) {
    if (!dragging_) return;
    const uint32_t modifiers = event.modifiers & (ui::kShift | ui::kControl);
    if (modifiers != anchorModifiers_) {
        anchorAt(event.position, modifiers);  // the finer or coarser drag goes on from here
        return;
    }
    // After a detent, kDetentMoves move events are ignored, then the drag re-anchors at the
    // pointer, so the value rests at 0.5.
    if (detentMovesLeft_ > 0) {
        if (--detentMovesLeft_ == 0) anchorAt(event.position, modifiers);
        return;
    }
    float next = dragValueAt(event.position);
    // The product is negative only when the two values lie strictly on opposite sides of 0.5.
    const bool crossesCentre = (value() - 0.5f) * (next - 0.5f) < 0.0f;
    if ((descriptor().idWord & kCentreDetentOption) != 0 && crossesCentre) {
        next = 0.5f;
        detentMovesLeft_ = kDetentMoves;
    }
    if (next == value()) return;
    changeValue(next, isDirect());
    displayed_ = value();
}

void Vx_Knob::onMouseUp(const ui::MouseEvent& /*event*/) { onMouseCancel(); }

void Vx_Knob::onMouseCancel() {
    const bool wasPressed = pressed_;
    pressed_ = false;
    dragging_ = false;
    // A bender springs back only after a real press, and not while a hold message keeps it.
    if (wasPressed && isBender() && !held_) springBack();
    pressEnds();
}

void Vx_Knob::springBack() {
    if (value() == 0.5f) return;
    changeValue(0.5f, isDirect());
}

bool Vx_Knob::onMouseWheel(const ui::MouseEvent& event, float steps) {
    // Returning false leaves the notch unhandled.
    if (isBender() || !std::isfinite(steps)) return false;
    const float step = (event.modifiers & ui::kShift) != 0 ? kFineWheelStep : kWheelStep;
    // Stepping in the drag domain gives a fine knob even steps along its drawn range.
    const float next = fromDragDomain(std::clamp(toDragDomain(value()) + steps * step, 0.0f, 1.0f));
    // The readouts show this control even when the value is already at an end.
    showInReadouts();
    if (next != value()) commitValue(next, isDirect());
    return true;
}

void Vx_Knob::onIdle() {
    const float v = value();
    if (displayed_ == v) return;
    if (std::fabs(v - displayed_) >= kSettled) {
        // At smoothing 0.2 a jump from 0 to 1 draws 0.2, then 0.36, then 0.488, and snaps once
        // within kSettled.
        displayed_ += (v - displayed_) * smoothing();
    } else {
        displayed_ = v;
    }
    invalid();
}

void Vx_Knob::onMessage(Vx_Control* /*sender*/, const Vx_ControlMessage& message) {
    const bool direct = isDirect() || message.direct();
    // Relayed edits bypass the hold and value handling below.
    if (message.sender == Vx_ControlMessage::kRelayedEdit) {
        takeRelayedEdit(message.value, direct);
        return;
    }
    if (message.codeNumber() == kHoldCode) {
        if (!isBender()) return;
        held_ = message.value >= 0.5f;
        // Letting go of the hold while the pointer is not pressing returns the bender to 0.5.
        if (!held_ && !pressed_) commitValue(0.5f, direct);
        return;
    }
    // Any other message sets the value it carries.
    commitValue(message.value, direct);
}
