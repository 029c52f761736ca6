#include "editor/controls/GlobalNumberDisplay.h"

#include <cstdio>

#include "editor/vx_gui_editor.h"
#include "plugin/parameter_tables.h"

Vx_GlobalNumberDisplay::Vx_GlobalNumberDisplay(const Vx_ElementSetup& setup)
    : Vx_Control(setup), look_(Vx_TextLook::of(setup.layout)) {}

void Vx_GlobalNumberDisplay::showId(int id) {
    shownId_ = id;
    if (id == 0) {
        text_.clear();
        invalid();
    }
}

void Vx_GlobalNumberDisplay::setValue(float value) {
    if (shownId_ <= 0 || editor().building()) {
        text_.clear();
        invalid();
        return;
    }
    Vx_Control::setValue(value);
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
    std::snprintf(buffer, sizeof buffer, "%4.3f",
                  static_cast<double>(d->displayMin + (d->displayMax - d->displayMin) * curved));
    text_ = buffer;
    invalid();
}

void Vx_GlobalNumberDisplay::draw(ui::DrawContext& context) { look_.draw(context, frameRect(), text_); }
