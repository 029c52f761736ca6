#include "editor/controls/GUI_Image.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "platform/user_folder.h"

Vx_GUI_Image::Vx_GUI_Image(const Vx_ElementSetup& setup, int frames)
    : Vx_Control(setup), strip_(setup.image, frames) {
    setVisible(setup.descriptor.displayMin != 0.0f);
}

void Vx_GUI_Image::setFrame(int frame) {
    frame = std::clamp(frame, 0, strip_.frames() - 1);
    if (frame == frame_) return;
    frame_ = frame;
    invalid();
    sendToTargets(static_cast<float>(frame_));
}

void Vx_GUI_Image::draw(ui::DrawContext& context) {
    if (!strip_.bitmap()) return;
    context.drawBitmap(*strip_.bitmap(), strip_.frameRect(frame_), frameOrigin());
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
        case kFraction: setFrame(static_cast<int>(static_cast<float>(last) * message.value)); break;
        case kFrameFromSender:
        case kFrameFromSender2: setFrame(message.sender); break;
        case kLoadFile:
            if (!loadFile(message.text)) return;
            break;
        default: return;
    }
    setVisible(true);
}

bool Vx_GUI_Image::loadFile(const char* path) {
    if (path == nullptr || path[0] == 0) return false;
    const std::filesystem::path given(path);
    const std::string full = given.is_absolute() ? given.string() : platform::userFolder() + path;
    const auto file = platform::readFile(full, kLargestImageFile);
    if (!file) return false;
    auto image = std::make_shared<ui::Bitmap>(ui::Bitmap::decode(*file));
    if (image->empty()) return false;
    strip_ = ui::FilmStrip(std::move(image), strip_.frames());
    frame_ = std::clamp(frame_, 0, strip_.frames() - 1);
    invalid();
    return true;
}
