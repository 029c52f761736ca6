// One key of the on-screen keyboard: a two-state strip (upper half
// released, lower half pressed). Pressing it plays its note.
#pragma once

#include "editor/controls/Control.h"

class Vx_GUI_Keyboard;

class Vx_GUI_KeyObject : public Vx_Control {
public:
    Vx_GUI_KeyObject(const Vx_ElementSetup& setup, Vx_GUI_Keyboard& keyboard, int note);

    int note() const { return note_; }
    bool lit() const { return lit_; }
    void setLit(bool lit);

    void draw(ui::DrawContext& context) override;
    bool hitTest(ui::Point point) const override;
    ui::MouseResult onMouseDown(const ui::MouseEvent& event) override;
    void onMouseUp(const ui::MouseEvent& event) override;
    void onMouseCancel() override;

private:
    ui::FilmStrip strip_;
    Vx_GUI_Keyboard& keyboard_;
    int note_;
    bool lit_ = false;
};
