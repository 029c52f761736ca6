/*
 * Shows a left-aligned line of text that starts as the element's options string and is replaced by
 * the text of any message that carries one.
 */
#include "editor/controls/CTextEntry.h"

Vx_CTextEntry::Vx_CTextEntry(const Vx_ElementSetup& setup, int role)
    : Vx_Control(setup), look_(Vx_TextLook::of(setup.layout)), role_(role), slot_(setup.descriptor.arg),
      text_(setup.descriptor.options != nullptr ? setup.descriptor.options : "") {}

void Vx_CTextEntry::draw(ui::DrawContext& context) { look_.draw(context, frameRect(), text_, ui::Align::Left); }

void Vx_CTextEntry::onMessage(Vx_Control* /*sender*/, const Vx_ControlMessage& message) {
    if (message.text == nullptr) return;
    text_ = message.text;
    invalid();
}
