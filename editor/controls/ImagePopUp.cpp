/*
 * Lays a strip's frames out column by column, with frame f at column f / rows and row f % rows,
 * and reports the frame clicked. present sizes the panel from the window height. draw and frameAt
 * work the row count back out of the panel's height, which present set to rows × cell height, so
 * all three agree.
 */
#include "editor/controls/ImagePopUp.h"

#include <algorithm>

#include "editor/vx_gui_editor.h"
#include "ui/frame.h"

// As many columns as needed for the grid to fit the window's height.
void Vx_ImagePopUp::present(ui::FilmStrip strip, int current, PickHandler picked) {
    strip_ = std::move(strip);
    current_ = current;
    picked_ = std::move(picked);
    const int cellH = std::max(1, strip_.frameHeight());
    const int cellW = std::max(1, strip_.frameWidth());
    // Without a frame the window height is one cell, which still leaves one row.
    const ui::Frame* frame = editor().frame();
    const int windowHeight = frame != nullptr ? frame->height() : cellH;
    // One row fewer than fits: a 600-pixel window with 50-pixel cells gives 11 rows.
    const int rows = std::max(1, windowHeight / cellH - 1);
    // Rounds up: 30 frames in 11 rows need 3 columns.
    columns_ = std::max(1, (strip_.frames() + rows - 1) / rows);
    // Fewer frames than rows shrink the panel to the frames' height.
    const int usedRows = std::min(rows, strip_.frames());
    // The top-left corner stays put; only the size changes.
    setRect(ui::Rect::ofSize(rect().left, rect().top, columns_ * cellW, usedRows * cellH));
    invalid();
}

int Vx_ImagePopUp::frameAt(ui::Point point) const {
    const ui::Rect r = frameRect();
    const int cellW = strip_.frameWidth();
    const int cellH = strip_.frameHeight();
    if (!r.contains(point) || cellW <= 0 || cellH <= 0) return -1;
    const int rows = std::max(1, r.height() / cellH);
    // With 40 × 50 cells and 11 rows, an offset of (45, 120) is column 1, row 2, so frame 1 × 11 +
    // 2 = 13.
    const int index = (point.x - r.left) / cellW * rows + (point.y - r.top) / cellH;
    // Empty cells at the end of the last column give -1.
    return index < strip_.frames() ? index : -1;
}

void Vx_ImagePopUp::draw(ui::DrawContext& context) {
    if (!strip_.bitmap()) return;
    const ui::Rect r = frameRect();
    const int cellW = strip_.frameWidth();
    const int cellH = strip_.frameHeight();
    if (cellW <= 0 || cellH <= 0) return;
    const int rows = std::max(1, r.height() / cellH);
    for (int f = 0; f < strip_.frames(); ++f) {
        const ui::Point at{r.left + f / rows * cellW, r.top + f % rows * cellH};
        context.drawBitmap(*strip_.bitmap(), strip_.frameRect(f), at);
        // Only the current frame gets a two-pixel outline.
        if (f == current_) context.frameRect(ui::Rect::ofSize(at.x, at.y, cellW, cellH), {255, 96, 0, 255}, 2);
    }
}

ui::MouseResult Vx_ImagePopUp::onMouseDown(const ui::MouseEvent& event) {
    const int picked = frameAt(event.position);
    // A click on no frame, or with no handler, is still consumed.
    if (picked >= 0 && picked_) picked_(picked);
    return ui::MouseResult::Handled;
}
