// A view that holds views: a panel with a background image or colour, drawn
// first, and its children drawn over it in the order they were added,
// clipped to the panel.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "ui/bitmap.h"
#include "ui/view.h"

namespace ui {

class ViewContainer : public View {
public:
    using View::View;

    template <typename T>
    T* add(std::unique_ptr<T> view) {
        T* raw = view.get();
        adopt(std::move(view));
        return raw;
    }
    const std::vector<std::unique_ptr<View>>& children() const { return children_; }
    // Draws `child` over its siblings from now on, and finds it first under the pointer.
    void bringToFront(const View& child);

    void setBackground(BitmapRef image) { background_ = std::move(image); }
    void setBackgroundColor(std::optional<Color> color) { backgroundColor_ = color; }
    const BitmapRef& background() const { return background_; }

    void draw(DrawContext& context) override;
    // The front-most shown view at a window point that takes it: a child, or
    // this container when none does (a panel hides what lies beneath it).
    View* viewAt(Point point);
    // Runs `visit` on this view and every view inside, front to back order not guaranteed.
    template <typename F>
    void forEachView(F&& visit) {
        visit(*this);
        for (auto& child : children_) {
            if (ViewContainer* inner = child->asContainer()) {
                inner->forEachView(visit);
            } else {
                visit(*child);
            }
        }
    }
    ViewContainer* asContainer() override { return this; }

private:
    void adopt(std::unique_ptr<View> view);

    std::vector<std::unique_ptr<View>> children_;
    BitmapRef background_;
    std::optional<Color> backgroundColor_;
};

}  // namespace ui
