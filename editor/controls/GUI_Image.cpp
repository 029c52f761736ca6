/*
 * Shows one frame of a film strip and changes it in response to messages: stepping, picking a
 * frame by fraction or sender, loading an image file, or starting and stopping an animation.
 * setFrame handles every frame change: it clamps, redraws and tells the targets. onIdle advances
 * an animation one step per tick, either until it is stopped or for a counted number of ticks,
 * after which the frame returns to 0. A fade ends by hiding the image.
 */
#include "editor/controls/GUI_Image.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "platform/user_folder.h"

Vx_GUI_Image::Vx_GUI_Image(const Vx_ElementSetup& setup, int frames)
    : Vx_Control(setup), strip_(setup.image, frames) {
    // An element whose descriptor has displayMin 0 starts hidden until a message shows it.
    setVisible(setup.descriptor.displayMin != 0.0f);
}

void Vx_GUI_Image::setFrame(int frame) {
    // The frame sticks at the ends, so kNext on the last frame changes nothing and sends nothing.
    frame = std::clamp(frame, 0, strip_.frames() - 1);
    if (frame == frame_) return;
    frame_ = frame;
    invalid();
    sendToTargets(static_cast<float>(frame_));
}

void Vx_GUI_Image::draw(ui::DrawContext& context) {
    if (!strip_.bitmap()) return;
    context.drawBitmap(*strip_.bitmap(), strip_.frameRect(frame_), frameOrigin(), static_cast<uint8_t>(opacity_));
}

ui::MouseResult Vx_GUI_Image::onMouseDown(const ui::MouseEvent& /*event*/) {
    sendToTargets(static_cast<float>(frame_));
    return ui::MouseResult::Handled;
}

// A message that sets a frame also shows an image that started hidden.
void Vx_GUI_Image::onMessage(Vx_Control* /*sender*/, const Vx_ControlMessage& message) {
    const int last = strip_.frames() - 1;
    switch (message.codeNumber()) {
        case kNext:
            if (message.value != 0.0f) setFrame(frame_ + 1);
            break;
        case kPrevious:
            if (message.value != 0.0f) setFrame(frame_ - 1);
            break;
        // Example: with 5 frames (last 4), a value of 0.6 gives int(2.4) = 2, and 1.0 gives the
        // last frame.
        case kFraction: setFrame(static_cast<int>(static_cast<float>(last) * message.value)); break;
        case kFrameFromSender:
        // The sender field is used as the frame number, clamped by setFrame.
        case kFrameFromSender2: setFrame(message.sender); break;
        case kAnimate:
            if (message.value > 0.0f) {
                startAnimation(-1);
            } else {
                stopAnimation();
            }
            break;
        case kCountDown:
            // The negated test also refuses NaN as well as values below one. The count is capped
            // at a million ticks.
            if (!(message.value >= 1.0f)) return;
            startAnimation(static_cast<int>(std::min(message.value, 1.0e6f)));
            break;
        case kLoadFile:
            if (!loadFile(message.text)) return;
            break;
        // Unknown codes and failed loads return before setVisible, so a hidden image stays hidden.
        default: return;
    }
    setVisible(true);
}

bool Vx_GUI_Image::loadFile(const char* path) {
    if (path == nullptr || path[0] == 0) return false;
    const std::filesystem::path given(path);
    // A relative path is appended to the user folder's string as given.
    const std::string full = given.is_absolute() ? given.string() : platform::userFolder() + path;
    const auto file = platform::readFile(full, kLargestImageFile);
    if (!file) return false;
    auto image = std::make_shared<ui::Bitmap>(ui::Bitmap::decode(*file));
    if (image->empty()) return false;
    // The strip keeps its configured frame count, and frame_ is clamped again against the new
    // strip.
    strip_ = ui::FilmStrip(std::move(image), strip_.frames());
    frame_ = std::clamp(frame_, 0, strip_.frames() - 1);
    invalid();
    return true;
}

void Vx_GUI_Image::startAnimation(int ticks) {
    // A still image ignores animation requests, so neither the flag nor the tick count change.
    if (variant() == kStill) return;
    animating_ = true;
    ticksLeft_ = ticks;
    opacity_ = 255;
    direction_ = 1;
    invalid();
}

void Vx_GUI_Image::stopAnimation() {
    if (!animating_) return;
    animating_ = false;
    opacity_ = 255;
    invalid();
}

void Vx_GUI_Image::onIdle() {
    if (!animating_) return;
    const int last = strip_.frames() - 1;
    switch (variant()) {
        case kPingPong:
            if (last > 0) {
                // Example: with frames 0 to 3 going up, the step from 3 would reach 4, so the
                // direction flips and the frame becomes 2.
                if (frame_ + direction_ < 0 || frame_ + direction_ > last) direction_ = -direction_;
                setFrame(frame_ + direction_);
            }
            break;
        case kFade:
            // 255 / 16 is 15 per tick, so opacity falls from 255 to 0 in 17 ticks. The frame does
            // not change during a fade.
            opacity_ = std::max(0, opacity_ - 255 / kFadeTicks);
            invalid();
            if (opacity_ == 0) {
                animating_ = false;
                opacity_ = 255;
                setVisible(false);
                // A finished fade returns before the countdown, leaving the frame where it was.
                return;
            }
            break;
        // Cycle and Slide both wrap from the last frame to 0. A one-frame strip stays at 0.
        default: setFrame(last > 0 ? (frame_ + 1) % (last + 1) : 0); break;
    }
    // A ticksLeft_ of -1 never reaches zero here, so an unlimited animation runs until kAnimate
    // with 0 stops it.
    if (ticksLeft_ > 0 && --ticksLeft_ == 0) {
        stopAnimation();
        setFrame(0);
    }
}
