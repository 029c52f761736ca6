#include "editor/controls/COptionsText.h"

#include "editor/vx_gui_editor.h"
#include "ui/frame.h"

Vx_COptionsText::Vx_COptionsText(const Vx_ElementSetup& setup, std::vector<std::string> items)
    : Vx_Control(setup), items_(std::move(items)), look_(Vx_TextLook::of(setup.layout)) {}

float Vx_COptionsText::valueOf(int item) const {
    const int n = static_cast<int>(items_.size());
    return n > 1 ? static_cast<float>(item) / static_cast<float>(n - 1) : 0.0f;
}

void Vx_COptionsText::setValue(float value) {
    if (!(value >= 0.0f && value <= 1.0f)) return;
    Vx_Control::setValue(value);
    const int n = static_cast<int>(items_.size());
    const int index = n > 1 ? static_cast<int>(static_cast<float>(n - 1) * value + 0.5f) : 0;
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
    editor().popUpMenu(std::move(menu), 0, {at.left, at.top}, [this](int item) { choose(item); });
    return ui::MouseResult::Handled;
}

void Vx_COptionsText::choose(int item) {
    if (item < 0 || item >= static_cast<int>(items_.size())) return;
    commitValue(valueOf(item), isDirect());
}

void Vx_COptionsText::onMessage(Vx_Control* /*sender*/, const Vx_ControlMessage& message) {
    commitValue(message.value, isDirect() || message.direct());
}
