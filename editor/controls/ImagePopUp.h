// The image pop-up: lays every frame of a strip out as a grid inside its
// panel and reports the frame picked. Only image menus of kind 41 open it;
// the shipped table has none.
#pragma once

#include <functional>

#include "editor/controls/Control.h"

class Vx_ImagePopUp : public Vx_Control {
public:
    using PickHandler = std::function<void(int frame)>;

    explicit Vx_ImagePopUp(const Vx_ElementSetup& setup) : Vx_Control(setup) {}

    // Shows the strip's frames with `current` highlighted; `picked` hears the choice.
    void present(ui::FilmStrip strip, int current, PickHandler picked);
    int columns() const { return columns_; }
    // The grid cell at a window point, or -1.
    int frameAt(ui::Point point) const;

    void draw(ui::DrawContext& context) override;
    ui::MouseResult onMouseDown(const ui::MouseEvent& event) override;

private:
    ui::FilmStrip strip_;
    int current_ = -1;
    int columns_ = 1;
    PickHandler picked_;
};
