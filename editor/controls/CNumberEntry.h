// A numeric field: shows displayMin + (displayMax - displayMin) x value of
// its element with a fixed number of decimals (the variant, 0..4).
#pragma once

#include <string>

#include "editor/controls/Control.h"
#include "editor/text_look.h"

class Vx_CNumberEntry : public Vx_Control {
public:
    Vx_CNumberEntry(const Vx_ElementSetup& setup, bool displayOnly);

    std::string text() const;
    bool displayOnly() const { return displayOnly_; }
    void draw(ui::DrawContext& context) override;
    // An editable field takes a typed number in place.
    ui::MouseResult onMouseDown(const ui::MouseEvent& event) override;
    // False (nothing changes) for text that is not a number inside the display range.
    bool commitTyped(const std::string& typed);

private:
    Vx_TextLook look_;
    bool displayOnly_;
};
