/*
 * Draws a translucent orange frame and, when there is a handle image, centres the handle in it. No
 * position input moves the handle.
 */
#include "editor/controls/GUI_Joystick.h"

void Vx_GUI_Joystick::draw(ui::DrawContext& context) {
    const ui::Rect r = frameRect();
    context.frameRect(r, {255, 96, 0, 178});
    if (!handle_ || handle_->empty()) return;
    context.drawBitmap(*handle_, {r.left + (r.width() - handle_->width()) / 2, r.top + (r.height() - handle_->height()) / 2});
}
