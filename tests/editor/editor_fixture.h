// A plug-in with an editor that draws stand-in images, driven without a
// window: clicks and drags go through the frame as the window would send them.
#pragma once

#include <memory>
#include <string_view>

#include "editor/controls/Control.h"
#include "editor/vx_gui_editor.h"
#include "plugin/vx_dsp_vst.h"
#include "support/synthetic_assets.h"
#include "support/test_host.h"

class EditorFixture {
public:
    explicit EditorFixture(Vx_ImageCache::Source assets = synthetic_assets::lookup)
        : plugin_(std::make_unique<Vx_DSP_VST>(testHostCallback)), editor_(*plugin_, std::move(assets)) {}
    // For a plug-in made elsewhere (one that records what it schedules).
    EditorFixture(Vx_DSP_VST& plugin, Vx_ImageCache::Source assets) : editor_(plugin, std::move(assets)) {}

    Vx_DSP_VST& plugin() { return plugin_ ? *plugin_ : editor_.plugin(); }
    Vx_GUI_Editor& editor() { return editor_; }
    ui::Frame& frame() { return *editor_.frame(); }

    void open(float guiSizeValue = 0.0f) {
        editor_.selectGuiSize(guiSizeValue);
        editor_.open(nullptr);
    }
    void ticks(int count) {
        for (int i = 0; i < count; ++i) editor_.tick();
    }

    // The middle of a control, in window pixels.
    ui::Point centreOf(int id) {
        const ui::Rect r = editor_.control(id)->frameRect();
        return {r.left + r.width() / 2, r.top + r.height() / 2};
    }
    void press(ui::Point at, ui::MouseButton button = ui::MouseButton::Left, uint32_t modifiers = 0, int clicks = 1) {
        ui::MouseEvent e;
        e.position = at;
        e.button = button;
        e.modifiers = modifiers;
        e.clickCount = clicks;
        frame().mouseDown(e);
    }
    void moveTo(ui::Point at, uint32_t modifiers = 0) {
        ui::MouseEvent e;
        e.position = at;
        e.modifiers = modifiers;
        frame().mouseMove(e);
    }
    void release(ui::Point at, ui::MouseButton button = ui::MouseButton::Left) {
        ui::MouseEvent e;
        e.position = at;
        e.button = button;
        frame().mouseUp(e);
    }
    void wheel(ui::Point at, float steps, uint32_t modifiers = 0) {
        ui::MouseEvent e;
        e.position = at;
        e.modifiers = modifiers;
        frame().mouseWheel(e, steps);
    }
    void type(std::string_view text) {
        for (const char c : text) frame().keyDown(static_cast<uint8_t>(c), 0);
    }
    // Chooses the item (or sub-menu item) at a window point of the open menu.
    void clickAt(ui::Point at) {
        press(at);
        release(at);
    }
    void click(int id) {
        const ui::Point at = centreOf(id);
        press(at);
        release(at);
    }
    void drag(int id, int dx, int dy, uint32_t modifiers = 0) {
        const ui::Point from = centreOf(id);
        press(from, ui::MouseButton::Left, modifiers);
        moveTo({from.x + dx / 2, from.y + dy / 2}, modifiers);
        moveTo({from.x + dx, from.y + dy}, modifiers);
        release({from.x + dx, from.y + dy});
    }

private:
    std::unique_ptr<Vx_DSP_VST> plugin_;
    Vx_GUI_Editor editor_;
};
