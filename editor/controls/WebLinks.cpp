/*
 * Receives codes from buttons and menus and acts on them. Codes 0 to 3 open fixed link targets,
 * 199 picks a link of the second group and 198 opens it, and 500 sets the GUI size. Any other code
 * is passed to the action hub, which the control owns.
 */
#include "editor/controls/WebLinks.h"

#include <cmath>

#include "editor/link_targets.h"
#include "editor/vx_gui_editor.h"
#include "platform/links.h"

Vx_WebLinks::Vx_WebLinks(const Vx_ElementSetup& setup)
    : Vx_Control(setup), image_(setup.image), hub_(std::make_unique<Vx_ActionHub>(setup.editor)) {}

Vx_WebLinks::~Vx_WebLinks() = default;

void Vx_WebLinks::draw(ui::DrawContext& context) {
    if (image_) context.drawBitmap(*image_, frameOrigin());
}

void Vx_WebLinks::onMessage(Vx_Control* sender, const Vx_ControlMessage& message) {
    const int code = message.codeNumber();
    switch (code) {
        case kFirstLogoLink:
        case kFirstLogoLink + 1:
        case kFirstLogoLink + 2:
        case kLastLogoLink:
            // A value above 0 means a press, so a release sent with 0 opens nothing.
            if (message.value > 0.0f) platform::openLink(link_targets::target(code));
            break;
        case kOpenChosenLink:
            if (message.value > 0.0f) platform::openLink(link_targets::target(link_targets::kSecondGroup + linkIndex_));
            break;
        case kChooseLink:
            if (sender != nullptr) {
                // The normalised menu value is scaled by the sender's displayMax and rounded, so
                // 0.5 of a displayMax of 6 picks index 3.
                linkIndex_ = static_cast<int>(std::lround(message.value * sender->descriptor().displayMax));
            }
            break;
        case kGuiSize: editor().selectGuiSize(message.value); break;
        default:
            // The control redraws only when the hub took the code and that code was its redraw
            // request.
            if (hub_->handle(code, message.value) && code == Vx_ActionHub::kRedraw) invalid();
            break;
    }
}
