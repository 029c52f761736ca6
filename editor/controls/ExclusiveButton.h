// A two-state button with partners and panels: switching it on switches its
// partners off, and its panels show while it is on. Mode 0 is a radio button
// (a group always keeps one on), mode -1 a free toggle, mode 1 falls back to
// off five ticks after a click.
#pragma once

#include <vector>

#include "editor/controls/Control.h"

class Vx_GUI_Panel;

class Vx_ExclusiveButton : public Vx_Control {
public:
    enum Mode { kFreeToggle = -1, kRadio = 0, kSelfReleasing = 1 };
    static constexpr std::size_t kMostPartners = 32;
    static constexpr std::size_t kMostPanels = 8;
    static constexpr int kReleaseTicks = 5;

    Vx_ExclusiveButton(const Vx_ElementSetup& setup, int mode);

    int mode() const { return mode_; }
    void addPartner(Vx_ExclusiveButton* partner);
    void addPanel(Vx_GUI_Panel* panel);
    bool isOn() const { return value() > 0.0f; }

    void setValue(float value) override;
    void draw(ui::DrawContext& context) override;
    ui::MouseResult onMouseDown(const ui::MouseEvent& event) override;
    void onMouseUp(const ui::MouseEvent& event) override;
    void onMouseCancel() override;
    void onIdle() override;

protected:
    // Only a button that is itself a host parameter learns a controller.
    int midiLearnId() const override;
    void onMessage(Vx_Control* sender, const Vx_ControlMessage& message) override;

private:
    bool partnerIsOn() const;
    void switchedOffByPartner();
    void showPanels(bool shown);

    ui::FilmStrip strip_;
    int mode_;
    std::vector<Vx_ExclusiveButton*> partners_;
    std::vector<Vx_GUI_Panel*> panels_;
    int releaseCountdown_ = 0;
    bool messagePending_ = false;
    Vx_ControlMessage pending_{};
};
