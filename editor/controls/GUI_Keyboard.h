// The on-screen keyboard's owner: holds its keys by note, plays their notes
// through the plug-in, and lights keys for incoming notes. In latch mode a
// press toggles its note instead of holding it; leaving latch mode, closing
// the window or a program change let every sounding note go.
#pragma once

#include <array>
#include <cstdint>

#include "editor/controls/Control.h"

class Vx_GUI_KeyObject;

class Vx_GUI_Keyboard : public Vx_Control {
public:
    static constexpr int kNotes = 128;
    static constexpr int kFirstRangeCode = 200;
    static constexpr int kLastRangeCode = 205;

    explicit Vx_GUI_Keyboard(const Vx_ElementSetup& setup);

    int firstNote() const { return firstNote_; }
    int transpose() const { return transpose_; }
    bool latched() const { return latch_; }
    void addKey(Vx_GUI_KeyObject* key, int note);
    Vx_GUI_KeyObject* key(int note) const;

    // A key was pressed (state 1) or let go (0): the note goes to the plug-in.
    // A negative note is the latch key: its press switches latch mode.
    void press(int state, int note);
    void setLatch(bool latch);
    // Lights a key without playing it (incoming MIDI); note -1 darkens all.
    void show(int note, bool on);
    // Lets go of every sounding note; each gets its note-off.
    void releaseAll();
    bool held(int note) const { return note >= 0 && note < kNotes && sounding_[note] != 0; }

    void draw(ui::DrawContext& /*context*/) override {}

protected:
    void onMessage(Vx_Control* sender, const Vx_ControlMessage& message) override;

private:
    void sound(int note, bool on);

    int firstNote_;
    int transpose_ = 0;
    bool latch_ = false;
    std::array<Vx_GUI_KeyObject*, kNotes> keys_{};
    std::array<uint8_t, kNotes> incoming_{};
    // 0: silent; else 1 + the note sent (the transpose may change while it sounds).
    std::array<uint8_t, kNotes> sounding_{};
};
