// MIDI learn from the window: a right click arms the panel beside the
// pointer, what the plug-in hears shows as the candidate, and assigning binds
// it in every program, so the controller keeps moving its parameter.
#include <gtest/gtest.h>

#include <cstring>

#include "editor/controls/AssignMidiCC.h"
#include "editor/controls/Panel.h"
#include "editor/editor_fixture.h"
#include "support/plugin_fixture.h"

namespace {

constexpr int kMasterTune = 5;  // a knob the shipped map leaves unbound
constexpr int kPanel = Vx_AssignMidiCC::kPanelId;

// A plug-in that plays (so MIDI arrives as a host sends it) with its editor open at `size`.
struct LearnRig {
    RecordingPlugin plugin{{kMasterTune}};
    EditorFixture f{*plugin, synthetic_assets::lookup};
    explicit LearnRig(float size = 0.0f) { f.open(size); }

    Vx_AssignMidiCC& learn() { return *f.editor().midiLearnControl(); }
    Vx_GUI_Panel& panel() { return *f.editor().panel(kPanel); }
    // After the events are handed over, one block is run so the plug-in handles the MIDI inside a
    // block, as under a host.
    void send(std::vector<MidiList::Message> messages) {
        MidiList list(std::move(messages));
        plugin->processEvents(list.get());
        plugin.runBlock();
    }
    void rightClick(int id) { f.press(f.centreOf(id), ui::MouseButton::Right); }
    void clickCentreOf(const ui::Rect& r) { f.clickAt({r.left + r.width() / 2, r.top + r.height() / 2}); }
    // The controller map of every program, as the bank chunk carries it.
    std::vector<int> entryInEveryProgram(int id) {
        void* data = nullptr;
        const int32_t size = plugin->getChunk(&data, false);
        std::vector<ProgramRecord> bank(kProgramCount);
        EXPECT_EQ(size, static_cast<int32_t>(bank.size() * sizeof(ProgramRecord)));
        std::memcpy(bank.data(), data, sizeof(ProgramRecord) * bank.size());
        std::vector<int> entries;
        for (const ProgramRecord& record : bank) entries.push_back(record.controllerMap[static_cast<std::size_t>(id)]);
        return entries;
    }
};

// Before arming, the parameter is unbound (-1), the panel is hidden and no controller has been
// heard.
TEST(MidiLearn, ARightClickShowsThePanelWithTheParameterAndWhatItHearsWhileArmed) {
    LearnRig rig;
    ASSERT_EQ(rig.plugin->controllerOf(kMasterTune), -1);
    ASSERT_FALSE(rig.panel().showing());
    rig.rightClick(kMasterTune);
    EXPECT_TRUE(rig.panel().showing());
    EXPECT_EQ(rig.learn().parameterId(), kMasterTune);
    EXPECT_EQ(Vx_AssignMidiCC::candidateText(rig.learn().candidate()), " None ");
    EXPECT_EQ(rig.plugin->lastController(), -1);

    struct Heard {
        std::vector<MidiList::Message> midi;
        const char* shown;
    };
    // 0xB0 is a control change on channel 1. CC 99 = 8 and CC 98 = 1 select NRPN 8 x 128 + 1 =
    // 1025, and CC 6 sends its data.
    const Heard heard[] = {
        {{{0, 0xB0, 74, 100}}, "CC: 74"},
        {{{0, 0xB0, 99, 8}, {0, 0xB0, 98, 1}, {0, 0xB0, 6, 64}}, "nrpn: 1025"},  // NRPN 8 x 128 + 1
        {{{0, 0xB0, 1, 20}}, "CC: 1"},                                          // the last one wins
    };
    for (const Heard& h : heard) {
        rig.send(h.midi);
        rig.f.ticks(1);
        EXPECT_EQ(Vx_AssignMidiCC::candidateText(rig.learn().candidate()), h.shown);
    }
}

// The list has 129 items, "None" plus CC 0..127, so item n is CC n-1: item 8 reads "CC 7". Items
// 0..25 fill the first column, and item 26 starts the second at the same top.
TEST(MidiLearn, AControllerChosenFromTheListIsBoundInEveryProgramAndThePanelLeaves) {
    LearnRig rig;
    rig.rightClick(kMasterTune);
    rig.clickCentreOf(rig.learn().controllerArea());
    ui::PopupMenu* menu = rig.f.frame().menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items().size(), 129u);
    EXPECT_EQ(menu->items()[0].text, "None");
    EXPECT_TRUE(menu->items()[0].checked);
    EXPECT_EQ(menu->items()[8].text, "CC 7");
    // Columns of 26: "CC 25" ends the first column, "CC 26" heads the second beside "None".
    EXPECT_EQ(menu->itemRect(26).top, menu->itemRect(0).top);
    EXPECT_GT(menu->itemRect(26).left, menu->itemRect(0).left);
    rig.clickCentreOf(menu->itemRect(8));
    EXPECT_EQ(rig.learn().candidate(), 7);

    // Assigning writes 7 into every program. showing() drops at once, while isShown() is checked
    // only after 200 ticks, once the panel has left.
    rig.clickCentreOf(rig.learn().assignArea());
    EXPECT_EQ(rig.entryInEveryProgram(kMasterTune), std::vector<int>(kProgramCount, 7));
    EXPECT_FALSE(rig.panel().showing());
    rig.f.ticks(200);
    EXPECT_FALSE(rig.panel().isShown());

    // Armed again, the list checks the binding; "None" and assign unbinds everywhere.
    rig.rightClick(kMasterTune);
    EXPECT_EQ(rig.learn().candidate(), 7);
    rig.clickCentreOf(rig.learn().controllerArea());
    ASSERT_NE(rig.f.frame().menu(), nullptr);
    EXPECT_TRUE(rig.f.frame().menu()->items()[8].checked);
    // Choosing item 0 ("None") and assigning writes -1 into every program.
    rig.clickCentreOf(rig.f.frame().menu()->itemRect(0));
    rig.clickCentreOf(rig.learn().assignArea());
    EXPECT_EQ(rig.entryInEveryProgram(kMasterTune), std::vector<int>(kProgramCount, -1));
}

TEST(MidiLearn, TheNameControllerAndAssignFieldsLieOnThePanelsArtAtEverySize) {
    for (const float size : {0.0f, 0.5f, 1.0f}) {
        // A default Source uses the shipped art, so the field rects come from the real panel image
        // at each size.
        EditorFixture f(Vx_ImageCache::Source{});  // the shipped art
        f.open(size);
        const Vx_AssignMidiCC& learn = *f.editor().midiLearnControl();
        const ui::Rect own = learn.frameRect();
        for (const ui::Rect& field : {learn.nameArea(), learn.controllerArea(), learn.assignArea()}) {
            EXPECT_FALSE(field.empty()) << size;
            EXPECT_EQ(field.intersect(own), field) << size;
        }
    }
}

// The panel is shown without a MIDI learn request, so no parameter is armed. The controller area
// opens no menu, and assign neither binds nor hides the panel.
TEST(MidiLearn, ClicksDoNothingUntilAParameterIsArmed) {
    LearnRig rig;
    rig.f.editor().panel(kPanel)->show();  // shown without a request
    rig.f.ticks(1);
    rig.clickCentreOf(rig.learn().controllerArea());
    EXPECT_EQ(rig.f.frame().menu(), nullptr);
    rig.clickCentreOf(rig.learn().assignArea());
    EXPECT_TRUE(rig.panel().showing());
}

// The panel's top-left is the pointer minus half its size, pulled back inside the window. A
// pointer at width-1 would put the right edge past the window, so left becomes width-w; at (0,0)
// it stays at 0.
TEST(MidiLearn, ThePanelRestsCentredOnThePointerAndNeverLeavesTheWindow) {
    for (const float size : {0.0f, 1.0f}) {
        LearnRig rig(size);
        const int width = rig.f.frame().width();
        const int height = rig.f.frame().height();
        const int w = rig.panel().rect().width();
        const int h = rig.panel().rect().height();
        struct Case {
            ui::Point at;
            ui::Point topLeft;
        };
        const Case cases[] = {
            {{width / 2, height / 2}, {width / 2 - w / 2, height / 2 - h / 2}},
            {{width - 1, height - 1}, {width - w, height - h}},  // flush in the bottom-right corner
            {{0, 0}, {0, 0}},
            {{width - 1, 0}, {width - w, 0}},
        };
        for (const Case& c : cases) {
            rig.f.editor().midiLearnRequest(kMasterTune, c.at);
            rig.f.ticks(1);
            EXPECT_EQ(rig.panel().rect().left, c.topLeft.x) << size << " at " << c.at.x << "," << c.at.y;
            EXPECT_EQ(rig.panel().rect().top, c.topLeft.y) << size << " at " << c.at.x << "," << c.at.y;
        }
    }
}

TEST(MidiLearn, AfterAssigningThePanelLeavesByTheEdgeTheTickCountPicks) {
    struct Case {
        int ticks;
        const char* edge;
    };
    // Only these four tick counts before assigning are checked, and each one picks a different
    // edge of the window.
    for (const Case c : {Case{0, "left"}, Case{1, "right"}, Case{2, "top"}, Case{7, "bottom"}}) {
        LearnRig rig;
        rig.f.editor().midiLearnRequest(kMasterTune, {300, 200});
        rig.f.ticks(c.ticks);
        rig.clickCentreOf(rig.learn().assignArea());
        const ui::Rect away = rig.panel().away();
        // The away rect is sorted by which window edge it lies fully beyond; "inside" means it
        // does not leave.
        const std::string edge = away.right <= 0                       ? "left"
                                 : away.left >= rig.f.frame().width()  ? "right"
                                 : away.bottom <= 0                    ? "top"
                                 : away.top >= rig.f.frame().height()  ? "bottom"
                                                                       : "inside";
        EXPECT_EQ(edge, c.edge) << c.ticks;
    }
}

// The controller is heard at 64 and assigned. A CC is stored as its number; an NRPN is stored as
// 200 plus its number, so 1025 becomes 1225.
TEST(MidiLearn, ALearnedControllerMovesItsParameterAlsoAfterAProgramChange) {
    using Messages = std::vector<MidiList::Message>;
    struct Case {
        const char* name;
        int entry;
        Messages (*moveTo)(int value);  // the controller at value 0..127
    };
    const Case cases[] = {
        {"CC 74", 74, [](int value) { return Messages{{0, 0xB0, 74, value}}; }},
        {"NRPN 1025", 200 + 1025,
         [](int value) { return Messages{{0, 0xB0, 99, 8}, {0, 0xB0, 98, 1}, {0, 0xB0, 38, value}, {0, 0xB0, 6, value}}; }},
    };
    for (const Case& c : cases) {
        LearnRig rig;
        rig.rightClick(kMasterTune);
        rig.send(c.moveTo(64));
        rig.f.ticks(1);
        rig.clickCentreOf(rig.learn().assignArea());
        ASSERT_EQ(rig.plugin->controllerOf(kMasterTune), c.entry) << c.name;

        // 0xC0 is a program change. Moving the controller to 127 and then 0 must set the parameter
        // to 1.0 and then 0.0 in programs 5, 0 and 127, which shows the binding is in each of
        // them.
        for (const int program : {5, 0, 127}) {
            rig.send({{0, 0xC0, program, 0}});
            ASSERT_EQ(rig.plugin->getProgram(), program);
            for (const int value : {127, 0}) {
                rig.send(c.moveTo(value));
                EXPECT_FLOAT_EQ(rig.plugin->getParameter(kMasterTune), value / 127.0f) << c.name << " in " << program;
            }
        }
    }
}

}  // namespace
