/*
 * Keeps a two-state button exclusive among its partners and shows or hides its panels to match its
 * state. setValue switches the partners off when the button goes on, and stops a radio group from
 * ending with none on. It then updates the panels and the targets. Mouse presses commit at once.
 * Messages are held until the idle tick, which also counts a self-releasing button back to off.
 */
#include "editor/controls/ExclusiveButton.h"

#include <algorithm>

#include "editor/controls/Panel.h"
#include "plugin/parameters.h"

Vx_ExclusiveButton::Vx_ExclusiveButton(const Vx_ElementSetup& setup, int mode)
    : Vx_Control(setup), strip_(setup.image, 2), mode_(mode) {}

void Vx_ExclusiveButton::addPartner(Vx_ExclusiveButton* partner) {
    // Null, the button itself and anything past kMostPartners are dropped. A partner added twice
    // is harmless, because switchedOffByPartner returns once that partner is off.
    if (partner != nullptr && partner != this && partners_.size() < kMostPartners) partners_.push_back(partner);
}

void Vx_ExclusiveButton::addPanel(Vx_GUI_Panel* panel) {
    if (panel != nullptr && panels_.size() < kMostPanels) panels_.push_back(panel);
}

bool Vx_ExclusiveButton::partnerIsOn() const {
    return std::any_of(partners_.begin(), partners_.end(), [](const Vx_ExclusiveButton* p) { return p->isOn(); });
}

void Vx_ExclusiveButton::setValue(float value) {
    // The base value is set first, so isOn and partnerIsOn below see the new state.
    Vx_Control::setValue(value);
    if (value > 0.0f) {
        for (Vx_ExclusiveButton* partner : partners_) partner->switchedOffByPartner();
    } else if (mode_ == kRadio && !partnerIsOn() && !partners_.empty()) {
        Vx_Control::setValue(1.0f);  // a radio group always keeps one button on
    }
    showPanels(isOn());
    sendToTargets(this->value());
}

// A partner was switched on: this one goes off, and the plug-in hears it.
void Vx_ExclusiveButton::switchedOffByPartner() {
    // The early return keeps a button that is already off from reporting a change it did not make.
    if (!isOn()) return;
    Vx_Control::setValue(0.0f);
    showPanels(false);
    valueChanged();
}

void Vx_ExclusiveButton::showPanels(bool shown) {
    for (Vx_GUI_Panel* panel : panels_) {
        if (shown) {
            panel->show();
        } else {
            panel->hide();
        }
    }
}

void Vx_ExclusiveButton::draw(ui::DrawContext& context) {
    if (!strip_.bitmap()) return;
    context.drawBitmap(*strip_.bitmap(), strip_.frameRect(isOn() ? 1 : 0), frameOrigin());
}

ui::MouseResult Vx_ExclusiveButton::onMouseDown(const ui::MouseEvent& event) {
    // When pressBegins refuses, the event is still reported as handled and the value is untouched.
    if (!pressBegins(event)) return ui::MouseResult::Handled;
    commitValue(isOn() ? 0.0f : 1.0f, isDirect());
    // onIdle commits 0 again once this count runs out.
    if (mode_ == kSelfReleasing) releaseCountdown_ = kReleaseTicks;
    return ui::MouseResult::Captured;
}

void Vx_ExclusiveButton::onMouseUp(const ui::MouseEvent& /*event*/) { pressEnds(); }
void Vx_ExclusiveButton::onMouseCancel() { pressEnds(); }

// Messages wait for the tick, so a control that sent one has finished its own work.
void Vx_ExclusiveButton::onMessage(Vx_Control* /*sender*/, const Vx_ControlMessage& message) {
    pending_ = message;
    // The text is not used on the tick, so it is not kept past the sender's call.
    pending_.text = nullptr;
    messagePending_ = true;
}

void Vx_ExclusiveButton::onIdle() {
    if (messagePending_) {
        messagePending_ = false;
        // Code 0 (a panel's close button) switches the button off.
        const float next = pending_.codeNumber() == 0 ? 0.0f : pending_.value;
        commitValue(next, isDirect() || pending_.direct());
    }
    // Example: a click sets the count to 5, and the fifth tick takes it to 0 and commits off.
    if (releaseCountdown_ > 0 && --releaseCountdown_ == 0) commitValue(0.0f, isDirect());
}

int Vx_ExclusiveButton::midiLearnId() const { return Vx_Parameters::isHostParameter(tag()) ? tag() : -1; }
