// The MIDI-learn control on its sliding panel. A right click on a parameter's
// control arms it with that parameter; the controller the plug-in heard last
// (or one picked from its list) becomes the candidate, and a click on the
// assign area binds it in every program and sends the panel away.
#pragma once

#include <string>

#include "editor/controls/Control.h"

class Vx_GUI_Panel;

class Vx_AssignMidiCC : public Vx_Control {
public:
    static constexpr int kPanelId = 81;
    static constexpr int kNone = -1;
    static constexpr int kNrpnBase = 200;
    static constexpr int kListRows = 26;

    explicit Vx_AssignMidiCC(const Vx_ElementSetup& setup);

    // Learning for host parameter `id`, whose binding is `entry` (-1 none);
    // the panel comes to rest centred on `at` (window pixels), inside the window.
    void arm(int id, int entry, ui::Point at);
    int parameterId() const { return parameterId_; }
    int candidate() const { return candidate_; }
    void setCandidate(int controller);
    // " None ", "CC: 7" or "nrpn: 1025".
    static std::string candidateText(int candidate);

    // In window pixels: the parameter's name, the controller (click: the list), the assign button.
    ui::Rect nameArea() const;
    ui::Rect controllerArea() const;
    ui::Rect assignArea() const;

    void draw(ui::DrawContext& context) override;
    ui::MouseResult onMouseDown(const ui::MouseEvent& event) override;
    void onIdle() override;

private:
    ui::Rect area(int left, int top, int right, int bottom) const;
    Vx_GUI_Panel* panel() const;
    void chooseFromList(ui::Point at);
    void assign();
    void slideOut();

    ui::BitmapRef image_;
    float slideFactor_;
    int parameterId_ = -1;
    int candidate_ = kNone;
    unsigned ticks_ = 0;
};
