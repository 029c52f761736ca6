/*
 * Shows an element's normalised value mapped into its display range and, unless the field is
 * display-only, lets the user type a replacement. A click opens the editor's text field, and the
 * typed text is parsed, checked against the range and sent to the plug-in as one user edit.
 */
#include "editor/controls/CNumberEntry.h"

#include <algorithm>
#include <cstdio>

#include "editor/number_text.h"
#include "editor/vx_gui_editor.h"

Vx_CNumberEntry::Vx_CNumberEntry(const Vx_ElementSetup& setup, bool displayOnly)
    : Vx_Control(setup), look_(Vx_TextLook::of(setup.layout)), displayOnly_(displayOnly) {}

std::string Vx_CNumberEntry::text() const {
    const ElementDescriptor& d = descriptor();
    // value() is a fraction from 0 to 1, so a display range of -12..12 with a value of 0.25 shows
    // -6.
    const float shown = d.displayMin + (d.displayMax - d.displayMin) * value();
    char buffer[64];
    // The variant sets the number of decimals, clamped to 0..4; variant 2 with 3.14159 prints
    // 3.14.
    std::snprintf(buffer, sizeof buffer, "%1.*f", std::clamp(variant(), 0, 4), static_cast<double>(shown));
    return buffer;
}

void Vx_CNumberEntry::draw(ui::DrawContext& context) { look_.draw(context, frameRect(), text()); }

ui::MouseResult Vx_CNumberEntry::onMouseDown(const ui::MouseEvent& event) {
    if (displayOnly_) return ui::MouseResult::Handled;
    if (!pressBegins(event)) return ui::MouseResult::Handled;
    // The press edit is closed before the text field opens, so commitTyped later makes its own
    // begin, change and end.
    pressEnds();
    editor().editText(frameRect(), text(), number_text::kLongestText,
                      [this](const std::string& typed) { commitTyped(typed); });
    return ui::MouseResult::Handled;
}

bool Vx_CNumberEntry::commitTyped(const std::string& typed) {
    const std::optional<double> x = number_text::parse(typed);
    if (!x) return false;
    const std::optional<float> f = number_text::fractionInRange(*x, descriptor().displayMin, descriptor().displayMax);
    if (!f) return false;
    commitValue(*f, isDirect());
    return true;
}
