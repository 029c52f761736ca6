// The invisible holder of a parameter that no control shows.
#pragma once

#include "editor/controls/Control.h"

class Vx_GUI_Float_Store : public Vx_Control {
public:
    explicit Vx_GUI_Float_Store(const Vx_ElementSetup& setup) : Vx_Control(setup) {}
    void setValue(float value) override;

protected:
    void onMessage(Vx_Control* sender, const Vx_ControlMessage& message) override;
};
