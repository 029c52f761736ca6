// The action hub as the window drives it: its codes on the program records,
// the preset and bank menu, the pop-up file list, the file selector, the
// files it writes and reads, and what a bad file or a failed save leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include "editor/action_hub.h"
#include "editor/controls/GlobalNameDisplay.h"
#include "editor/controls/WebLinks.h"
#include "editor/editor_fixture.h"
#include "plugin/controller_map_file.h"
#include "plugin/fx_format.h"
#include "plugin/parameter_tables.h"
#include "plugin/section_files.h"
#include "support/temp_user_folder.h"

namespace {

// Editor control id of the links control that holds the hub; send() delivers codes through its
// notify, as a click would.
constexpr int kActionHubId = 426;
// markPrograms stores p/128 here, e.g. 9/128 = 0.0703125 for program 9, so after a move each
// slot's value tells which record it holds.
constexpr int kMarkId = 4;  // "Master Volume": a value that tells the records apart
// Parameter ids whose controller assignments the map tests set and read back.
constexpr int kCutoff = 57, kResonance = 58;

using Bank = std::vector<ProgramRecord>;

// Compares every byte of the two records, name tail and padding included, so a load that matches
// only the visible fields still fails.
bool sameRecord(const ProgramRecord& a, const ProgramRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A test's own user folder (made first), and a plug-in with an open headless editor.
struct HubFixture : TempUserFolder, EditorFixture {
    // Opens the editor at once so every test can send codes and read the frame's menus.
    HubFixture() { open(); }

    Vx_ActionHub& hub() { return dynamic_cast<Vx_WebLinks*>(editor().control(kActionHubId))->hub(); }
    void send(int code, float value = 1.0f) {
        // Value 1 acts as a press and 0 as a release, as the "next on release does nothing" case
        // shows.
        editor().control(kActionHubId)->notify(nullptr, {0, code, nullptr, value});
    }
    std::string readout() {
        // Text of the name readout, where the hub's messages appear.
        return dynamic_cast<Vx_GlobalNameDisplay*>(editor().control(Vx_GUI_Editor::kNameReadoutId))->text();
    }

    Bank bank() {
        Bank records(kProgramCount);
        // Copies all kProgramCount records out of the plug-in, so edits to the result touch
        // nothing until loaded back.
        plugin().copyBank(records);
        return records;
    }
    ProgramRecord record(int program) {
        ProgramRecord r;
        plugin().copyRecord(program, r);
        return r;
    }
    // Every program named "P<n>" with its own mark value, so a test sees where each went.
    void markPrograms() {
        Bank records = bank();
        for (int p = 0; p < kProgramCount; ++p) {
            auto& r = records[static_cast<std::size_t>(p)];
            std::snprintf(r.name, sizeof r.name, "P%d", p);
            r.values[kMarkId] = static_cast<float>(p) / 128.0f;
        }
        // Loaded back as a whole-bank chunk of kBankSize bytes with the false flag, the same call
        // the bank round trip uses for a fresh instance.
        plugin().setChunk(records.data(), kBankSize, false);
    }
    void setName(int program, const char* name) {
        // Remembers and restores the current program, so renaming another slot does not select it.
        const int current = plugin().getProgram();
        plugin().setProgram(program);
        plugin().setProgramName(name);
        plugin().setProgram(current);
    }

    // The open menu's entries as shown.
    std::vector<std::string> menuTexts() {
        std::vector<std::string> texts;
        if (frame().menu() == nullptr) return texts;
        // Separators appear as "-" so expected lists can show where they fall.
        for (const ui::MenuItem& item : frame().menu()->items()) texts.push_back(item.separator ? "-" : item.text);
        return texts;
    }
    // Chooses the open menu's entry showing `text`; false when there is none.
    bool choose(const std::string& text) {
        ui::PopupMenu* menu = frame().menu();
        if (menu == nullptr) return false;
        for (std::size_t i = 0; i < menu->items().size(); ++i) {
            if (menu->items()[i].separator || menu->items()[i].text != text) continue;
            const ui::Rect r = menu->itemRect(static_cast<int>(i));
            // Clicks 2 pixels in from the entry's left edge at its vertical middle, so the frame's
            // own hit-testing picks the entry.
            clickAt({r.left + 2, r.top + r.height() / 2});
            return true;
        }
        return false;
    }
    bool checkedEntry(const std::string& text) {
        for (const ui::MenuItem& item : frame().menu()->items()) {
            // Returns the first entry with that text; an absent entry reads as unchecked.
            if (item.text == text) return item.checked;
        }
        return false;
    }
};

// Answers the file selector with a scripted path on the next tick.
struct ScriptedDialog : Vx_FileDialog {
    // An empty answer acts as a cancelled dialog; a path is returned as the chosen file.
    std::optional<std::string> answer;
    Vx_FileRequest asked;
    bool started = false;
    // Records the request so tests can check its mode, title, file type, folder and starting name,
    // and always reports a started dialog.
    bool start(const Vx_FileRequest& request) override {
        asked = request;
        started = true;
        return true;
    }
    // Always reports the dialog finished, so a single tick after choosing delivers the answer.
    bool poll(std::optional<std::string>& path) override {
        path = answer;
        return true;
    }
};

// ---------------------------------------------------------------------------

TEST(ActionHubPrograms, CodesMoveSelectCopyAndPasteRecords) {
    // Each case starts at a program, sends its codes and lists only the slots whose records
    // changed; every other slot must keep its own.
    struct Case {
        const char* what;
        int start;
        std::vector<std::pair<int, float>> codes;  // (code, value), sent in order
        int current;                               // program afterwards
        std::vector<std::pair<int, int>> moved;    // (slot, program whose record it now holds)
    };
    // From the cases: 61 next, 62 previous, 60 selects the program its value names, 63 copies, 64
    // pastes, 65 exchanges the current program with the copied one, and 66 and 67 move the current
    // one down or up a slot, the selection going along. At the ends nothing moves, a value of 0
    // does nothing and 130 is past the bank.
    const Case cases[] = {
        {"next", 5, {{61, 1}}, 6, {}},
        {"next on release does nothing", 5, {{61, 0}}, 5, {}},
        {"next at 127 stays", 127, {{61, 1}}, 127, {}},
        {"previous", 5, {{62, 1}}, 4, {}},
        {"previous at 0 stays", 0, {{62, 1}}, 0, {}},
        {"select from the list", 5, {{60, 17}}, 17, {}},
        {"select past the bank is ignored", 5, {{60, 130}}, 5, {}},
        {"paste with nothing copied", 9, {{64, 1}}, 9, {}},
        {"copy, go, paste", 3, {{63, 1}, {60, 9}, {64, 1}}, 9, {{9, 3}}},
        {"exchange with the copied program", 3, {{63, 1}, {60, 9}, {65, 1}}, 9, {{9, 3}, {3, 9}}},
        {"exchange with itself", 3, {{63, 1}, {65, 1}}, 3, {}},
        {"move down", 9, {{66, 1}}, 8, {{8, 9}, {9, 8}}},
        {"move down at 0", 0, {{66, 1}}, 0, {}},
        {"move up", 9, {{67, 1}}, 10, {{10, 9}, {9, 10}}},
        {"move up at 127", 127, {{67, 1}}, 127, {}},
        {"unknown codes", 9, {{83, 1}, {99, 1}, {700, 1}, {103, 1}, {113, 1}, {153, 1}, {603, 1}}, 9, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HubFixture f;
        // Marked before the start program is set, so names and mark values identify each record.
        f.markPrograms();
        f.plugin().setProgram(c.start);
        const Bank before = f.bank();
        for (const auto& [code, value] : c.codes) f.send(code, value);
        EXPECT_EQ(f.plugin().getProgram(), c.current);
        const Bank after = f.bank();
        for (int p = 0; p < kProgramCount; ++p) {
            // Starts from the identity and lets the case's moves say which program's record a slot
            // should now hold.
            int from = p;
            for (const auto& [slot, program] : c.moved) {
                if (slot == p) from = program;
            }
            const auto& got = after[static_cast<std::size_t>(p)];
            const auto& expected = before[static_cast<std::size_t>(from)];
            EXPECT_EQ(got.values[kMarkId], expected.values[kMarkId]) << "slot " << p;
            // Only the copy, select, paste case pastes: its target slot gets the copied name with
            // "*" added, and every other name is unchanged.
            const bool pasted = c.codes.size() == 3 && c.codes[2].first == 64 && p == c.current;
            EXPECT_EQ(std::string(got.name), std::string(expected.name) + (pasted ? "*" : "")) << "slot " << p;
        }
    }
}

TEST(ActionHubPrograms, PastingMarksTheNameOnceAndNeverPastItsField) {
    HubFixture f;
    // A short name with room left for the paste's mark.
    f.setName(3, "Pad");
    f.plugin().setProgram(3);
    f.send(63);
    f.plugin().setProgram(9);
    f.send(64);
    EXPECT_STREQ(f.record(9).name, "Pad*");
    f.send(64);
    EXPECT_STREQ(f.record(9).name, "Pad*");  // the clipboard keeps the name as copied

    // A name that fills all kProgramNameLength characters leaves no room for the mark, so the
    // pasted name stays exactly as copied.
    const std::string full(kProgramNameLength, 'N');
    f.setName(4, full.c_str());
    f.plugin().setProgram(4);
    f.send(63);
    f.plugin().setProgram(10);
    f.send(64);
    const ProgramRecord pasted = f.record(10);
    EXPECT_EQ(std::string(pasted.name), full);
    // The byte after the name and the record's terminator stay zero, so the mark never spills past
    // the field.
    EXPECT_EQ(pasted.name[kProgramNameLength], '\0');
    EXPECT_EQ(pasted.terminator, '\0');
}

TEST(ActionHubPrograms, GlobalSettingsStayWhenProgramsMoveThroughSlotZero) {
    constexpr int kReverbActive = 270;  // global: kept in program 0's record
    struct Case {
        const char* what;
        int start;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"move up from 0", 0, {67}},
        {"move down into 0", 1, {66}},
        {"exchange with 0", 4, {63, 60, 65}},
        {"paste into 0", 4, {63, 60, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HubFixture f;
        Bank records = f.bank();
        // Program 0 alone holds 1; if the value travelled with records, slot 0 would end up
        // reading 0.
        for (auto& r : records) r.values[kReverbActive] = 0.0f;  // stale copies elsewhere
        records[0].values[kReverbActive] = 1.0f;
        f.plugin().setChunk(records.data(), kBankSize, false);
        f.plugin().setProgram(c.start);
        // In "exchange with 0" program 4 is copied, 0 is selected and the two swap, yet record 0
        // must keep 1.
        for (const int code : c.codes) f.send(code, code == 60 ? 0.0f : 1.0f);  // 60 chooses program 0
        EXPECT_EQ(f.record(0).values[kReverbActive], 1.0f);
        // The live parameter must also still read 1, not only the stored record.
        EXPECT_EQ(f.plugin().getParameter(kReverbActive), 1.0f);
    }
}

TEST(ActionHubMenu, ThePresetMenuSendsItsEntriesCodes) {
    HubFixture f;
    // Code 59 opens the preset menu.
    f.send(59);
    const std::vector<std::string> expected = {"Load/Import Preset", "Save Preset", "Copy Current Preset",
                                               "Paste to this Preset", "-", "Load/Import Bank", "Save Bank", "-",
                                               "Load Midi CC Map", "Save Midi CC Map", "Exit"};
    EXPECT_EQ(f.menuTexts(), expected);
    ASSERT_TRUE(f.choose("Copy Current Preset"));
    // Choosing an entry runs its code: copying fills the program clipboard.
    EXPECT_TRUE(f.hub().programClipboardFull());
    f.send(59);
    ASSERT_TRUE(f.choose("Load/Import Preset"));
    // The list opens in place of the menu, titled in capitals.
    EXPECT_EQ(f.menuTexts().front(), "LOAD/IMPORT PRESET");  // the file list follows
    f.send(59);
    ASSERT_TRUE(f.choose("Exit"));
    // Exit only closes the menu.
    EXPECT_EQ(f.frame().menu(), nullptr);
}

// ---------------------------------------------------------------------------
// The pop-up file list

TEST(ActionHubFileList, ListsSubFoldersAndFilesMakesTheFoldersAndChecksTheLastChoice) {
    HubFixture f;
    const std::string presets = f.path() + "Presets/";
    const ProgramRecord pad = [&] {
        ProgramRecord r = f.record(7);
        std::strcpy(r.name, "Soft Pad");
        return r;
    }();
    // The list should show presets A and b, skip the "._" file, the text file and the dot folder,
    // and show a folder only if it holds presets: Pads appears, Other does not.
    TempUserFolder::write(presets + "b.fxp", fx_format::writePreset(f.record(1)));
    TempUserFolder::write(presets + "A.fxp", fx_format::writePreset(f.record(2)));
    TempUserFolder::write(presets + "._A.fxp", {1, 2, 3});
    TempUserFolder::write(presets + "notes.txt", {1});
    TempUserFolder::write(presets + "Pads/Soft.fxp", fx_format::writePreset(pad));
    TempUserFolder::write(presets + "Other/notes.txt", {1});
    TempUserFolder::write(presets + ".hidden/c.fxp", fx_format::writePreset(f.record(3)));
    // No Banks folder yet; opening a list must make it.
    EXPECT_FALSE(std::filesystem::exists(f.path() + "Banks"));

    f.plugin().setProgram(5);
    f.send(55);
    EXPECT_TRUE(std::filesystem::is_directory(f.path() + "Banks"));
    // Folders in brackets come first, then files without their extension, A before b.
    const std::vector<std::string> top = {"LOAD/IMPORT PRESET", "File Selector", "-", "[ Pads ]", "-", "A", "b"};
    EXPECT_EQ(f.menuTexts(), top);
    ASSERT_TRUE(f.choose("[ Pads ]"));
    EXPECT_EQ(f.menuTexts(), (std::vector<std::string>{"LOAD/IMPORT PRESET", "File Selector", "-", "Soft"}));
    ASSERT_TRUE(f.choose("Soft"));
    EXPECT_STREQ(f.record(5).name, "Soft Pad");
    // Slot 0 of lastPath holds the preset path, set by loading with 55 here and by saving with 56
    // in the selector test.
    EXPECT_EQ(f.hub().lastPath(0), presets + "Pads/Soft.fxp");
    // The readout names only the file, not its folder.
    EXPECT_EQ(f.readout(), "Loaded Soft.fxp");

    f.send(55);
    ASSERT_TRUE(f.choose("[ Pads ]"));
    // Reopening the list checks the last file chosen in this mode, even inside a sub folder.
    EXPECT_TRUE(f.checkedEntry("Soft"));
    f.frame().closeMenu();
    f.send(56);  // save mode
    // 56 opens the same list in save mode, where the selector entry saves.
    EXPECT_EQ(f.menuTexts()[1], "File Selector (Save as)...");
    f.frame().closeMenu();
    f.send(70);  // another mode: no check mark from the preset list
    // 70 lists another kind of preset, under its own title.
    EXPECT_EQ(f.menuTexts().front(), "Load ARP-GATE Preset");
}

TEST(ActionHubFileList, ShortListsBreakIntoColumnsOf32AndLowListsMoveUp) {
    struct Case {
        std::size_t files;
        int rows;
    };
    for (const Case c : {Case{0, 32}, Case{95, 32}, Case{96, 32}, Case{500, 84}}) {
        // Up to 96 files keep 32 rows per column, and 500 files take 84.
        EXPECT_EQ(file_list::rowsPerColumn(c.files), c.rows) << c.files;
    }
    struct Place {
        int y;
        float scale;
        std::size_t files;
        ui::Point at;
    };
    for (const Place p : {Place{100, 1.0f, 10, {570, 100}}, Place{100, 2.0f, 10, {1140, 200}},
                          Place{210, 1.0f, 3, {570, 162}}, Place{250, 2.0f, 3, {1140, 404}},
                          Place{230, 1.0f, 40, {570, 0}}}) {
        Vx_FileListSetup setup;
        setup.x = 570;
        setup.y = p.y;
        // x and y scale with the editor scale: 570 becomes 1140. A list that would run past the
        // bottom moves up: y 210 with 3 files ends at 162, at scale 2 y 250 becomes 404 rather
        // than 500, and 40 files from y 230 start at 0.
        EXPECT_EQ(file_list::position(setup, p.scale, p.files), p.at) << p.y << " " << p.files;
    }

    HubFixture f;
    for (int i = 0; i < 40; ++i) {
        // Forty bank files, more than one 32-row column holds.
        TempUserFolder::write(f.path() + "Banks/" + std::to_string(100 + i) + ".fxb", {0});
    }
    f.send(50);
    ui::PopupMenu* menu = f.frame().menu();
    ASSERT_NE(menu, nullptr);
    // Item 32 opens a second column: level with item 0 and to its right.
    EXPECT_EQ(menu->itemRect(32).top, menu->itemRect(0).top);
    EXPECT_GT(menu->itemRect(32).left, menu->itemRect(0).left);
}

TEST(ActionHubFileList, TheFileSelectorSavesUnderTheTypedNameAndCancelChangesNothing) {
    HubFixture f;
    // The selector owns the dialog through the unique_ptr; the raw pointer stays valid while f
    // lives and lets the test script answers.
    auto* dialog = new ScriptedDialog;
    f.editor().fileSelector().useDialog(std::unique_ptr<Vx_FileDialog>(dialog));
    const std::string presets = f.path() + "Presets/";
    f.plugin().setProgram(12);

    // Answered without an extension; the save adds ".fxp".
    dialog->answer = presets + "My Lead";
    f.send(56);
    ASSERT_TRUE(f.choose("File Selector (Save as)..."));
    EXPECT_EQ(dialog->asked.mode, Vx_FileRequest::Mode::Save);
    EXPECT_EQ(dialog->asked.title, "SAVE Orvalis2 Preset");
    EXPECT_EQ(dialog->asked.fileType, "Orvalis2 Preset (.fxp)");
    // The request opens in the presets folder of the test's user folder.
    EXPECT_EQ(dialog->asked.folder, presets);
    // One tick lets the selector poll the dialog and act on the answer.
    f.ticks(1);
    const auto saved = TempUserFolder::read(presets + "My Lead.fxp");
    // The file holds program 12 in the fx preset format.
    EXPECT_EQ(saved, fx_format::writePreset(f.record(12)));
    EXPECT_EQ(f.hub().lastPath(0), presets + "My Lead.fxp");

    // Cancelled: nothing loads, and the remembered path stays.
    const Bank before = f.bank();
    dialog->answer.reset();
    // Cleared so the next check shows the selector started the dialog again.
    dialog->started = false;
    f.send(55);
    ASSERT_TRUE(f.choose("File Selector"));
    EXPECT_TRUE(dialog->started);
    EXPECT_EQ(dialog->asked.name, "My Lead");  // starts with the last name of this mode
    f.ticks(1);
    // Every record is byte for byte as before the cancel.
    for (int p = 0; p < kProgramCount; ++p) EXPECT_TRUE(sameRecord(f.bank()[p], before[p]));
    EXPECT_EQ(f.hub().lastPath(0), presets + "My Lead.fxp");

    // A bare name from a dialog is not written into whatever folder is current.
    dialog->answer = "Stray";
    f.send(56);
    ASSERT_TRUE(f.choose("File Selector (Save as)..."));
    f.ticks(1);
    // Nothing appears in the process's current folder.
    EXPECT_FALSE(std::filesystem::exists("Stray.fxp"));
    EXPECT_EQ(f.readout(), "Not saved: Stray.fxp (no folder)");

    // A second request while one is open fails, and says so.
    dialog->answer = presets + "Other";
    f.send(56);
    ASSERT_TRUE(f.choose("File Selector (Save as)..."));
    // No tick runs between the two requests, so the first dialog is still open when 69 asks for
    // another.
    f.send(69);
    ASSERT_TRUE(f.choose("File Selector (Save as)..."));
    // The failure is reported on the readout.
    EXPECT_EQ(f.readout(), "A file dialog is already open");
}

// ---------------------------------------------------------------------------
// Files: round trips, bad files, failed saves

TEST(ActionHubFiles, EachKindRoundTripsToTheSameRecords) {
    HubFixture f;
    const std::string presets = f.path() + "Presets/";
    f.markPrograms();

    // A preset from program 5 into program 9.
    f.plugin().setProgram(5);
    // Saves the current program, 5.
    ASSERT_TRUE(f.hub().savePresetFile(presets + "five.fxp"));
    const ProgramRecord five = f.record(5);
    f.plugin().setProgram(9);
    // Loads into the current program, which stays selected.
    ASSERT_TRUE(f.hub().loadPresetFile(presets + "five.fxp"));
    EXPECT_TRUE(sameRecord(f.record(9), five));
    EXPECT_EQ(f.plugin().getProgram(), 9);

    // A bank, reloaded over a changed one.
    const Bank saved = f.bank();
    ASSERT_TRUE(f.hub().saveBankFile(f.path() + "Banks/all.fxb"));
    // Remarking resets program 9, which now holds program 5's record, and program 40 is renamed,
    // so the loaded bank must undo both.
    f.markPrograms();
    f.setName(40, "changed");
    ASSERT_TRUE(f.hub().loadBankFile(f.path() + "Banks/all.fxb"));
    const Bank loaded = f.bank();
    for (int p = 0; p < kProgramCount; ++p) EXPECT_TRUE(sameRecord(loaded[p], saved[p])) << p;

    // What a host that reads the saved bank gives a fresh instance: the same chunk.
    {
        const auto file = TempUserFolder::read(f.path() + "Banks/all.fxb");
        // The file is exactly kBankFileSize bytes, and the plug-in's chunk starts kBankHeaderSize
        // bytes into it.
        ASSERT_EQ(file.size(), fx_format::kBankFileSize);
        Vx_DSP_VST fresh(testHostCallback);
        // A fresh instance fed that chunk must give back byte-identical chunk bytes, as a host
        // reloading the bank would see.
        fresh.setChunk(const_cast<uint8_t*>(file.data()) + fx_format::kBankHeaderSize, kBankSize, false);
        void* freshChunk = nullptr;
        ASSERT_EQ(fresh.getChunk(&freshChunk, false), kBankSize);
        void* savedChunk = nullptr;
        f.plugin().getChunk(&savedChunk, false);
        EXPECT_EQ(std::memcmp(freshChunk, savedChunk, kBankSize), 0);
    }

    // A controller map.
    f.plugin().assignController(kCutoff, 74);
    // NRPN 1025 is stored as 200 + 1025 = 1225, as the reads below confirm.
    f.plugin().assignController(kResonance, 200 + 1025);
    // -1 leaves the parameter with no controller.
    f.plugin().assignController(0, -1);
    ASSERT_TRUE(f.hub().saveControllerMapFile(presets + "map.mmp"));
    // Changed after the save so the load has something to undo.
    f.plugin().assignController(kCutoff, 1);
    f.plugin().assignController(0, 2);
    ASSERT_TRUE(f.hub().loadControllerMapFile(presets + "map.mmp"));
    EXPECT_EQ(f.plugin().controllerOf(kCutoff), 74);
    EXPECT_EQ(f.plugin().controllerOf(kResonance), 1225);
    EXPECT_EQ(f.plugin().controllerOf(0), -1);
    // The loaded map reaches other programs' records too: program 77's matches program 0's.
    EXPECT_EQ(f.record(77).controllerMap, f.record(0).controllerMap);

    // Each section from program 3 into program 11: the section's values follow, nothing else does.
    for (int s = 0; s < section_files::kSectionCount; ++s) {
        SCOPED_TRACE(s);
        const section_files::Section& section = *section_files::section(s);
        f.plugin().setProgram(3);
        // Each section's file uses that section's own extension.
        const std::string file = presets + "three" + section.extension;
        ASSERT_TRUE(f.hub().saveSectionFile(s, file));
        // The file's size is fixed by the section.
        EXPECT_EQ(std::filesystem::file_size(file), section_files::fileSize(section));
        const ProgramRecord three = f.record(3);
        f.plugin().setProgram(11);
        const ProgramRecord eleven = f.record(11);
        ASSERT_TRUE(f.hub().loadSectionFile(s, file));
        const ProgramRecord after = f.record(11);
        std::vector<bool> inSection(kHostParameterCount);
        // Marks the parameter ids the section holds, through idOf.
        for (const uint16_t entry : section.entries) inSection[section_files::idOf(entry)] = true;
        for (int id = 0; id < kHostParameterCount; ++id) {
            const auto& source = inSection[id] ? three : eleven;
            // Global parameters are kept in program 0 and skipped here.
            if (Vx_ParameterTables::shared().descriptor(id)->isGlobal()) continue;
            EXPECT_EQ(after.values[id], source.values[id]) << "id " << id;
        }
    }
    // Section 2's file is 256 bytes.
    EXPECT_EQ(section_files::fileSize(*section_files::section(2)), 256u);
}

TEST(ActionHubFiles, BadFilesOfEveryKindChangeNothingAndSaySo) {
    HubFixture f;
    f.markPrograms();
    f.plugin().setProgram(6);
    const std::string presets = f.path() + "Presets/";
    // Good files of each kind, from program 6, to spoil below.
    ASSERT_TRUE(f.hub().savePresetFile(presets + "good.fxp"));
    ASSERT_TRUE(f.hub().saveBankFile(f.path() + "Banks/good.fxb"));
    ASSERT_TRUE(f.hub().saveControllerMapFile(presets + "good.mmp"));
    ASSERT_TRUE(f.hub().saveSectionFile(2, presets + "good.OSp"));

    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* what;
        const char* file;
        std::function<void(Bytes&)> spoil;
        std::function<bool(Vx_ActionHub&, const std::string&)> load;
    };
    const auto preset = [](Vx_ActionHub& h, const std::string& p) { return h.loadPresetFile(p); };
    const auto bank = [](Vx_ActionHub& h, const std::string& p) { return h.loadBankFile(p); };
    const auto map = [](Vx_ActionHub& h, const std::string& p) { return h.loadControllerMapFile(p); };
    const auto osc = [](Vx_ActionHub& h, const std::string& p) { return h.loadSectionFile(2, p); };
    // One byte short and one byte over must both be refused, so the size must match exactly.
    const auto cut = [](Bytes& b) { b.pop_back(); };
    const auto grow = [](Bytes& b) { b.push_back(0); };
    // Files longer than 20 bytes that begin with 'C' get byte 16 changed, others byte 0; XOR 0x20
    // flips the case of an ASCII letter there, so the id no longer matches.
    const auto badId = [](Bytes& b) { b[b.size() > 20 && b[0] == 'C' ? 16 : 0] ^= 0x20; };
    const auto mapEntry = [](uint16_t word) {
        return [word](Bytes& b) {
            // Writes a 16-bit little-endian word over entry 57, the cutoff's, after a four-byte
            // start.
            b[4 + 2 * 57] = static_cast<uint8_t>(word);
            b[5 + 2 * 57] = static_cast<uint8_t>(word >> 8);
        };
    };
    // Map entries 128, 199, 16584 and -2 are all refused, while 74, 1225 and -1 load in the round
    // trip.
    const Case cases[] = {
        {"preset cut short", "good.fxp", cut, preset},
        {"preset with more", "good.fxp", grow, preset},
        {"preset of another plug-in", "good.fxp", badId, preset},
        {"preset header only", "good.fxp", [](Bytes& b) { b.resize(60); }, preset},
        {"bank cut short", "good.fxb", cut, bank},
        {"bank with more", "good.fxb", grow, bank},
        {"bank of another plug-in", "good.fxb", badId, bank},
        {"bank magic", "good.fxb", [](Bytes& b) { b[0] = 'X'; }, bank},
        {"map cut short", "good.mmp", cut, map},
        {"map with more", "good.mmp", grow, map},
        {"map id", "good.mmp", badId, map},
        {"map entry 128", "good.mmp", mapEntry(128), map},
        {"map entry 199", "good.mmp", mapEntry(199), map},
        {"map entry 16584", "good.mmp", mapEntry(16584), map},
        {"map entry -2", "good.mmp", mapEntry(0xFFFE), map},
        {"section cut short", "good.OSp", cut, osc},
        {"section with more", "good.OSp", grow, osc},
        {"section id", "good.OSp", badId, osc},
        {"section value not a number", "good.OSp", [](Bytes& b) { std::memset(b.data() + 8 + 4 * 10, 0xFF, 4); }, osc},
        {"a preset as a bank", "good.fxp", [](Bytes&) {}, bank},
        {"a bank as a preset", "good.fxb", [](Bytes&) {}, preset},
        {"no such file", "missing.fxp", [](Bytes&) {}, preset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Bank files sit in Banks, the rest in Presets.
        const std::string folder = std::string(c.file).ends_with(".fxb") ? f.path() + "Banks/" : presets;
        const std::string spoiled = folder + "spoiled" + std::filesystem::path(c.file).extension().string();
        Bytes bytes = TempUserFolder::read(folder + c.file);
        // The missing file is never written, so the load meets no file at all.
        if (std::string(c.what) != "no such file") {
            c.spoil(bytes);
            TempUserFolder::write(spoiled, bytes);
        }
        const Bank before = f.bank();
        const std::vector<float> shown = [&] {
            std::vector<float> v;
            for (int id = 0; id < kHostParameterCount; ++id) v.push_back(f.plugin().getParameter(id));
            return v;
        }();
        // Cleared so any parameter change the failed load sent to the host would show.
        testHostLog().automated.clear();
        EXPECT_FALSE(c.load(f.hub(), std::string(c.what) == "no such file" ? folder + c.file : spoiled));
        const Bank after = f.bank();
        for (int p = 0; p < kProgramCount; ++p) EXPECT_TRUE(sameRecord(after[p], before[p])) << "program " << p;
        EXPECT_TRUE(testHostLog().automated.empty());
        // A missing file reports "Cannot read"; every spoiled file reports "Not a".
        EXPECT_NE(f.hub().message().find(c.what == std::string("no such file") ? "Cannot read" : "Not a"),
                  std::string::npos)
            << f.hub().message();
        // The same message is shown on the readout.
        EXPECT_EQ(f.readout(), f.hub().message());
        // Removed so the next case starts from the good files only.
        std::filesystem::remove(spoiled);
    }
}

TEST(ActionHubFiles, AFailedSaveLeavesTheOldFileAndSaysSo) {
    HubFixture f;
    const std::string path = f.path() + "Banks/keep.fxb";
    // 1000 bytes of 0x5A that a broken save would change.
    const std::vector<uint8_t> old(1000, 0x5A);
    TempUserFolder::write(path, old);

    // The file system refuses what goes past 4 KiB, as a full disk would.
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    // With SIGXFSZ ignored, a write past the file size limit fails with an error the save can
    // report instead of ending the process.
    sigaction(SIGXFSZ, &ignore, &before);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit drops to 4096 bytes; the hard limit stays so the old soft limit can be
    // set back.
    const rlimit small{4096, limit.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    const bool saved = f.hub().saveBankFile(path);
    // Restored straight after the save so no later step, assertion or cleanup runs under the
    // limit.
    setrlimit(RLIMIT_FSIZE, &limit);
    sigaction(SIGXFSZ, &before, nullptr);

    EXPECT_FALSE(saved);
    EXPECT_EQ(TempUserFolder::read(path), old);
    // The message starts with the file name only.
    EXPECT_EQ(f.readout().rfind("Not saved: keep.fxb", 0), 0u) << f.readout();
    int entries = 0;
    // Counts every entry in Banks; only keep.fxb may remain.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(f.path() + "Banks")) ++entries;
    EXPECT_EQ(entries, 1);  // no temporary file left behind

    // A folder where the file should go is not replaced either.
    std::filesystem::create_directories(f.path() + "Presets/taken.fxp");
    // A save onto a folder fails and the folder survives.
    EXPECT_FALSE(f.hub().savePresetFile(f.path() + "Presets/taken.fxp"));
    EXPECT_TRUE(std::filesystem::is_directory(f.path() + "Presets/taken.fxp"));

    // Once the file system takes it again, the save goes through.
    EXPECT_TRUE(f.hub().saveBankFile(path));
    // A whole bank file, kBankFileSize bytes.
    EXPECT_EQ(std::filesystem::file_size(path), fx_format::kBankFileSize);
}

TEST(ActionHubFiles, LongAndNonAsciiPathsWork) {
    HubFixture f;
    std::string folder = f.path() + "Presets/";
    // Six levels of 50-letter folders make a path of over 300 bytes.
    for (int i = 0; i < 6; ++i) folder += std::string(50, static_cast<char>('a' + i)) + "/";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "Kl\xC3\xA4nge \xE9\x9F\xB3.fxp";  // "Klänge 音"
    ASSERT_GT(path.size(), 300u);
    f.plugin().setProgram(2);
    ASSERT_TRUE(f.hub().savePresetFile(path));
    const ProgramRecord two = f.record(2);
    f.plugin().setProgram(8);
    ASSERT_TRUE(f.hub().loadPresetFile(path));
    // Loaded into program 8, it matches program 2's record byte for byte.
    EXPECT_TRUE(sameRecord(f.record(8), two));
}

// ---------------------------------------------------------------------------
// Banks, controllers, sections

TEST(ActionHubBanks, PreviousAndNextStepThroughTheBankFolderAndStopAtItsEnds) {
    HubFixture f;
    for (const char* name : {"a", "b", "c"}) {
        // Each file gets program 0 named after itself, so program 0's name tells which bank is
        // loaded.
        f.setName(0, name);
        ASSERT_TRUE(f.hub().saveBankFile(f.path() + "Banks/" + name + ".fxb"));
    }
    const auto first = [&] { return std::string(f.record(0).name); };
    f.setName(0, "none");
    // 53 steps to the next bank in the folder; from no bank yet it loads the first, "a".
    f.send(53);
    EXPECT_EQ(first(), "a");
    f.send(53);
    f.send(53);
    EXPECT_EQ(first(), "c");
    f.setName(0, "edited");
    f.send(53);  // after the last file: stays, and loads nothing again
    EXPECT_EQ(first(), "edited");
    // The index stays on the last file, 2 of 0 to 2.
    EXPECT_EQ(f.hub().bankIndex(), 2);
    // 52 steps back; at "a" it stops.
    f.send(52);
    EXPECT_EQ(first(), "b");
    f.send(52);
    f.send(52);
    EXPECT_EQ(first(), "a");
    // The last bank stepped to is the path lastPath(0) now reports.
    EXPECT_EQ(f.hub().lastPath(0), f.path() + "Banks/a.fxb");

    // A bank picked from the list sets where the steps go on from.
    f.send(50);
    // Picking from the list moves the index, so the next step back goes from "c".
    ASSERT_TRUE(f.choose("c"));
    EXPECT_EQ(first(), "c");
    f.send(52);
    EXPECT_EQ(first(), "b");
}

TEST(ActionHubControllers, LearnedControllersSurviveProgramChangesPresetsAndBanks) {
    HubFixture f;
    const std::string presets = f.path() + "Presets/";
    f.plugin().setProgram(20);
    ASSERT_TRUE(f.hub().savePresetFile(presets + "shipped map.fxp"));  // carries the shipped map
    // Controller 2 is in no shipped assignment; NRPN 1025 is stored as 200 + 1025.
    f.plugin().assignController(kCutoff, 2);
    f.plugin().assignController(kResonance, 200 + 1025);
    const auto learned = [&] {
        return f.plugin().controllerOf(kCutoff) == 2 && f.plugin().controllerOf(kResonance) == 1225;
    };

    // A program change keeps what was learned.
    f.plugin().setProgram(3);
    EXPECT_TRUE(learned());
    f.plugin().setProgram(5);
    // Loading a preset into program 5 keeps the learned assignments in force, and its record's map
    // matches program 0's.
    ASSERT_TRUE(f.hub().loadPresetFile(presets + "shipped map.fxp"));
    EXPECT_TRUE(learned());
    EXPECT_EQ(f.record(5).controllerMap, f.record(0).controllerMap);
    // The bank saved now carries the learned map, so loading it brings back the cutoff's 2 after
    // it was cleared.
    ASSERT_TRUE(f.hub().saveBankFile(f.path() + "Banks/learned.fxb"));
    f.plugin().assignController(kCutoff, -1);
    ASSERT_TRUE(f.hub().loadBankFile(f.path() + "Banks/learned.fxb"));
    EXPECT_TRUE(learned());

    // Loaded into program 0, a preset's map becomes the map in force.
    f.plugin().setProgram(0);
    // Into program 0 the preset's map replaces the learned one and is copied to other records,
    // here checked at 99.
    ASSERT_TRUE(f.hub().loadPresetFile(presets + "shipped map.fxp"));
    EXPECT_FALSE(learned());
    EXPECT_EQ(f.record(99).controllerMap, f.record(0).controllerMap);
}

TEST(ActionHubSections, ClipboardsCopyAndPasteASectionAndRandomiseStaysInside) {
    HubFixture f;
    f.markPrograms();
    const section_files::Section& osc = *section_files::section(2);
    f.plugin().setProgram(3);
    const ProgramRecord three = f.record(3);
    // 102 copies section 2 from program 3 and 112 pastes it into program 9.
    f.send(102);
    f.plugin().setProgram(9);
    const ProgramRecord nine = f.record(9);
    f.send(112);
    ProgramRecord after = f.record(9);
    // Every value in the section now matches program 3, while the mark outside it stays program
    // 9's.
    for (const uint16_t entry : osc.entries) EXPECT_EQ(after.values[entry], three.values[entry]) << entry;
    EXPECT_EQ(after.values[kMarkId], nine.values[kMarkId]);
    f.send(111);  // an empty clipboard pastes nothing
    EXPECT_TRUE(sameRecord(f.record(9), after));

    const std::size_t automatedBefore = testHostLog().automated.size();
    // 152 randomises section 2 of the current program.
    f.send(152);
    after = f.record(9);
    int changed = 0;
    for (const uint16_t entry : osc.entries) {
        const float v = after.values[entry];
        // Every random value lies in 0 to 1.
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << entry;
        const int kind = Vx_ParameterTables::shared().descriptor(entry)->kind;
        // Descriptor kinds 26 to 28 may take only 0 or 1.
        if (kind >= 26 && kind <= 28) {
            EXPECT_TRUE(v == 0.0f || v == 1.0f) << entry;
        }
        changed += v != three.values[entry];
    }
    // More than half the section must change for the randomise to count.
    EXPECT_GT(changed, static_cast<int>(osc.entries.size()) / 2);
    EXPECT_EQ(after.values[kMarkId], nine.values[kMarkId]);
    EXPECT_EQ(testHostLog().automated.size() - automatedBefore, osc.entries.size());  // each sent to the host

    // Loading a section through its button's list.
    ASSERT_TRUE(f.hub().saveSectionFile(2, f.path() + "Presets/osc.OSp"));
    f.plugin().setProgram(30);
    // 602 opens section 2's file list; choosing "osc" loads the saved file into program 30.
    f.send(602);
    ASSERT_TRUE(f.choose("osc"));
    for (const uint16_t entry : osc.entries) EXPECT_EQ(f.record(30).values[entry], after.values[entry]) << entry;
}

}  // namespace
