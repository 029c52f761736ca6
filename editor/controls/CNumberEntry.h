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

private:
    Vx_TextLook look_;
    bool displayOnly_;
};
