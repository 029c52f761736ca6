/*
 * Splits a text at its newlines into at most kMostLines lines of at most kLongestLine characters,
 * and draws them one line height apart inside a filled, framed rectangle. The descriptor's options
 * set the first text, and any message that carries text replaces it.
 */
#include "editor/controls/GUI_MultiText.h"

#include <string_view>

Vx_GUI_MultiText::Vx_GUI_MultiText(const Vx_ElementSetup& setup)
    : Vx_Control(setup), look_(Vx_TextLook::of(setup.layout)) {
    setText(setup.descriptor.options);
}

void Vx_GUI_MultiText::setText(const char* text) {
    lines_.clear();
    std::string_view rest(text != nullptr ? text : "");
    // "ab\ncd\n" gives "ab" and "cd": after the last newline `rest` is empty, so no empty line is
    // added.
    while (!rest.empty() && lines_.size() < kMostLines) {
        // find gives npos when no newline is left, and the min turns that into the rest's length.
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        lines_.emplace_back(rest.substr(0, std::min(end, kLongestLine)));
        // end + 1 skips the newline; the min keeps a last line with no newline from removing past
        // the end.
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    invalid();
}

void Vx_GUI_MultiText::draw(ui::DrawContext& context) {
    const ui::Rect r = frameRect();
    context.fillRect(r, look_.colours.background);
    context.frameRect(r, look_.colours.frame);
    if (!look_.font) return;
    int baseline = r.top + look_.font->ascent();
    // The clip stops lines that go beyond the frame's bottom from drawing outside it.
    ui::DrawContext::ClipScope scope(context, r);
    for (const std::string& line : lines_) {
        context.drawTextAt(*look_.font, line, {r.left + 2, baseline}, look_.colours.font);
        baseline += look_.font->lineHeight();
    }
}

void Vx_GUI_MultiText::onMessage(Vx_Control* /*sender*/, const Vx_ControlMessage& message) {
    if (message.text != nullptr) setText(message.text);
}
