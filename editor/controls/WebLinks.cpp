#include "editor/controls/WebLinks.h"

#include "editor/vx_gui_editor.h"

Vx_WebLinks::Vx_WebLinks(const Vx_ElementSetup& setup)
    : Vx_Control(setup), image_(setup.image), hub_(std::make_unique<Vx_ActionHub>(setup.editor)) {}

Vx_WebLinks::~Vx_WebLinks() = default;

void Vx_WebLinks::draw(ui::DrawContext& context) {
    if (image_) context.drawBitmap(*image_, frameOrigin());
}

void Vx_WebLinks::onMessage(Vx_Control* /*sender*/, const Vx_ControlMessage& message) {
    const int code = message.codeNumber();
    switch (code) {
        case kGuiSize: editor().selectGuiSize(message.value); break;
        default:
            if (hub_->handle(code, message.value) && code == Vx_ActionHub::kRedraw) invalid();
            break;
    }
}
