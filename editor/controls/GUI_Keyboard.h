// The on-screen keyboard's owner: holds its keys by note, plays their notes
// through the plug-in, and lights keys for incoming notes.
#pragma once

#include <array>
#include <cstdint>

#include "editor/controls/Control.h"

class Vx_GUI_KeyObject;

class Vx_GUI_Keyboard : public Vx_Control {
public:
    static constexpr int kNotes = 128;

    explicit Vx_GUI_Keyboard(const Vx_ElementSetup& setup);

    int firstNote() const { return firstNote_; }
    int transpose() const { return transpose_; }
    void addKey(Vx_GUI_KeyObject* key, int note);
    Vx_GUI_KeyObject* key(int note) const;

    // A key was pressed (state 1) or let go (0): the note goes to the plug-in.
    void press(int state, int note);
    // Lights a key without playing it (incoming MIDI); note -1 darkens all.
    void show(int note, bool on);
    // Lets go of every key the user holds; each sounding note gets its note-off.
    void releaseAll();
    bool held(int note) const { return note >= 0 && note < kNotes && pressed_[note] != 0; }

    void draw(ui::DrawContext& /*context*/) override {}

private:
    void sendNote(int note, bool on);

    int firstNote_;
    int transpose_ = 0;
    std::array<Vx_GUI_KeyObject*, kNotes> keys_{};
    std::array<uint8_t, kNotes> pressed_{};
};
