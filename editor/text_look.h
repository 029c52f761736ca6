// How the text controls draw: the layout state's font and colour set
// (font, background, frame) when the control was made.
#pragma once

#include <memory>
#include <string_view>

#include "editor/layout_state.h"
#include "ui/draw_context.h"

struct Vx_TextLook {
    std::shared_ptr<const ui::Font> font;
    Vx_TextStyle colours;

    static Vx_TextLook of(const Vx_LayoutState& layout) { return {layout.font, layout.colours}; }
    // Background, frame, then the text centred in the box.
    void draw(ui::DrawContext& context, const ui::Rect& box, std::string_view text,
              ui::Align align = ui::Align::Center) const {
        context.fillRect(box, colours.background);
        context.frameRect(box, colours.frame);
        if (font && !text.empty()) context.drawText(*font, text, box, align, colours.font);
    }
};
