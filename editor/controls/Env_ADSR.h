// The envelope editor: draws an envelope's attack, decay, sustain and
// release with their segment shapes, from the eight controls of its
// parameter block (it is their message target). Its handles drag the times
// and the sustain level; a click elsewhere opens the segment menu (shape,
// total time, handle size). Every edit goes to the control that owns the
// quantity, so the host sees that control's ordinary edit.
#pragma once

#include <array>
#include <string>

#include "editor/controls/Control.h"

class Vx_Env_ADSR : public Vx_Control {
public:
    enum Quantity { kSustain = 0, kAttack, kDecay, kRelease, kAttackShape, kDecayShape, kReleaseShape, kHandleSize };
    enum Handle { kNoHandle = -1, kAttackHandle = 0, kDecayHandle, kReleaseHandle };
    static constexpr int kQuantities = 8;
    static constexpr int kShapes = 9;
    static constexpr int kHandleSizes = 12;
    static constexpr int kSegments = 3;
    static constexpr float kShiftFactor = 0.05f;    // Shift: a drag 20 times finer
    static constexpr float kControlPerPixel = 0.0001f;
    static constexpr float kShortestTotal = 0.0001f;
    // Menu tags: the shape, the total-time factor or the handle size is the offset.
    static constexpr int kShapeTag = 100;
    static constexpr int kTotalTimeTag = 200;
    static constexpr int kSizeTag = 300;
    static constexpr std::array<float, 10> kTotalTimeFactors{0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.1f, 1.25f, 1.5f, 2.0f, 10.0f};

    Vx_Env_ADSR(const Vx_ElementSetup& setup, ui::BitmapRef background);

    // Parameter block `firstId` (sustain, attack, decay, release, three shapes,
    // handle size) and the envelope's number.
    void bind(int firstId, int envelope);
    int firstId() const { return firstId_; }
    int envelope() const { return envelope_; }
    // In display units: level 0..maximum, seconds, shape index, handle size index.
    float quantity(int which) const { return quantities_[which]; }
    float levelMaximum() const { return levelMaximum_; }
    int handleSizePixels() const;

    // Shape f(e) of segment shape `shape` at e in 0..1.
    static float shapeCurve(int shape, float e);
    // The curve's height (level units) at time t seconds, as drawn.
    float levelAt(float seconds) const;
    // Window position of a handle's centre.
    ui::PointF handleCentre(int handle) const;
    int handleAt(ui::Point point) const;
    // The segment (0 attack, 1 decay, 2 release) under a window point.
    int segmentAt(ui::Point point) const;
    int draggedHandle() const { return dragged_; }
    int editedSegment() const { return editedSegment_; }
    // The top line while a handle is dragged: left and right parts.
    std::string dragText() const;
    std::string totalText() const;

    // The segment menu's choices, as the menu reports them.
    void chooseShape(int segment, int shape);
    void adjustTotalTime(float factor);
    void chooseHandleSize(int size);

    void draw(ui::DrawContext& context) override;
    ui::MouseResult onMouseDown(const ui::MouseEvent& event) override;
    void onMouseMove(const ui::MouseEvent& event) override;
    void onMouseUp(const ui::MouseEvent& event) override;
    void onMouseCancel() override;
    void onIdle() override;

protected:
    void onMessage(Vx_Control* sender, const Vx_ControlMessage& message) override;

private:
    struct Geometry {
        float left, bottom, top, width, secondsWide, pixelsPerSecond, pixelsPerLevel;
    };
    Geometry geometry() const;
    float total() const;
    void setQuantity(int which, float normalised);
    // Sets a quantity within its element's range and sends it to its control.
    void editQuantity(int which, float shown);
    void openMenu(ui::Point at);
    int scaleUnit() const;

    ui::BitmapRef background_;
    int firstId_ = -1;
    int envelope_ = 0;
    float levelMaximum_ = 100.0f;
    std::array<float, kQuantities> quantities_{};
    int dragged_ = kNoHandle;
    int editedSegment_ = -1;
    bool menuOpen_ = false;
    ui::Point last_{};
    float secondsPerPixel_ = 0.0f;
};
