// An invisible store of memory banks. No element of the shipped table uses it.
#pragma once

#include "editor/controls/Control.h"

class Vx_GUI_Memory_Banks : public Vx_Control {
public:
    Vx_GUI_Memory_Banks(const Vx_ElementSetup& setup, int position)
        : Vx_Control(setup), argument_(setup.descriptor.arg), position_(position) {}
    int argument() const { return argument_; }
    int position() const { return position_; }

private:
    int argument_;
    int position_;
};
