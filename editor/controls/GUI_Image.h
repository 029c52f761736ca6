// One frame of an image strip, driven by messages: an indicator (the
// "Tempo Sync" light) or a static picture.
#pragma once

#include "editor/controls/Control.h"

class Vx_GUI_Image : public Vx_Control {
public:
    enum Code { kNext = 100, kPrevious = 101, kFraction = 103, kFrameFromSender = 104, kFrameFromSender2 = 110 };

    Vx_GUI_Image(const Vx_ElementSetup& setup, int frames);

    int frameIndex() const { return frame_; }
    const ui::FilmStrip& strip() const { return strip_; }
    void setFrame(int frame);
    void draw(ui::DrawContext& context) override;
    ui::MouseResult onMouseDown(const ui::MouseEvent& event) override;

protected:
    void onMessage(Vx_Control* sender, const Vx_ControlMessage& message) override;

private:
    ui::FilmStrip strip_;
    int frame_ = 0;
};
