// The value readout: the value of the element last touched, in its display
// units ("%4.3f" of displayMin + (displayMax - displayMin) x curve(value)).
#pragma once

#include <string>

#include "editor/controls/Control.h"
#include "editor/text_look.h"

class Vx_GlobalNumberDisplay : public Vx_Control {
public:
    explicit Vx_GlobalNumberDisplay(const Vx_ElementSetup& setup);

    // Which element the readout shows; 0 clears it.
    void showId(int id);
    int shownId() const { return shownId_; }
    const std::string& text() const { return text_; }

    void setValue(float value) override;
    void onIdle() override;
    // A click on a shown value edits it in place.
    ui::MouseResult onMouseDown(const ui::MouseEvent& event) override;
    // Typed text for element `id` (the one shown when the typing began);
    // false (nothing changes) when it is not a number inside its display range.
    bool commitTyped(int id, const std::string& typed);
    void draw(ui::DrawContext& context) override;

private:
    Vx_TextLook look_;
    int shownId_ = -1;
    bool textDue_ = false;
    std::string text_;
};
