// The name readout: the name of the element last touched.
#pragma once

#include <string>

#include "editor/controls/Control.h"
#include "editor/text_look.h"

// Keeps the id of the element shown and its name text. showId looks the name up in the shared
// tables, showText sets any text directly, and a setValue during editor building resets the id to
// -1.
class Vx_GlobalNameDisplay : public Vx_Control {
public:
    explicit Vx_GlobalNameDisplay(const Vx_ElementSetup& setup);

    void showId(int id);
    void showText(std::string text);
    int shownId() const { return shownId_; }
    const std::string& text() const { return text_; }

    void setValue(float value) override;
    void draw(ui::DrawContext& context) override;

private:
    Vx_TextLook look_;
    int shownId_ = -1;
    std::string text_;
};
