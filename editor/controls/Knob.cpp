#include "editor/controls/Knob.h"

#include <algorithm>
#include <cmath>

#include "editor/vx_gui_editor.h"

namespace {
constexpr float kSettled = 0.005f;
constexpr uint8_t kHitAlpha = 31;

int squareFrameCount(const ui::BitmapRef& image) {
    if (!image || image->width() <= 0) return 1;
    return std::max(1, image->height() / image->width());
}
}  // namespace

Vx_Knob::Vx_Knob(const Vx_ElementSetup& setup, int frames)
    : Vx_Control(setup), strip_(setup.image, frames > 0 ? frames : squareFrameCount(setup.image)) {}

float Vx_Knob::toDragDomain(float value) const {
    return variant() == kFineVariant ? std::sqrt(std::sqrt(std::max(value, 0.0f))) : value;
}

float Vx_Knob::fromDragDomain(float position) const {
    return variant() == kFineVariant ? position * position * position * position : position;
}

int Vx_Knob::drawnFrame() const {
    const float d = std::clamp(toDragDomain(displayed_), 0.0f, 1.0f);
    return static_cast<int>(static_cast<float>(strip_.frames() - 1) * d);
}

void Vx_Knob::setValue(float value) {
    if (forwarding()) return;
    if (followerId_ >= 0) {
        if (Vx_Control* follower = editor().control(followerId_)) follower->setValue(value);
    }
    const bool changed = value != this->value();
    Vx_Control::setValue(value);
    if (editor().building()) displayed_ = this->value();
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
    return strip_.alphaAt(drawnFrame(), point.x - origin.x, point.y - origin.y) > kHitAlpha;
}

ui::MouseResult Vx_Knob::onMouseDown(const ui::MouseEvent& event) {
    if (!pressBegins(event)) return ui::MouseResult::Handled;
    // The drag starts from what the knob shows, not from where it glides to.
    if (displayed_ != value()) changeValue(displayed_, isDirect());
    anchor_ = event.position;
    anchorValue_ = toDragDomain(value());
    dragging_ = true;
    return ui::MouseResult::Captured;
}

float Vx_Knob::dragValueAt(ui::Point point) const {
    const float pixels = (variant() == kFineVariant ? kFineDragPixels : kDragPixels) * editor().guiScale();
    const float moved = static_cast<float>((point.x - anchor_.x) - (point.y - anchor_.y));
    return fromDragDomain(std::clamp(anchorValue_ + moved / pixels, 0.0f, 1.0f));
}

void Vx_Knob::onMouseMove(const ui::MouseEvent& event) {
    if (!dragging_) return;
    const float next = dragValueAt(event.position);
    if (next == value()) return;
    changeValue(next, isDirect());
    displayed_ = value();
}

void Vx_Knob::onMouseUp(const ui::MouseEvent& /*event*/) { onMouseCancel(); }

void Vx_Knob::onMouseCancel() {
    dragging_ = false;
    pressEnds();
}

void Vx_Knob::onIdle() {
    const float v = value();
    if (displayed_ == v) return;
    if (std::fabs(v - displayed_) >= kSettled) {
        displayed_ += (v - displayed_) * smoothing();
    } else {
        displayed_ = v;
    }
    invalid();
}

void Vx_Knob::onMessage(Vx_Control* /*sender*/, const Vx_ControlMessage& message) {
    if (message.codeNumber() == 255) return;
    commitValue(message.value, isDirect() || message.direct());
}
