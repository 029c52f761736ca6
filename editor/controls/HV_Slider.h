// A slider: a handle image that travels along the control, horizontally or
// (option bit 0) vertically, increasing to the right or upwards. Bits 1-2
// choose a jump mode (1: a click puts the handle under the pointer; 2: and
// the release puts it back), bit 3 the centre mode (a press starts at 0.5).
#pragma once

#include "editor/controls/Knob.h"

class Vx_HV_Slider : public Vx_Knob {
public:
    static constexpr int kVertical = 1;
    static constexpr int kJumpShift = 1;
    static constexpr int kJumpMask = 3 << kJumpShift;
    static constexpr int kCentreMode = 1 << 3;
    static constexpr int kJumpModeCode = 1001;
    static constexpr int kCentreModeCode = 1000;
    static constexpr float kShiftFactor = 2.0f;    // Shift halves the sensitivity
    static constexpr float kControlFactor = 3.0f;  // Control divides it by 3

    Vx_HV_Slider(const Vx_ElementSetup& setup, int option);
    bool vertical() const { return (option_ & kVertical) != 0; }
    int jumpMode() const { return (option_ & kJumpMask) >> kJumpShift; }
    bool centreMode() const { return (option_ & kCentreMode) != 0; }
    // Pixels the handle travels from value 0 to 1.
    int travel() const;
    ui::Rect handleRect() const;

    void draw(ui::DrawContext& context) override;
    bool hitTest(ui::Point /*point*/) const override { return true; }
    ui::MouseResult onMouseDown(const ui::MouseEvent& event) override;
    void onMouseUp(const ui::MouseEvent& event) override;

protected:
    void onMessage(Vx_Control* sender, const Vx_ControlMessage& message) override;
    float smoothing() const override { return 0.1f; }
    float dragPixels(uint32_t modifiers) const override;
    float dragValueAt(ui::Point point) const override;

private:
    // The value that puts the handle's centre under a window point.
    float valueUnder(ui::Point point) const;

    int option_;
    float beforeJump_ = 0.0f;
};
