/*
 * Holds an unshown parameter and passes each change to any shown readout and to the targets. For
 * the version parameter it also queues a full redraw and a host display refresh for the idle tick.
 */
#include "editor/controls/GUI_Float_Store.h"

#include "editor/vx_gui_editor.h"
#include "plugin/vx_dsp_vst.h"

void Vx_GUI_Float_Store::setValue(float value) {
    Vx_Control::setValue(value);
    editor().updateReadoutIfShown(tag(), this->value());
    sendToTargets(this->value());
    if (tag() == kVersionId) displayDue_ = true;
}

// Off the plug-in's call: the host may ask for every parameter's display at once.
void Vx_GUI_Float_Store::onIdle() {
    if (!displayDue_) return;
    displayDue_ = false;
    if (ui::Frame* frame = editor().frame()) frame->invalidate({0, 0, frame->width(), frame->height()});
    editor().plugin().updateDisplay();
}

void Vx_GUI_Float_Store::onMessage(Vx_Control* /*sender*/, const Vx_ControlMessage& message) {
    const bool direct = isDirect() || message.direct();
    // Relayed edits go through takeRelayedEdit and never reach commitValue.
    if (message.sender == Vx_ControlMessage::kRelayedEdit) {
        takeRelayedEdit(message.value, direct);
        return;
    }
    commitValue(message.value, direct);
}
