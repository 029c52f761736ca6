// An option menu drawn as one frame of an image strip per item; a click
// steps to the next item, wrapping after the last, or (kind 41) shows every
// frame in the image pop-up to pick from.
#pragma once

#include "editor/controls/COptionsText.h"

class Vx_COptionsImage : public Vx_COptionsText {
public:
    static constexpr int kPopUpVariant = 8;  // kind 41: picks from all frames in the image pop-up
    Vx_COptionsImage(const Vx_ElementSetup& setup, std::vector<std::string> items);
    void draw(ui::DrawContext& context) override;
    ui::MouseResult onMouseDown(const ui::MouseEvent& event) override;

private:
    ui::FilmStrip strip_;
};
