// The invisible holder of a parameter that several buttons choose: button k
// of n sets the value k / (n - 1); a value lights the button it selects.
#pragma once

#include "editor/controls/Control.h"

class Vx_GUI_Multi_Button_Hub : public Vx_Control {
public:
    static constexpr int kRawValueCode = 41;  // buttons linked with this code or more get the raw value

    explicit Vx_GUI_Multi_Button_Hub(const Vx_ElementSetup& setup) : Vx_Control(setup) {}

    void setValue(float value) override;
    int buttonCount() const;

protected:
    void onMessage(Vx_Control* sender, const Vx_ControlMessage& message) override;
};
