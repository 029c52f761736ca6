/*
 * Tracks three things for each of the 128 notes: the key control, the note the user is sounding,
 * and whether an incoming note lights it. press uses latch mode to decide between toggling and
 * following the key. sound sends the note to the plug-in and records which transposed note went
 * out. show lights keys without sound. A key stays lit while either source holds it.
 */
#include "editor/controls/GUI_Keyboard.h"

#include <algorithm>
#include <cmath>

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
    if (note < 0) {
        if (state != 0) setLatch(!latch_);
        return;
    }
    if (note >= kNotes) return;
    if (latch_) {
        // In latch mode only presses count: each press flips the note, and releases are ignored.
        if (state != 0) sound(note, sounding_[note] == 0);
        return;
    }
    sound(note, state != 0);
}

void Vx_GUI_Keyboard::sound(int note, bool on) {
    // A repeated on or off is dropped, so releaseAll sends note-offs only for notes that are
    // sounding.
    if ((sounding_[note] != 0) == on) return;
    int played = 0;
    if (on) {
        // Example: note 120 with transpose +12 is clamped to 127 and stored as 128, so the
        // note-off sends the same 127 even if the transpose has changed since.
        played = std::clamp(note + transpose_, 0, kNotes - 1);
        sounding_[note] = static_cast<uint8_t>(played + 1);
    } else {
        played = sounding_[note] - 1;
        sounding_[note] = 0;
    }
    if (Vx_GUI_KeyObject* k = keys_[note]) k->setLit(on || incoming_[note] != 0);
    // A note-on goes out as 256 plus the note with value 1, and a note-off as the plain note with
    // value 0.
    editor().plugin().keyboardNote(on ? 256 + played : played, on ? 1.0f : 0.0f);
}

void Vx_GUI_Keyboard::setLatch(bool latch) {
    if (latch == latch_) return;
    latch_ = latch;
    // Leaving latch mode sends a note-off for every latched note.
    if (!latch_) releaseAll();
}

void Vx_GUI_Keyboard::show(int note, bool on) {
    if (note < 0) {
        incoming_.fill(0);
        for (int n = 0; n < kNotes; ++n) {
            if (keys_[n] != nullptr) keys_[n]->setLit(sounding_[n] != 0);
        }
        return;
    }
    if (note >= kNotes) return;
    incoming_[note] = on ? 1 : 0;
    if (keys_[note] != nullptr) keys_[note]->setLit(on || sounding_[note] != 0);
}

void Vx_GUI_Keyboard::releaseAll() {
    for (int note = 0; note < kNotes; ++note) sound(note, false);
}

void Vx_GUI_Keyboard::onMessage(Vx_Control* /*sender*/, const Vx_ControlMessage& message) {
    const int code = message.codeNumber();
    if (code >= kFirstRangeCode && code <= kLastRangeCode) return;  // range settings: the keys stay as the table made them
    // NaN or infinite values leave the transpose unchanged, because clamp would pass a NaN
    // straight through.
    if (!std::isfinite(message.value)) return;
    // Maps 0 to 1 onto -48 to +49 semitones. For example, 0.5 gives int(48.5) - 48 = 0, and 1.0
    // gives 97 - 48 = 49.
    transpose_ = static_cast<int>(97.0f * std::clamp(message.value, 0.0f, 1.0f)) - 48;
}
