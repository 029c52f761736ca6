/*
 * Drives the MIDI learn panel. arm points it at a parameter and centres it on the click, onIdle
 * picks up the last controller the plugin heard, and a click on the assign area stores the
 * candidate and slides the panel away. The candidate can also be picked from a pop-up list of
 * "None" and CC 0..127. Both arm and the list clear the plugin's last controller first, so only a
 * controller heard afterwards replaces the shown candidate.
 */
#include "editor/controls/AssignMidiCC.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "editor/controls/Panel.h"
#include "editor/vx_gui_editor.h"
#include "plugin/vx_dsp_vst.h"

namespace {
constexpr int kTextSize = 14;
constexpr ui::Color kTextColour{255, 255, 255, 255};
}  // namespace

// The layout in force when the panel's control is made is the panel's own:
// its slide factor is kept for sending the panel away after an assignment
// (arming brings it home at once, which overwrites the panel's factor).
Vx_AssignMidiCC::Vx_AssignMidiCC(const Vx_ElementSetup& setup)
    : Vx_Control(setup), image_(setup.image), slideFactor_(setup.layout.popUp.factor) {}

std::string Vx_AssignMidiCC::candidateText(int candidate) {
    char text[32];
    // A negative candidate means none. Values of 128 and above are shown as NRPN numbers relative
    // to kNrpnBase, lower values as plain CC numbers.
    if (candidate < 0) {
        std::snprintf(text, sizeof text, " None ");
    } else if (candidate >= 128) {
        std::snprintf(text, sizeof text, "nrpn: %d", candidate - kNrpnBase);
    } else {
        std::snprintf(text, sizeof text, "CC: %d", candidate);
    }
    return text;
}

void Vx_AssignMidiCC::setCandidate(int controller) {
    // The control redraws only when the candidate changes.
    if (controller == candidate_) return;
    candidate_ = controller;
    invalid();
}

Vx_GUI_Panel* Vx_AssignMidiCC::panel() const { return editor().panel(kPanelId); }

// The areas are laid out on the SD image; they follow the image at every size.
ui::Rect Vx_AssignMidiCC::area(int left, int top, int right, int bottom) const {
    const float scale = editor().guiScale();
    const ui::Point origin = frameOrigin();
    auto at = [scale](int length) { return static_cast<int>(static_cast<float>(length) * scale); };
    // At scale 2, the controller area's left edge of 66 becomes origin.x + 132.
    return {origin.x + at(left), origin.y + at(top), origin.x + at(right), origin.y + at(bottom)};
}

ui::Rect Vx_AssignMidiCC::nameArea() const { return area(3, 20, 209, 45); }
ui::Rect Vx_AssignMidiCC::controllerArea() const { return area(66, 53, 204, 74); }
ui::Rect Vx_AssignMidiCC::assignArea() const { return area(65, 84, 97, 100); }

void Vx_AssignMidiCC::arm(int id, int entry, ui::Point at) {
    parameterId_ = id;
    // A negative entry, meaning no assignment, is shown as kNone.
    setCandidate(entry < 0 ? kNone : entry);
    editor().plugin().setLastController(kNone);
    invalid();
    Vx_GUI_Panel* learnPanel = panel();
    // A missing panel, or one still moving, is not placed again.
    if (learnPanel == nullptr || learnPanel->moving()) return;
    const ui::Frame* frame = editor().frame();
    const int width = learnPanel->rect().width();
    const int height = learnPanel->rect().height();
    // The panel is centred on the click and kept inside the frame. One wider than the frame is
    // pinned to the left; width 300 in a frame 200 wide gives left 0.
    const int left = std::clamp(at.x - width / 2, 0, std::max(0, frame->width() - width));
    const int top = std::clamp(at.y - height / 2, 0, std::max(0, frame->height() - height));
    learnPanel->setHome(ui::Rect::ofSize(left, top, width, height), 1.0f);
    learnPanel->onIdle();  // a factor of 1 arrives at once
}

void Vx_AssignMidiCC::onIdle() {
    ++ticks_;
    // The control listens only while armed.
    if (parameterId_ < 0) return;
    const int heard = editor().plugin().lastController();
    if (heard >= 0) setCandidate(heard);
}

void Vx_AssignMidiCC::draw(ui::DrawContext& context) {
    if (image_) context.drawBitmap(*image_, frameOrigin());
    const auto font = editor().fontOfSize(static_cast<int>(kTextSize * editor().guiScale()));
    if (!font) return;
    if (parameterId_ >= 0) {
        if (const ElementDescriptor* d = editor().plugin().parameters().descriptor(parameterId_)) {
            context.drawText(*font, d->name, nameArea(), ui::Align::Center, kTextColour);
        }
    }
    context.drawText(*font, candidateText(candidate_), controllerArea(), ui::Align::Center, kTextColour);
}

ui::MouseResult Vx_AssignMidiCC::onMouseDown(const ui::MouseEvent& event) {
    // Only left clicks while armed do anything, and every click is reported as handled.
    if (event.button != ui::MouseButton::Left || parameterId_ < 0) return ui::MouseResult::Handled;
    if (controllerArea().contains(event.position)) {
        chooseFromList(event.position);
    } else if (assignArea().contains(event.position)) {
        assign();
    }
    return ui::MouseResult::Handled;
}

// "None", then "CC 0" ... "CC 127"; an item's tag is its index, so tag - 1 is the controller.
void Vx_AssignMidiCC::chooseFromList(ui::Point at) {
    // Clearing the last controller stops a controller heard before the list opened from replacing
    // the choice on the next idle.
    editor().plugin().setLastController(kNone);
    std::vector<ui::MenuItem> items;
    items.reserve(129);
    items.push_back({"None", 0, candidate_ == kNone, false, {}});
    for (int cc = 0; cc < 128; ++cc) {
        items.push_back({"CC " + std::to_string(cc), cc + 1, candidate_ == cc, false, {}});
    }
    // Tag 0 gives -1 and tag n gives CC n-1.
    editor().popUpMenu(std::move(items), kListRows, at, [this](int tag) { setCandidate(tag - 1); });
}

void Vx_AssignMidiCC::assign() {
    editor().plugin().assignController(parameterId_, candidate_);
    slideOut();
}

// Away just outside the edge the tick count picks: left, right, top or bottom.
void Vx_AssignMidiCC::slideOut() {
    Vx_GUI_Panel* learnPanel = panel();
    if (learnPanel == nullptr) return;
    const ui::Frame* frame = editor().frame();
    const ui::Rect r = learnPanel->rect();
    ui::Point away{r.left, r.top};
    // A ticks_ of 6 gives case 2, so the panel leaves past the top edge at its current x.
    switch (ticks_ % 4) {
        case 0: away.x = -r.width(); break;
        case 1: away.x = frame->width(); break;
        case 2: away.y = -r.height(); break;
        default: away.y = frame->height(); break;
    }
    // The factor kept at construction is used because arming set the panel's own factor to 1.
    learnPanel->setMotion(away, slideFactor_, learnPanel->secondFactor());
    learnPanel->hide();
}
