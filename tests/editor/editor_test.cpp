// The editor built from the element table: its sizes, the values it shows,
// the panel buttons, a knob's drag, and what closing lets go of.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "editor/controls/COnOffButton.h"
#include "editor/controls/COptionsText.h"
#include "editor/controls/ExclusiveButton.h"
#include "editor/controls/GUI_KeyObject.h"
#include "editor/controls/GUI_Keyboard.h"
#include "editor/controls/GUI_TextOnly.h"
#include "editor/controls/GlobalNameDisplay.h"
#include "editor/controls/GlobalNumberDisplay.h"
#include "editor/controls/Knob.h"
#include "editor/controls/Panel.h"
#include "editor/image_cache.h"
#include "editor/option_list.h"
#include "editor/editor_fixture.h"
#include "support/plugin_fixture.h"

namespace {

constexpr int kMasterVolume = 4;
constexpr int kCutoff = 57;
constexpr int kPitchSeqStep1 = 170;  // hidden: edited through the step editor
constexpr int kGateArpButton = 420, kKeyboardButton = 421, kLfoFxButton = 422, kOscButton = 423, kEnvButton = 424;
constexpr int kCreditsButton = 412, kCreditsClose = 413, kCreditsPanel = 19;

// The panel lookup is dereferenced directly, so this helper needs an open editor; once the editor
// is closed, panel() returns null, as the close test shows.
bool panelShown(Vx_GUI_Editor& editor, int id) { return editor.panel(id)->isShown(); }

TEST(EditorSize, EachSizeOpensAtItsBackgroundsSize) {
    struct Case {
        float menuValue;
        int width, height;
    };
    // The three menu values give 1000 by 490 and its 1.5 and 3 times multiples, 1500 by 735 and
    // 3000 by 1470.
    for (const Case& c : {Case{0.0f, 1000, 490}, Case{0.5f, 1500, 735}, Case{1.0f, 3000, 1470}}) {
        // The same sizes are expected with fontOnly, which is used below for the images-missing
        // case, so getRect and the frame must not take their size from a loaded image.
        for (const auto assets : {synthetic_assets::lookup, synthetic_assets::fontOnly}) {
            EditorFixture f(assets);
            f.editor().selectGuiSize(c.menuValue);
            // The rectangle is asked for before open, as a host does before it makes the window.
            vst::ERect* rect = nullptr;
            ASSERT_TRUE(f.editor().getRect(&rect));
            EXPECT_EQ(rect->right - rect->left, c.width);
            EXPECT_EQ(rect->bottom - rect->top, c.height);
            f.open(c.menuValue);
            EXPECT_EQ(f.frame().width(), c.width);
            EXPECT_EQ(f.frame().height(), c.height);
        }
    }
}

TEST(EditorSize, ChoosingASizeWhileOpenChangesNothingUntilTheNextOpen) {
    EditorFixture f;
    f.open();
    ASSERT_TRUE(f.editor().editElement(Vx_GUI_Editor::kGuiSizeId, 0.5f));  // "HD" in the menu
    f.ticks(1);
    // After a tick the open frame keeps its 1000 width and scale 1.0; the new size appears in
    // getRect only after close, and on screen only at the next open.
    EXPECT_EQ(f.frame().width(), 1000);
    EXPECT_EQ(f.editor().guiScale(), 1.0f);
    f.editor().close();
    vst::ERect* rect = nullptr;
    f.editor().getRect(&rect);
    EXPECT_EQ(rect->right, 1500);
    f.editor().open(nullptr);
    EXPECT_EQ(f.frame().width(), 1500);
    // The size menu rebuilt by that open must show the remembered choice selected.
    auto* menu = dynamic_cast<Vx_COptionsText*>(f.editor().control(Vx_GUI_Editor::kGuiSizeId));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->items()[menu->selected()], "HD");
}

// What a control shows of a value: buttons show on or off.
float shownValue(Vx_Control& control, float value) {
    // Both button kinds round at 0.5, so the 0.25, 0.5 and 0.75 values set below show as 0, 1 and
    // 1.
    if (dynamic_cast<Vx_COnOffButton*>(&control) || dynamic_cast<Vx_ExclusiveButton*>(&control)) {
        return value >= 0.5f ? 1.0f : 0.0f;
    }
    return value;
}

TEST(EditorValues, AfterOpenEveryParameterShowsThePluginsValueAndTheProgramItsName) {
    EditorFixture f;
    // id % 5 / 4 cycles through 0, 0.25, 0.5, 0.75 and 1, so every control kind meets both ends
    // and the rounding point.
    for (int id = 0; id < kHostParameterCount; ++id) f.plugin().setParameter(id, static_cast<float>(id % 5) / 4.0f);
    f.plugin().setProgramName("Glass Pad");
    f.open();
    for (int id = 0; id < kHostParameterCount; ++id) {
        Vx_Control* control = f.editor().control(id);
        ASSERT_NE(control, nullptr) << "id " << id;
        EXPECT_EQ(control->value(), shownValue(*control, f.plugin().getParameter(id))) << "id " << id;
    }
    auto* name = dynamic_cast<Vx_GUI_TextOnly*>(f.editor().control(Vx_GUI_Editor::kProgramNameId));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "Glass Pad");
}

TEST(EditorValues, AProgramChangeMovesTheKnobsAndRenamesTheField) {
    EditorFixture f;
    // Program 3 is given cutoff 0.2 and the name "Three", and program 4 cutoff 0.9; the editor
    // opens on program 4 and the switch to 3 happens while it is open.
    f.plugin().setProgram(3);
    f.plugin().setParameter(kCutoff, 0.2f);
    f.plugin().setProgramName("Three");
    f.plugin().setProgram(4);
    f.plugin().setParameter(kCutoff, 0.9f);
    f.open();
    f.plugin().setProgram(3);
    f.ticks(1);
    auto* knob = dynamic_cast<Vx_Knob*>(f.editor().control(kCutoff));
    // The knob's value jumps at once, while its drawn position lags: from 0.9, one fifth of the
    // 0.7 gap leaves it near 0.76 after one tick.
    EXPECT_FLOAT_EQ(knob->value(), 0.2f);
    EXPECT_GT(knob->displayedValue(), 0.2f);  // it glides there, a fifth of the way per tick
    // Forty more ticks are expected to land the drawn position exactly on 0.2, not merely near it.
    f.ticks(40);
    EXPECT_FLOAT_EQ(knob->displayedValue(), 0.2f);
    EXPECT_EQ(dynamic_cast<Vx_GUI_TextOnly*>(f.editor().control(Vx_GUI_Editor::kProgramNameId))->text(), "Three");
}

TEST(EditorValues, AHiddenParameterOutsideTheWindowStillFollowsTheHost) {
    EditorFixture f;
    f.open();
    Vx_Control* step = f.editor().control(kPitchSeqStep1);
    ASSERT_NE(step, nullptr);
    // The step control sits wholly left of the window, yet it must still be updated.
    EXPECT_LT(step->frameRect().right, 0);
    f.plugin().setParameter(kPitchSeqStep1, 0.75f);
    f.ticks(1);
    EXPECT_FLOAT_EQ(step->value(), 0.75f);
}

TEST(EditorValues, IncomingNotesLightTheKeysAndAllNotesOffDarkensThem) {
    EditorFixture f;
    f.open();
    Vx_GUI_Keyboard& keyboard = *f.editor().keyboards().front();
    // Host MIDI is routed with the block it belongs to.
    std::vector<float> left(64), right(64);
    // The plug-in is processed with null inputs, so only output buffers are given here.
    float* outputs[] = {left.data(), right.data()};
    // Note 60 stays on, note 64 is switched on and then off in the same block, and 67 arrives as a
    // note-on with velocity 0.
    MidiList on({{0, 0x90, 60, 100}, {0, 0x90, 64, 100}, {0, 0x80, 64, 0}, {0, 0x90, 67, 0}});
    f.plugin().processEvents(on.get());
    // The events only take effect once a block is processed, so each event list is followed by a
    // 64-frame block before the tick.
    f.plugin().processReplacing(nullptr, outputs, 64);
    f.ticks(1);
    EXPECT_TRUE(keyboard.key(60)->lit());
    EXPECT_FALSE(keyboard.key(64)->lit());
    EXPECT_FALSE(keyboard.key(67)->lit());  // velocity 0 is a note-off
    // Controller 123 with value 0 is the standard all-notes-off message.
    MidiList allOff({{0, 0xB0, 123, 0}});
    f.plugin().processEvents(allOff.get());
    f.plugin().processReplacing(nullptr, outputs, 64);
    f.ticks(1);
    EXPECT_FALSE(keyboard.key(60)->lit());
}

TEST(EditorPanels, TheFourPanelButtonsSwitchPanelsAndTheKeyboardShowsBeneath) {
    EditorFixture f;
    f.open();
    Vx_GUI_Editor& e = f.editor();
    // The keyboard counts as visible only if key 60 is shown, a view is hit at the oscillator
    // button, and a point near the key's lower-left corner hits a key object rather than a panel
    // lying over it.
    const auto keyboardShown = [&] {
        Vx_GUI_KeyObject* key = e.keyboards().front()->key(60);
        return key->isShown() && f.frame().root().viewAt(f.centreOf(kOscButton)) != nullptr &&
               dynamic_cast<Vx_GUI_KeyObject*>(f.frame().root().viewAt({key->frameRect().left + 2, key->frameRect().bottom - 3})) != nullptr;
    };
    struct Step {
        int clicked;
        bool osc, lfo, arp;
    };
    // Each step clicks one button and lists which of panels 1, 2 and 3 must then be shown; the
    // keyboard button hides all three.
    const Step steps[] = {
        {kOscButton, true, false, false},  {kOscButton, true, false, false},  // clicking it again leaves it on
        {kLfoFxButton, false, true, false}, {kGateArpButton, false, false, true},
        {kKeyboardButton, false, false, false},
    };
    for (const Step& s : steps) {
        f.click(s.clicked);
        f.ticks(1);
        EXPECT_EQ(panelShown(e, 1), s.osc) << s.clicked;
        EXPECT_EQ(panelShown(e, 2), s.lfo) << s.clicked;
        EXPECT_EQ(panelShown(e, 3), s.arp) << s.clicked;
        // The keyboard must be reachable exactly when no switchable panel covers it.
        EXPECT_EQ(keyboardShown(), !(s.osc || s.lfo || s.arp)) << s.clicked;
        EXPECT_EQ(e.control(s.clicked)->value(), 1.0f);
        const int buttons[] = {kGateArpButton, kKeyboardButton, kLfoFxButton, kOscButton};
        // The four buttons act as one group: whatever was clicked, exactly one of them reads on.
        EXPECT_EQ(std::count_if(std::begin(buttons), std::end(buttons), [&](int b) { return e.control(b)->value() > 0; }), 1);
    }

    // The envelope button is outside that group and toggles panel 4 on and off by itself.
    f.click(kEnvButton);
    f.ticks(1);
    EXPECT_TRUE(panelShown(e, 4));
    f.click(kEnvButton);
    f.ticks(1);
    EXPECT_FALSE(panelShown(e, 4));
}

TEST(EditorPanels, TheCreditsPanelSlidesInAndItsCloseButtonSendsItAway) {
    EditorFixture f;
    f.open();
    Vx_GUI_Panel* credits = f.editor().panel(kCreditsPanel);
    EXPECT_FALSE(credits->isShown());
    f.click(kCreditsButton);
    f.ticks(1);
    // After one tick the panel must already be moving: left of the 1000-pixel window edge, but not
    // yet at its home position.
    const int firstStep = credits->rect().left;
    EXPECT_TRUE(credits->isShown());
    EXPECT_LT(firstStep, 1000);
    EXPECT_GT(firstStep, credits->home().left);
    // Sixty ticks are enough for the slide to end exactly on home.
    f.ticks(60);
    EXPECT_EQ(credits->rect(), credits->home());

    f.click(kCreditsClose);
    // Two ticks are needed because the close button's change reaches the credits button only one
    // tick later.
    f.ticks(2);  // the credits button hears it at the next tick
    EXPECT_EQ(f.editor().control(kCreditsButton)->value(), 0.0f);
    f.ticks(60);
    EXPECT_FALSE(credits->isShown());
    // Once hidden, the panel rests exactly at its away rectangle.
    EXPECT_EQ(credits->rect(), credits->away());
}

// The credits come earlier in the table than the switchable panels and their
// buttons, yet once shown they lie over all of them.
TEST(EditorPanels, TheCreditsPanelLiesOverThePanelsAndButtonsItSlidesAcross) {
    EditorFixture f;
    f.open();
    f.click(kOscButton);
    f.click(kCreditsButton);
    f.ticks(60);
    Vx_GUI_Panel* credits = f.editor().panel(kCreditsPanel);
    // A point counts as inside the credits panel if the hit view or any of its ancestors is that
    // panel.
    const auto insideCredits = [&](ui::Point at) {
        for (ui::View* v = f.frame().root().viewAt(at); v != nullptr; v = v->parent()) {
            if (v == credits) return true;
        }
        return false;
    };
    const ui::Rect shown = credits->frameRect();
    ASSERT_TRUE(shown.overlaps(f.editor().panel(1)->frameRect()));
    // Three corners of the shown panel and the keyboard button's centre are probed, but only those
    // points that fall inside the panel are checked.
    for (const ui::Point at : {ui::Point{shown.left + 3, shown.bottom - 3}, ui::Point{shown.right - 3, shown.bottom - 3},
                               ui::Point{shown.left + 3, shown.top + 3}, f.centreOf(kKeyboardButton)}) {
        if (shown.contains(at)) {
            EXPECT_TRUE(insideCredits(at)) << at.x << "," << at.y;
        }
    }
}

TEST(EditorKnob, ADragChangesItsParameterThroughHostAutomation) {
    struct Case {
        float menuValue;
        int up;
        float moved;
    };
    // At scale 1 a 70-pixel drag moves 0.5, which is 140 pixels for the full range; 200 pixels
    // would reach 0.2 + 1.43, which is clamped to 1.0; at 1.5 and 3 the range grows to 210 and 420
    // pixels, so 70 moves 70/210 and 210 moves 0.5.
    for (const Case& c : {Case{0.0f, 70, 0.5f}, Case{0.0f, 200, 0.8f}, Case{0.5f, 70, 70.0f / 210.0f}, Case{1.0f, 210, 0.5f}}) {
        EditorFixture f;
        f.plugin().setParameter(kMasterVolume, 0.2f);
        f.open(c.menuValue);
        // The log is cleared so that only the drag's automation calls are counted.
        testHostLog().automated.clear();
        // A negative dy drags upward, which raises the value.
        f.drag(kMasterVolume, 0, -c.up);
        EXPECT_NEAR(f.plugin().getParameter(kMasterVolume), std::min(0.2f + c.moved, 1.0f), 1e-5f) << c.up;
        EXPECT_FALSE(testHostLog().automated.empty());
        // The drag must report no parameter but the one it moves.
        EXPECT_TRUE(std::all_of(testHostLog().automated.begin(), testHostLog().automated.end(),
                                [](int id) { return id == kMasterVolume; }));
    }
}

TEST(EditorKnob, PressingAControlShowsItsNameAndValueInTheReadouts) {
    EditorFixture f;
    f.plugin().setParameter(kMasterVolume, 0.5f);
    f.open();
    f.click(kMasterVolume);
    f.ticks(1);
    auto* name = dynamic_cast<Vx_GlobalNameDisplay*>(f.editor().control(Vx_GUI_Editor::kNameReadoutId));
    auto* number = dynamic_cast<Vx_GlobalNumberDisplay*>(f.editor().control(Vx_GUI_Editor::kValueReadoutId));
    EXPECT_EQ(name->text(), "Master Volume");
    // The number readout shows the curved value, not the raw 0.5.
    EXPECT_EQ(number->text(), "25.000");  // square curve: 100 x 0.5^2
}

TEST(EditorPrograms, TheProgramListChoosesAProgram) {
    EditorFixture f;
    f.open();
    f.click(Vx_GUI_Editor::kProgramNameId);
    ui::PopupMenu* menu = f.frame().menu();
    ASSERT_NE(menu, nullptr);
    // The program list holds 128 entries, and the current program, 0, is checked.
    ASSERT_EQ(menu->items().size(), 128u);
    EXPECT_TRUE(menu->items()[0].checked);
    // Item 32 starts level with item 0, so the 128 entries are laid out as four columns of 32.
    EXPECT_EQ(menu->itemRect(32).top, menu->itemRect(0).top);  // columns of 32
    const ui::Rect fifth = menu->itemRect(5);
    // The click lands a few pixels inside the fifth item so that it cannot hit a border.
    f.press({fifth.left + 4, fifth.top + 2});
    f.release({fifth.left + 4, fifth.top + 2});
    f.ticks(1);
    EXPECT_EQ(f.plugin().getProgram(), 5);
    EXPECT_EQ(dynamic_cast<Vx_GUI_TextOnly*>(f.editor().control(Vx_GUI_Editor::kProgramNameId))->text(),
              f.plugin().programName(5));
}

TEST(EditorClose, ClosingLetsGoOfTheDragTheMenuAndClearsTheRegistries) {
    EditorFixture f;
    f.open();
    f.press(f.centreOf(kMasterVolume));
    // A press on the knob captures the mouse; close must release that capture.
    ASSERT_NE(f.frame().capturedView(), nullptr);
    f.editor().close();
    EXPECT_FALSE(f.editor().isOpen());
    // Closing empties the control and panel lookups, so stale pointers cannot be handed out.
    EXPECT_EQ(f.editor().control(kMasterVolume), nullptr);
    EXPECT_EQ(f.editor().panel(1), nullptr);
    f.editor().setParameter(kMasterVolume, 0.3f);  // nothing to show it: ignored
    f.editor().idle();

    f.open();
    // The size menu is opened and then left open across close; the next open must start without
    // it.
    f.click(Vx_GUI_Editor::kGuiSizeId);
    ASSERT_NE(f.frame().menu(), nullptr);
    f.editor().close();
    f.open();
    EXPECT_EQ(f.frame().menu(), nullptr);
}

TEST(EditorClose, KeysHeldWhenTheWindowClosesSoundTheirNoteOff) {
    // The recording plug-in captures what is scheduled for the keyboard-notes parameter.
    RecordingPlugin plugin({param_id::kKeyboardNotes});
    EditorFixture f(*plugin, synthetic_assets::lookup);
    f.open();
    Vx_GUI_KeyObject* key = f.editor().keyboards().front()->key(60);
    ASSERT_NE(key, nullptr);
    const ui::Rect r = key->frameRect();
    // Pressing the key sends its note-on; closing while it is still held must add the matching
    // note-off.
    f.press({r.left + 2, r.bottom - 3});
    f.editor().close();
    plugin.runBlock();
    const auto events = plugin.take();
    ASSERT_EQ(events.size(), 2u);
    // Masking with 0xFFF0 drops the channel bits: status 0x90 in the low byte and note 60 in the
    // next byte give 0x3C90.
    EXPECT_EQ(events[0].integer & 0xFFF0, 0x90 | 60 << 8);  // note-on of middle C
    EXPECT_EQ(events[1].integer & 0xFFF0, 0x80 | 60 << 8);  // and its note-off
}

TEST(EditorMissingImages, EveryControlIsMadeAndNothingDividesByZero) {
    EditorFixture f(synthetic_assets::fontOnly);
    // The largest size with no images tests the case where every image size is zero.
    f.open(1.0f);
    for (int id = 0; id < kHostParameterCount; ++id) ASSERT_NE(f.editor().control(id), nullptr) << id;
    // A grid of points every 41 pixels across and every 37 down is each pressed, dragged 5 right
    // and 5 up, and released, and any menu that opens is closed before the next point.
    for (int y = 0; y < f.frame().height(); y += 37) {
        for (int x = 0; x < f.frame().width(); x += 41) {
            f.press({x, y});
            f.moveTo({x + 5, y - 5});
            f.release({x + 5, y - 5});
            f.frame().closeMenu();
        }
    }
    f.ticks(3);
    // After all that input, the oscillator button must still work and show its panel.
    EXPECT_TRUE(f.editor().editElement(kOscButton, 1.0f));
    f.ticks(1);
    EXPECT_TRUE(panelShown(f.editor(), 1));
}

TEST(EditorHostCalls, OpenCloseAndIdleInAnyOrderThroughTheDispatcher) {
    Vx_DSP_VST plugin(testHostCallback);
    vst::AEffect* effect = plugin.getAeffect();
    const auto call = [&](int32_t opcode, void* ptr = nullptr) { return effect->dispatcher(effect, opcode, 0, 0, ptr, 0.0f); };
    vst::ERect* rect = nullptr;
    // effEditGetRect returns 1 and fills in the rectangle before any open, at the base 1000 by
    // 490.
    EXPECT_EQ(call(vst::effEditGetRect, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 1000);
    EXPECT_EQ(rect->bottom - rect->top, 490);
    // Idle and close before the first open must do nothing harmful.
    call(vst::effEditIdle);
    call(vst::effEditClose);
    EXPECT_EQ(call(vst::effEditOpen), 1);
    EXPECT_EQ(call(vst::effEditOpen), 1);  // a second open starts afresh
    effect->setParameter(effect, kCutoff, 0.4f);
    call(vst::effEditIdle);
    // A parameter set through the host while the editor is open is shown after the next idle.
    EXPECT_FLOAT_EQ(plugin.editor().control(kCutoff)->value(), 0.4f);
    call(vst::effEditClose);
    call(vst::effEditClose);
    // The value set while the editor is closed must not be lost: the next open shows 0.6.
    effect->setParameter(effect, kCutoff, 0.6f);
    call(vst::effEditIdle);
    EXPECT_FALSE(plugin.editor().isOpen());
    EXPECT_EQ(call(vst::effEditOpen), 1);
    EXPECT_FLOAT_EQ(plugin.editor().control(kCutoff)->value(), 0.6f);
}

// A host that closes the editor as soon as it hears an edit.
intptr_t closingHost(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // The close is requested from inside the automation callback, so it arrives while the editor
    // is still handling the mouse event that caused it.
    if (opcode == vst::audioMasterAutomate) effect->dispatcher(effect, vst::effEditClose, 0, 0, nullptr, 0.0f);
    return testHostCallback(effect, opcode, index, value, ptr, opt);
}

TEST(EditorHostCalls, AHostThatClosesTheEditorDuringADragClosesItOnceTheDragsCallReturns) {
    Vx_DSP_VST plugin(closingHost);
    vst::AEffect* effect = plugin.getAeffect();
    ASSERT_EQ(effect->dispatcher(effect, vst::effEditOpen, 0, 0, nullptr, 0.0f), 1);
    Vx_GUI_Editor& editor = plugin.editor();
    const float before = plugin.getParameter(kMasterVolume);
    const ui::Rect knob = editor.control(kMasterVolume)->frameRect();
    const int x = (knob.left + knob.right) / 2;
    const int y = (knob.top + knob.bottom) / 2;
    // The platform mouse calls are used directly, bypassing the frame, as the window would deliver
    // them.
    editor.onMouseDown(x, y, platform::MouseButton::Left, 0, 1);
    editor.onMouseMove(x, y - 30, 0);  // the edit reaches the host, which closes
    EXPECT_TRUE(editor.isOpen());      // the views are still on the stack
    editor.onMouseMove(x, y - 40, 0);  // ignored from now on
    editor.onMouseUp(x, y - 40, platform::MouseButton::Left, 0);
    effect->dispatcher(effect, vst::effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_FALSE(editor.isOpen());
    // Only the first 30-pixel move counts, at 140 pixels per full range, because moves after the
    // close are ignored.
    EXPECT_NEAR(plugin.getParameter(kMasterVolume), std::min(before + 30.0f / 140.0f, 1.0f), 1e-5f);
    // After a close that was deferred this way, the editor must open again normally.
    EXPECT_EQ(effect->dispatcher(effect, vst::effEditOpen, 0, 0, nullptr, 0.0f), 1);
}

TEST(EditorTable, OptionListsSplitAtEveryComma) {
    using option_list::split;
    // A trailing comma ends the last item without adding an empty one, while empty items between
    // commas are kept.
    EXPECT_EQ(split("1,2,3,4,"), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(split(",,"), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(split("Sin,,Tri,"), (std::vector<std::string>{"Sin", "", "Tri"}));
    EXPECT_TRUE(split("").empty());
    // A null list gives no items, the same as an empty string.
    EXPECT_TRUE(split(nullptr).empty());
    // An over-long item is cut to kLongestItem characters.
    EXPECT_EQ(split((std::string(200, 'a') + ",").c_str()).front().size(), option_list::kLongestItem);
}

TEST(EditorTable, ImagesAreFoundWithoutRegardToCaseAndBySizePrefix) {
    std::vector<std::string> asked;
    // The source records every name it is asked for, so the test can check both the name mapping
    // and that decoded images are cached.
    Vx_ImageCache cache([&](std::string_view name) {
        asked.emplace_back(name);
        // Names containing "nothing" get an empty span, which the cache turns into an empty image
        // rather than a null one.
        return name.find("nothing") == std::string_view::npos ? synthetic_assets::lookup(name) : std::span<const uint8_t>{};
    });
    // Size index 1 makes the cache ask for names with an x2 prefix.
    cache.setSizeIndex(1);
    const ui::BitmapRef knob = cache.get("Knob.png");
    EXPECT_EQ(cache.get("KNOB.PNG"), knob);  // decoded once
    EXPECT_EQ(knob->width(), 45);
    EXPECT_EQ(cache.get(""), nullptr);
    EXPECT_TRUE(cache.get("Nothing.png")->empty());
    // Only two lookups happen: names are lowercased and prefixed, KNOB.PNG reuses the first
    // decode, and an empty name is never asked for.
    EXPECT_EQ(asked, (std::vector<std::string>{"x2knob.png", "x2nothing.png"}));
    EXPECT_EQ(Vx_ImageCache::resourceName("BGD.png", 0), "BGD.png");
    // resourceName keeps the name's case; index 2 gives the x3 prefix and index 0 gives no prefix.
    EXPECT_EQ(Vx_ImageCache::resourceName("BGD.png", 2), "x3BGD.png");
}

}  // namespace
