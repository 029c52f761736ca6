// How each kind of control answers the mouse, the wheel, the keyboard and
// the other controls, driven through the frame as the window drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "editor/controls/COnOffButton.h"
#include "editor/controls/COptionsText.h"
#include "editor/controls/ExclusiveButton.h"
#include "editor/controls/GUI_Float_Store.h"
#include "editor/controls/GUI_Image.h"
#include "editor/controls/GUI_KeyObject.h"
#include "editor/controls/GUI_Keyboard.h"
#include "editor/controls/GUI_TextOnly.h"
#include "editor/controls/GlobalNameDisplay.h"
#include "editor/controls/GlobalNumberDisplay.h"
#include "editor/controls/HV_Slider.h"
#include "editor/controls/Knob.h"
#include "editor/controls/Panel.h"
#include "editor/editor_fixture.h"
#include "editor/number_text.h"
#include "plugin/parameter_tables.h"
#include "support/plugin_fixture.h"

namespace {

// Ids of plugin parameters and of the controls that show them; the tests look controls up through
// the editor by these ids and set or read the plugin's values with the same numbers.
constexpr int kMasterVolume = 4;  // knob, square curve, 0..100
constexpr int kBender = 7;
constexpr int kLfoShape = 19;     // the hub of five buttons
constexpr int kWmodFqA = 32;      // a toggle button
constexpr int kFilterEnvAttack = 64;
constexpr int kArpMode = 160;
constexpr int kTempoSync = 167;
constexpr int kNoiseLpf = 284;    // a horizontal slider
constexpr int kLowFreq = 228;     // a vertical slider
constexpr int kVersion = 303;
constexpr int kArpModeStep = 393;  // momentary: steps "Arp Mode" on
constexpr int kTempoSyncLight = 401;
// The hub test lists these as Sin, Ramp, Tri, Sqr, Saw and expects the third to give shape 0.5 and
// the fifth 1.0, so each step along the list is a quarter of the range.
constexpr int kLfoSin = 406, kLfoRamp = 403, kLfoTri = 404, kLfoSqr = 405, kLfoSaw = 407;
constexpr int kPresetMenu = 431;
constexpr int kOscButton = 423;

// Fetches the editor's value readout by its fixed id; tests read its text to see what the editor
// shows for the parameter last hovered or edited.
Vx_GlobalNumberDisplay& valueReadout(EditorFixture& f) {
    return *dynamic_cast<Vx_GlobalNumberDisplay*>(f.editor().control(Vx_GUI_Editor::kValueReadoutId));
}
Vx_GlobalNameDisplay& nameReadout(EditorFixture& f) {
    return *dynamic_cast<Vx_GlobalNameDisplay*>(f.editor().control(Vx_GUI_Editor::kNameReadoutId));
}

// Shows every panel that holds a control, so a click can reach it.
void showPanelsOf(EditorFixture& f, int id) {
    // Walks up from the control's parent to the root and shows each panel on the way, skipping
    // views that are not panels, so hidden panels between the control and the window no longer
    // block the click.
    for (ui::View* v = f.editor().control(id)->parent(); v != nullptr; v = v->parent()) {
        if (auto* panel = dynamic_cast<Vx_GUI_Panel*>(v)) panel->show();
    }
    // One tick lets the frame act on the newly shown panels before the caller presses.
    f.ticks(1);
}

// A control made from a descriptor of the test's own, lying over the window's top-right corner.
template <typename T, typename... Args>
T& addOwnControl(EditorFixture& f, const ElementDescriptor& d, int variant, Args&&... args) {
    // The layout carries a 12-point font from the editor, and the 40 by 40 rect sits flush with
    // the frame's right edge at the top.
    Vx_LayoutState layout;
    layout.font = f.editor().fontOfSize(12);
    const ui::Rect rect = ui::Rect::ofSize(f.frame().width() - 40, 0, 40, 40);
    const Vx_ElementSetup setup{f.editor(), d, rect, nullptr, layout, variant};
    // The root takes ownership of the new control; the returned reference stays valid for as long
    // as the fixture's frame lives.
    return *f.frame().root().add(std::make_unique<T>(setup, std::forward<Args>(args)...));
}
// The middle of the 40 by 40 rect that addOwnControl places: 20 px in from the right edge and 20
// px down.
ui::Point ownControlCentre(EditorFixture& f) { return {f.frame().width() - 20, 20}; }

// ---------------------------------------------------------------------------
// Knobs and sliders

TEST(KnobDrag, TheRangeFollowsTheSizeAndTheModifierKeys) {
    // up is how many pixels the drag goes upwards, and moved is the expected final value, since
    // each case starts from 0.
    struct Case {
        float guiSize;
        uint32_t modifiers;
        int up;
        float moved;
    };
    // The full range is 140 px at standard size. Shift makes it three times as long (420 px),
    // Control four times (560 px), and both twelve times (1680 px). So 70 px with Shift gives
    // 70/420, about 0.167.
    const Case cases[] = {
        {0.0f, 0, 140, 1.0f},                                // 140 px at SD for the whole range
        {0.0f, ui::kShift, 420, 1.0f},                       // three times finer
        {0.0f, ui::kShift, 70, 70.0f / 420.0f},
        {0.0f, ui::kControl, 70, 70.0f / 560.0f},            // four times finer
        {0.0f, ui::kShift | ui::kControl, 120, 120.0f / 1680.0f},
        {1.0f, 0, 420, 1.0f},                                // 4K: 420 px
        {1.0f, 0, 140, 1.0f / 3.0f},
    };
    for (const Case& c : cases) {
        EditorFixture f;
        f.plugin().setParameter(kMasterVolume, 0.0f);
        f.open(c.guiSize);
        // A negative y offset drags upwards, which raises the knob.
        f.drag(kMasterVolume, 0, -c.up, c.modifiers);
        // min caps the expectation at the top of the range, for a drag that reaches or passes the
        // full travel.
        EXPECT_NEAR(f.plugin().getParameter(kMasterVolume), std::min(c.moved, 1.0f), 1e-5f)
            << "size " << c.guiSize << " modifiers " << c.modifiers << " up " << c.up;
    }
}

TEST(KnobDrag, PressingShiftMidwayGoesOnFromWhereTheKnobIs) {
    EditorFixture f;
    f.plugin().setParameter(kMasterVolume, 0.0f);
    f.open();
    const ui::Point at = f.centreOf(kMasterVolume);
    f.press(at);
    // 70 of 140 px moves the knob from 0 to 0.5.
    f.moveTo({at.x, at.y - 70});                       // 0.5
    // Pressing Shift without moving re-anchors the drag at the current value, so the finer scale
    // applies only from here on.
    f.moveTo({at.x, at.y - 70}, ui::kShift);           // anchors here, moves nothing
    EXPECT_NEAR(f.plugin().getParameter(kMasterVolume), 0.5f, 1e-5f);
    f.moveTo({at.x + 42, at.y - 70}, ui::kShift);      // right counts as up: 42 / 420
    f.release({at.x + 42, at.y - 70});
    EXPECT_NEAR(f.plugin().getParameter(kMasterVolume), 0.6f, 1e-5f);
}

// Fine knob: 210 of 420 px puts the dragged position at 0.5, and the stored value is that to the
// fourth power, 0.5^4 = 0.0625. Detent knob: from 0.4, 28 px is 28/140 = 0.2, which would give
// 0.6, but the value stops at the 0.5 centre.
TEST(KnobDrag, TheFineVariantDragsTheFourthRootAndTheDetentHoldsTheCentre) {
    static const ElementDescriptor fine{kMasterVolume, 6, -1, 0, 0, "", 0, 100, 0, 10, "Fine", "", ""};
    static const ElementDescriptor detent{kMasterVolume | Vx_Knob::kCentreDetentOption, 0, -1, 0, 0, "", 0, 100, 0, 10,
                                          "Detent", "", ""};
    {
        EditorFixture f;
        f.plugin().setParameter(kMasterVolume, 0.0f);
        f.open();
        Vx_Knob& knob = addOwnControl<Vx_Knob>(f, fine, 6, 1);
        knob.setValue(0.0f);
        const ui::Point at = ownControlCentre(f);
        f.press(at);
        f.moveTo({at.x, at.y - 210});  // half of 420 px: the fourth root is 0.5
        f.release({at.x, at.y - 210});
        EXPECT_NEAR(f.plugin().getParameter(kMasterVolume), 0.0625f, 1e-5f);
    }
    EditorFixture f;
    f.plugin().setParameter(kMasterVolume, 0.4f);
    f.open();
    Vx_Knob& knob = addOwnControl<Vx_Knob>(f, detent, 0, 1);
    knob.setValue(0.4f);
    f.ticks(40);
    const ui::Point at = ownControlCentre(f);
    f.press(at);
    f.moveTo({at.x, at.y - 28});  // would be 0.6: crossing the centre stops there
    EXPECT_FLOAT_EQ(knob.value(), 0.5f);
    // These kDetentMoves - 1 further moves all stay inside the detent, so the value stays pinned
    // at 0.5 although the pointer keeps rising.
    for (int i = 0; i < Vx_Knob::kDetentMoves - 1; ++i) f.moveTo({at.x, at.y - 40 - i});
    EXPECT_FLOAT_EQ(knob.value(), 0.5f);
    // The move after the detent count re-anchors at the pointer. The next 14 px then add 14/140 =
    // 0.1, giving 0.6.
    f.moveTo({at.x, at.y - 70});  // the 21st move re-anchors; from then on it moves again
    f.moveTo({at.x, at.y - 84});
    f.release({at.x, at.y - 84});
    EXPECT_NEAR(knob.value(), 0.6f, 1e-5f);
}

TEST(KnobDoubleClick, ReturnsToTheValueTheProgramStartedWithAndIgnoresTheDrag) {
    EditorFixture f;
    f.plugin().setParameter(kMasterVolume, 0.3f);
    // Selecting the current program again makes 0.3 the value the program starts with, which is
    // what a double click goes back to.
    f.plugin().setProgram(f.plugin().getProgram());  // selected now with 0.3
    f.open();
    // 70 px up adds 0.5 at standard size, so 0.3 becomes 0.8.
    f.drag(kMasterVolume, 0, -70);
    ASSERT_NEAR(f.plugin().getParameter(kMasterVolume), 0.8f, 1e-5f);
    const ui::Point at = f.centreOf(kMasterVolume);
    f.press(at);
    f.release(at);
    // The second press carries a click count of 2, which makes it a double click. The drag that
    // follows must not move the value away from 0.3.
    f.press(at, ui::MouseButton::Left, 0, 2);
    f.moveTo({at.x, at.y - 50});
    f.release({at.x, at.y - 50});
    EXPECT_FLOAT_EQ(f.plugin().getParameter(kMasterVolume), 0.3f);
    // Both the plugin and the knob itself must show the restored 0.3.
    EXPECT_FLOAT_EQ(f.editor().control(kMasterVolume)->value(), 0.3f);
}

TEST(KnobBender, SpringsBackOnReleaseUnlessHeld) {
    EditorFixture f;
    f.plugin().setParameter(kBender, 0.5f);
    f.open();
    auto& bender = *dynamic_cast<Vx_Knob*>(f.editor().control(kBender));
    const ui::Point at = f.centreOf(kBender);
    f.press(at);
    // 40 px up from the centre gives about 0.5 + 40/140 ≈ 0.79, above the 0.7 the test checks.
    f.moveTo({at.x, at.y - 40});
    EXPECT_GT(f.plugin().getParameter(kBender), 0.7f);
    f.release({at.x, at.y - 40});
    EXPECT_FLOAT_EQ(f.plugin().getParameter(kBender), 0.5f);

    // A message with kHoldCode and a non-zero value holds the bender, so it keeps its value when
    // released.
    bender.notify(nullptr, {0, Vx_Knob::kHoldCode, nullptr, 1.0f});
    f.drag(kBender, 0, -40);
    EXPECT_GT(f.plugin().getParameter(kBender), 0.7f);  // held where it was let go
    // A zero value clears the hold, and the bender springs straight back to its 0.5 centre.
    bender.notify(nullptr, {0, Vx_Knob::kHoldCode, nullptr, 0.0f});
    EXPECT_FLOAT_EQ(f.plugin().getParameter(kBender), 0.5f);
    EXPECT_FALSE(bender.held());
}

// After the host jumps both parameters from 0 to 1, one tick moves a knob's shown value a fifth of
// the way (0.2) and a slider's a tenth (0.1).
TEST(KnobSmoothing, KnobsGlideAFifthPerTickAndSlidersATenth) {
    EditorFixture f;
    f.plugin().setParameter(kMasterVolume, 0.0f);
    f.plugin().setParameter(kNoiseLpf, 0.0f);
    f.open();
    f.plugin().setParameter(kMasterVolume, 1.0f);
    f.plugin().setParameter(kNoiseLpf, 1.0f);
    f.ticks(1);
    EXPECT_FLOAT_EQ(dynamic_cast<Vx_Knob*>(f.editor().control(kMasterVolume))->displayedValue(), 0.2f);
    EXPECT_FLOAT_EQ(dynamic_cast<Vx_Knob*>(f.editor().control(kNoiseLpf))->displayedValue(), 0.1f);
}

// Sliders use their own divisors, unlike knobs: Shift halves the movement, Control thirds it, and
// both together divide it by six.
TEST(SliderDrag, TravelsWithThePointerAndModifiersSlowIt) {
    struct Case {
        uint32_t modifiers;
        float divisor;
    };
    for (const Case& c : {Case{0, 1.0f}, Case{ui::kShift, 2.0f}, Case{ui::kControl, 3.0f}, Case{ui::kShift | ui::kControl, 6.0f}}) {
        EditorFixture f;
        f.plugin().setParameter(kLowFreq, 0.0f);
        f.open();
        showPanelsOf(f, kLowFreq);
        auto& slider = *dynamic_cast<Vx_HV_Slider*>(f.editor().control(kLowFreq));
        ASSERT_TRUE(slider.vertical());
        const int travel = slider.travel();
        ASSERT_GT(travel, 0);
        const ui::Rect handle = slider.handleRect();
        // Pressing on the handle's middle means no jump happens, so only the drag distance changes
        // the value.
        const ui::Point at{(handle.left + handle.right) / 2, (handle.top + handle.bottom) / 2};
        f.press(at, ui::MouseButton::Left, c.modifiers);
        f.moveTo({at.x, at.y - travel / 2}, c.modifiers);
        f.release({at.x, at.y - travel / 2});
        // travel / 2 is integer division. For a travel of 81 px the expectation is 40/81 divided
        // by the case's divisor.
        EXPECT_NEAR(f.plugin().getParameter(kLowFreq), static_cast<float>(travel / 2) / travel / c.divisor, 1e-5f)
            << c.modifiers;
    }
}

TEST(SliderDrag, JumpAndCentreModesStartWhereTheyShould) {
    static const ElementDescriptor own{kNoiseLpf, 13, -1, 0, 0, "", 0, 100, 0, 10, "Own", "", ""};
    struct Case {
        int option;
        // On a 40 px vertical slider, a point 10 px below the top is 1 - 10/40 = 0.75 of the
        // range.
        float pressed, released;  // pressed 10 px below the top of a 40 px vertical slider at 0.2
    };
    const Case cases[] = {
        {Vx_HV_Slider::kVertical, 0.2f, 0.2f},
        {Vx_HV_Slider::kVertical | 1 << Vx_HV_Slider::kJumpShift, 0.75f, 0.75f},   // the handle comes to the pointer
        {Vx_HV_Slider::kVertical | 2 << Vx_HV_Slider::kJumpShift, 0.75f, 0.2f},    // and goes back on release
        {Vx_HV_Slider::kVertical | Vx_HV_Slider::kCentreMode, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        EditorFixture f;
        f.plugin().setParameter(kNoiseLpf, 0.2f);
        f.open();
        auto& slider = addOwnControl<Vx_HV_Slider>(f, own, 0, c.option);
        slider.setValue(0.2f);
        f.ticks(60);
        const ui::Rect r = slider.frameRect();
        f.press({r.left + 20, r.top + 10});
        EXPECT_NEAR(slider.value(), c.pressed, 1e-5f) << c.option;
        f.release({r.left + 20, r.top + 10});
        EXPECT_NEAR(slider.value(), c.released, 1e-5f) << c.option;
        // The plugin parameter must match the slider after release, so a jump that is undone never
        // reaches the host.
        EXPECT_NEAR(f.plugin().getParameter(kNoiseLpf), c.released, 1e-5f) << c.option;
    }
    EditorFixture f;
    f.open();
    auto& slider = addOwnControl<Vx_HV_Slider>(f, own, 0, Vx_HV_Slider::kVertical);
    // The mode can also be changed by message. The value 2 selects jump mode 2, and any non-zero
    // value, here 0.8, turns centre mode on.
    slider.notify(nullptr, {0, Vx_HV_Slider::kJumpModeCode, nullptr, 2.0f});
    slider.notify(nullptr, {0, Vx_HV_Slider::kCentreModeCode, nullptr, 0.8f});
    EXPECT_EQ(slider.jumpMode(), 2);
    EXPECT_TRUE(slider.centreMode());
}

TEST(ControlWheel, KnobsMoveAHundredthPerNotchAndMenusStepWithoutWrapping) {
    EditorFixture f;
    f.plugin().setParameter(kMasterVolume, 0.5f);
    f.plugin().setParameter(kArpMode, 1.0f);  // "Random", the last
    f.open();
    showPanelsOf(f, kArpMode);
    // One wheel notch moves a knob by a hundredth: 0.5 becomes 0.51.
    f.wheel(f.centreOf(kMasterVolume), 1.0f);
    EXPECT_NEAR(f.plugin().getParameter(kMasterVolume), 0.51f, 1e-5f);
    // With Shift a notch is a thousandth, so -2 notches take 0.51 to 0.508.
    f.wheel(f.centreOf(kMasterVolume), -2.0f, ui::kShift);
    EXPECT_NEAR(f.plugin().getParameter(kMasterVolume), 0.508f, 1e-5f);
    // Wheeling a knob also makes it the control named in the name readout.
    EXPECT_EQ(nameReadout(f).text(), "Master Volume");

    auto& menu = *dynamic_cast<Vx_COptionsText*>(f.editor().control(kArpMode));
    // The menu has seven items and 1.0 is the last (index 6). The wheel does not wrap past either
    // end, so stepping forward stays on 6.
    f.wheel(f.centreOf(kArpMode), 1.0f);
    EXPECT_EQ(menu.selected(), 6);
    f.wheel(f.centreOf(kArpMode), -1.0f);
    EXPECT_EQ(menu.selected(), 5);
    // Index 5 of 7 items maps to 5/6 of the range.
    EXPECT_FLOAT_EQ(f.plugin().getParameter(kArpMode), 5.0f / 6.0f);
}

// ---------------------------------------------------------------------------
// Right click: MIDI learn

TEST(ControlRightClick, AsksToLearnTheControlsHostParameter) {
    EditorFixture f;
    f.open();
    struct Case {
        int clicked;
        int learned;  // -1: no request
    };
    // Only a control tied to a host parameter starts a MIDI-learn request. The preset menu and the
    // oscillator button leave the request count unchanged.
    for (const Case& c : {Case{kMasterVolume, kMasterVolume}, Case{kPresetMenu, -1}, Case{kOscButton, -1}}) {
        const int before = f.editor().lastMidiLearnRequest().count;
        const ui::Point at = f.centreOf(c.clicked);
        f.press(at, ui::MouseButton::Right);
        f.release(at, ui::MouseButton::Right);
        if (c.learned < 0) {
            EXPECT_EQ(f.editor().lastMidiLearnRequest().count, before) << c.clicked;
        } else {
            EXPECT_EQ(f.editor().lastMidiLearnRequest().count, before + 1) << c.clicked;
            EXPECT_EQ(f.editor().lastMidiLearnRequest().id, c.learned);
            // The request carries the clicked point, which the editor can use to place its prompt.
            EXPECT_EQ(f.editor().lastMidiLearnRequest().at, at);
        }
    }
}

// ---------------------------------------------------------------------------
// Buttons

TEST(OnOffButton, EachVariantAnswersPressAndRelease) {
    struct Case {
        int id;
        float before, pressed, released;
    };
    const Case cases[] = {
        {kWmodFqA, 0.0f, 1.0f, 1.0f},  // toggle on
        {kWmodFqA, 1.0f, 0.0f, 0.0f},  // and off
        {kLfoSaw, 0.0f, 1.0f, 1.0f},   // a press sets on
    };
    for (const Case& c : cases) {
        EditorFixture f;
        f.open();
        showPanelsOf(f, c.id);
        Vx_Control& button = *f.editor().control(c.id);
        button.setValue(c.before);
        const ui::Point at = f.centreOf(c.id);
        f.press(at);
        EXPECT_EQ(button.value(), c.pressed) << c.id;
        f.release(at);
        EXPECT_EQ(button.value(), c.released) << c.id;
    }
}

TEST(OnOffButton, TheArpModeStepButtonStepsTheMenuFromRandomBackToUp) {
    EditorFixture f;
    f.plugin().setParameter(kArpMode, 1.0f);
    f.open();
    showPanelsOf(f, kArpModeStep);
    auto& menu = *dynamic_cast<Vx_COptionsText*>(f.editor().control(kArpMode));
    // A value of 1.0 selects the last item, "Random".
    ASSERT_EQ(menu.items()[menu.selected()], "Random");
    const ui::Point at = f.centreOf(kArpModeStep);
    f.press(at);
    EXPECT_EQ(f.editor().control(kArpModeStep)->value(), 1.0f);
    f.release(at);
    EXPECT_EQ(f.editor().control(kArpModeStep)->value(), 0.0f);  // momentary
    // Stepping past the last item wraps round to the first, "Up", which is value 0.
    EXPECT_EQ(menu.items()[menu.selected()], "Up");
    EXPECT_EQ(f.plugin().getParameter(kArpMode), 0.0f);
    // A second step moves from "Up" on to "Down".
    f.click(kArpModeStep);
    EXPECT_EQ(menu.items()[menu.selected()], "Down");
}

TEST(ExclusiveButton, AFreeToggleStaysAndASelfReleasingButtonFallsBackAfterFiveTicks) {
    static const ElementDescriptor own{kWmodFqA, 30, 0, 0, 0, "", 0, 1, 0, 1, "Own", "", ""};
    struct Case {
        int mode;
        float afterFourTicks, afterFiveTicks;
    };
    // Both modes switch the parameter on at once. The free toggle stays on, while the
    // self-releasing one drops back to 0 on the fifth tick and takes the parameter with it.
    for (const Case& c : {Case{Vx_ExclusiveButton::kFreeToggle, 1.0f, 1.0f}, Case{Vx_ExclusiveButton::kSelfReleasing, 1.0f, 0.0f}}) {
        EditorFixture f;
        f.plugin().setParameter(kWmodFqA, 0.0f);
        f.open();
        auto& button = addOwnControl<Vx_ExclusiveButton>(f, own, 0, c.mode);
        f.clickAt(ownControlCentre(f));
        EXPECT_EQ(f.plugin().getParameter(kWmodFqA), 1.0f) << c.mode;
        f.ticks(4);
        EXPECT_EQ(button.value(), c.afterFourTicks) << c.mode;
        f.ticks(1);
        EXPECT_EQ(button.value(), c.afterFiveTicks) << c.mode;
        EXPECT_EQ(f.plugin().getParameter(kWmodFqA), c.afterFiveTicks) << c.mode;
    }
}

TEST(ButtonHub, ItsButtonsChooseTheShapeAndTheShapeLightsOneButton) {
    EditorFixture f;
    f.open();
    showPanelsOf(f, kLfoTri);
    const int buttons[] = {kLfoSin, kLfoRamp, kLfoTri, kLfoSqr, kLfoSaw};
    f.click(kLfoTri);
    // Clicking the third button sets the shape to 0.5, and only that button lights.
    EXPECT_FLOAT_EQ(f.plugin().getParameter(kLfoShape), 0.5f);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(f.editor().control(buttons[k])->value(), k == 2 ? 1.0f : 0.0f) << k;
    // A shape set by the host instead of a click must still move the light to the fifth button
    // after one tick.
    f.plugin().setParameter(kLfoShape, 1.0f);  // the host chooses "Saw"
    f.ticks(1);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(f.editor().control(buttons[k])->value(), k == 4 ? 1.0f : 0.0f) << k;
}

TEST(ImageIndicator, FollowsItsButtonAndTheCodesMoveItsFrame) {
    EditorFixture f;
    f.open();
    auto& light = *dynamic_cast<Vx_GUI_Image*>(f.editor().control(kTempoSyncLight));
    // The light follows the tempo-sync parameter, so switching it on shows frame 1.
    f.plugin().setParameter(kTempoSync, 1.0f);
    f.ticks(1);
    EXPECT_EQ(light.frameIndex(), 1);
    struct Step {
        int code;
        int sender;
        float value;
        int frame;
    };
    // Traced from frame 1: two 101 messages give 0 then 0. A 100 message with value 0 leaves frame
    // 0, and one with value 1 gives 1. Another 100 message stays on 1. Message 103 returns to 0.
    // Message 104 from sender 1 shows 1, and message 110 from sender 7 is capped at 1.
    const Step steps[] = {{101, 0, 1.0f, 0}, {101, 0, 1.0f, 0},  // stops at the first frame
                          {100, 0, 0.0f, 0}, {100, 0, 1.0f, 1},  // a zero value does nothing
                          {100, 0, 1.0f, 1}, {103, 0, 0.2f, 0},  // stops at the last
                          {104, 1, 0.0f, 1}, {110, 7, 0.0f, 1}}; // the sender's field, limited to the strip
    for (const Step& s : steps) {
        // The sender field of the message carries the sender's number, which these codes read.
        light.notify(nullptr, {s.sender, s.code, nullptr, s.value});
        EXPECT_EQ(light.frameIndex(), s.frame) << s.code;
    }
}

TEST(ImageAnimation, StartedImagesCycleBounceOrFadeAndACountDownStops) {
    static const ElementDescriptor own{kTempoSyncLight, 79, 3, 0, 0, "", 1, 1, 0, 1, "Own", "", ""};
    struct Case {
        int variant;
        int code;
        float value;
        std::vector<int> frames;  // after each tick
    };
    // Each image strip has three frames. Cycle wraps 2 back to 0, and ping-pong turns round at
    // each end. A countdown of 3 takes three steps and then stays on frame 0, and a still image
    // never moves.
    const Case cases[] = {
        {Vx_GUI_Image::kCycle, Vx_GUI_Image::kAnimate, 1.0f, {1, 2, 0, 1}},
        {Vx_GUI_Image::kPingPong, Vx_GUI_Image::kAnimate, 1.0f, {1, 2, 1, 0, 1}},
        {Vx_GUI_Image::kCycle, Vx_GUI_Image::kCountDown, 3.0f, {1, 2, 0, 0, 0}},
        {Vx_GUI_Image::kStill, Vx_GUI_Image::kAnimate, 1.0f, {0, 0}},
    };
    for (const Case& c : cases) {
        EditorFixture f;
        f.open();
        auto& image = addOwnControl<Vx_GUI_Image>(f, own, c.variant, 3);
        // The animation starts with this message; nothing moves until the ticks that follow.
        image.notify(nullptr, {0, c.code, nullptr, c.value});
        std::vector<int> seen;
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            f.ticks(1);
            seen.push_back(image.frameIndex());
        }
        EXPECT_EQ(seen, c.frames) << c.variant << " " << c.code;
    }
    EditorFixture f;
    f.open();
    auto& fading = addOwnControl<Vx_GUI_Image>(f, own, Vx_GUI_Image::kFade, 3);
    fading.notify(nullptr, {0, Vx_GUI_Image::kAnimate, nullptr, 1.0f});
    f.ticks(1);
    // After one tick the fading image is already drawn below full opacity but is still shown.
    EXPECT_LT(fading.opacity(), 255);
    EXPECT_TRUE(fading.isShown());
    // After kFadeTicks more ticks it is hidden and its animation has ended.
    f.ticks(Vx_GUI_Image::kFadeTicks);
    EXPECT_FALSE(fading.isShown());
    EXPECT_FALSE(fading.animating());
}

TEST(Links, ControlsLinkedBothWaysDoNotLoop) {
    static const ElementDescriptor a{kMasterVolume, 53, -1, 0, 0, "", 0, 1, 0, 1, "A", "", ""};
    EditorFixture f;
    f.open();
    Vx_Control& first = *f.editor().control(kMasterVolume);
    Vx_Control& store = addOwnControl<Vx_GUI_Float_Store>(f, a, 0);
    // Each control asks to be linked to the other, so a change to either one is forwarded both
    // ways.
    first.notify(&store, {Vx_ControlMessage::kLinkRequest, 0, nullptr, 0.0f});
    store.notify(&first, {Vx_ControlMessage::kLinkRequest, 0, nullptr, 0.0f});
    // The store sends the value back to the knob. The knob drops that echo while it is still
    // forwarding, so the exchange ends with both at 0.25 instead of looping.
    first.setValue(0.25f);  // knob -> store -> knob (dropped while the knob forwards)
    EXPECT_FLOAT_EQ(store.value(), 0.25f);
    EXPECT_FLOAT_EQ(first.value(), 0.25f);
}

// ---------------------------------------------------------------------------
// Menus

TEST(OptionMenu, ThePopUpChoosesAnItemWithTheCurrentOneChecked) {
    EditorFixture f;
    // 0.5 across seven items lands on index 3 (0.5 × 6 = 3), the item the pop-up must show
    // checked.
    f.plugin().setParameter(kArpMode, 0.5f);
    f.open();
    showPanelsOf(f, kArpMode);
    f.click(kArpMode);
    ui::PopupMenu* menu = f.frame().menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items().size(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(menu->items()[i].checked, i == 3) << i;
    // The host log is cleared here, so only the pick from the pop-up counts as an automation.
    testHostLog().automated.clear();
    const ui::Rect item = menu->itemRect(6);
    // Picking the last item closes the pop-up and sets the parameter to 1.0. It reports exactly
    // one automated change, for kArpMode.
    f.clickAt({item.left + 5, item.top + 3});
    EXPECT_EQ(f.frame().menu(), nullptr);
    EXPECT_FLOAT_EQ(f.plugin().getParameter(kArpMode), 1.0f);
    EXPECT_EQ(testHostLog().automated, std::vector<int>{kArpMode});
}

TEST(OptionMenu, IgnoresValuesOutsideTheRangeAndNeverIndexesPastItsItems) {
    static const ElementDescriptor empty{kArpMode, 32, -1, 0, 0, "", 0, 1, 0, 1, "Empty", "", ""};
    EditorFixture f;
    f.open();
    auto& menu = *dynamic_cast<Vx_COptionsText*>(f.editor().control(kArpMode));
    menu.setValue(1.0f);
    // Values below 0, above 1, NaN and infinity are each ignored: the selection stays on the last
    // item and the value stays 1.0.
    for (const float outside : {-0.1f, 1.5f, NAN, INFINITY}) {
        menu.setValue(outside);
        EXPECT_EQ(menu.selected(), 6);
        EXPECT_FLOAT_EQ(menu.value(), 1.0f);
    }
    // Code 7 is not a menu command, so it leaves the selection alone.
    menu.notify(nullptr, {0, 7, nullptr, 2.0f});
    EXPECT_EQ(menu.selected(), 6);
    // Unlike the wheel, the next and previous codes wrap round: forward from the last item goes to
    // the first, and back from the first goes to the last.
    menu.notify(nullptr, {0, Vx_COptionsText::kNextCode, nullptr, 1.0f});  // after the last: the first
    EXPECT_EQ(menu.selected(), 0);
    menu.notify(nullptr, {0, Vx_COptionsText::kPreviousCode, nullptr, 1.0f});
    EXPECT_EQ(menu.selected(), 6);
    menu.notify(nullptr, {0, Vx_COptionsText::kIgnoredCode, nullptr, 0.0f});
    EXPECT_EQ(menu.selected(), 6);

    // A menu with no items must get through setValue, both step codes, the wheel, a redraw and a
    // click without selecting anything but 0.
    auto& none = addOwnControl<Vx_COptionsText>(f, empty, 0, std::vector<std::string>{});
    for (const float v : {0.0f, 0.5f, 1.0f}) none.setValue(v);
    none.notify(nullptr, {0, Vx_COptionsText::kNextCode, nullptr, 1.0f});
    none.notify(nullptr, {0, Vx_COptionsText::kPreviousCode, nullptr, 1.0f});
    f.wheel(ownControlCentre(f), 1.0f);
    f.click(kMasterVolume);  // anything that draws
    f.clickAt(ownControlCentre(f));
    // A pop-up opened by the click is closed, so no menu is left open when the tick runs.
    if (f.frame().menu() != nullptr) f.frame().closeMenu();
    f.ticks(1);
    EXPECT_EQ(none.selected(), 0);
}

// ---------------------------------------------------------------------------
// Typed numbers

TEST(TypedNumbers, OnlySignDigitsAndOnePointAreANumber) {
    struct Case {
        const char* text;
        bool valid;
        double value;
    };
    // A comma ends the number, so "12,9" reads as 12 and "4," as 4. Exponents, inf, nan, spaces at
    // either end, hex, a doubled sign and a sign after the digits are all refused.
    const Case cases[] = {
        {"15", true, 15.0},     {"-2.5", true, -2.5}, {"+3", true, 3.0},   {".5", true, 0.5},
        {"7.", true, 7.0},      {"12,9", true, 12.0}, {"4,", true, 4.0},   {"", false, 0},
        {"-", false, 0},        {".", false, 0},      {"1.2.3", false, 0}, {"1e3", false, 0},
        {"inf", false, 0},      {"nan", false, 0},    {" 5", false, 0},    {"5 ", false, 0},
        {"0x10", false, 0},     {"--1", false, 0},    {"1-", false, 0},
        {"1234567890123456789012345", false, 0},  // longer than a field holds
    };
    for (const Case& c : cases) {
        const std::optional<double> parsed = number_text::parse(c.text);
        EXPECT_EQ(parsed.has_value(), c.valid) << '"' << c.text << '"';
        // The parsed value is compared only when the test expects success and parsing gave one, so
        // a wrong verdict is reported once by the check above.
        if (parsed && c.valid) {
            EXPECT_DOUBLE_EQ(*parsed, c.value) << c.text;
        }
    }
    // A value outside the range yields nothing. An empty range gives 0 so that no division by zero
    // takes place, and -50 in -100..100 is 50/200 = 0.25.
    EXPECT_FALSE(number_text::fractionInRange(31.0, 0.0f, 30.0f));
    EXPECT_EQ(number_text::fractionInRange(5.0, 5.0f, 5.0f), 0.0f);  // an empty range gives 0
    EXPECT_EQ(number_text::fractionInRange(-50.0, -100.0f, 100.0f), 0.25f);
}

TEST(ValueReadout, TypingIntoItSetsTheShownParameterOrKeepsTheOldText) {
    struct Case {
        const char* typed;
        bool accepted;
    };
    const float startValue = 0.2f;
    // The parameter's curve is read from the shared tables, so the expected stored value can be
    // worked out from the shown value.
    const uint8_t curve = Vx_ParameterTables::shared().valueCurve(kFilterEnvAttack);
    for (const Case& c : {Case{"15", true}, Case{"250", false}, Case{"1e1", false}, Case{"inf", false}, Case{"-1", false}}) {
        EditorFixture f;
        f.plugin().setParameter(kFilterEnvAttack, startValue);
        f.open();
        showPanelsOf(f, kFilterEnvAttack);
        // Clicking the control makes it the parameter the readout shows and edits.
        f.click(kFilterEnvAttack);
        f.ticks(1);
        const std::string before = valueReadout(f).text();
        ASSERT_FALSE(before.empty());
        f.click(Vx_GUI_Editor::kValueReadoutId);
        ASSERT_NE(f.frame().textEditor(), nullptr);
        // Twelve backspaces clear the readout's old text before the new number is typed.
        for (int i = 0; i < 12; ++i) f.frame().keyDown(ui::kKeyBackspace, 0);
        f.type(c.typed);
        f.frame().keyDown(ui::kKeyEnter, 0);
        f.ticks(1);
        // Enter closes the text editor whether or not the number is taken.
        EXPECT_EQ(f.frame().textEditor(), nullptr);
        if (c.accepted) {
            // "15" is accepted and is expected to be stored as the curve's inverse of 0.5. The
            // readout then shows it with three decimals.
            EXPECT_FLOAT_EQ(f.plugin().getParameter(kFilterEnvAttack), value_curve::invert(curve, 0.5f)) << c.typed;
            EXPECT_EQ(valueReadout(f).text(), "15.000");
        } else {
            // A number that is too large, written with an exponent, infinite or negative leaves
            // both the parameter and the shown text as they were.
            EXPECT_FLOAT_EQ(f.plugin().getParameter(kFilterEnvAttack), startValue) << c.typed;
            EXPECT_EQ(valueReadout(f).text(), before) << c.typed;
        }
    }
}

TEST(Readouts, FollowThePointerOverControlsAndTheControlBeingEdited) {
    EditorFixture f;
    f.plugin().setParameter(kMasterVolume, 0.5f);
    f.open();
    f.moveTo(f.centreOf(kMasterVolume));
    f.ticks(1);
    EXPECT_EQ(nameReadout(f).text(), "Master Volume");
    // Master Volume uses a square curve over 0..100, so 0.5 shows as 0.5² × 100 = 25.000.
    EXPECT_EQ(valueReadout(f).text(), "25.000");
    // The readout follows a host change to the parameter it shows, on the next tick, without the
    // pointer moving.
    f.plugin().setParameter(kMasterVolume, 1.0f);  // an automated change of the shown parameter
    f.ticks(1);
    EXPECT_EQ(valueReadout(f).text(), "100.000");
    // Hovering over another control moves the name readout to that control at once, before any
    // tick.
    f.moveTo(f.centreOf(kBender));
    EXPECT_EQ(nameReadout(f).text(), "Bender");
}

TEST(VersionStore, ItsChangeMakesTheHostReadItsDisplaysAgain) {
    EditorFixture f;
    f.open();
    f.ticks(1);
    const int before = testHostLog().displayUpdates;
    // Changing the version store makes the host re-read its displays exactly once. The three
    // further ticks check that no repeat follows.
    f.plugin().setParameter(kVersion, 0.5f);
    f.ticks(1);
    EXPECT_EQ(testHostLog().displayUpdates, before + 1);
    f.ticks(3);
    EXPECT_EQ(testHostLog().displayUpdates, before + 1);
}

TEST(ProgramName, ARightClickRenamesTheProgramInPlace) {
    EditorFixture f;
    f.open();
    const ui::Point at = f.centreOf(Vx_GUI_Editor::kProgramNameId);
    // A right click on the program name opens a text editor in place, rather than a MIDI-learn
    // request.
    f.press(at, ui::MouseButton::Right);
    f.release(at, ui::MouseButton::Right);
    ASSERT_NE(f.frame().textEditor(), nullptr);
    // Forty backspaces clear the old name before the new one is typed.
    for (int i = 0; i < 40; ++i) f.frame().keyDown(ui::kKeyBackspace, 0);
    f.type("Night Bells");
    f.frame().keyDown(ui::kKeyEnter, 0);
    f.ticks(1);
    // Enter renames the current program in the plugin, and the name display shows the new name.
    EXPECT_EQ(f.plugin().currentProgramName(), "Night Bells");
    EXPECT_EQ(dynamic_cast<Vx_GUI_TextOnly*>(f.editor().control(Vx_GUI_Editor::kProgramNameId))->text(), "Night Bells");
}

}  // namespace
