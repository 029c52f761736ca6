// The invisible holder of a parameter that no control shows. The store of
// "Version" also makes the host read its displays again after each change.
#pragma once

#include "editor/controls/Control.h"

class Vx_GUI_Float_Store : public Vx_Control {
public:
    static constexpr int kVersionId = 303;

    explicit Vx_GUI_Float_Store(const Vx_ElementSetup& setup) : Vx_Control(setup) {}
    void setValue(float value) override;
    void onIdle() override;

protected:
    void onMessage(Vx_Control* sender, const Vx_ControlMessage& message) override;

private:
    bool displayDue_ = false;
};
