// A level meter drawn as one frame of an image strip for its value. No
// element of the shipped table places it.
#pragma once

#include "editor/controls/Control.h"

class Vx_GUI_dBMeter : public Vx_Control {
public:
    Vx_GUI_dBMeter(const Vx_ElementSetup& setup, int frames) : Vx_Control(setup), strip_(setup.image, frames) {}
    void draw(ui::DrawContext& context) override;

private:
    ui::FilmStrip strip_;
};
