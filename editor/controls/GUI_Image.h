// One frame of an image strip, driven by messages: an indicator (the
// "Tempo Sync" light) or a static picture.
#pragma once

#include "editor/controls/Control.h"

class Vx_GUI_Image : public Vx_Control {
public:
    enum Code { kNext = 100, kPrevious = 101, kFraction = 103, kFrameFromSender = 104, kLoadFile = 105, kFrameFromSender2 = 110 };
    static constexpr std::size_t kLargestImageFile = 16u << 20;

    Vx_GUI_Image(const Vx_ElementSetup& setup, int frames);

    int frameIndex() const { return frame_; }
    const ui::FilmStrip& strip() const { return strip_; }
    void setFrame(int frame);
    // Shows the image in a PNG file (a relative path is under the user folder);
    // false, and the image stays, when there is no readable one.
    bool loadFile(const char* path);
    void draw(ui::DrawContext& context) override;
    ui::MouseResult onMouseDown(const ui::MouseEvent& event) override;

protected:
    void onMessage(Vx_Control* sender, const Vx_ControlMessage& message) override;

private:
    ui::FilmStrip strip_;
    int frame_ = 0;
};
