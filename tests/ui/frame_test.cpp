// The frame: which view a press goes to, the mouse kept by the view that took
// the press, redraw of marked areas only, the pop-up menu and text editing
// drawn in the window, tooltips, and letting go of everything at close.
#include <gtest/gtest.h>

#include "support/synthetic_assets.h"
#include "ui/frame.h"

namespace {

// A view that records what reaches it.
class Probe : public ui::View {
public:
    // The default answer, Captured, makes a press keep the mouse. The log records each event's x,
    // so a test can compare the whole sequence as one string.
    Probe(ui::Rect rect, ui::MouseResult answer = ui::MouseResult::Captured) : View(rect), answer_(answer) {}
    ui::MouseResult onMouseDown(const ui::MouseEvent& event) override {
        log += "down" + std::to_string(event.position.x) + " ";
        return answer_;
    }
    void onMouseMove(const ui::MouseEvent& event) override { log += "move" + std::to_string(event.position.x) + " "; }
    void onMouseUp(const ui::MouseEvent&) override { log += "up "; }
    void onMouseCancel() override { log += "cancel "; }
    void onIdle() override { ++ticks; }
    // Fills its area with opaque red, so a test can tell where the view was redrawn.
    void draw(ui::DrawContext& context) override { context.fillRect(frameRect(), {255, 0, 0, 255}); }
    std::string log;
    int ticks = 0;

private:
    ui::MouseResult answer_;
};

// A mouse event at window position (x, y), with the left button unless told otherwise.
ui::MouseEvent at(int x, int y, ui::MouseButton button = ui::MouseButton::Left) {
    ui::MouseEvent e;
    e.position = {x, y};
    e.button = button;
    return e;
}

// The face is loaded once per test binary through the static, and each call wraps it in a new
// 12-point font.
std::shared_ptr<const ui::Font> testFont() {
    static auto face = ui::FontFace::load(synthetic_assets::lookup("LiberationSans-Regular.ttf"));
    return std::make_shared<const ui::Font>(face, 12.0f);
}

// The front view was added later and overlaps the back one over x 50..100, so it takes the press
// at 60. After capture, even a move outside its rectangle reaches it. The back view gets nothing,
// not even the final move over both views.
TEST(Frame, APressGoesToTheFrontViewAndTheDragStaysWithIt) {
    ui::Frame frame(200, 100);
    auto* back = frame.root().add(std::make_unique<Probe>(ui::Rect{0, 0, 100, 100}));
    auto* front = frame.root().add(std::make_unique<Probe>(ui::Rect{50, 0, 100, 100}));
    frame.mouseDown(at(60, 10));
    frame.mouseMove(at(150, 10));  // far outside the view: still its drag
    frame.mouseUp(at(150, 10));
    frame.mouseMove(at(60, 10));   // no button: a plain move over it
    EXPECT_EQ(front->log, "down60 move150 up move60 ");
    EXPECT_EQ(back->log, "");
}

// The child's rectangle is relative to the panel (0..20 becomes 100..120), yet events arrive in
// window coordinates, as down110 shows. A press on the panel's empty part does not fall through to
// the view beneath. Once the panel is hidden, neither it nor its child takes anything.
TEST(Frame, HiddenViewsTakeNothingAndAPanelHidesWhatLiesBeneath) {
    ui::Frame frame(200, 100);
    auto* beneath = frame.root().add(std::make_unique<Probe>(ui::Rect{0, 0, 200, 100}));
    auto* panel = frame.root().add(std::make_unique<ui::ViewContainer>(ui::Rect{100, 0, 200, 100}));
    auto* inPanel = panel->add(std::make_unique<Probe>(ui::Rect{0, 0, 20, 20}));  // at 100..120 in the window
    frame.mouseDown(at(110, 10));
    frame.mouseUp(at(110, 10));
    frame.mouseDown(at(150, 50));  // the panel's empty part
    frame.mouseUp(at(150, 50));
    EXPECT_EQ(inPanel->log, "down110 up ");
    EXPECT_EQ(beneath->log, "");

    panel->setVisible(false);
    frame.mouseDown(at(110, 10));
    frame.mouseUp(at(110, 10));
    EXPECT_EQ(inPanel->log, "down110 up ");
    EXPECT_EQ(beneath->log, "down110 up ");
}

// The first redraw clears every mark. The probe's 10..20 area and the 15..30 mark overlap and
// merge into their bounding box 10..30, while the 60..70 mark stays separate, giving two
// rectangles. Hiding the probe must mark its area, because the next redraw shows the black
// background there.
TEST(Frame, OnlyMarkedAreasAreRedrawnAndOverlappingMarksMerge) {
    ui::Frame frame(100, 100);
    auto* probe = frame.root().add(std::make_unique<Probe>(ui::Rect{10, 10, 20, 20}));
    frame.redraw();
    EXPECT_FALSE(frame.hasDirtyRects());
    probe->invalid();
    frame.invalidate({15, 15, 30, 30});
    frame.invalidate({60, 60, 70, 70});
    const std::vector<ui::Rect> drawn = frame.redraw();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], (ui::Rect{10, 10, 30, 30}));
    EXPECT_EQ(frame.framebuffer().pixel(12, 12), (ui::Color{255, 0, 0, 255}));
    probe->setVisible(false);
    frame.redraw();
    EXPECT_EQ(frame.framebuffer().pixel(12, 12), (ui::Color{0, 0, 0, 255}));
}

// By the comment, 30 ticks are 480 ms. The tooltip is not shown after 30 ticks but is after 32, so
// the half-second threshold falls between them. All 32 ticks also reach the view, and a press
// hides the tooltip.
TEST(Frame, EveryViewGetsTheTickAndATooltipShowsAfterHalfASecondOfRest) {
    ui::Frame frame(200, 100);
    frame.setTooltipStyle({testFont()});
    auto* probe = frame.root().add(std::make_unique<Probe>(ui::Rect{0, 0, 50, 50}));
    probe->setTooltip("Master Volume\nsecond line");
    frame.mouseMove(at(10, 10));
    for (int t = 0; t < 30; ++t) frame.tick();  // 480 ms
    EXPECT_FALSE(frame.tooltipShown());
    frame.tick();
    frame.tick();
    EXPECT_TRUE(frame.tooltipShown());
    EXPECT_EQ(frame.tooltipText(), "Master Volume\nsecond line");
    EXPECT_EQ(probe->ticks, 32);
    frame.mouseDown(at(10, 10));
    EXPECT_FALSE(frame.tooltipShown());
}

// The separator at index 2 answers -1 to itemAt. Item 3 carries tag 2, so clicking it reports 2
// and closes the menu. Placed at (280,280), the menu is moved so it ends within the 300 by 300
// window. The second menu is closed by a click at (299,0) without reporting any choice.
TEST(PopupMenu, AClickChoosesAnItemAndAClickOutsideChoosesNothing) {
    ui::Frame frame(300, 300);
    int chosen = -1;
    std::vector<ui::MenuItem> items = {{"SD", 0}, {"HD", 1, true}, ui::MenuItem::separatorItem(), {"4K", 2}};
    auto menu = std::make_unique<ui::PopupMenu>(items, ui::MenuStyle{testFont()}, 0, [&](int tag) { chosen = tag; });
    menu->placeAt({280, 280}, {0, 0, 300, 300});  // moved inside the window
    ui::PopupMenu* shown = menu.get();
    frame.showMenu(std::move(menu));
    EXPECT_LE(shown->rect().right, 300);
    EXPECT_LE(shown->rect().bottom, 300);
    EXPECT_EQ(shown->itemAt({shown->itemRect(2).left + 2, shown->itemRect(2).top + 1}), -1);  // the separator

    const ui::Rect item = shown->itemRect(3);
    frame.mouseDown(at(item.left + 3, item.top + 3));
    frame.mouseUp(at(item.left + 3, item.top + 3));
    EXPECT_EQ(chosen, 2);
    EXPECT_EQ(frame.menu(), nullptr);

    chosen = -1;
    frame.showMenu(std::make_unique<ui::PopupMenu>(items, ui::MenuStyle{testFont()}, 0, [&](int tag) { chosen = tag; }));
    frame.mouseDown(at(299, 0));
    frame.mouseUp(at(299, 0));
    EXPECT_EQ(chosen, -1);
    EXPECT_EQ(frame.menu(), nullptr);
}

// No press went to the frame after the menu opened, so a release over item 0 counts as the end of
// the opening press: nothing is chosen and the menu stays open. A new press and release on item 1
// then chooses tag 1.
TEST(PopupMenu, TheReleaseOfTheOpeningPressChoosesNothingUnlessItWasDragged) {
    ui::Frame frame(300, 300);
    int chosen = -1;
    auto menu = std::make_unique<ui::PopupMenu>(std::vector<ui::MenuItem>{{"Up", 0}, {"Down", 1}},
                                                ui::MenuStyle{testFont()}, 0, [&](int tag) { chosen = tag; });
    menu->placeAt({10, 10}, {0, 0, 300, 300});
    const ui::Rect first = menu->itemRect(0);
    const ui::Rect second = menu->itemRect(1);
    frame.showMenu(std::move(menu));
    frame.mouseUp(at(first.left + 1, first.top + 1));  // the press that opened it ends over an item
    EXPECT_EQ(chosen, -1);
    ASSERT_NE(frame.menu(), nullptr);
    frame.mouseMove(at(second.left + 20, second.top + 5));
    frame.mouseDown(at(second.left + 20, second.top + 5));
    frame.mouseUp(at(second.left + 20, second.top + 5));
    EXPECT_EQ(chosen, 1);
}

// The third argument, 32, is the number of rows per column. With 70 items, items 32 and 64 start
// new columns at the top row, each right of the one before. Hovering the parent item opens its
// submenu at or right of the item's right edge, and choosing an item there reports its tag, 11,
// through the root menu's callback.
TEST(PopupMenu, ColumnsHoldTheirRowsAndSubMenusOpenBesideTheirItem) {
    std::vector<ui::MenuItem> programs;
    for (int p = 0; p < 70; ++p) programs.push_back({"Program " + std::to_string(p), p});
    ui::PopupMenu columns(programs, ui::MenuStyle{testFont()}, 32, nullptr);
    EXPECT_EQ(columns.itemRect(32).top, columns.itemRect(0).top);
    EXPECT_GT(columns.itemRect(32).left, columns.itemRect(31).left);
    EXPECT_EQ(columns.itemRect(64).top, columns.itemRect(0).top);

    ui::MenuItem shapes{"Shapes", 0};
    shapes.submenu = {{"LINEAR", 10}, {"EXP", 11}};
    ui::Frame frame(400, 300);
    int chosen = -1;
    auto menu = std::make_unique<ui::PopupMenu>(std::vector<ui::MenuItem>{shapes}, ui::MenuStyle{testFont()}, 0,
                                                [&](int tag) { chosen = tag; });
    menu->placeAt({10, 10}, {0, 0, 400, 300});
    ui::PopupMenu* root = menu.get();
    frame.showMenu(std::move(menu));
    const ui::Rect parent = root->itemRect(0);
    frame.mouseMove(at(parent.left + 5, parent.top + 5));
    ASSERT_NE(root->submenu(), nullptr);
    const ui::Rect exp = root->submenu()->itemRect(1);
    EXPECT_GE(exp.left, parent.right);
    frame.mouseMove(at(exp.left + 5, exp.top + 5));
    frame.mouseDown(at(exp.left + 5, exp.top + 5));
    frame.mouseUp(at(exp.left + 5, exp.top + 5));
    EXPECT_EQ(chosen, 11);
}

// The editor opens on "Pad" with at most 6 characters and its caret at the end. Tracing the keys:
// s gives "Pads", two Lefts put the caret after "Pa", Backspace gives "Pds", i gives "Pids", End
// moves to the end, and only two of the three '!' fit.
TEST(TextEditor, TypingEditsAtTheCaretAndEnterCommitsWhileEscapeCancels) {
    ui::Frame frame(200, 50);
    std::string committed = "none";
    bool cancelled = false;
    const auto open = [&] {
        frame.editText(std::make_unique<ui::TextEditor>(ui::Rect{10, 10, 150, 30}, "Pad", ui::TextEditorStyle{testFont()}, 6,
                                                        [&](const std::string& text) { committed = text; },
                                                        [&] { cancelled = true; }));
    };
    open();
    for (uint32_t key : {uint32_t('s'), uint32_t(ui::kKeyLeft), uint32_t(ui::kKeyLeft), uint32_t(ui::kKeyBackspace),
                         uint32_t('i'), uint32_t(ui::kKeyEnd), uint32_t('!'), uint32_t('!'), uint32_t('!')}) {
        frame.keyDown(key, 0);
    }
    EXPECT_EQ(frame.textEditor()->text(), "Pids!!");  // six characters at most
    // Enter reports the text and closes the editor, while Escape calls only the cancel callback
    // and leaves committed unchanged.
    frame.keyDown(ui::kKeyEnter, 0);
    EXPECT_EQ(committed, "Pids!!");
    EXPECT_EQ(frame.textEditor(), nullptr);

    open();
    frame.keyDown('x', 0);
    frame.keyDown(ui::kKeyEscape, 0);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(committed, "Pids!!");

    open();
    // A press outside the editor commits the text even though it was not changed.
    frame.mouseDown(at(190, 45));  // a click elsewhere commits
    EXPECT_EQ(committed, "Pad");
}

// releaseAll sends the captured view a cancel instead of a release and clears the capture. An open
// menu is closed without calling its callback.
TEST(Frame, LettingGoOfEverythingEndsTheDragAndClosesTheMenuWithoutAChoice) {
    ui::Frame frame(200, 100);
    auto* probe = frame.root().add(std::make_unique<Probe>(ui::Rect{0, 0, 50, 50}));
    frame.mouseDown(at(10, 10));
    ASSERT_EQ(frame.capturedView(), probe);
    frame.releaseAll();
    EXPECT_EQ(probe->log, "down10 cancel ");
    EXPECT_EQ(frame.capturedView(), nullptr);

    int chosen = -1;
    frame.showMenu(std::make_unique<ui::PopupMenu>(std::vector<ui::MenuItem>{{"A", 1}}, ui::MenuStyle{testFont()}, 0,
                                                   [&](int tag) { chosen = tag; }));
    frame.releaseAll();
    EXPECT_EQ(frame.menu(), nullptr);
    EXPECT_EQ(chosen, -1);
}

}  // namespace
