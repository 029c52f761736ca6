// The chooser drawn in the window when the system has no dialog, driven by
// the mouse and the keyboard as the window would drive it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "editor/editor_fixture.h"
#include "editor/file_chooser.h"

namespace fs = std::filesystem;

namespace {

// Presets/ holds two presets, a sub-folder with one, and what must not be listed.
struct ChooserRig {
    // The process id in the folder name keeps test processes that run at the same time out of each
    // other's trees.
    fs::path root = fs::temp_directory_path() / ("orvalis-chooser-" + std::to_string(::getpid()));
    EditorFixture f;
    Vx_FileChooser* chooser = nullptr;
    std::vector<std::optional<std::string>> answers;

    // remove_all clears a tree left by a crashed run. The chooser is handed to the selector as a
    // unique_ptr, and the rig keeps only a raw pointer to inspect it.
    explicit ChooserRig(float size = 0.0f) {
        fs::remove_all(root);
        // Beside the listable presets, the tree holds a dot folder, a .txt file and a "._"
        // prefixed .fxp. The first test expects none of these three listed.
        for (const char* folder : {"Presets/Sub", "Presets/.hidden"}) fs::create_directories(root / folder);
        for (const char* file : {"Presets/b.fxp", "Presets/A.fxp", "Presets/notes.txt", "Presets/._A.fxp",
                                 "Presets/Sub/deep.fxp"}) {
            // The temporary ofstream is closed at the end of the statement, so each file exists
            // with one byte before the editor opens.
            std::ofstream(root / file) << "x";
        }
        f.open(size);
        auto owned = std::make_unique<Vx_FileChooser>(f.editor());
        chooser = owned.get();
        f.editor().fileSelector().useDialog(std::move(owned));
    }
    ~ChooserRig() { fs::remove_all(root); }

    std::string presets() const { return root.string() + "/Presets/"; }
    bool ask(Vx_FileRequest::Mode mode, std::string folder, std::string name = {}) {
        const Vx_FileRequest request{mode, "Choose", "Orvalis2 Preset (.fxp)", ".fxp", std::move(folder), std::move(name)};
        return f.editor().fileSelector().request(request, [this](const std::optional<std::string>& path) {
            answers.push_back(path);
        });
    }
    Vx_FileChooserView& view() { return *chooser->view(); }
    std::vector<std::string> listed() {
        std::vector<std::string> names;
        // Folders are shown in brackets, so "[..]" is the parent entry and "[Sub]" the sub-folder.
        for (const auto& entry : view().entries()) names.push_back(entry.folder ? "[" + entry.name + "]" : entry.name);
        return names;
    }
    // Entries are matched by their bare name without brackets; the result is -1 when the name is
    // not listed.
    int indexOf(const std::string& name) {
        for (std::size_t i = 0; i < view().entries().size(); ++i) {
            if (view().entries()[i].name == name) return static_cast<int>(i);
        }
        return -1;
    }
    // The click lands at the rect's centre, e.g. left 10 and width 40 give x = 30. One tick
    // follows so the chooser handles the press before the test reads it.
    void click(const ui::Rect& r, int clicks = 1) {
        const ui::Point at{r.left + r.width() / 2, r.top + r.height() / 2};
        f.press(at, ui::MouseButton::Left, 0, clicks);
        f.release(at);
        f.ticks(1);
    }
    void clickEntry(const std::string& name, int clicks = 1) { click(view().entryRect(indexOf(name)), clicks); }
    // The name field is clicked to give it focus before typing, and Enter ends the entry.
    void typeName(const std::string& text) {
        click(view().nameField());
        f.type(text);
        f.frame().keyDown(ui::kKeyEnter, 0);
    }
};

// Folders come first with ".." at the top, then the .fxp files. While a request is open, a second
// ask is refused.
TEST(FileChooser, ListsFoldersThenFilesWithTheExtensionAndWalksTheFolders) {
    ChooserRig rig;
    ASSERT_TRUE(rig.ask(Vx_FileRequest::Mode::Open, rig.presets()));
    EXPECT_EQ(rig.listed(), (std::vector<std::string>{"[..]", "[Sub]", "A.fxp", "b.fxp"}));
    EXPECT_FALSE(rig.ask(Vx_FileRequest::Mode::Open, rig.presets()));  // one at a time

    rig.clickEntry("Sub");
    EXPECT_EQ(rig.view().folder(), rig.presets() + "Sub/");
    EXPECT_EQ(rig.listed(), (std::vector<std::string>{"[..]", "deep.fxp"}));
    rig.clickEntry("..");
    EXPECT_EQ(rig.view().folder(), rig.presets());

    // OK with no file chosen answers nothing and the chooser stays open.
    rig.click(rig.view().okButton());  // nothing chosen yet
    EXPECT_TRUE(rig.answers.empty());
    rig.clickEntry("b.fxp");
    rig.click(rig.view().okButton());
    ASSERT_EQ(rig.answers.size(), 1u);
    EXPECT_EQ(rig.answers[0], rig.presets() + "b.fxp");
    EXPECT_EQ(rig.chooser->view(), nullptr);

    ASSERT_TRUE(rig.ask(Vx_FileRequest::Mode::Open, rig.presets()));  // free again; a double-click takes a file
    rig.clickEntry("A.fxp", 2);
    ASSERT_EQ(rig.answers.size(), 2u);
    EXPECT_EQ(rig.answers[1], rig.presets() + "A.fxp");
}

// Each case gets a fresh rig, so an unanswered case cannot leave its chooser open for the next
// one. An existing name needs a second OK. A name with a path part and an empty name get no answer
// at all.
TEST(FileChooser, SavingTakesATypedNameAsksBeforeReplacingAndRefusesPaths) {
    struct Case {
        const char* typed;
        int okClicks;
        std::optional<std::string> answer;  // under Presets/; nothing: no answer yet
    };
    const Case cases[] = {
        {"My Lead", 1, "My Lead.fxp"},  // the selector adds the extension
        {"A", 1, std::nullopt},         // A.fxp exists: the first OK asks
        {"A", 2, "A.fxp"},
        {"../Escape", 1, std::nullopt},
        {"", 1, std::nullopt},
    };
    for (const Case& c : cases) {
        ChooserRig rig;
        ASSERT_TRUE(rig.ask(Vx_FileRequest::Mode::Save, rig.presets()));
        rig.typeName(c.typed);
        // The field holds just what was typed; ".fxp" is added only to the delivered path.
        EXPECT_EQ(rig.view().name(), c.typed);
        for (int i = 0; i < c.okClicks; ++i) rig.click(rig.view().okButton());
        if (c.answer) {
            ASSERT_EQ(rig.answers.size(), 1u) << c.typed;
            EXPECT_EQ(rig.answers[0], rig.presets() + *c.answer);
        } else {
            EXPECT_TRUE(rig.answers.empty()) << c.typed;
            EXPECT_NE(rig.chooser->view(), nullptr);
        }
    }
}

// In Save mode, clicking a file copies its full name into the field. Cancel answers exactly once,
// with nullopt.
TEST(FileChooser, ChoosingAFileWhileSavingTakesItsNameAndCancelAnswersNothing) {
    ChooserRig rig;
    ASSERT_TRUE(rig.ask(Vx_FileRequest::Mode::Save, rig.presets(), "Init"));
    EXPECT_EQ(rig.view().name(), "Init");
    rig.clickEntry("b.fxp");
    EXPECT_EQ(rig.view().name(), "b.fxp");
    rig.click(rig.view().cancelButton());
    ASSERT_EQ(rig.answers.size(), 1u);
    EXPECT_EQ(rig.answers[0], std::nullopt);
}

// Three missing levels fall back to Presets/, the nearest folder that exists. Closing the editor
// frees the selector without calling the callback.
TEST(FileChooser, AMissingFolderStartsAtTheNearestOneAboveAndClosingTheEditorEndsIt) {
    ChooserRig rig;
    ASSERT_TRUE(rig.ask(Vx_FileRequest::Mode::Open, rig.presets() + "Not/Made/Yet/"));
    EXPECT_EQ(rig.view().folder(), rig.presets());
    rig.f.editor().close();
    EXPECT_FALSE(rig.f.editor().fileSelector().busy());
    EXPECT_TRUE(rig.answers.empty());
}

// lastRow starts at 0, so the smallest size only needs a positive row height, and each larger size
// must give taller rows. The box must fit the window, and the name field and buttons must sit
// inside the box, clear of the list.
TEST(FileChooser, FitsTheWindowAndGrowsWithItAtEverySize) {
    int lastRow = 0;
    for (const float size : {0.0f, 0.5f, 1.0f}) {
        ChooserRig rig(size);
        ASSERT_TRUE(rig.ask(Vx_FileRequest::Mode::Save, rig.presets()));
        const ui::Rect window{0, 0, rig.f.frame().width(), rig.f.frame().height()};
        EXPECT_EQ(rig.view().box().intersect(window), rig.view().box());
        const ui::Rect row = rig.view().entryRect(0);
        EXPECT_GT(row.height(), lastRow);
        lastRow = row.height();
        for (const ui::Rect& part : {rig.view().nameField(), rig.view().okButton(), rig.view().cancelButton()}) {
            EXPECT_FALSE(part.empty());
            EXPECT_EQ(part.intersect(rig.view().box()), part);
            EXPECT_FALSE(part.overlaps(rig.view().listArea()));
        }
        rig.f.ticks(1);  // and it draws
    }
}

}  // namespace
