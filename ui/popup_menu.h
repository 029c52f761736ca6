// A pop-up menu drawn inside the window: items in columns, check marks,
// separators and sub-menus. Choosing an item reports its tag once; the frame
// closes the menu before it reports.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/font.h"
#include "ui/view.h"

namespace ui {

struct MenuItem {
    std::string text;
    int tag = 0;
    bool checked = false;
    bool separator = false;
    std::vector<MenuItem> submenu;

    static MenuItem separatorItem() {
        MenuItem item;
        item.separator = true;
        return item;
    }
};

struct MenuStyle {
    std::shared_ptr<const Font> font;
    Color text{230, 230, 230, 255};
    Color background{24, 24, 26, 255};
    Color highlight{255, 96, 0, 255};
    Color highlightText{0, 0, 0, 255};
    Color border{110, 110, 110, 255};
};

class PopupMenu : public View {
public:
    using ChosenHandler = std::function<void(int tag)>;

    // rowsPerColumn 0: one column.
    PopupMenu(std::vector<MenuItem> items, MenuStyle style, int rowsPerColumn, ChosenHandler chosen);

    // Places the top-left corner at `at`, moved inside `window` where it would leave it.
    void placeAt(Point at, const Rect& window);
    const std::vector<MenuItem>& items() const { return items_; }
    // The item under a window point, or -1.
    int itemAt(Point point) const;
    // The window rectangle of item `index`.
    Rect itemRect(int index) const;
    // The open sub-menu, if any.
    PopupMenu* submenu() const { return submenu_.get(); }

    void draw(DrawContext& context) override;
    // Input from the frame; false from mouseDown when the point is outside every open level.
    bool mouseDown(Point point);
    void mouseMove(Point point, bool buttonHeld);
    // Whether the release chose an item, and which (its tag).
    bool mouseUp(Point point, int& tag);
    // Tells the handler; the frame calls it once the menu is closed.
    void report(int tag) const {
        if (chosen_) chosen_(tag);
    }
    // The window area the menu and its open sub-menus cover.
    Rect coveredRect() const;

private:
    struct Slot {
        Rect rect;  // relative to the menu's top-left corner
    };
    void layOut();
    void hover(int index);
    PopupMenu* levelAt(Point point);
    bool choose(int index, int& tag) const;

    std::vector<MenuItem> items_;
    MenuStyle style_;
    int rowsPerColumn_;
    ChosenHandler chosen_;
    std::vector<Slot> slots_;
    Rect window_;
    int padding_ = 2;
    int hovered_ = -1;
    bool armed_ = false;
    Point opened_{};
    std::unique_ptr<PopupMenu> submenu_;
};

}  // namespace ui
