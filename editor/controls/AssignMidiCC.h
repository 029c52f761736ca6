// The MIDI-learn control on its panel: shows the panel's image and the
// controller that would be learned. Arming and learning come with MIDI learn.
#pragma once

#include <string>

#include "editor/controls/Control.h"
#include "editor/text_look.h"

class Vx_AssignMidiCC : public Vx_Control {
public:
    explicit Vx_AssignMidiCC(const Vx_ElementSetup& setup);

    int candidate() const { return candidate_; }
    void setCandidate(int controller);
    void draw(ui::DrawContext& context) override;

private:
    ui::BitmapRef image_;
    Vx_TextLook look_;
    int candidate_ = -1;
};
