// A two-state button drawn from a strip: the upper half off, the lower half
// on. Variant 0 toggles, 1 is momentary, 2 sets 1 on every press.
#pragma once

#include "editor/controls/Control.h"

class Vx_COnOffButton : public Vx_Control {
public:
    enum Variant { kToggle = 0, kMomentary = 1, kPressSetsOn = 2 };
    static constexpr int kSwitchOffCode = 270;

    explicit Vx_COnOffButton(const Vx_ElementSetup& setup);

    void setValue(float value) override;
    bool isOn() const { return value() >= 0.5f; }
    const ui::FilmStrip& strip() const { return strip_; }

    void draw(ui::DrawContext& context) override;
    bool hitTest(ui::Point point) const override;
    ui::MouseResult onMouseDown(const ui::MouseEvent& event) override;
    void onMouseUp(const ui::MouseEvent& event) override;
    void onMouseCancel() override;

protected:
    void onMessage(Vx_Control* sender, const Vx_ControlMessage& message) override;

private:
    ui::FilmStrip strip_;
    bool pressed_ = false;
};
