// A joystick: a handle image moved in two dimensions. No element of the
// shipped table places it; it draws its handle at the centre.
#pragma once

#include "editor/controls/Control.h"

class Vx_GUI_Joystick : public Vx_Control {
public:
    Vx_GUI_Joystick(const Vx_ElementSetup& setup) : Vx_Control(setup), handle_(setup.image) {}
    void draw(ui::DrawContext& context) override;

private:
    ui::BitmapRef handle_;
};
