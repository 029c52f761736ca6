/*
 * Draws the equaliser image at the frame's top-left, or a translucent orange outline when there is
 * no image.
 */
#include "editor/controls/GUI_EQ_Window.h"

void Vx_GUI_EQ_Window::draw(ui::DrawContext& context) {
    const ui::Rect r = frameRect();
    if (image_ && !image_->empty()) {
        context.drawBitmap(*image_, {r.left, r.top});
    } else {
        context.frameRect(r, {255, 96, 0, 178});
    }
}
