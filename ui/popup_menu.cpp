/*
 * Lays out menu items as rectangles relative to the menu, places the menu inside the window and
 * routes the frame's input down through open sub-menus. Each sub-menu is a child PopupMenu that
 * hover makes and submenu_ owns. levelAt finds the innermost level under a point, and that level
 * then handles the press or release. The top menu's armed_ gates choosing: the release of the
 * opening press chooses only after the pointer has moved kDragToArm pixels, or after a later press
 * inside a level. Drawing recurses, so sub-menus lie on top.
 */
#include "ui/popup_menu.h"

#include <algorithm>
#include <cstdlib>

namespace ui {

namespace {
constexpr int kDragToArm = 4;  // pixels the opening press must travel before its release can choose
}

PopupMenu::PopupMenu(std::vector<MenuItem> items, MenuStyle style, int rowsPerColumn, ChosenHandler chosen)
    : View({}), items_(std::move(items)), style_(std::move(style)), rowsPerColumn_(rowsPerColumn),
      chosen_(std::move(chosen)) {
    // Layout sizes the menu at its current corner, which is 0,0 until placeAt moves it.
    layOut();
}

void PopupMenu::layOut() {
    const Font* font = style_.font.get();
    // Without a font, sizes fall back to 10 and the line height to 12. Size 14 gives padding 3, so
    // a line height of 17 gives rows of 23 pixels.
    const int size = font ? static_cast<int>(font->size()) : 10;
    padding_ = std::max(2, size / 4);
    const int rowHeight = (font ? font->lineHeight() : 12) + 2 * padding_;
    const int markWidth = rowHeight;  // check mark on the left, sub-menu arrow on the right
    int textWidth = 0;
    for (const MenuItem& item : items_) {
        if (font && !item.separator) textWidth = std::max(textWidth, font->textWidth(item.text));
    }
    // Each column has a square mark area at both ends of the text: rows of 23 and text 80 wide
    // give 46 + 80 + 6 = 132.
    const int columnWidth = markWidth * 2 + textWidth + 2 * padding_;
    const int perColumn = rowsPerColumn_ > 0 ? rowsPerColumn_ : static_cast<int>(items_.size());
    slots_.clear();
    // Slots start one pixel in, leaving a margin inside the edge. The +2 width and +1 height below
    // add the margins on the far sides.
    int x = 1;
    int y = 1;
    int row = 0;
    int height = 0;
    for (const MenuItem& item : items_) {
        // A new column starts when the current one is full. Five items at 2 per column fill
        // columns of 2, 2 and 1, and the menu takes the tallest column's height.
        if (row == perColumn) {
            x += columnWidth;
            y = 1;
            row = 0;
        }
        const int h = item.separator ? rowHeight / 2 : rowHeight;
        slots_.push_back({Rect::ofSize(x, y, columnWidth, h)});
        y += h;
        height = std::max(height, y);
        ++row;
    }
    // Ceiling division of the item count by rows per column, which gives 3 for that example. An
    // empty menu keeps one column.
    const int columns = items_.empty() ? 1 : (static_cast<int>(items_.size()) + perColumn - 1) / std::max(perColumn, 1);
    setRect(Rect::ofSize(rect().left, rect().top, columns * columnWidth + 2, std::max(height, 2) + 1));
}

void PopupMenu::placeAt(Point at, const Rect& window) {
    window_ = window;
    const int w = rect().width();
    const int h = rect().height();
    // The max keeps clamp's bounds ordered when the menu is larger than the window, which pins it
    // to the window's left or top.
    const int x = std::clamp(at.x, window.left, std::max(window.left, window.right - w));
    const int y = std::clamp(at.y, window.top, std::max(window.top, window.bottom - h));
    setRect(Rect::ofSize(x, y, w, h));
    // Keeps the requested point, not the clamped corner, for measuring the drag distance.
    opened_ = at;
}

Rect PopupMenu::itemRect(int index) const {
    if (index < 0 || index >= static_cast<int>(slots_.size())) return {};
    return slots_[index].rect.offset(rect().left, rect().top);
}

int PopupMenu::itemAt(Point point) const {
    for (int i = 0; i < static_cast<int>(slots_.size()); ++i) {
        // Separators are never hit.
        if (!items_[i].separator && itemRect(i).contains(point)) return i;
    }
    return -1;
}

void PopupMenu::hover(int index) {
    // An unchanged index returns early, so moves within one item do not rebuild its sub-menu.
    if (index == hovered_) return;
    hovered_ = index;
    invalid();
    if (submenu_) {
        // The old sub-menu's area is marked before it is destroyed, so that area gets redrawn.
        submenu_->invalid();
        submenu_.reset();
    }
    if (index < 0 || items_[index].submenu.empty()) return;
    // A sub-menu is one column with no handler. Its choice travels back through the top menu's
    // mouseUp as a tag.
    submenu_ = std::make_unique<PopupMenu>(items_[index].submenu, style_, 0, nullptr);
    const Rect item = itemRect(index);
    // The sub-menu opens at the item's right edge, one pixel up, so that its first slot, which is
    // one pixel in, lines up with the item. If it would pass the window's right edge, it opens on
    // the item's left instead.
    Point at{item.right, item.top - 1};
    if (at.x + submenu_->rect().width() > window_.right) at.x = item.left - submenu_->rect().width();
    submenu_->placeAt(at, window_);
    submenu_->armed_ = true;
    submenu_->rootFrame_ = rootFrame_;
    submenu_->invalid();
}

PopupMenu* PopupMenu::levelAt(Point point) {
    if (submenu_) {
        // Deeper levels are asked first, so a sub-menu overlapping its parent takes the point.
        if (PopupMenu* inner = submenu_->levelAt(point)) return inner;
    }
    return rect().contains(point) ? this : nullptr;
}

bool PopupMenu::mouseDown(Point point) {
    PopupMenu* level = levelAt(point);
    if (level == nullptr) return false;
    // A press inside any level arms the top menu, so the next release can choose.
    level->armed_ = true;
    armed_ = true;
    level->hover(level->itemAt(point));
    return true;
}

void PopupMenu::mouseMove(Point point, bool buttonHeld) {
    // Moving kDragToArm pixels on either axis with the button held arms the menu: opened at (100,
    // 100), a drag to (103, 104) arms it.
    if (buttonHeld && (std::abs(point.x - opened_.x) >= kDragToArm || std::abs(point.y - opened_.y) >= kDragToArm)) {
        armed_ = true;
    }
    // Moves over an open sub-menu go to it, and the parent's lit item stays lit.
    if (submenu_ && submenu_->levelAt(point) != nullptr) {
        submenu_->mouseMove(point, buttonHeld);
        return;
    }
    if (!rect().contains(point)) {
        // Leaving towards nowhere keeps an open sub-menu, so it can be reached diagonally.
        if (!submenu_) hover(-1);
        return;
    }
    hover(itemAt(point));
}

bool PopupMenu::mouseUp(Point point, int& tag) {
    PopupMenu* level = levelAt(point);
    // Only the top menu's armed_ gates the release.
    if (level == nullptr || !armed_) return false;
    return level->choose(level->itemAt(point), tag);
}

bool PopupMenu::choose(int index, int& tag) const {
    // Nothing is chosen for no item or for an item with a sub-menu, so releasing there keeps the
    // menu open.
    if (index < 0 || !items_[index].submenu.empty()) return false;
    tag = items_[index].tag;
    return true;
}

Rect PopupMenu::coveredRect() const { return submenu_ ? rect().unite(submenu_->coveredRect()) : rect(); }

void PopupMenu::draw(DrawContext& context) {
    const Rect bounds = rect();
    context.fillRect(bounds, style_.background);
    context.frameRect(bounds, style_.border);
    const Font* font = style_.font.get();
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
        const MenuItem& item = items_[i];
        const Rect r = itemRect(i);
        if (item.separator) {
            // A separator is a one-pixel line across the middle of its half-height slot, inset by
            // the padding.
            const int y = r.top + r.height() / 2;
            context.fillRect({r.left + padding_, y, r.right - padding_, y + 1}, style_.border);
            continue;
        }
        const bool lit = i == hovered_;
        if (lit) context.fillRect(r, style_.highlight);
        const Color ink = lit ? style_.highlightText : style_.text;
        // mark is the row height, so the check mark and the sub-menu arrow each sit in a square at
        // one end, and the text runs between them.
        const int mark = r.height();
        if (item.checked) {
            const float cx = r.left + mark * 0.5f;
            const float cy = r.top + mark * 0.5f;
            const float s = mark * 0.18f;
            const PointF tick[3] = {{cx - 1.6f * s, cy}, {cx - 0.4f * s, cy + 1.2f * s}, {cx + 1.6f * s, cy - 1.3f * s}};
            context.strokePolyline(tick, std::max(1.5f, mark * 0.12f), ink);
        }
        if (font) context.drawText(*font, item.text, {r.left + mark, r.top, r.right - mark, r.bottom}, Align::Left, ink);
        if (!item.submenu.empty()) {
            const float cx = r.right - mark * 0.5f;
            const float cy = r.top + mark * 0.5f;
            const float s = mark * 0.15f;
            const PointF arrow[3] = {{cx - s, cy - 1.5f * s}, {cx + s, cy}, {cx - s, cy + 1.5f * s}};
            context.fillPolygon(arrow, ink);
        }
    }
    // Drawn last so the sub-menu covers its parent.
    if (submenu_) submenu_->draw(context);
}

}  // namespace ui
