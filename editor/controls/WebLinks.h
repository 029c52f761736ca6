// The action hub: an invisible control that buttons and menus send codes to
// for what the editor does beyond a parameter (programs, files, the GUI
// size). It owns the hub's state for as long as the window is open.
#pragma once

#include <memory>

#include "editor/action_hub.h"
#include "editor/controls/Control.h"

class Vx_WebLinks : public Vx_Control {
public:
    static constexpr int kGuiSize = 500;

    explicit Vx_WebLinks(const Vx_ElementSetup& setup);
    ~Vx_WebLinks() override;
    void draw(ui::DrawContext& context) override;
    Vx_ActionHub& hub() { return *hub_; }

protected:
    void onMessage(Vx_Control* sender, const Vx_ControlMessage& message) override;

private:
    ui::BitmapRef image_;
    std::unique_ptr<Vx_ActionHub> hub_;
};
