// The envelope editor: draws an envelope's attack, decay, sustain and
// release with their segment shapes, from the eight controls of its
// parameter block (it is their message target). Dragging its handles and its
// menu come with the control behaviour.
#pragma once

#include <array>

#include "editor/controls/Control.h"

class Vx_Env_ADSR : public Vx_Control {
public:
    enum Quantity { kSustain = 0, kAttack, kDecay, kRelease, kAttackShape, kDecayShape, kReleaseShape, kHandleSize };
    static constexpr int kQuantities = 8;
    static constexpr int kShapes = 9;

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

    void draw(ui::DrawContext& context) override;

protected:
    void onMessage(Vx_Control* sender, const Vx_ControlMessage& message) override;

private:
    void setQuantity(int which, float normalised);
    int scaleUnit() const;

    ui::BitmapRef background_;
    int firstId_ = -1;
    int envelope_ = 0;
    float levelMaximum_ = 100.0f;
    std::array<float, kQuantities> quantities_{};
};
