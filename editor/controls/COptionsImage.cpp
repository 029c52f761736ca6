/*
 * Shows the selected option as one frame of an image strip, with one frame per item. For the
 * pop-up variant, a click hands the strip to the editor's image pop-up and shows its panel.
 * Otherwise, or when the pop-up or its panel is missing, the click steps to the next item.
 */
#include "editor/controls/COptionsImage.h"

#include <algorithm>

#include "editor/controls/ImagePopUp.h"
#include "editor/controls/Panel.h"
#include "editor/vx_gui_editor.h"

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
    Vx_ImagePopUp* popUp = editor().imagePopUp();
    Vx_GUI_Panel* holder = editor().panel(Vx_GUI_Editor::kImagePopUpPanelId);
    if (variant() == kPopUpVariant && popUp != nullptr && holder != nullptr) {
        // The callback hides the panel first and then commits the picked frame as a user edit.
        popUp->present(strip_, selected_, [this, holder](int frame) {
            holder->hide();
            choose(frame);
        });
        holder->show();
        return ui::MouseResult::Handled;
    }
    const int n = static_cast<int>(items_.size());
    // Wraps around: with 3 items, item 2 steps to item 0.
    if (n > 0) choose((selected_ + 1) % n);
    return ui::MouseResult::Handled;
}
