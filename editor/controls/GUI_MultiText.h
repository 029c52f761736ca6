// Up to 32 lines of at most 64 characters. No element of the shipped table
// places it.
#pragma once

#include <string>
#include <vector>

#include "editor/controls/Control.h"
#include "editor/text_look.h"

class Vx_GUI_MultiText : public Vx_Control {
public:
    static constexpr std::size_t kMostLines = 32;
    static constexpr std::size_t kLongestLine = 64;

    explicit Vx_GUI_MultiText(const Vx_ElementSetup& setup);
    void setText(const char* text);
    const std::vector<std::string>& lines() const { return lines_; }
    void draw(ui::DrawContext& context) override;

protected:
    void onMessage(Vx_Control* sender, const Vx_ControlMessage& message) override;

private:
    Vx_TextLook look_;
    std::vector<std::string> lines_;
};
