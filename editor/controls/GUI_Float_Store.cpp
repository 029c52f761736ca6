#include "editor/controls/GUI_Float_Store.h"

#include "editor/vx_gui_editor.h"

void Vx_GUI_Float_Store::setValue(float value) {
    Vx_Control::setValue(value);
    editor().updateReadoutIfShown(tag(), this->value());
    sendToTargets(this->value());
}

void Vx_GUI_Float_Store::onMessage(Vx_Control* /*sender*/, const Vx_ControlMessage& message) {
    commitValue(message.value, isDirect() || message.direct());
}
