// A panel of the editor: a container with a home and an away rectangle.
// Shown, it travels home; hidden, it travels away and disappears there. A
// plain panel has both at its own place and factor 1, so it simply shows and
// hides; a pop-up panel slides on the 16 ms tick.
#pragma once

#include "ui/view_container.h"

class Vx_GUI_Panel : public ui::ViewContainer {
public:
    explicit Vx_GUI_Panel(ui::Rect rect);

    // Away rectangle at (x, y) with the panel's size; factor and second factor of the motion.
    void setMotion(ui::Point away, float factor, float secondFactor);
    // Starts at the away rectangle.
    void placeAway();
    void setHome(ui::Rect home, float factor);
    const ui::Rect& home() const { return home_; }
    const ui::Rect& away() const { return away_; }
    // The table's second motion factor (1 for the credits, 0 for the MIDI-learn
    // panels); the motion uses only the first.
    float secondFactor() const { return secondFactor_; }
    bool moving() const { return moving_; }

    void show();
    void hide();
    bool showing() const { return showing_; }
    void onIdle() override;

private:
    void moveTowards(const ui::Rect& target);

    ui::Rect home_;
    ui::Rect away_;
    float factor_ = 1.0f;
    float secondFactor_ = 0.0f;
    float x_ = 0.0f;
    float y_ = 0.0f;
    bool showing_ = true;
    bool moving_ = false;
};
