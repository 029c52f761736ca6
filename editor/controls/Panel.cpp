#include "editor/controls/Panel.h"

#include <cmath>

Vx_GUI_Panel::Vx_GUI_Panel(ui::Rect rect)
    : ui::ViewContainer(rect), home_(rect), away_(rect), x_(static_cast<float>(rect.left)),
      y_(static_cast<float>(rect.top)) {}

void Vx_GUI_Panel::setMotion(ui::Point away, float factor, float secondFactor) {
    away_ = rect().movedTo(away.x, away.y);
    factor_ = factor;
    secondFactor_ = secondFactor;
}

void Vx_GUI_Panel::placeAway() {
    setRect(away_);
    x_ = static_cast<float>(away_.left);
    y_ = static_cast<float>(away_.top);
}

void Vx_GUI_Panel::setHome(ui::Rect home, float factor) {
    home_ = home;
    factor_ = factor;
    if (showing_) moving_ = true;
}

// A panel that slides in (the credits, MIDI learn) covers whatever it slides
// across, though the table makes it before the panels and buttons beneath.
void Vx_GUI_Panel::show() {
    if (away_ != home_ && parent() != nullptr) parent()->bringToFront(*this);
    showing_ = true;
    setVisible(true);
    moving_ = true;
    onIdle();  // a factor of 1 arrives at once
}

void Vx_GUI_Panel::hide() {
    showing_ = false;
    moving_ = true;
    onIdle();
}

void Vx_GUI_Panel::onIdle() {
    if (!moving_) return;
    moveTowards(showing_ ? home_ : away_);
}

// position += factor x (target - position), drawn at the nearest pixel,
// until both remaining distances are under half a pixel.
void Vx_GUI_Panel::moveTowards(const ui::Rect& target) {
    const float tx = static_cast<float>(target.left);
    const float ty = static_cast<float>(target.top);
    x_ += factor_ * (tx - x_);
    y_ += factor_ * (ty - y_);
    const bool arrived = std::fabs(tx - x_) < 0.5f && std::fabs(ty - y_) < 0.5f;
    if (arrived) {
        x_ = tx;
        y_ = ty;
        moving_ = false;
    }
    setRect(rect().movedTo(static_cast<int>(std::floor(x_ + 0.5f)), static_cast<int>(std::floor(y_ + 0.5f))));
    if (arrived && !showing_) setVisible(false);
}
