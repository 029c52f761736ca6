// A slider: a handle image that travels along the control, horizontally or
// (option bit 0) vertically, increasing to the right or upwards.
#pragma once

#include "editor/controls/Knob.h"

class Vx_HV_Slider : public Vx_Knob {
public:
    static constexpr int kVertical = 1;

    Vx_HV_Slider(const Vx_ElementSetup& setup, int option);
    bool vertical() const { return (option_ & kVertical) != 0; }
    // Pixels the handle travels from value 0 to 1.
    int travel() const;
    ui::Rect handleRect() const;

    void draw(ui::DrawContext& context) override;
    bool hitTest(ui::Point /*point*/) const override { return true; }

protected:
    float smoothing() const override { return 0.1f; }
    float dragValueAt(ui::Point point) const override;

private:
    int option_;
};
