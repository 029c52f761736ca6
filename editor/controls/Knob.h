// A film-strip knob: draws one frame of a vertical strip for its value,
// glides its drawn position towards a new value on the tick, and turns by a
// vertical or horizontal drag.
#pragma once

#include "editor/controls/Control.h"

class Vx_Knob : public Vx_Control {
public:
    static constexpr int kBenderVariant = 1;     // springs back to the centre on release
    static constexpr int kFineVariant = 6;       // drags and draws in the fourth-root domain
    static constexpr float kDragPixels = 140.0f;  // at SD, for the whole range
    static constexpr float kFineDragPixels = 420.0f;
    static constexpr float kShiftFactor = 3.0f;   // the drag range grows by these
    static constexpr float kControlFactor = 4.0f;
    static constexpr uint32_t kCentreDetentOption = 1u << 29;  // id-word bit
    static constexpr int kDetentMoves = 21;
    static constexpr int kHoldCode = 255;
    static constexpr float kWheelStep = 0.01f;    // of the range per notch
    static constexpr float kFineWheelStep = 0.001f;

    // frames: the strip's frame count; 0 counts square frames (height / width).
    Vx_Knob(const Vx_ElementSetup& setup, int frames);

    void setValue(float value) override;
    float displayedValue() const { return displayed_; }
    int drawnFrame() const;
    const ui::FilmStrip& strip() const { return strip_; }
    bool isBender() const;
    bool held() const { return held_; }

    void draw(ui::DrawContext& context) override;
    bool hitTest(ui::Point point) const override;
    ui::MouseResult onMouseDown(const ui::MouseEvent& event) override;
    void onMouseMove(const ui::MouseEvent& event) override;
    void onMouseUp(const ui::MouseEvent& event) override;
    void onMouseCancel() override;
    bool onMouseWheel(const ui::MouseEvent& event, float steps) override;
    void onIdle() override;
    void setFollower(int id) override { followerId_ = id; }

protected:
    void onMessage(Vx_Control* sender, const Vx_ControlMessage& message) override;
    // Share of the remaining distance the drawn value covers per tick.
    virtual float smoothing() const { return 0.2f; }
    // Pixels of pointer travel for the whole range, with these modifier keys.
    virtual float dragPixels(uint32_t modifiers) const;
    // The value as the drag sees it (the fourth root for the fine variant), and back.
    float toDragDomain(float value) const;
    float fromDragDomain(float position) const;
    virtual float dragValueAt(ui::Point point) const;
    // The drag continues from here: this point holds the current value.
    void anchorAt(ui::Point point, uint32_t modifiers);
    // The variants of the knob kinds proper (a slider or button built on the knob has none).
    int knobVariant() const;

    ui::FilmStrip strip_;
    float displayed_ = 0.0f;
    ui::Point anchor_{};
    float anchorValue_ = 0.0f;
    float anchorPixels_ = kDragPixels;
    uint32_t anchorModifiers_ = 0;
    bool dragging_ = false;

private:
    void springBack();

    int followerId_ = -1;
    int detentMovesLeft_ = 0;
    bool pressed_ = false;
    bool held_ = false;
};

// Holders of an envelope's shape settings: no image, edited through the envelope editor.
class Vx_FEnvData : public Vx_Knob {
public:
    explicit Vx_FEnvData(const Vx_ElementSetup& setup) : Vx_Knob(setup, 1) {}
    void draw(ui::DrawContext& /*context*/) override {}
    ui::MouseResult onMouseDown(const ui::MouseEvent& /*event*/) override { return ui::MouseResult::NotHandled; }
    bool onMouseWheel(const ui::MouseEvent& /*event*/, float /*steps*/) override { return false; }
};

class Vx_OEnvData : public Vx_Knob {
public:
    explicit Vx_OEnvData(const Vx_ElementSetup& setup) : Vx_Knob(setup, 1) {}
    void draw(ui::DrawContext& /*context*/) override {}
    ui::MouseResult onMouseDown(const ui::MouseEvent& /*event*/) override { return ui::MouseResult::NotHandled; }
    bool onMouseWheel(const ui::MouseEvent& /*event*/, float /*steps*/) override { return false; }
};
