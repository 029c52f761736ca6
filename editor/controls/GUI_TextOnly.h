// The program name field: shows the current program's name. A click lists
// the 128 programs (columns of 32, the current one checked); a right click
// edits the name in place.
#pragma once

#include <string>

#include "editor/controls/Control.h"
#include "editor/text_look.h"

class Vx_GUI_TextOnly : public Vx_Control {
public:
    static constexpr int kProgramsPerColumn = 32;

    explicit Vx_GUI_TextOnly(const Vx_ElementSetup& setup);

    const std::string& text() const { return text_; }
    void setText(std::string text);
    // The user picked program k from the list.
    void chooseProgram(int program);
    void rename(const std::string& name);

    void draw(ui::DrawContext& context) override;
    ui::MouseResult onMouseDown(const ui::MouseEvent& event) override;

protected:
    void onMessage(Vx_Control* sender, const Vx_ControlMessage& message) override;

private:
    Vx_TextLook look_;
    std::string text_;
};
