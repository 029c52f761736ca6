// The equaliser display. No element of the shipped table places it; it
// shows its image (or a frame) and holds its value.
#pragma once

#include "editor/controls/Control.h"

class Vx_GUI_EQ_Window : public Vx_Control {
public:
    Vx_GUI_EQ_Window(const Vx_ElementSetup& setup) : Vx_Control(setup), image_(setup.image) {}
    void draw(ui::DrawContext& context) override;

private:
    ui::BitmapRef image_;
};
