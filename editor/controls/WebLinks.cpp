#include "editor/controls/WebLinks.h"

#include "editor/vx_gui_editor.h"
#include "plugin/vx_dsp_vst.h"

void Vx_WebLinks::draw(ui::DrawContext& context) {
    if (image_) context.drawBitmap(*image_, frameOrigin());
}

void Vx_WebLinks::onMessage(Vx_Control* /*sender*/, const Vx_ControlMessage& message) {
    Vx_DSP_VST& plugin = editor().plugin();
    const bool pressed = message.value >= 0.5f;
    switch (message.codeNumber()) {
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
