#include "editor/controls/WebLinks.h"

#include <cmath>

#include "editor/link_targets.h"
#include "editor/vx_gui_editor.h"
#include "platform/links.h"
#include "plugin/vx_dsp_vst.h"

void Vx_WebLinks::draw(ui::DrawContext& context) {
    if (image_) context.drawBitmap(*image_, frameOrigin());
}

void Vx_WebLinks::onMessage(Vx_Control* sender, const Vx_ControlMessage& message) {
    Vx_DSP_VST& plugin = editor().plugin();
    const bool pressed = message.value >= 0.5f;
    const int code = message.codeNumber();
    switch (code) {
        case kFirstLogoLink:
        case kFirstLogoLink + 1:
        case kFirstLogoLink + 2:
        case kLastLogoLink:
            if (message.value > 0.0f) platform::openLink(link_targets::target(code));
            break;
        case kOpenChosenLink:
            if (message.value > 0.0f) platform::openLink(link_targets::target(link_targets::kSecondGroup + linkIndex_));
            break;
        case kChooseLink:
            if (sender != nullptr) {
                linkIndex_ = static_cast<int>(std::lround(message.value * sender->descriptor().displayMax));
            }
            break;
        case kGuiSize: editor().selectGuiSize(message.value); break;
        case kSelectProgram: plugin.setProgram(static_cast<int32_t>(message.value)); break;
        case kNextProgram:
            if (pressed) plugin.nextProgram();
            break;
        case kPreviousProgram:
            if (pressed) plugin.previousProgram();
            break;
        default: break;
    }
}
