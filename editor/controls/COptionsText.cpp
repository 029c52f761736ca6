/*
 * Keeps a selected index among text items in step with a normalised value, where item k of n maps
 * to k/(n-1). Clicks open a menu of all items, and the wheel steps with the ends holding. Messages
 * from linked controls either step with wrapping or set a value directly. Each path ends in
 * commitValue, whose setValue redraws, forwards to targets and shows only the item views tied to
 * the selected position.
 */
#include "editor/controls/COptionsText.h"

#include <algorithm>

#include "editor/vx_gui_editor.h"
#include "ui/frame.h"

Vx_COptionsText::Vx_COptionsText(const Vx_ElementSetup& setup, std::vector<std::string> items)
    : Vx_Control(setup), items_(std::move(items)), look_(Vx_TextLook::of(setup.layout)) {}

float Vx_COptionsText::valueOf(int item) const {
    const int n = static_cast<int>(items_.size());
    // Evenly spaced: with 5 items, item 2 is 0.5. A list of one item or none always maps to 0.
    return n > 1 ? static_cast<float>(item) / static_cast<float>(n - 1) : 0.0f;
}

void Vx_COptionsText::setValue(float value) {
    // Values outside 0..1 are ignored, and the negated form also rejects NaN.
    if (!(value >= 0.0f && value <= 1.0f)) return;
    Vx_Control::setValue(value);
    const int n = itemCount();
    // Rounds to the nearest item: with 5 items, a value of 0.6 gives 4 x 0.6 + 0.5 = 2.9, which is
    // item 2.
    const int index = n > 1 ? std::clamp(static_cast<int>(static_cast<float>(n - 1) * value + 0.5f), 0, n - 1) : 0;
    // Redraws only when the selection actually moves.
    if (index != selected_) invalid();
    selected_ = index;
    sendToTargets(value);
    showItemViews();
}

void Vx_COptionsText::connect(ui::View* item, int position, int /*id*/) {
    if (item == nullptr) return;
    itemViews_.push_back({item, position});
    showItemViews();
}

void Vx_COptionsText::showItemViews() {
    for (const ItemView& item : itemViews_) item.view->setVisible(item.position == selected_);
}

void Vx_COptionsText::draw(ui::DrawContext& context) {
    const bool valid = selected_ >= 0 && selected_ < static_cast<int>(items_.size());
    look_.draw(context, frameRect(), valid ? items_[selected_] : std::string());
}

ui::MouseResult Vx_COptionsText::onMouseDown(const ui::MouseEvent& event) {
    if (!pressBegins(event)) return ui::MouseResult::Handled;
    pressEnds();
    std::vector<ui::MenuItem> menu;
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
        menu.push_back({items_[i], i, i == selected_});
    }
    const ui::Rect at = frameRect();
    // Each item's index is also its menu tag, so the callback receives the index to choose.
    editor().popUpMenu(std::move(menu), 0, {at.left, at.top}, [this](int item) { choose(item); });
    return ui::MouseResult::Handled;
}

void Vx_COptionsText::choose(int item) {
    if (item < 0 || item >= static_cast<int>(items_.size())) return;
    commitValue(valueOf(item), isDirect());
}

void Vx_COptionsText::step(int item, bool direct) {
    const int n = itemCount();
    if (n == 0) return;
    // Wraps both ways: with 4 items, -1 becomes 3 and 4 becomes 0.
    commitValue(valueOf(((item % n) + n) % n), direct);
}

bool Vx_COptionsText::onMouseWheel(const ui::MouseEvent& /*event*/, float steps) {
    const int n = itemCount();
    // A zero or NaN step changes nothing (NaN fails steps == steps). It is still reported as
    // handled when there are items.
    if (n == 0 || !(steps == steps) || steps == 0.0f) return n > 0;
    const int next = std::clamp(selected_ + (steps > 0.0f ? 1 : -1), 0, n - 1);
    // The readouts are updated even at an end where the selection cannot move.
    showInReadouts();
    if (next != selected_) commitValue(valueOf(next), isDirect());
    return true;
}

void Vx_COptionsText::onMessage(Vx_Control* /*sender*/, const Vx_ControlMessage& message) {
    const bool direct = isDirect() || message.direct();
    switch (message.codeNumber()) {
        case kNextCode:
            if (message.value != 0.0f) step(selected_ + 1, direct);
            return;
        case kPreviousCode:
            if (message.value != 0.0f) step(selected_ - 1, direct);
            return;
        case kIgnoredCode: return;
        default:
            // Any other code takes the message value itself, but only when it lies in 0..1 and
            // there are items.
            if (message.value >= 0.0f && message.value <= 1.0f && itemCount() > 0) commitValue(message.value, direct);
            return;
    }
}
