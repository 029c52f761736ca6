// The action hub: an invisible control that buttons and menus send codes to
// for what the editor does beyond a parameter: links, the GUI size, and
// programs and files (handed to the hub's state, which lives as long as the
// window is open).
#pragma once

#include <memory>

#include "editor/action_hub.h"
#include "editor/controls/Control.h"

class Vx_WebLinks : public Vx_Control {
public:
    enum Code {
        kFirstLogoLink = 0,
        kLastLogoLink = 3,
        kOpenChosenLink = 198,
        kChooseLink = 199,
        kGuiSize = 500
    };

    explicit Vx_WebLinks(const Vx_ElementSetup& setup);
    ~Vx_WebLinks() override;
    void draw(ui::DrawContext& context) override;
    Vx_ActionHub& hub() { return *hub_; }

protected:
    void onMessage(Vx_Control* sender, const Vx_ControlMessage& message) override;

private:
    ui::BitmapRef image_;
    int linkIndex_ = 0;  // which of the second group of links code 198 opens
    std::unique_ptr<Vx_ActionHub> hub_;
};
