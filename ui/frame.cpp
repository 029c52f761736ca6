/*
 * Sits at the top of the view tree. It turns window input into calls on views, keeps the overlays
 * (a pop-up menu, an in-place text editor, a tooltip) above them, and redraws only marked
 * rectangles. Mouse input goes first to an open menu, then to the text editor, then to the view
 * that captured a press, and only then to the view under the pointer. invalidate collects marks in
 * dirty_, and redraw swaps them into drawn_ and paints each one from the bottom up. The tooltip
 * delay is counted in calls to tick, each taken as kTickMilliseconds, not in measured time.
 */
#include "ui/frame.h"

#include <algorithm>

namespace ui {

namespace {

// Calls visit(line) for every line of a text broken by '\n'.
template <typename Visit>
void forEachLine(std::string_view text, Visit&& visit) {
    // Loops while start <= size, so a text ending in '\n' yields a final empty line and an empty
    // text yields one empty line: "a\nb" visits "a" and "b", and "a\n" visits "a" and "". When
    // find gives npos, min turns it into the text's end, and start = end + 1 then passes size and
    // ends the loop.
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        visit(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace

Frame::Frame(int width, int height)
    : framebuffer_(width, height), root_(std::make_unique<ViewContainer>(Rect{0, 0, width, height})) {
    root_->rootFrame_ = this;
    // The first redraw paints the whole window.
    invalidate(framebuffer_.bounds());
}

// Views may still mark themselves while they are destroyed; the frame is gone by then.
Frame::~Frame() {
    root_->rootFrame_ = nullptr;
    if (menu_) menu_->rootFrame_ = nullptr;
    if (textEditor_) textEditor_->rootFrame_ = nullptr;
}

void Frame::invalidate(const Rect& rect) {
    // Marks are clipped to the window, and one wholly outside it is dropped.
    Rect area = rect.intersect(framebuffer_.bounds());
    if (area.empty()) return;
    // Overlapping marks merge, so no pixel is drawn twice.
    for (bool merged = true; merged;) {
        merged = false;
        for (auto it = dirty_.begin(); it != dirty_.end(); ++it) {
            if (it->overlaps(area)) {
                area = area.unite(*it);
                dirty_.erase(it);
                merged = true;
                break;
            }
        }
    }
    dirty_.push_back(area);
    // Past kMostDirtyRects separate marks, all of them collapse into their bounding rectangle,
    // which trades some overdraw for a short list.
    if (dirty_.size() > kMostDirtyRects) {
        Rect all;
        for (const Rect& r : dirty_) all = all.unite(r);
        dirty_.assign(1, all);
    }
}

const std::vector<Rect>& Frame::redraw() {
    // Swapping lets marks made while drawing land in the emptied dirty_ for the next redraw, while
    // drawn_ keeps this pass's list until the next call replaces it.
    drawn_.swap(dirty_);
    dirty_.clear();
    for (const Rect& area : drawn_) {
        // Each area is painted from black up, in stacking order: the views, then the text editor,
        // then the menu, and the tooltip on top.
        DrawContext context(framebuffer_, area);
        context.fillRect(area, {0, 0, 0, 255});
        root_->draw(context);
        if (textEditor_) textEditor_->draw(context);
        if (menu_) menu_->draw(context);
        drawTooltip(context);
    }
    return drawn_;
}

void Frame::mouseDown(const MouseEvent& event) {
    hideTooltip();
    buttonHeld_ = true;
    if (menu_) {
        if (!menu_->mouseDown(event.position)) closeMenu();
        return;
    }
    // A press inside the editor goes nowhere. A press outside commits it and then goes on to the
    // views, so one click both ends editing and acts. The editor is moved out of textEditor_
    // before commit, so a handler that opens a new editor does not destroy the one whose commit is
    // running.
    if (textEditor_) {
        if (textEditor_->rect().contains(event.position)) return;
        std::unique_ptr<TextEditor> editor = std::move(textEditor_);
        invalidate(editor->rect());
        editor->commit();
    }
    // While a view holds the mouse, further presses are ignored until its release.
    if (captured_ != nullptr) return;
    View* view = root_->viewAt(event.position);
    if (view == nullptr || view == root_.get()) return;
    // Only a view that answers Captured keeps the moves and the release that follow.
    if (view->onMouseDown(event) == MouseResult::Captured) captured_ = view;
}

void Frame::mouseMove(const MouseEvent& event) {
    // Recorded for placing the tooltip.
    pointer_ = event.position;
    if (menu_) {
        menu_->mouseMove(event.position, buttonHeld_);
        return;
    }
    // A captured view gets every move, wherever the pointer is.
    if (captured_ != nullptr) {
        captured_->onMouseMove(event);
        return;
    }
    View* view = root_->viewAt(event.position);
    // The hover handler hears only of a newly entered view, and only when no button is held.
    if (view != hovered_) {
        hideTooltip();
        hovered_ = view;
        if (view != nullptr && view != root_.get() && !buttonHeld_ && hoverHandler_) hoverHandler_(*view);
    }
    // Any move restarts the tooltip delay, so the tooltip shows only after the pointer rests: 32
    // ticks, since 31 ticks of 16 ms make 496, short of 500.
    hoverMilliseconds_ = 0;
    if (view != nullptr && view != root_.get()) view->onMouseMove(event);
}

void Frame::mouseUp(const MouseEvent& event) {
    buttonHeld_ = false;
    if (menu_) {
        int tag = 0;
        if (menu_->mouseUp(event.position, tag)) {
            // The menu is moved out and its area marked before report, so a handler that opens
            // another menu does not destroy this one mid-call. A release that chooses nothing
            // leaves the menu open.
            std::unique_ptr<PopupMenu> chosen = std::move(menu_);
            invalidate(chosen->coveredRect());
            chosen->report(tag);
        }
        return;
    }
    if (captured_ == nullptr) return;
    View* view = captured_;
    // Capture is cleared before onMouseUp, so the view's handler runs with no capture held.
    captured_ = nullptr;
    view->onMouseUp(event);
}

void Frame::mouseWheel(const MouseEvent& event, float steps) {
    // The wheel is ignored while a menu is open or a press is captured.
    if (menu_ || captured_ != nullptr) return;
    View* view = root_->viewAt(event.position);
    if (view != nullptr && view != root_.get()) view->onMouseWheel(event, steps);
}

void Frame::mouseLeave() {
    hideTooltip();
    // With no hovered view, tick stops counting toward a tooltip.
    hovered_ = nullptr;
}

bool Frame::keyDown(uint32_t key, uint32_t modifiers) {
    if (textEditor_) {
        const bool used = textEditor_->onKeyDown(key, modifiers);
        // textEditor_ is checked again because the key's handler may have closed or replaced it. A
        // fresh editor is not finished, so it stays open.
        if (textEditor_ && textEditor_->finished()) closeTextEditor();
        return used;
    }
    if (menu_) {
        // An open menu swallows every key, and only Escape does anything: it closes the menu
        // without a choice.
        if (key == kKeyEscape) closeMenu();
        return true;
    }
    // Otherwise keys reach only a captured view.
    return captured_ != nullptr && captured_->onKeyDown(key, modifiers);
}

void Frame::tick() {
    root_->forEachView([](View& view) { view.onIdle(); });
    // The delay counts only while the pointer rests over a view with nothing pressed, captured or
    // open, and no tooltip showing.
    if (hovered_ == nullptr || tooltipShown() || captured_ != nullptr || menu_ || buttonHeld_) return;
    hoverMilliseconds_ += kTickMilliseconds;
    if (hoverMilliseconds_ >= kTooltipDelayMilliseconds) showTooltip();
}

void Frame::showMenu(std::unique_ptr<PopupMenu> menu) {
    hideTooltip();
    // Closing the previous menu first marks its area, and a null menu just closes.
    closeMenu();
    menu_ = std::move(menu);
    if (!menu_) return;
    menu_->rootFrame_ = this;
    invalidate(menu_->coveredRect());
}

void Frame::closeMenu() {
    if (!menu_) return;
    invalidate(menu_->coveredRect());
    menu_.reset();
}

void Frame::editText(std::unique_ptr<TextEditor> editor) {
    // A previous editor is dropped without calling its handlers.
    closeTextEditor();
    textEditor_ = std::move(editor);
    if (!textEditor_) return;
    textEditor_->rootFrame_ = this;
    invalidate(textEditor_->rect());
}

void Frame::closeTextEditor() {
    if (!textEditor_) return;
    invalidate(textEditor_->rect());
    textEditor_.reset();
}

void Frame::releaseAll() {
    hideTooltip();
    hovered_ = nullptr;
    buttonHeld_ = false;
    closeMenu();
    closeTextEditor();
    if (captured_ != nullptr) {
        View* view = captured_;
        // Capture is cleared before the view is told, as in mouseUp.
        captured_ = nullptr;
        view->onMouseCancel();
    }
}

void Frame::hideTooltip() {
    // The delay restarts even when no tooltip is showing.
    hoverMilliseconds_ = 0;
    if (tooltipRect_.empty()) return;
    invalidate(tooltipRect_);
    tooltipRect_ = {};
    tooltipText_.clear();
}

void Frame::showTooltip() {
    if (hovered_ == nullptr || hovered_->tooltip().empty() || !tooltipStyle_.font || !hovered_->isShown()) return;
    const Font& font = *tooltipStyle_.font;
    tooltipText_ = hovered_->tooltip();
    int widest = 0;
    int lines = 0;
    forEachLine(tooltipText_, [&](std::string_view line) {
        widest = std::max(widest, font.textWidth(line));
        ++lines;
    });
    // Padding is a third of the font size, at least 3: size 14 gives 4 and size 6 gives 3.
    // drawTooltip uses the same formula, so the text fits the rectangle computed here.
    const int padding = std::max(3, static_cast<int>(font.size()) / 3);
    const int w = widest + 2 * padding;
    const int h = lines * font.lineHeight() + 2 * padding;
    // Below and right of the pointer, inside the window.
    const int x = std::clamp(pointer_.x + padding * 2, 0, std::max(0, width() - w));
    int y = pointer_.y + font.lineHeight() + padding;
    // The tooltip flips above the pointer when it would pass the bottom. A window height of 600,
    // pointer at y 580, line height 16, padding 4 and one line give h 24 and y 600. Since 624 >
    // 600, y becomes 580 - 24 - 4 = 552.
    if (y + h > height()) y = std::max(0, pointer_.y - h - padding);
    tooltipRect_ = Rect::ofSize(x, y, w, h);
    invalidate(tooltipRect_);
}

void Frame::drawTooltip(DrawContext& context) {
    if (tooltipRect_.empty() || !tooltipStyle_.font) return;
    const Font& font = *tooltipStyle_.font;
    context.fillRect(tooltipRect_, tooltipStyle_.background);
    context.frameRect(tooltipRect_, tooltipStyle_.border);
    const int padding = std::max(3, static_cast<int>(font.size()) / 3);
    // The first baseline sits one ascent below the top padding, and each line then steps down a
    // line height.
    int baseline = tooltipRect_.top + padding + font.ascent();
    forEachLine(tooltipText_, [&](std::string_view line) {
        context.drawTextAt(font, line, {tooltipRect_.left + padding, baseline}, tooltipStyle_.text);
        baseline += font.lineHeight();
    });
}

}  // namespace ui
