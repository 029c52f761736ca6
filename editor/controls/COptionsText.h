// A pop-up menu of text items: draws the selected item's text, and a click
// opens the menu of all items under the control.
#pragma once

#include <string>
#include <vector>

#include "editor/controls/Control.h"
#include "editor/text_look.h"

class Vx_COptionsText : public Vx_Control {
public:
    static constexpr int kNextCode = 100;
    static constexpr int kPreviousCode = 101;
    static constexpr int kIgnoredCode = 54;

    Vx_COptionsText(const Vx_ElementSetup& setup, std::vector<std::string> items);

    const std::vector<std::string>& items() const { return items_; }
    int selected() const { return selected_; }
    // The value that selects item k.
    float valueOf(int item) const;

    void setValue(float value) override;
    // Item views shown only while item `position` is selected.
    void connect(ui::View* item, int position, int id) override;

    void draw(ui::DrawContext& context) override;
    ui::MouseResult onMouseDown(const ui::MouseEvent& event) override;
    // A notch up selects the next item, down the previous one; the ends hold.
    bool onMouseWheel(const ui::MouseEvent& event, float steps) override;

protected:
    void onMessage(Vx_Control* sender, const Vx_ControlMessage& message) override;
    void choose(int item);
    // Item `item` as a user edit, wrapping past either end.
    void step(int item, bool direct);
    int itemCount() const { return static_cast<int>(items_.size()); }

    std::vector<std::string> items_;
    Vx_TextLook look_;
    int selected_ = 0;

private:
    void showItemViews();

    struct ItemView {
        ui::View* view;
        int position;
    };
    std::vector<ItemView> itemViews_;
};
