/*
 * Shows the value of the element shownId_ in its display units. setValue only stores the value and
 * flags it, onIdle formats the text, and a left click opens an in-place editor whose typed number
 * goes back through the inverse value curve to the editor.
 */
#include "editor/controls/GlobalNumberDisplay.h"

#include <cstdio>

#include "editor/number_text.h"
#include "editor/vx_gui_editor.h"
#include "plugin/parameter_tables.h"

Vx_GlobalNumberDisplay::Vx_GlobalNumberDisplay(const Vx_ElementSetup& setup)
    : Vx_Control(setup), look_(Vx_TextLook::of(setup.layout)) {}

void Vx_GlobalNumberDisplay::showId(int id) {
    shownId_ = id;
    // Only id 0 blanks the text at once; any other id keeps the old text until a value arrives.
    if (id == 0) {
        text_.clear();
        invalid();
    }
}

void Vx_GlobalNumberDisplay::setValue(float value) {
    // Ids of 0 or below, and any value during building, blank the readout and leave the stored
    // value as it was.
    if (shownId_ <= 0 || editor().building()) {
        text_.clear();
        invalid();
        return;
    }
    Vx_Control::setValue(value);
    // Formatting waits for onIdle, so a burst of values costs one snprintf.
    textDue_ = true;
}

// The text is made on the tick: many values may arrive between two.
void Vx_GlobalNumberDisplay::onIdle() {
    if (!textDue_) return;
    textDue_ = false;
    const Vx_ParameterTables& tables = Vx_ParameterTables::shared();
    const ElementDescriptor* d = shownId_ >= 0 ? tables.descriptor(shownId_) : nullptr;
    if (d == nullptr) return;
    const float curved = value_curve::apply(tables.valueCurve(shownId_), value());
    char buffer[64];
    // With displayMin -12, displayMax 12 and a curved value of 0.25, this gives -12 + 24 × 0.25 =
    // -6, shown as "-6.000".
    std::snprintf(buffer, sizeof buffer, "%4.3f",
                  static_cast<double>(d->displayMin + (d->displayMax - d->displayMin) * curved));
    text_ = buffer;
    invalid();
}

void Vx_GlobalNumberDisplay::draw(ui::DrawContext& context) { look_.draw(context, frameRect(), text_); }

ui::MouseResult Vx_GlobalNumberDisplay::onMouseDown(const ui::MouseEvent& event) {
    // A click that opens no editor is still reported as handled.
    if (event.button != ui::MouseButton::Left || shownId_ <= 0 || text_.empty()) return ui::MouseResult::Handled;
    editor().editText(frameRect(), text_, number_text::kLongestText,
                      [this, id = shownId_](const std::string& typed) { commitTyped(id, typed); });
    return ui::MouseResult::Handled;
}

bool Vx_GlobalNumberDisplay::commitTyped(int id, const std::string& typed) {
    const Vx_ParameterTables& tables = Vx_ParameterTables::shared();
    const ElementDescriptor* d = id > 0 ? tables.descriptor(id) : nullptr;
    const std::optional<double> x = number_text::parse(typed);
    if (d == nullptr || !x) return false;
    // A number outside displayMin..displayMax gives no fraction, so nothing changes.
    const std::optional<float> f = number_text::fractionInRange(*x, d->displayMin, d->displayMax);
    if (!f) return false;
    // The typed fraction goes through the inverse of the element's curve, so its raw value is what
    // reaches the editor.
    editor().editShown(id, value_curve::invert(tables.valueCurve(id), *f));
    return true;
}
