// A view that holds a normalised value (0..1) under a tag and tells its
// listener when the user changes it.
#pragma once

#include "ui/view.h"

namespace ui {

class Control;

class ControlListener {
public:
    virtual ~ControlListener() = default;
    virtual void valueChanged(Control& control) = 0;
    virtual void beginEdit(int /*tag*/) {}
    virtual void endEdit(int /*tag*/) {}
};

class Control : public View {
public:
    Control(Rect rect, ControlListener* listener, int tag) : View(rect), listener_(listener), tag_(tag) {}

    int tag() const { return tag_; }
    float value() const { return value_; }
    // Stores the value; a change is redrawn at the next tick.
    virtual void setValue(float value);
    ControlListener* listener() const { return listener_; }

protected:
    void beginEdit() {
        if (listener_) listener_->beginEdit(tag_);
    }
    void endEdit() {
        if (listener_) listener_->endEdit(tag_);
    }
    void valueChanged() {
        if (listener_) listener_->valueChanged(*this);
    }

private:
    ControlListener* listener_;
    int tag_;
    float value_ = 0.0f;
};

}  // namespace ui
