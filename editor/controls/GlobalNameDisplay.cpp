/*
 * Shows the name that the shared parameter tables give for an element id, and redraws only when
 * that text changes.
 */
#include "editor/controls/GlobalNameDisplay.h"

#include "editor/vx_gui_editor.h"
#include "plugin/parameter_tables.h"

Vx_GlobalNameDisplay::Vx_GlobalNameDisplay(const Vx_ElementSetup& setup)
    : Vx_Control(setup), look_(Vx_TextLook::of(setup.layout)) {}

void Vx_GlobalNameDisplay::showId(int id) {
    shownId_ = id;
    const ElementDescriptor* d = Vx_ParameterTables::shared().descriptor(id);
    // An unknown id, or a descriptor without a name, shows empty text.
    showText(d != nullptr && d->name != nullptr ? d->name : "");
}

void Vx_GlobalNameDisplay::showText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    invalid();
}

void Vx_GlobalNameDisplay::setValue(float value) {
    // While the editor builds, any value makes the display forget which element it shows.
    if (editor().building()) shownId_ = -1;
    Vx_Control::setValue(value);
}

void Vx_GlobalNameDisplay::draw(ui::DrawContext& context) { look_.draw(context, frameRect(), text_); }
