/*
 * Implements view geometry, visibility and repaint requests, plus container ownership, painting
 * and hit lookup. Rectangles are parent-relative, so window positions sum offsets up the parent
 * chain, and the topmost ancestor holds the frame. Geometry and visibility changes call invalid()
 * so the frame repaints the affected window area.
 */
#include "ui/view.h"

#include <algorithm>

#include "ui/frame.h"
#include "ui/view_container.h"

namespace ui {

void View::setRect(const Rect& rect) {
    const Rect normalised = rect.normalised();
    if (normalised == rect_) return;
    // Invalidating before and after repaints both the old and the new area.
    invalid();
    rect_ = normalised;
    invalid();
}

Point View::frameOrigin() const {
    Point origin{rect_.left, rect_.top};
    // Example: left 5 inside a parent at 10 inside one at 20 gives x 35.
    for (const View* p = parent_; p != nullptr; p = p->parent_) {
        origin.x += p->rect_.left;
        origin.y += p->rect_.top;
    }
    return origin;
}

Rect View::frameRect() const {
    const Point origin = frameOrigin();
    return rect_.movedTo(origin.x, origin.y);
}

Frame* View::frame() const {
    const View* view = this;
    while (view->parent_ != nullptr) view = view->parent_;
    return view->rootFrame_;
}

void View::setVisible(bool visible) {
    if (visible == visible_) return;
    // invalid() does nothing unless shown, so hiding invalidates while still visible.
    if (!visible) invalid();
    visible_ = visible;
    if (visible) invalid();
}

bool View::isShown() const {
    for (const View* view = this; view != nullptr; view = view->parent_) {
        if (!view->visible_) return false;
    }
    return true;
}

void View::invalid() const {
    if (!isShown()) return;
    if (Frame* owner = frame()) owner->invalidate(frameRect());
}

void ViewContainer::adopt(std::unique_ptr<View> view) {
    view->parent_ = this;
    View& added = *view;
    children_.push_back(std::move(view));
    // Runs after parent_ is set, so frameRect() and frame() resolve through the new parent.
    added.invalid();
}

void ViewContainer::bringToFront(const View& child) {
    const auto held = std::find_if(children_.begin(), children_.end(),
                                   [&](const std::unique_ptr<View>& view) { return view.get() == &child; });
    if (held == children_.end()) return;
    // Moves the child to the end, keeping the others' order; the last child is drawn last and
    // searched first.
    std::rotate(held, held + 1, children_.end());
    children_.back()->invalid();
}

void ViewContainer::draw(DrawContext& context) {
    const Rect bounds = frameRect();
    DrawContext::ClipScope scope(context, bounds);
    if (context.clip().empty()) return;
    if (backgroundColor_) context.fillRect(bounds, *backgroundColor_);
    if (background_) context.drawBitmap(*background_, {bounds.left, bounds.top});
    for (auto& child : children_) {
        if (!child->visible()) continue;
        // Leaf views off the clip are skipped; containers are still called and return early on an
        // empty clip.
        if (!child->frameRect().overlaps(context.clip()) && child->asContainer() == nullptr) continue;
        child->draw(context);
    }
}

View* ViewContainer::viewAt(Point point) {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        View& child = **it;
        if (!child.visible() || !child.frameRect().contains(point)) continue;
        // Returns the inner container itself when none of its children takes the point.
        if (ViewContainer* inner = child.asContainer()) return inner->viewAt(point);
        if (child.hitTest(point)) return &child;
    }
    return this;
}

}  // namespace ui
