// The step editor: a row of level bars, each bar the value of one hidden
// knob (kind 147 gives the first knob's id; bar i belongs to knob first + i).
// Options in the element's argument: bits 0-7 the number of bars, bit 12
// on/off steps, bit 14 drawing mode (without it a drag moves the pressed bar
// relative to where it was), bit 15 bars that grow from the left.
#pragma once

#include <string>
#include <vector>

#include "editor/controls/Control.h"
#include "editor/text_look.h"

class Vx_Multi_Lev : public Vx_Control {
public:
    static constexpr int kBarCountMask = 0xFF;
    static constexpr int kOnOffSteps = 1 << 12;
    static constexpr int kDrawingMode = 1 << 14;
    static constexpr int kHorizontalBars = 1 << 15;
    static constexpr int kRotateLeftCode = 251;
    static constexpr int kRotateRightCode = 252;
    static constexpr int kFirstVisibleCode = 253;
    static constexpr int kLastVisibleCode = 254;
    static constexpr int kHighlightCode = 255;
    static constexpr float kShiftStep = 0.001f;      // level per pixel with Shift
    static constexpr float kControlStep = 0.00001f;  // and with Control
    static constexpr int kTextPoints = 11;

    Vx_Multi_Lev(const Vx_ElementSetup& setup, ui::BitmapRef background);

    void bind(int firstId);
    int firstId() const { return firstId_; }
    int bars() const { return static_cast<int>(levels_.size()); }
    float level(int bar) const { return bar >= 0 && bar < bars() ? levels_[bar] : 0.0f; }
    int barAt(ui::Point point) const;
    int editedBar() const { return edited_; }
    int highlightedBar() const { return highlighted_; }
    int firstVisible() const { return firstVisible_; }
    int lastVisible() const { return lastVisible_; }
    // "Level 3: 7" while a bar is edited, else empty.
    std::string text() const;
    bool onOffSteps() const { return (options_ & kOnOffSteps) != 0; }
    bool drawingMode() const { return (options_ & kDrawingMode) != 0; }

    // The step counter's position (step index + a fraction; below 0 none).
    void displayUpdate(float value) override { highlight(value); }

    void draw(ui::DrawContext& context) override;
    ui::MouseResult onMouseDown(const ui::MouseEvent& event) override;
    void onMouseMove(const ui::MouseEvent& event) override;
    void onMouseUp(const ui::MouseEvent& event) override;
    void onMouseCancel() override;

protected:
    void onMessage(Vx_Control* sender, const Vx_ControlMessage& message) override;

private:
    void setBar(int bar, float level, bool tellKnob);
    void rotate(int by);
    void highlight(float position);
    float levelAt(ui::Point point) const;
    // Paints every bar between the last painted one and `point` (drawing mode).
    void paintTo(ui::Point point);

    ui::BitmapRef background_;
    Vx_TextLook look_;
    int options_;
    int firstId_ = -1;
    std::vector<float> levels_;
    int edited_ = -1;
    int highlighted_ = -1;
    int firstVisible_ = 0;
    int lastVisible_;
    ui::Point last_{};
};
