// The base of everything on screen: a rectangle in its parent's
// coordinates, visibility, drawing, mouse and keyboard callbacks, the idle
// hook run on every tick, and a tooltip.
#pragma once

#include <string>

#include "ui/draw_context.h"
#include "ui/events.h"
#include "ui/geometry.h"

namespace ui {

class Frame;
class ViewContainer;

class View {
public:
    explicit View(Rect rect) : rect_(rect.normalised()) {}
    virtual ~View() = default;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // In the parent's coordinates.
    const Rect& rect() const { return rect_; }
    void setRect(const Rect& rect);
    // In window pixels.
    Rect frameRect() const;
    Point frameOrigin() const;

    ViewContainer* parent() const { return parent_; }
    Frame* frame() const;

    bool visible() const { return visible_; }
    void setVisible(bool visible);
    // Visible, and every enclosing container too.
    bool isShown() const;
    // Marks the whole view for redrawing at the next tick.
    void invalid() const;

    const std::string& tooltip() const { return tooltip_; }
    void setTooltip(std::string text) { tooltip_ = std::move(text); }

    virtual void draw(DrawContext& /*context*/) {}
    // Whether a click at this window point belongs to the view (its rectangle already holds it).
    virtual bool hitTest(Point /*point*/) const { return true; }
    virtual MouseResult onMouseDown(const MouseEvent& /*event*/) { return MouseResult::NotHandled; }
    virtual void onMouseMove(const MouseEvent& /*event*/) {}
    virtual void onMouseUp(const MouseEvent& /*event*/) {}
    virtual bool onMouseWheel(const MouseEvent& /*event*/, float /*steps*/) { return false; }
    // A captured mouse is taken away without a release (the window closes).
    virtual void onMouseCancel() {}
    virtual bool onKeyDown(uint32_t /*key*/, uint32_t /*modifiers*/) { return false; }
    // Every tick (16 ms), shown or not.
    virtual void onIdle() {}
    virtual ViewContainer* asContainer() { return nullptr; }

protected:
    // Set on views the frame holds directly: its root container and its overlays.
    Frame* rootFrame_ = nullptr;

private:
    friend class ViewContainer;
    friend class Frame;

    Rect rect_;
    ViewContainer* parent_ = nullptr;
    bool visible_ = true;
    std::string tooltip_;
};

}  // namespace ui
