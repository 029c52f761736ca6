#include "editor/controls/GUI_Keyboard.h"

#include <algorithm>

#include "editor/controls/GUI_KeyObject.h"
#include "editor/vx_gui_editor.h"
#include "plugin/vx_dsp_vst.h"

Vx_GUI_Keyboard::Vx_GUI_Keyboard(const Vx_ElementSetup& setup)
    : Vx_Control(setup), firstNote_(setup.descriptor.arg) {}

void Vx_GUI_Keyboard::addKey(Vx_GUI_KeyObject* key, int note) {
    if (note >= 0 && note < kNotes) keys_[note] = key;
}

Vx_GUI_KeyObject* Vx_GUI_Keyboard::key(int note) const { return note >= 0 && note < kNotes ? keys_[note] : nullptr; }

void Vx_GUI_Keyboard::press(int state, int note) {
    if (note < 0 || note >= kNotes) return;
    const uint8_t next = state != 0 ? 1 : 0;
    if (pressed_[note] == next) return;
    pressed_[note] = next;
    if (Vx_GUI_KeyObject* k = keys_[note]) k->setLit(next != 0);
    sendNote(note, next != 0);
}

void Vx_GUI_Keyboard::sendNote(int note, bool on) {
    const int played = std::clamp(note + transpose_, 0, kNotes - 1);
    editor().plugin().keyboardNote(on ? 256 + played : played, on ? 1.0f : 0.0f);
}

void Vx_GUI_Keyboard::show(int note, bool on) {
    if (note < 0) {
        for (Vx_GUI_KeyObject* k : keys_) {
            if (k != nullptr) k->setLit(false);
        }
        return;
    }
    if (note < kNotes && keys_[note] != nullptr) keys_[note]->setLit(on || pressed_[note] != 0);
}

void Vx_GUI_Keyboard::releaseAll() {
    for (int note = 0; note < kNotes; ++note) {
        if (pressed_[note] != 0) press(0, note);
    }
}
