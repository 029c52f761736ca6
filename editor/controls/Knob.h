// A film-strip knob: draws one frame of a vertical strip for its value,
// glides its drawn position towards a new value on the tick, and turns by a
// vertical or horizontal drag.
#pragma once

#include "editor/controls/Control.h"

class Vx_Knob : public Vx_Control {
public:
    static constexpr int kFineVariant = 6;       // drags and draws in the fourth-root domain
    static constexpr float kDragPixels = 140.0f;  // at SD, for the whole range
    static constexpr float kFineDragPixels = 420.0f;

    // frames: the strip's frame count; 0 counts square frames (height / width).
    Vx_Knob(const Vx_ElementSetup& setup, int frames);

    void setValue(float value) override;
    float displayedValue() const { return displayed_; }
    int drawnFrame() const;
    const ui::FilmStrip& strip() const { return strip_; }

    void draw(ui::DrawContext& context) override;
    bool hitTest(ui::Point point) const override;
    ui::MouseResult onMouseDown(const ui::MouseEvent& event) override;
    void onMouseMove(const ui::MouseEvent& event) override;
    void onMouseUp(const ui::MouseEvent& event) override;
    void onMouseCancel() override;
    void onIdle() override;
    void setFollower(int id) override { followerId_ = id; }

protected:
    void onMessage(Vx_Control* sender, const Vx_ControlMessage& message) override;
    // Share of the remaining distance the drawn value covers per tick.
    virtual float smoothing() const { return 0.2f; }
    // The value as the drag sees it (the fourth root for the fine variant), and back.
    float toDragDomain(float value) const;
    float fromDragDomain(float position) const;
    virtual float dragValueAt(ui::Point point) const;

    ui::FilmStrip strip_;
    float displayed_ = 0.0f;
    ui::Point anchor_{};
    float anchorValue_ = 0.0f;
    bool dragging_ = false;

private:
    int followerId_ = -1;
};

// Holders of an envelope's shape settings: no image, edited through the envelope editor.
class Vx_FEnvData : public Vx_Knob {
public:
    explicit Vx_FEnvData(const Vx_ElementSetup& setup) : Vx_Knob(setup, 1) {}
    void draw(ui::DrawContext& /*context*/) override {}
    ui::MouseResult onMouseDown(const ui::MouseEvent& /*event*/) override { return ui::MouseResult::NotHandled; }
};

class Vx_OEnvData : public Vx_Knob {
public:
    explicit Vx_OEnvData(const Vx_ElementSetup& setup) : Vx_Knob(setup, 1) {}
    void draw(ui::DrawContext& /*context*/) override {}
    ui::MouseResult onMouseDown(const ui::MouseEvent& /*event*/) override { return ui::MouseResult::NotHandled; }
};
