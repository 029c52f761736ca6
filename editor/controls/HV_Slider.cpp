#include "editor/controls/HV_Slider.h"

#include <algorithm>

#include "editor/vx_gui_editor.h"

Vx_HV_Slider::Vx_HV_Slider(const Vx_ElementSetup& setup, int option) : Vx_Knob(setup, 1), option_(option) {}

int Vx_HV_Slider::travel() const {
    const ui::BitmapRef& handle = strip_.bitmap();
    const int handleSize = handle ? (vertical() ? handle->height() : handle->width()) : 0;
    return std::max(0, (vertical() ? rect().height() : rect().width()) - handleSize);
}

ui::Rect Vx_HV_Slider::handleRect() const {
    const ui::Rect r = frameRect();
    const ui::BitmapRef& handle = strip_.bitmap();
    const int w = handle ? handle->width() : 0;
    const int h = handle ? handle->height() : 0;
    const int offset = static_cast<int>(static_cast<float>(travel()) * std::clamp(displayed_, 0.0f, 1.0f) + 0.5f);
    if (vertical()) return ui::Rect::ofSize(r.left + (r.width() - w) / 2, r.bottom - h - offset, w, h);
    return ui::Rect::ofSize(r.left + offset, r.top + (r.height() - h) / 2, w, h);
}

void Vx_HV_Slider::draw(ui::DrawContext& context) {
    if (!strip_.bitmap()) return;
    const ui::Rect handle = handleRect();
    context.drawBitmap(*strip_.bitmap(), {handle.left, handle.top});
}

float Vx_HV_Slider::dragValueAt(ui::Point point) const {
    const float pixels = std::max(1.0f, static_cast<float>(travel()));
    const float moved = static_cast<float>(vertical() ? anchor_.y - point.y : point.x - anchor_.x);
    return std::clamp(anchorValue_ + moved / pixels, 0.0f, 1.0f);
}
