/*
 * Updates a control's value, redrawing only when it actually changes.
 */
#include "ui/control.h"

namespace ui {

void Control::setValue(float value) {
    if (value == value_) return;
    value_ = value;
    invalid();
}

}  // namespace ui
