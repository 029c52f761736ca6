// A text field with a file role (sample, instrument, scale, impulse); it
// shows its text. No element of the shipped table uses it.
#pragma once

#include <string>

#include "editor/controls/Control.h"
#include "editor/text_look.h"

class Vx_CTextEntry : public Vx_Control {
public:
    Vx_CTextEntry(const Vx_ElementSetup& setup, int role);

    int role() const { return role_; }
    int slot() const { return slot_; }
    bool isGlobal() const { return descriptor().isGlobal(); }
    const std::string& text() const { return text_; }
    void draw(ui::DrawContext& context) override;

protected:
    void onMessage(Vx_Control* sender, const Vx_ControlMessage& message) override;

private:
    Vx_TextLook look_;
    int role_;
    int slot_;
    std::string text_;
};
