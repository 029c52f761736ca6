#include "editor/controls/COptionsImage.h"

#include <algorithm>

Vx_COptionsImage::Vx_COptionsImage(const Vx_ElementSetup& setup, std::vector<std::string> items)
    : Vx_COptionsText(setup, std::move(items)),
      strip_(setup.image, std::max(1, static_cast<int>(items_.size()))) {}

void Vx_COptionsImage::draw(ui::DrawContext& context) {
    if (!strip_.bitmap()) return;
    context.drawBitmap(*strip_.bitmap(), strip_.frameRect(selected_), frameOrigin());
}

ui::MouseResult Vx_COptionsImage::onMouseDown(const ui::MouseEvent& event) {
    if (!pressBegins(event)) return ui::MouseResult::Handled;
    pressEnds();
    const int n = static_cast<int>(items_.size());
    if (n > 0) choose((selected_ + 1) % n);
    return ui::MouseResult::Handled;
}
