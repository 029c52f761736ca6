// The envelope editor, the step editors and the on-screen keyboard, driven
// through the frame with the pointer; and their pictures in known states,
// compared with reviewed reference images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "editor/controls/Env_ADSR.h"
#include "editor/controls/GUI_KeyObject.h"
#include "editor/controls/GUI_Keyboard.h"
#include "editor/controls/Multi_Lev.h"
#include "editor/controls/Panel.h"
#include "editor/editor_fixture.h"
#include "plugin/parameter_tables.h"
#include "support/plugin_fixture.h"

namespace {

// Tests for the editor's displays, run through an EditorFixture. Each test writes parameters to
// the plugin, opens the editor and shows the panels around a control. It then sends pointer
// presses, moves and releases through the frame and checks the plugin's parameters, the host's
// automation log and the controls' own queries. Envelope expectations are written in display units
// and converted with valueShowing. Keyboard tests read note events from a RecordingPlugin, whose
// blocks must run before events can be taken. Picture tests copy a control's framebuffer area
// after a tick and compare it row by row with stored PNGs, or write those PNGs when the update
// variable is set.
constexpr int kFilterEnvelope = 436;  // bound to ids 63..70
constexpr int kSustain = 63, kAttack = 64, kDecay = 65, kRelease = 66, kDecayShape = 68;
constexpr int kAmpSeq = 438, kPitchSeq = 439, kFlexiA = 442;
// First parameter id of each step row. Step tests address bar b as first + b. The pitch row's id
// first + 16 is checked as a neighbour that edits must leave alone.
constexpr int kAmpSeqFirst = 246, kPitchSeqFirst = 170, kFlexiAFirst = 111;

// Walks from the control's parent up to the root and shows every Vx_GUI_Panel on the way, so a
// control nested in hidden panels becomes visible. One tick then lets the editor process the
// change before the caller reads positions or sends pointer events.
void showPanelsOf(EditorFixture& f, int id) {
    for (ui::View* v = f.editor().control(id)->parent(); v != nullptr; v = v->parent()) {
        if (auto* panel = dynamic_cast<Vx_GUI_Panel*>(v)) panel->show();
    }
    f.ticks(1);
}

// The normalised value that shows `shown` display units on element `id`.
float valueShowing(int id, float shown) {
    // Takes the fraction of displayMin..displayMax that `shown` lies at, then passes it through
    // the inverse of the element's value curve. For example, on a 0..100 display with a linear
    // curve, 60 gives 0.6.
    const Vx_ParameterTables& tables = Vx_ParameterTables::shared();
    const ElementDescriptor& d = *tables.descriptor(id);
    return value_curve::invert(tables.valueCurve(id), (shown - d.displayMin) / (d.displayMax - d.displayMin));
}

struct EnvelopeSetting {
    float sustain, attack, decay, release;
};

// The four values are written before open so the editor starts from them. The dynamic_cast result
// is dereferenced unchecked, so kFilterEnvelope must name a Vx_Env_ADSR control.
Vx_Env_ADSR& openEnvelope(EditorFixture& f, EnvelopeSetting s) {
    f.plugin().setParameter(kSustain, valueShowing(kSustain, s.sustain));
    f.plugin().setParameter(kAttack, valueShowing(kAttack, s.attack));
    f.plugin().setParameter(kDecay, valueShowing(kDecay, s.decay));
    f.plugin().setParameter(kRelease, valueShowing(kRelease, s.release));
    f.open();
    showPanelsOf(f, kFilterEnvelope);
    return *dynamic_cast<Vx_Env_ADSR*>(f.editor().control(kFilterEnvelope));
}

// Rounds each coordinate to the nearest pixel, with halves going away from zero: (10.5, 3.4)
// becomes (11, 3).
ui::Point pointOf(ui::PointF p) { return {static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))}; }

// Reads one of the envelope's quantities in display units: seconds for times, level units for
// sustain.
float shown(Vx_Env_ADSR& e, int which) { return e.quantity(which); }

// ---------------------------------------------------------------------------
// Envelope editor

TEST(EnvelopeEditor, TheReleaseIsDrawnFlatForItsFirstFifth) {
    EditorFixture f;
    Vx_Env_ADSR& envelope = openEnvelope(f, {60.0f, 1.0f, 1.0f, 2.0f});
    EXPECT_NEAR(shown(envelope, Vx_Env_ADSR::kAttack), 1.0f, 1e-3f);
    // Attack peaks at 100 at 1 s, decay reaches the sustain of 60 at 2 s, and the 2 s release ends
    // at 4 s. A fifth of the release is 0.4 s, so samples up to 2.39 s must still read 60, while
    // 2.5 s is already below it.
    for (const float t : {2.0f, 2.2f, 2.39f}) EXPECT_NEAR(envelope.levelAt(t), 60.0f, 0.05f) << t;
    EXPECT_LT(envelope.levelAt(2.5f), 59.0f);
    EXPECT_NEAR(envelope.levelAt(4.0f), 0.0f, 1e-3f);
    EXPECT_NEAR(envelope.levelAt(1.0f), 100.0f, 1e-3f);
}

TEST(EnvelopeEditor, EveryShapeRunsFromZeroToOne) {
    for (int shape = 0; shape < Vx_Env_ADSR::kShapes; ++shape) {
        // Every shape must start at 0 and end at 1. At the midpoint, shapes 1 and 3 give 0.25 and
        // 0.0625, shapes 2 and 4 mirror them at 0.75 and 0.9375, and any other shape gives 0.5.
        EXPECT_NEAR(Vx_Env_ADSR::shapeCurve(shape, 0.0f), 0.0f, 1e-6f) << shape;
        EXPECT_NEAR(Vx_Env_ADSR::shapeCurve(shape, 1.0f), 1.0f, 1e-6f) << shape;
        EXPECT_NEAR(Vx_Env_ADSR::shapeCurve(shape, 0.5f), shape == 1 ? 0.25f : shape == 2 ? 0.75f : shape == 3 ? 0.0625f
                                                                         : shape == 4 ? 0.9375f : 0.5f, 1e-6f) << shape;
    }
}

TEST(EnvelopeEditor, DraggingAHandleEditsItsTimeThroughTheOwningKnob) {
    EditorFixture f;
    Vx_Env_ADSR& envelope = openEnvelope(f, {50.0f, 2.0f, 2.0f, 4.0f});
    // The log is cleared so that only this drag's automation is counted; afterwards every logged
    // id must be the attack's.
    testHostLog().automated.clear();
    const ui::Point at = pointOf(envelope.handleCentre(Vx_Env_ADSR::kAttackHandle));
    f.press(at);
    EXPECT_EQ(envelope.draggedHandle(), Vx_Env_ADSR::kAttackHandle);
    f.moveTo({at.x + 20, at.y});
    // A 20 pixel move adds about 0.48 s to the 2 s attack, and the drag text shows the new time
    // while the handle is held.
    EXPECT_EQ(envelope.dragText(), "Attack:2.48");  // 8 s over 333 px: 0.024 s per pixel
    f.release({at.x + 20, at.y});
    EXPECT_EQ(envelope.draggedHandle(), Vx_Env_ADSR::kNoHandle);
    // The expected time uses the frame's real width rather than 333, so this check does not depend
    // on the layout.
    const float seconds = 2.0f + 20.0f * 8.0f / static_cast<float>(envelope.frameRect().width());
    EXPECT_NEAR(f.plugin().getParameter(kAttack), valueShowing(kAttack, seconds), 1e-4f);
    EXPECT_FALSE(testHostLog().automated.empty());
    EXPECT_TRUE(std::all_of(testHostLog().automated.begin(), testHostLog().automated.end(), [](int id) { return id == kAttack; }));
}

TEST(EnvelopeEditor, ShiftMakesADragTwentyTimesFinerAndControlFinerStill) {
    struct Case {
        uint32_t modifiers;
        float perPixel;  // seconds
    };
    // Each case uses a fresh fixture, so earlier drags leave nothing behind. Over 30 pixels the
    // decay grows by about 0.72 s with no modifier, 0.036 s with shift and 0.003 s with control.
    for (const Case& c : {Case{0, 8.0f / 333.0f}, Case{ui::kShift, 8.0f / 333.0f / 20.0f}, Case{ui::kControl, 0.0001f}}) {
        EditorFixture f;
        Vx_Env_ADSR& envelope = openEnvelope(f, {50.0f, 2.0f, 2.0f, 4.0f});
        const ui::Point at = pointOf(envelope.handleCentre(Vx_Env_ADSR::kDecayHandle));
        f.press(at);
        f.moveTo({at.x + 30, at.y}, c.modifiers);
        f.release({at.x + 30, at.y});
        EXPECT_NEAR(shown(envelope, Vx_Env_ADSR::kDecay), 2.0f + 30.0f * c.perPixel, 2e-3f) << c.modifiers;
    }
}

TEST(EnvelopeEditor, TheDecayHandleStopsAtTheSustainMaximum) {
    EditorFixture f;
    Vx_Env_ADSR& envelope = openEnvelope(f, {80.0f, 1.0f, 1.0f, 1.0f});
    const ui::Point at = pointOf(envelope.handleCentre(Vx_Env_ADSR::kDecayHandle));
    f.press(at);
    // Moving 300 pixels up passes the top, so sustain is held at its maximum and the drag text
    // must start with "Sustain:100 "; rfind at position 0 checks that prefix. The 900 pixel move
    // down then holds it at 0, both on screen and as the normalised value.
    f.moveTo({at.x, at.y - 300});
    EXPECT_EQ(envelope.dragText().rfind("Sustain:100 ", 0), 0u) << envelope.dragText();
    f.moveTo({at.x, at.y + 900});
    f.release({at.x, at.y + 900});
    EXPECT_FLOAT_EQ(shown(envelope, Vx_Env_ADSR::kSustain), 0.0f);
    EXPECT_FLOAT_EQ(f.plugin().getParameter(kSustain), 0.0f);
}

// Opens the segment menu over the decay and chooses item `item` of sub-menu `submenu`.
void chooseFromSegmentMenu(EditorFixture& f, Vx_Env_ADSR& envelope, int submenu, int item) {
    // The click lands midway between the attack and decay handles, 4 pixels above the frame's
    // bottom, which the envelope treats as segment 1. Hovering a row opens its sub-menu, and
    // hovering then clicking an item chooses it. The menu must close, and one tick later no
    // segment is still marked as edited.
    const ui::PointF decay = envelope.handleCentre(Vx_Env_ADSR::kDecayHandle);
    const ui::PointF attack = envelope.handleCentre(Vx_Env_ADSR::kAttackHandle);
    const ui::Point at{static_cast<int>((decay.x + attack.x) / 2), envelope.frameRect().bottom - 4};
    f.clickAt(at);
    ASSERT_EQ(envelope.editedSegment(), 1);
    ui::PopupMenu* menu = f.frame().menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items().size(), 4u);
    EXPECT_EQ(menu->items()[0].text, "Shapes");
    EXPECT_EQ(menu->items()[1].text, "Adjust Total Time");
    EXPECT_TRUE(menu->items()[2].separator);
    EXPECT_EQ(menu->items()[3].text, "Selector Size");
    const ui::Rect row = menu->itemRect(submenu);
    f.moveTo({row.left + 4, row.top + 3});
    ASSERT_NE(menu->submenu(), nullptr);
    const ui::Rect choice = menu->submenu()->itemRect(item);
    f.moveTo({choice.left + 4, choice.top + 3});
    f.clickAt({choice.left + 4, choice.top + 3});
    EXPECT_EQ(f.frame().menu(), nullptr);
    f.ticks(1);
    EXPECT_EQ(envelope.editedSegment(), -1);
}

TEST(EnvelopeEditor, TheSegmentMenuSetsTheShapeOfTheSegmentClicked) {
    EditorFixture f;
    Vx_Env_ADSR& envelope = openEnvelope(f, {50.0f, 1.0f, 1.0f, 1.0f});
    // Shape 1 is chosen, and the decay-shape parameter stores it as 1/8 of its range.
    chooseFromSegmentMenu(f, envelope, 0, 1);  // "EXP"
    EXPECT_FLOAT_EQ(shown(envelope, Vx_Env_ADSR::kDecayShape), 1.0f);
    EXPECT_FLOAT_EQ(f.plugin().getParameter(kDecayShape), 1.0f / 8.0f);
}

TEST(EnvelopeEditor, AdjustingTheTotalTimeKeepsEachTimeInItsRange) {
    EditorFixture f;
    Vx_Env_ADSR& envelope = openEnvelope(f, {50.0f, 20.0f, 3.0f, 5.0f});
    // At 200% the decay goes 3 to 6 s and the release 5 to 10 s, but the 20 s attack stops at its
    // 30 s maximum, which is a normalised value of 1.
    chooseFromSegmentMenu(f, envelope, 1, 8);  // "200%"
    EXPECT_NEAR(shown(envelope, Vx_Env_ADSR::kAttack), 30.0f, 1e-3f);  // not 40
    EXPECT_NEAR(shown(envelope, Vx_Env_ADSR::kDecay), 6.0f, 1e-3f);
    EXPECT_NEAR(shown(envelope, Vx_Env_ADSR::kRelease), 10.0f, 1e-3f);
    EXPECT_FLOAT_EQ(f.plugin().getParameter(kAttack), 1.0f);
}

TEST(EnvelopeEditor, TheSelectorSizeChangesTheHandles) {
    EditorFixture f;
    Vx_Env_ADSR& envelope = openEnvelope(f, {50.0f, 1.0f, 1.0f, 1.0f});
    // Item 5 of the selector size sub-menu gives (5 + 2) * 2 = 14 pixel handles.
    chooseFromSegmentMenu(f, envelope, 3, 5);  // "F"
    EXPECT_EQ(envelope.handleSizePixels(), (5 + 2) * 2);
}

TEST(EnvelopeEditor, ZeroTimesAndAPointerFarOutsideStayInRange) {
    EditorFixture f;
    // With all times at zero, levelAt must still return a finite value, and a tick draws the
    // editor in that state. The release handle is then dragged 30000 pixels each way; it must stay
    // within 0..30 s, and all four parameters within 0..1.
    Vx_Env_ADSR& envelope = openEnvelope(f, {50.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(std::isfinite(envelope.levelAt(0.5f)));
    f.ticks(1);  // draws
    const ui::Point at = pointOf(envelope.handleCentre(Vx_Env_ADSR::kReleaseHandle));
    f.press(at);
    ASSERT_EQ(envelope.draggedHandle(), Vx_Env_ADSR::kReleaseHandle);
    f.moveTo({at.x + 30000, at.y});
    f.moveTo({at.x - 30000, at.y - 30000});
    f.release({at.x - 30000, at.y});
    EXPECT_GE(shown(envelope, Vx_Env_ADSR::kRelease), 0.0f);
    EXPECT_LE(shown(envelope, Vx_Env_ADSR::kRelease), 30.0f);
    for (const int id : {kSustain, kAttack, kDecay, kRelease}) {
        EXPECT_GE(f.plugin().getParameter(id), 0.0f);
        EXPECT_LE(f.plugin().getParameter(id), 1.0f);
    }
}

// ---------------------------------------------------------------------------
// Step editors

Vx_Multi_Lev& openSteps(EditorFixture& f, int id) {
    f.open();
    showPanelsOf(f, id);
    return *dynamic_cast<Vx_Multi_Lev*>(f.editor().control(id));
}

// The point's x is the centre of the bar: for a 160 pixel width, 16 bars and bar 2, that is left +
// 5 * 160 / 32 = left + 25. Its y is level 1 at the top and 0 at the bottom, rounded to a pixel.
ui::Point barPoint(Vx_Multi_Lev& steps, int bar, float level) {
    const ui::Rect r = steps.frameRect();
    return {r.left + (2 * bar + 1) * r.width() / (2 * steps.bars()),
            r.top + static_cast<int>(std::lround((1.0f - level) * static_cast<float>(r.height())))};
}

TEST(StepEditor, OnOffStepsToggleOnAClickAndADragDoesNothing) {
    EditorFixture f;
    for (int i = 0; i < 16; ++i) f.plugin().setParameter(kAmpSeqFirst + i, 0.0f);
    Vx_Multi_Lev& steps = openSteps(f, kAmpSeq);
    ASSERT_TRUE(steps.onOffSteps());
    // In on/off mode a press on bar 2 toggles it on, wherever on the bar it lands. The drag on to
    // bar 5 changes no other bar and shows no text. A second click, low on the bar, toggles it off
    // again.
    f.press(barPoint(steps, 2, 0.5f));
    f.moveTo(barPoint(steps, 5, 0.9f));
    f.release(barPoint(steps, 5, 0.9f));
    EXPECT_EQ(f.plugin().getParameter(kAmpSeqFirst + 2), 1.0f);
    for (const int bar : {3, 4, 5}) EXPECT_EQ(f.plugin().getParameter(kAmpSeqFirst + bar), 0.0f) << bar;
    EXPECT_EQ(steps.text(), "");
    f.clickAt(barPoint(steps, 2, 0.1f));
    EXPECT_EQ(f.plugin().getParameter(kAmpSeqFirst + 2), 0.0f);
}

TEST(StepEditor, DrawingModePaintsEveryBarThePointerPassesOver) {
    EditorFixture f;
    for (int i = 0; i < 16; ++i) f.plugin().setParameter(kPitchSeqFirst + i, 0.5f);
    Vx_Multi_Lev& steps = openSteps(f, kPitchSeq);
    ASSERT_TRUE(steps.drawingMode());
    f.press(barPoint(steps, 1, 0.25f));
    EXPECT_EQ(steps.editedBar(), 1);
    // At level 0.25 on a -12..12 step the text reads 0.25 * 24 - 12 = -6, and bars are numbered
    // from 1 in the text.
    EXPECT_EQ(steps.text(), "Level 2: -6");  // in the step's own units, -12..12
    f.moveTo(barPoint(steps, 6, 0.75f));     // one move across five bars
    f.release(barPoint(steps, 6, 0.75f));
    for (int bar = 1; bar <= 6; ++bar) {
        // A single move from bar 1 at 0.25 to bar 6 at 0.75 fills the bars in between along a
        // straight line. Bar b gets 0.25 + 0.5 * (b - 1) / 5, so bar 3 gets 0.45. Bar 7 keeps its
        // 0.5.
        const float expected = 0.25f + 0.5f * static_cast<float>(bar - 1) / 5.0f;
        EXPECT_NEAR(f.plugin().getParameter(kPitchSeqFirst + bar), expected, 0.02f) << bar;
    }
    EXPECT_FLOAT_EQ(f.plugin().getParameter(kPitchSeqFirst + 7), 0.5f);
    EXPECT_EQ(steps.editedBar(), -1);
}

TEST(StepEditor, WithoutDrawingModeADragMovesThePressedBarRelatively) {
    struct Case {
        uint32_t modifiers;
        int up;
        float moved;
    };
    // A `moved` of -1 means the change is worked out from the frame height: 10 pixels times 1 /
    // height. Shift moves 0.001 per pixel (0.01 over 10 pixels) and control 0.00001 per pixel
    // (0.001 over 100 pixels). The press alone must leave the value unchanged.
    for (const Case& c : {Case{0, 10, -1.0f}, Case{ui::kShift, 10, 0.01f}, Case{ui::kControl, 100, 0.001f}}) {
        EditorFixture f;
        for (int i = 0; i < 9; ++i) f.plugin().setParameter(kFlexiAFirst + i, 0.5f);
        Vx_Multi_Lev& steps = openSteps(f, kFlexiA);
        ASSERT_FALSE(steps.drawingMode());
        const float perPixel = 1.0f / static_cast<float>(steps.frameRect().height());
        const ui::Point at = barPoint(steps, 3, 0.9f);  // where on the bar does not matter
        f.press(at);
        EXPECT_FLOAT_EQ(f.plugin().getParameter(kFlexiAFirst + 3), 0.5f);
        f.moveTo({at.x, at.y - c.up}, c.modifiers);
        f.release({at.x, at.y - c.up});
        const float moved = c.moved < 0.0f ? static_cast<float>(c.up) * perPixel : c.moved;
        EXPECT_NEAR(f.plugin().getParameter(kFlexiAFirst + 3), 0.5f + moved, 1e-5f) << c.modifiers;
    }
}

TEST(StepEditor, APointerOutsideTheControlWritesOnlyItsOwnBars) {
    EditorFixture f;
    for (int i = 0; i < 16; ++i) f.plugin().setParameter(kPitchSeqFirst + i, 0.5f);
    const float neighbourBefore = f.plugin().getParameter(kPitchSeqFirst + 16);
    Vx_Multi_Lev& steps = openSteps(f, kPitchSeq);
    const ui::Rect r = steps.frameRect();
    f.press(barPoint(steps, 14, 0.5f));
    // Dragging far up and right from bar 14, then far down and left, holds the last bar at 1 and
    // the first at 0. The parameter just after the row keeps its value.
    f.moveTo({r.right + 500, r.top - 500});
    f.moveTo({r.left - 500, r.bottom + 500});
    f.release({r.left - 500, r.bottom + 500});
    EXPECT_FLOAT_EQ(f.plugin().getParameter(kPitchSeqFirst + 15), 1.0f);
    EXPECT_FLOAT_EQ(f.plugin().getParameter(kPitchSeqFirst), 0.0f);
    EXPECT_FLOAT_EQ(f.plugin().getParameter(kPitchSeqFirst + 16), neighbourBefore);
}

TEST(StepEditor, RotationTurnsTheRowWithoutHostAutomationAndTheCounterLightsAStep) {
    EditorFixture f;
    for (int i = 0; i < 16; ++i) f.plugin().setParameter(kPitchSeqFirst + i, static_cast<float>(i) / 16.0f);
    Vx_Multi_Lev& steps = openSteps(f, kPitchSeq);
    testHostLog().automated.clear();
    // With a value of 1, rotating left moves each step one place towards the start: step 0 takes
    // the old step 1 (1/16), and step 15 takes the old step 0 (0). The next right rotation undoes
    // this, and a value of 0.5 is ignored. No rotation may appear as host automation.
    steps.notify(nullptr, {0, Vx_Multi_Lev::kRotateLeftCode, nullptr, 1.0f});
    EXPECT_FLOAT_EQ(f.plugin().getParameter(kPitchSeqFirst), 1.0f / 16.0f);
    EXPECT_FLOAT_EQ(f.plugin().getParameter(kPitchSeqFirst + 15), 0.0f);
    steps.notify(nullptr, {0, Vx_Multi_Lev::kRotateRightCode, nullptr, 1.0f});
    steps.notify(nullptr, {0, Vx_Multi_Lev::kRotateRightCode, nullptr, 0.5f});  // only a value of 1 turns it
    EXPECT_FLOAT_EQ(f.plugin().getParameter(kPitchSeqFirst), 0.0f);
    EXPECT_TRUE(testHostLog().automated.empty());

    // A posted position of 3.2 lights bar 3, and -0.8, before the first step, lights none. The
    // tick is needed to deliver each post to the display.
    f.plugin().editorMailbox().postDisplay(kPitchSeq, 3.2f);
    f.ticks(1);
    EXPECT_EQ(steps.highlightedBar(), 3);
    f.plugin().editorMailbox().postDisplay(kPitchSeq, -0.8f);  // before the first step
    f.ticks(1);
    EXPECT_EQ(steps.highlightedBar(), -1);
}

// ---------------------------------------------------------------------------
// On-screen keyboard

ui::Point keyPoint(Vx_GUI_Keyboard& keyboard, int note) {
    // Clicks go 3 pixels in from the key's left edge and 4 pixels above its bottom edge.
    const ui::Rect r = keyboard.key(note)->frameRect();
    return {r.left + 3, r.bottom - 4};
}

std::vector<int> notesSent(RecordingPlugin& plugin) {
    // Two blocks are run before the events are taken. Each event's low byte is the status and bits
    // 8..14 hold the note: 0x3C90 decodes to a note-on for 60, recorded as +60. Every other status
    // is recorded as the negated note.
    plugin.runBlock();
    plugin.runBlock();
    std::vector<int> notes;
    for (const ParameterEvent& e : plugin.take()) {
        const int status = e.integer & 0xF0;
        const int note = e.integer >> 8 & 0x7F;
        notes.push_back(status == 0x90 ? note : -note);
    }
    return notes;
}

TEST(Keyboard, TheLowestAndHighestKeysPlayNotes36And96) {
    // The keyboard spans notes 36 to 96, with no keys for 35 or 97. Each click is a press and a
    // release, so every note's on is followed by its off.
    RecordingPlugin plugin({param_id::kKeyboardNotes});
    EditorFixture f(*plugin, synthetic_assets::lookup);
    f.open();
    Vx_GUI_Keyboard& keyboard = *f.editor().keyboards().front();
    for (const int note : {36, 96}) {
        ASSERT_NE(keyboard.key(note), nullptr) << note;
        f.clickAt(keyPoint(keyboard, note));
    }
    EXPECT_EQ(keyboard.key(35), nullptr);
    EXPECT_EQ(keyboard.key(97), nullptr);
    EXPECT_EQ(notesSent(plugin), (std::vector<int>{36, -36, 96, -96}));
}

TEST(Keyboard, LatchModeTogglesNotesAndNothingIsLeftSounding) {
    RecordingPlugin plugin({param_id::kKeyboardNotes});
    EditorFixture f(*plugin, synthetic_assets::lookup);
    f.open();
    Vx_GUI_Keyboard& keyboard = *f.editor().keyboards().front();
    keyboard.press(1, -1);  // the latch key
    ASSERT_TRUE(keyboard.latched());
    // While latched, a click toggles a note: 60 and 64 sound until 60 is clicked again. Turning
    // the latch off then sends the off for the one still held, 64, and unlights it.
    f.clickAt(keyPoint(keyboard, 60));
    f.clickAt(keyPoint(keyboard, 64));
    EXPECT_TRUE(keyboard.key(60)->lit());
    f.clickAt(keyPoint(keyboard, 60));  // a second click releases it
    EXPECT_EQ(notesSent(plugin), (std::vector<int>{60, 64, -60}));
    keyboard.setLatch(false);
    EXPECT_EQ(notesSent(plugin), (std::vector<int>{-64}));
    EXPECT_FALSE(keyboard.key(64)->lit());

    keyboard.setLatch(true);
    f.clickAt(keyPoint(keyboard, 67));
    // A program change with a latched note must leave 67 no longer held after the fade and a tick,
    // and must send exactly one off for it.
    plugin->setProgram(2);
    for (int i = 0; i < 80; ++i) plugin.runBlock();  // past the program's fade
    f.ticks(1);
    EXPECT_FALSE(keyboard.held(67));
    const std::vector<int> sent = notesSent(plugin);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), -67), 1);
    f.clickAt(keyPoint(keyboard, 72));
    // Closing the editor must end the latched 72, and its off is the last event sent.
    f.editor().close();
    const std::vector<int> atClose = notesSent(plugin);
    EXPECT_EQ(atClose.back(), -72);
}

// ---------------------------------------------------------------------------
// Pictures in known states

std::filesystem::path referenceFolder() { return std::filesystem::path(ORVALIS_TEST_SOURCE_DIR) / "editor" / "reference"; }

// The pixels of a control compared with a stored picture. With
// ORVALIS_UPDATE_REFERENCES set the picture is written instead, for review.
void expectPictureMatches(EditorFixture& f, int id, const std::string& name) {
    // The tick draws the frame first. The control's rectangle is clipped to the frame, and its
    // rows are copied into a packed buffer of width times height pixels.
    f.ticks(1);
    const ui::Rect r = f.editor().control(id)->frameRect().intersect({0, 0, f.frame().width(), f.frame().height()});
    ASSERT_FALSE(r.empty());
    std::vector<uint32_t> pixels;
    for (int y = r.top; y < r.bottom; ++y) {
        const uint32_t* row = f.frame().framebuffer().row(y);
        pixels.insert(pixels.end(), row + r.left, row + r.right);
    }
    const std::filesystem::path path = referenceFolder() / (name + ".png");
    // In update mode the PNG is written and the function returns without comparing anything.
    if (std::getenv("ORVALIS_UPDATE_REFERENCES") != nullptr) {
        std::filesystem::create_directories(referenceFolder());
        const std::vector<uint8_t> file = synthetic_assets::encodePng(r.width(), r.height(), pixels.data(), r.width());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path << " is missing: run with ORVALIS_UPDATE_REFERENCES=1 and review it";
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ui::Bitmap reference = ui::Bitmap::decode(file);
    ASSERT_EQ(reference.width(), r.width()) << name;
    ASSERT_EQ(reference.height(), r.height()) << name;
    int differing = 0;
    // Counts rows that contain any differing pixel, not pixels; a count of 3 means three rows
    // differ.
    for (int y = 0; y < r.height(); ++y) {
        differing += static_cast<int>(std::mismatch(reference.row(y), reference.row(y) + r.width(),
                                                    pixels.data() + static_cast<std::size_t>(y) * r.width()).first !=
                                      reference.row(y) + r.width());
    }
    // The current picture goes to the temporary folder for comparison. ADD_FAILURE does not stop
    // the test, so later pictures in the same test are still checked.
    if (differing > 0) {
        const std::filesystem::path actual = std::filesystem::temp_directory_path() / (name + "-actual.png");
        const std::vector<uint8_t> out = synthetic_assets::encodePng(r.width(), r.height(), pixels.data(), r.width());
        std::ofstream(actual, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
        ADD_FAILURE() << name << ": " << differing << " rows differ from " << path << "; drawn now: " << actual;
    }
}

TEST(DisplayPictures, EnvelopeEditorWhileItsDecayHandleIsDragged) {
    EditorFixture f;
    // Both shape parameters are set before the editor opens. The first picture shows the envelope
    // at rest, and the second is taken while the decay handle is held 10 pixels right and 6 pixels
    // up. The release afterwards ends the drag.
    f.plugin().setParameter(kDecayShape, 1.0f / 8.0f);
    f.plugin().setParameter(kDecayShape + 1, 6.0f / 8.0f);
    Vx_Env_ADSR& envelope = openEnvelope(f, {55.0f, 0.6f, 1.4f, 2.5f});
    expectPictureMatches(f, kFilterEnvelope, "envelope_editor");
    const ui::Point at = pointOf(envelope.handleCentre(Vx_Env_ADSR::kDecayHandle));
    f.press(at);
    f.moveTo({at.x + 10, at.y - 6});
    expectPictureMatches(f, kFilterEnvelope, "envelope_editor_dragged");
    f.release({at.x + 10, at.y - 6});
}

TEST(DisplayPictures, StepEditorsInKnownStates) {
    EditorFixture f;
    for (int i = 0; i < 16; ++i) {
        // Pitch step i gets ((i * 5) mod 16) / 15: i = 3 gives 1 and i = 4 gives 4/15. Every third
        // amp step is on.
        f.plugin().setParameter(kPitchSeqFirst + i, static_cast<float>((i * 5) % 16) / 15.0f);
        f.plugin().setParameter(kAmpSeqFirst + i, i % 3 == 0 ? 1.0f : 0.0f);
    }
    Vx_Multi_Lev& pitch = openSteps(f, kPitchSeq);
    // The posted position 5.2 is delivered by the tick inside the first picture call, so the pitch
    // picture shows bar 5 lit while bar 9 is pressed at level 0.3.
    f.plugin().editorMailbox().postDisplay(kPitchSeq, 5.2f);
    expectPictureMatches(f, kAmpSeq, "amp_steps");
    f.press(barPoint(pitch, 9, 0.3f));
    expectPictureMatches(f, kPitchSeq, "pitch_steps_edited");
    f.release(barPoint(pitch, 9, 0.3f));
}

}  // namespace
