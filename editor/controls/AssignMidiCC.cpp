#include "editor/controls/AssignMidiCC.h"

#include <cstdio>

Vx_AssignMidiCC::Vx_AssignMidiCC(const Vx_ElementSetup& setup)
    : Vx_Control(setup), image_(setup.image), look_(Vx_TextLook::of(setup.layout)) {}

void Vx_AssignMidiCC::setCandidate(int controller) {
    if (controller == candidate_) return;
    candidate_ = controller;
    invalid();
}

void Vx_AssignMidiCC::draw(ui::DrawContext& context) {
    const ui::Rect r = frameRect();
    if (image_) context.drawBitmap(*image_, {r.left, r.top});
    char text[32];
    if (candidate_ < 0) {
        std::snprintf(text, sizeof text, "None");
    } else if (candidate_ >= 200) {
        std::snprintf(text, sizeof text, "NRPN %d", candidate_ - 200);
    } else {
        std::snprintf(text, sizeof text, "CC %d", candidate_);
    }
    if (look_.font) context.drawText(*look_.font, text, r, ui::Align::Center, look_.colours.font);
}
