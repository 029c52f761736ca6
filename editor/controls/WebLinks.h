// The action hub: controls send it codes for what the editor does beyond a
// parameter. Here: the GUI size (500) and choosing programs (60 select, 61
// next, 62 previous). The file and link actions come with the preset menus.
#pragma once

#include "editor/controls/Control.h"

class Vx_WebLinks : public Vx_Control {
public:
    enum Code {
        kFirstLogoLink = 0,
        kLastLogoLink = 3,
        kSelectProgram = 60,
        kNextProgram = 61,
        kPreviousProgram = 62,
        kOpenChosenLink = 198,
        kChooseLink = 199,
        kGuiSize = 500
    };

    Vx_WebLinks(const Vx_ElementSetup& setup) : Vx_Control(setup), image_(setup.image) {}
    void draw(ui::DrawContext& context) override;

protected:
    void onMessage(Vx_Control* sender, const Vx_ControlMessage& message) override;

private:
    ui::BitmapRef image_;
    int linkIndex_ = 0;  // which of the second group of links code 198 opens
};
