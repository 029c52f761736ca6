// One frame of an image strip, driven by messages: an indicator (the
// "Tempo Sync" light) or a static picture. The animated variants run on the
// tick once started: cycling through the frames, going back and forth, or
// fading out (a slide is shown as a cycle).
#pragma once

#include "editor/controls/Control.h"

class Vx_GUI_Image : public Vx_Control {
public:
    enum Code {
        kNext = 100,
        kPrevious = 101,
        kAnimate = 102,    // a value above 0 starts the animation, 0 stops it
        kFraction = 103,
        kFrameFromSender = 104,
        kLoadFile = 105,
        kCountDown = 106,  // runs the animation for int(value) ticks
        kFrameFromSender2 = 110
    };
    enum Variant { kStill = 0, kCycle, kPingPong, kFade, kSlide };
    static constexpr int kFadeTicks = 16;
    static constexpr std::size_t kLargestImageFile = 16u << 20;

    Vx_GUI_Image(const Vx_ElementSetup& setup, int frames);

    int frameIndex() const { return frame_; }
    const ui::FilmStrip& strip() const { return strip_; }
    void setFrame(int frame);
    // Shows the image in a PNG file (a relative path is under the user folder);
    // false, and the image stays, when there is no readable one.
    bool loadFile(const char* path);
    bool animating() const { return animating_; }
    int opacity() const { return opacity_; }
    void draw(ui::DrawContext& context) override;
    ui::MouseResult onMouseDown(const ui::MouseEvent& event) override;
    void onIdle() override;

protected:
    void onMessage(Vx_Control* sender, const Vx_ControlMessage& message) override;

private:
    void startAnimation(int ticks);
    void stopAnimation();

    ui::FilmStrip strip_;
    int frame_ = 0;
    bool animating_ = false;
    int ticksLeft_ = -1;  // -1: until stopped
    int direction_ = 1;
    int opacity_ = 255;
};
