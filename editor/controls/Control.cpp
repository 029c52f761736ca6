/*
 * Ties each control to its element and editor and carries the shared machinery. This covers
 * registering linked targets, dropping messages that loop back while forwarding, and sending
 * values to the plug-in either inside the host's begin/change/end bracket or directly. pressBegins
 * and pressEnds pair up so that an edit opened by a press is closed only once.
 */
#include "editor/controls/Control.h"

#include "editor/vx_gui_editor.h"
#include "plugin/parameters.h"

Vx_Control::Vx_Control(const Vx_ElementSetup& setup)
    : ui::Control(setup.rect, &setup.editor, setup.descriptor.id()),
      editor_(setup.editor),
      descriptor_(setup.descriptor),
      variant_(setup.variant) {
    if (setup.descriptor.tooltip != nullptr) setTooltip(setup.descriptor.tooltip);
}

void Vx_Control::notify(Vx_Control* sender, const Vx_ControlMessage& message) {
    if (message.sender == Vx_ControlMessage::kLinkRequest) {
        // The requester becomes a target under the code it sent. Once eight targets exist, further
        // requests are ignored.
        if (sender != nullptr && targets_.size() < kMostTargets) targets_.push_back({sender, message.code});
        return;
    }
    // While this control is forwarding, a message coming back from a target is dropped, which
    // stops linked controls from echoing each other.
    if (forwarding_) return;
    onMessage(sender, message);
}

void Vx_Control::commitValue(float value, bool direct) {
    setValue(value);
    if (direct) {
        // The direct path sends the value after setValue, which may have snapped it.
        editor_.sendDirect(tag(), this->value());
        return;
    }
    beginEdit();
    valueChanged();
    endEdit();
}

void Vx_Control::changeValue(float value, bool direct) {
    setValue(value);
    if (direct) {
        editor_.sendDirect(tag(), this->value());
    } else {
        valueChanged();
    }
}

bool Vx_Control::pressBegins(const ui::MouseEvent& event) {
    // A right press never starts an edit. It asks for MIDI learn when the control maps to a host
    // parameter.
    if (event.button == ui::MouseButton::Right) {
        const int id = midiLearnId();
        if (id >= 0) editor_.midiLearnRequest(id, event.position);
        return false;
    }
    if (!isDirect()) {
        beginEdit();
        // Records the open edit so pressEnds closes it once. Direct controls open none.
        editing_ = true;
    }
    showInReadouts();
    return true;
}

void Vx_Control::pressEnds() {
    if (!editing_) return;
    editing_ = false;
    endEdit();
}

void Vx_Control::showInReadouts() {
    if (!editor_.building()) editor_.showInReadouts(tag(), value());
}

int Vx_Control::midiLearnId() const {
    if (Vx_Parameters::isHostParameter(tag())) return tag();
    for (const Target& target : targets_) {
        const int id = target.control->tag();
        if (id >= 1 && Vx_Parameters::isHostParameter(id)) return id;
    }
    return -1;
}

void Vx_Control::takeRelayedEdit(float value, bool direct) {
    // The control is added to the readouts only when it is not already shown there.
    if (!editor_.building() && !editor_.isShownInReadouts(tag())) editor_.showInReadouts(tag(), this->value());
    commitValue(value, direct);
}
