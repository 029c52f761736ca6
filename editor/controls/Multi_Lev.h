// The step editor: a row of level bars, each bar the value of one hidden
// knob (kind 147 gives the first knob's id; bar i belongs to knob first + i).
// Options in the element's argument: bits 0-7 the number of bars, bit 12
// on/off steps, bit 14 drawing mode.
#pragma once

#include <vector>

#include "editor/controls/Control.h"

class Vx_Multi_Lev : public Vx_Control {
public:
    static constexpr int kOnOffSteps = 1 << 12;
    static constexpr int kDrawingMode = 1 << 14;

    Vx_Multi_Lev(const Vx_ElementSetup& setup, ui::BitmapRef background);

    void bind(int firstId);
    int firstId() const { return firstId_; }
    int bars() const { return static_cast<int>(levels_.size()); }
    float level(int bar) const { return levels_[bar]; }
    int barAt(ui::Point point) const;

    void draw(ui::DrawContext& context) override;
    ui::MouseResult onMouseDown(const ui::MouseEvent& event) override;
    void onMouseMove(const ui::MouseEvent& event) override;
    void onMouseUp(const ui::MouseEvent& event) override;
    void onMouseCancel() override;

protected:
    void onMessage(Vx_Control* sender, const Vx_ControlMessage& message) override;

private:
    void setBar(int bar, float level, bool tellKnob);
    float levelAtHeight(int y) const;

    ui::BitmapRef background_;
    int options_;
    int firstId_ = -1;
    std::vector<float> levels_;
    int edited_ = -1;
    int lastY_ = 0;
};
