/*
 * Turns codes sent by editor buttons and menus into program, bank and file actions on the plugin.
 * handle looks each press code up in the kPressCodes table and calls the matching member with a
 * step or section argument. File actions go through openFileList, which shows a pop-up list of the
 * user folder and can hand off to a file dialog through askSelector; either route passes the
 * chosen path to a load or save method. Loads read the whole file, check its format and write into
 * the plugin with setChunk or per-parameter edits. Saves copy the plugin's state and write it
 * atomically, and file results are reported through tell.
 */
#include "editor/action_hub.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "editor/controls/GlobalNameDisplay.h"
#include "editor/vx_gui_editor.h"
#include "platform/atomic_file.h"
#include "platform/user_folder.h"
#include "plugin/controller_map_file.h"
#include "plugin/fx_format.h"
#include "plugin/parameter_tables.h"
#include "plugin/parameters.h"
#include "plugin/program_files.h"
#include "plugin/section_files.h"
#include "plugin/vx_dsp_vst.h"

namespace {

// Larger files are no bank of ours nor of the predecessor's.
constexpr std::size_t kLargestFile = 16u << 20;

// The preset and bank menu: its entries and the code each sends.
struct MenuEntry {
    // Shown text; a null text marks a separator.
    const char* text;
    int code;  // 0: a separator, or "Exit"
};
// Entries appear in this order; presetMenu turns each null text into a separator and each other
// entry into an item returning its code. The pop-up callback ignores code 0, so choosing Exit only
// closes the menu.
constexpr MenuEntry kPresetMenuEntries[] = {
    {"Load/Import Preset", Vx_ActionHub::kLoadPreset},
    {"Save Preset", Vx_ActionHub::kSavePreset},
    {"Copy Current Preset", Vx_ActionHub::kCopyProgram},
    {"Paste to this Preset", Vx_ActionHub::kPasteProgram},
    {nullptr, 0},
    {"Load/Import Bank", Vx_ActionHub::kLoadBank},
    {"Save Bank", Vx_ActionHub::kSaveBank},
    {nullptr, 0},
    {"Load Midi CC Map", Vx_ActionHub::kLoadControllerMap},
    {"Save Midi CC Map", Vx_ActionHub::kSaveControllerMap},
    {"Exit", 0},
};

// How a random value 0..1 is shaped for a control of each kind, so that
// knobs with a curve land across their shown range and buttons are on or off.
float shapeForKind(int kind, float r) {
    // Unknown kinds keep r unchanged, including the -1 that randomiseSection passes when a
    // parameter has no descriptor. Example with r = 0.5: the cubic group gives 0.125, the square
    // group 0.25, 1 - r² gives 0.75 and 1 - r³ gives 0.875.
    switch (kind) {
        case 2: case 6: case 9: case 15: return r * r * r;
        case 3: case 10: case 16: return r * r;
        case 4: case 11: case 17: return 1.0f - r * r;
        case 5: case 12: case 18: return 1.0f - r * r * r;
        // An r of exactly 0.5 counts as on, so each state gets half of the draws.
        case 26: case 27: case 28: return r >= 0.5f ? 1.0f : 0.0f;
        default: return r;
    }
}

// Only '/' counts as a separator, and a path with none is returned whole; "Banks/a.fxb" gives
// "a.fxb".
std::string fileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file's header matched and its chunk fills the rest exactly: neither cut short nor carrying more.
bool wholeFxFile(std::span<const uint8_t> file, fx_format::Kind kind) {
    // readHeader yields nothing for a file it cannot parse, and a header of the other kind, such
    // as a preset where a bank is wanted, is refused too.
    const auto view = fx_format::readHeader(file);
    if (!view || view->kind != kind) return false;
    const std::size_t header = kind == fx_format::Kind::Bank ? fx_format::kBankHeaderSize : fx_format::kPresetHeaderSize;
    // A file with trailing bytes makes the header plus chunk shorter than the file, so the sizes
    // differ and the file is refused.
    return header + view->chunk.size() == file.size();
}

// A pasted program's name gets a '*', unless the name already fills its field.
void markPasted(ProgramRecord& record) {
    // strnlen stops at the field's size, so a name with no terminator counts as full length.
    const std::size_t end = strnlen(record.name, sizeof record.name);
    // A name of kProgramNameLength characters or more is left unmarked; a shorter name such as
    // "Lead1" becomes "Lead1*".
    if (end >= static_cast<std::size_t>(kProgramNameLength)) return;
    record.name[end] = '*';
    record.name[end + 1] = '\0';
}

// Global settings live in program 0's record whatever program is chosen, so
// records that move into slot 0 must not bring their own stale copies along.
void keepGlobalSettings(ProgramRecord& slotZero, const ProgramRecord& before) {
    const Vx_ParameterTables& tables = Vx_ParameterTables::shared();
    for (int id = 0; id < kHostParameterCount; ++id) {
        const ElementDescriptor* descriptor = tables.descriptor(id);
        // Only parameters whose descriptor is marked global are copied back from before. Ids
        // without a descriptor keep the moved record's value.
        if (descriptor != nullptr && descriptor->isGlobal()) slotZero.values[id] = before.values[id];
    }
}

}  // namespace

Vx_ActionHub::Vx_ActionHub(Vx_GUI_Editor& editor) : editor_(editor) {
    // A different sequence each time the window opens.
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    // Only the low ten bits of the clock count are kept, so the generator is advanced between 0
    // and 1023 steps.
    for (auto n = static_cast<uint32_t>(ticks) & 0x3FF; n > 0; --n) random_.step();
}

Vx_ActionHub::~Vx_ActionHub() = default;

Vx_DSP_VST& Vx_ActionHub::plugin() { return editor_.plugin(); }

// The text is stored for message() whether or not a readout exists. It is shown only when the
// editor's name readout control is a Vx_GlobalNameDisplay.
void Vx_ActionHub::tell(std::string text) {
    message_ = std::move(text);
    if (auto* readout = dynamic_cast<Vx_GlobalNameDisplay*>(editor_.control(Vx_GUI_Editor::kNameReadoutId))) {
        readout->showText(message_);
    }
}

// An empty result means the platform gave no user folder, and callers report "No user folder".
// Otherwise the bank and preset sub-folders are made on every call before the folder is returned.
std::string Vx_ActionHub::userFolder() {
    const std::string folder = platform::userFolder();
    if (folder.empty()) return {};
    platform::ensureFolder(folder + kBanksFolder);
    platform::ensureFolder(folder + kPresetsFolder);
    return folder;
}

// The codes that act on a press, as data: code `first + k` calls `act(argument + k)`.
struct Vx_ActionHub::PressCode {
    int first;
    int count;
    void (Vx_ActionHub::*act)(int);
    int argument;
};

// handle takes the first row whose range holds the code, so rows must not overlap. Code 103 falls
// in kCopySection's row (100..109) and calls copySection(3); code 52 calls stepBank(-1); codes
// 600..649 pass 0..49 to loadSectionFromList.
const Vx_ActionHub::PressCode Vx_ActionHub::kPressCodes[] = {
    {kLoadBank, 1, &Vx_ActionHub::pickBank, 0},
    {kSaveBank, 1, &Vx_ActionHub::saveBankFromList, 0},
    {kPreviousBank, 1, &Vx_ActionHub::stepBank, -1},
    {kNextBank, 1, &Vx_ActionHub::stepBank, +1},
    {kLoadPreset, 1, &Vx_ActionHub::loadPresetFromList, 0},
    {kSavePreset, 1, &Vx_ActionHub::savePresetFromList, 0},
    {kNextProgram, 1, &Vx_ActionHub::stepProgram, +1},
    {kPreviousProgram, 1, &Vx_ActionHub::stepProgram, -1},
    {kCopyProgram, 1, &Vx_ActionHub::copyProgram, 0},
    {kPasteProgram, 1, &Vx_ActionHub::pasteProgram, 0},
    {kExchangeProgram, 1, &Vx_ActionHub::exchangeProgram, 0},
    {kMoveProgramDown, 1, &Vx_ActionHub::moveProgram, -1},
    {kMoveProgramUp, 1, &Vx_ActionHub::moveProgram, +1},
    {kLoadControllerMap, 1, &Vx_ActionHub::loadControllerMapFromList, 0},
    {kSaveControllerMap, 1, &Vx_ActionHub::saveControllerMapFromList, 0},
    {kLoadSection, section_files::kSectionCount, &Vx_ActionHub::loadSectionFromList, 0},
    {kSaveSection, section_files::kSectionCount, &Vx_ActionHub::saveSectionFromList, 0},
    {kCopySection, kSectionClipboards, &Vx_ActionHub::copySection, 0},
    {kPasteSection, kSectionClipboards, &Vx_ActionHub::pasteSection, 0},
    {kRandomiseSection, kSectionClipboards, &Vx_ActionHub::randomiseSection, 0},
    {kLoadSectionToo, 50, &Vx_ActionHub::loadSectionFromList, 0},
};

// The three switch codes act on any value, and kSelectProgram truncates the value to a program
// number. For table codes the value only gates the action.
bool Vx_ActionHub::handle(int code, float value) {
    switch (code) {
        case kRedraw: return true;  // the control redraws itself
        case kPresetMenu: presetMenu(); return true;
        case kSelectProgram: plugin().setProgram(static_cast<int32_t>(value)); return true;
        default: break;
    }
    for (const PressCode& entry : kPressCodes) {
        if (code < entry.first || code >= entry.first + entry.count) continue;
        // Code 112 with value 1 calls pasteSection(2). With value 0, as on a release, nothing runs
        // but the code is still reported as handled.
        if (value > 0.0f) (this->*entry.act)(entry.argument + code - entry.first);
        return true;
    }
    // A code that matches neither the switch nor any table row gives false.
    return false;
}

// ---------------------------------------------------------------------------
// Menus and file lists

void Vx_ActionHub::presetMenu() {
    std::vector<ui::MenuItem> items;
    for (const MenuEntry& entry : kPresetMenuEntries) {
        items.push_back(entry.text == nullptr ? ui::MenuItem::separatorItem() : file_list::entry(entry.text, entry.code));
    }
    const float scale = editor_.guiScale();
    // The anchor is given in unscaled layout pixels and then scaled to the window; at a scale of
    // 1.5 the menu opens at (855, 150).
    const ui::Point at{static_cast<int>(kMenuX * scale), static_cast<int>(kMenuY * scale)};
    editor_.popUpMenu(std::move(items), 0, at, [this](int code) {
        // Code 0, sent by Exit, does nothing. Any other code goes through handle as a press with
        // value 1, so it reaches the same table a button does.
        if (code != 0) handle(code, 1.0f);
    });
}

Vx_FileListSetup Vx_ActionHub::presetsList(bool save, const char* extension) const {
    const std::string folder = platform::userFolder() + kPresetsFolder;
    // Only ".mmp" gets the controller map titles; any other extension gets the preset titles with
    // that extension. Every list built here uses mode 0, so presets and maps share one last path
    // with banks.
    if (std::strcmp(extension, ".mmp") == 0) {
        return save ? Vx_FileListSetup{"SAVE MIDI CC MAP", folder, extension, "SAVE Orvalis2 MIDI CC Map",
                                      "Orvalis2 MIDI CC Map (.mmp)", 0, kMenuX, kMenuY}
                    : Vx_FileListSetup{"LOAD MIDI CC MAP", folder, extension, "LOAD Orvalis2 MIDI CC Map",
                                      "Orvalis2 MIDI CC Map (.mmp)", 0, kMenuX, kMenuY};
    }
    return save ? Vx_FileListSetup{"SAVE PRESET", folder, extension, "SAVE Orvalis2 Preset", "Orvalis2 Preset (.fxp)", 0,
                                  kMenuX, kMenuY}
                : Vx_FileListSetup{"LOAD/IMPORT PRESET", folder, extension, "LOAD/Import Orvalis2 Preset",
                                  "Orvalis2 Preset (.fxp)", 0, kMenuX, kMenuY};
}

Vx_FileListSetup Vx_ActionHub::banksList(bool save) const {
    const std::string folder = platform::userFolder() + kBanksFolder;
    return save ? Vx_FileListSetup{"SAVE BANK", folder, ".fxb", "SAVE Orvalis2 Sound Bank", "Orvalis2 Sound Banks (.fxb)",
                                  0, kMenuX, kMenuY}
                : Vx_FileListSetup{"LOAD/IMPORT BANK", folder, ".fxb", "LOAD/Import Orvalis2 Sound Bank",
                                  "Orvalis2 Sound Banks (.fxb)", 0, kMenuX, kMenuY};
}

Vx_FileListSetup Vx_ActionHub::sectionList(int section, bool save) const {
    // The section must exist, so callers check section_files::section first. The mode is 1 +
    // section, which gives each section its own last path, and the pop-up position comes from the
    // section's table.
    const section_files::Section& s = *section_files::section(section);
    const char* title = save ? s.saveTitle : s.loadTitle;
    return {title, platform::userFolder() + kPresetsFolder, s.extension, title, s.fileType, 1 + section, s.popUpX,
            s.popUpY};
}

void Vx_ActionHub::openFileList(const Vx_FileListSetup& setup, Chosen chosen) {
    if (userFolder().empty()) {
        tell("No user folder");
        return;
    }
    // The listing is taken when the menu opens and captured by value, so a chosen tag indexes the
    // files as they were shown.
    const Vx_FileListing listing = file_list::list(setup.folder, setup.extension);
    // The last path in this mode is passed through platform::rerootPath with the current user
    // folder before it decides which item is checked.
    const std::string checked = platform::rerootPath(lastPath(setup.mode), platform::userFolder());
    std::vector<ui::MenuItem> items = file_list::menuItems(setup, listing, checked);
    const ui::Point at = file_list::position(setup, editor_.guiScale(), listing.files.size());
    editor_.popUpMenu(std::move(items), file_list::rowsPerColumn(listing.files.size()), at,
                      [this, setup, listing, chosen = std::move(chosen)](int tag) {
                          if (tag == file_list::kSelectorTag) {
                              // The selector item opens a file dialog with the same setup and
                              // callback.
                              askSelector(setup, chosen);
                          } else if (tag >= file_list::kFirstFolderTag) {
                              const auto index = static_cast<std::size_t>(tag - file_list::kFirstFolderTag);
                              if (index >= listing.folders.size()) return;
                              Vx_FileListSetup inner = setup;
                              inner.folder += listing.folders[index] + "/";
                              openFileList(inner, chosen);
                          } else if (tag >= 0 && static_cast<std::size_t>(tag) < listing.files.size()) {
                              const std::string path = setup.folder + listing.files[static_cast<std::size_t>(tag)];
                              // The path is remembered for this mode before the action runs, so
                              // even a failed load leaves this file checked next time.
                              lastPaths_[static_cast<std::size_t>(setup.mode)] = path;
                              // Only loading a bank from a mode-0 list replaces the list that
                              // previous and next walk through. Saving a bank or picking a preset
                              // leaves that list alone.
                              if (setup.mode == 0 && setup.extension == ".fxb" && !setup.saves()) {
                                  bankFolder_ = setup.folder;
                                  bankFiles_ = listing.files;
                              }
                              // The tag is the file's place in the listing, which pickBank stores
                              // as bankIndex_.
                              chosen(path, static_cast<int>(listing.files.size()), tag);
                          }
                      });
}

void Vx_ActionHub::askSelector(const Vx_FileListSetup& setup, Chosen chosen) {
    Vx_FileRequest request;
    request.mode = setup.saves() ? Vx_FileRequest::Mode::Save : Vx_FileRequest::Mode::Open;
    request.title = setup.dialogTitle;
    request.fileType = setup.fileType;
    request.extension = setup.extension;
    request.folder = setup.folder;
    // The dialog starts with the name chosen last in this mode.
    const std::string last = fileNameOf(lastPath(setup.mode));
    // A remembered name with this list's extension is shown without it; a name of another type is
    // shown whole.
    request.name = file_list::hasExtension(last, setup.extension) ? file_list::shownName(last, setup.extension) : last;
    const int mode = setup.mode;
    const bool started = editor_.fileSelector().request(
        request, [this, mode, chosen = std::move(chosen)](const std::optional<std::string>& path) {
            if (!path) return;  // cancelled: nothing changes
            lastPaths_[static_cast<std::size_t>(mode)] = *path;
            // A dialog path has no place in a list, so chosen gets count 0 and index -1. pickBank
            // reads that as "not from the list" and leaves bankIndex_ alone.
            chosen(*path, 0, -1);
        });
    if (!started) tell("A file dialog is already open");
}

// ---------------------------------------------------------------------------
// Files

std::optional<std::vector<uint8_t>> Vx_ActionHub::readFile(const std::string& path) {
    // The size limit kLargestFile (16 MiB) goes to platform::readFile. A failure is reported by
    // file name only, without the folder.
    auto bytes = platform::readFile(path, kLargestFile);
    if (!bytes) tell("Cannot read " + fileNameOf(path));
    return bytes;
}

bool Vx_ActionHub::writeFile(const std::string& path, std::span<const uint8_t> bytes) {
    userFolder();  // its sub-folders exist before anything is saved into them
    // A bare name would land wherever the host's current folder happens to be.
    if (!platform::pathFromUtf8(path).is_absolute()) {
        tell("Not saved: " + fileNameOf(path) + " (no folder)");
        return false;
    }
    std::string error;
    if (!platform::writeFileAtomically(path, bytes, error)) {
        // The error text from writeFileAtomically is shown in brackets after the file name.
        tell("Not saved: " + fileNameOf(path) + " (" + error + ")");
        return false;
    }
    tell("Saved " + fileNameOf(path));
    return true;
}

void Vx_ActionHub::writeBank(std::span<const ProgramRecord> bank, int select) {
    // The whole bank in one host-side step; the current program is chosen again.
    plugin().setChunk(const_cast<ProgramRecord*>(bank.data()), kBankSize, false);
    // The program is selected again only when it differs from the current one, as after
    // moveProgram, where the target becomes current.
    if (select != plugin().getProgram()) plugin().setProgram(select);
}

bool Vx_ActionHub::loadBankFile(const std::string& path) {
    const auto file = readFile(path);
    if (!file) return false;
    std::vector<ProgramRecord> bank(kProgramCount);
    // The bank starts as a copy of the plugin's, so whatever loadBank does not overwrite keeps its
    // current values.
    plugin().copyBank(bank);
    // The whole-file check runs before the parse, and on either failure the plugin is left
    // untouched.
    if (!wholeFxFile(*file, fx_format::Kind::Bank) || !program_files::loadBank(*file, bank)) {
        tell("Not a bank: " + fileNameOf(path));
        return false;
    }
    // The program that was current stays selected.
    writeBank(bank, plugin().getProgram());
    tell("Loaded " + fileNameOf(path));
    return true;
}

bool Vx_ActionHub::loadPresetFile(const std::string& path) {
    const auto file = readFile(path);
    if (!file) return false;
    const int current = plugin().getProgram();
    ProgramRecord record;
    // As with banks, the record starts from the current program, so fields the preset does not set
    // keep their values.
    plugin().copyRecord(current, record);
    if (!wholeFxFile(*file, fx_format::Kind::Preset) || !program_files::loadPreset(*file, record)) {
        tell("Not a preset: " + fileNameOf(path));
        return false;
    }
    // Into program 0 its controller map becomes everyone's; elsewhere program 0's stays in force.
    plugin().setChunk(&record, kProgramSize, true);
    tell("Loaded " + fileNameOf(path));
    return true;
}

bool Vx_ActionHub::loadControllerMapFile(const std::string& path) {
    const auto file = readFile(path);
    if (!file) return false;
    // read gives nothing for a file it refuses, and no assignment changes until a full map has
    // been read.
    const auto map = controller_map_file::read(*file);
    if (!map) {
        tell("Not a MIDI CC map: " + fileNameOf(path));
        return false;
    }
    // Every host parameter is reassigned from the map entry at its own index.
    for (int id = 0; id < kHostParameterCount; ++id) plugin().assignController(id, (*map)[static_cast<std::size_t>(id)]);
    tell("Loaded " + fileNameOf(path));
    return true;
}

bool Vx_ActionHub::loadSectionFile(int section, const std::string& path) {
    const section_files::Section* s = section_files::section(section);
    if (s == nullptr) return false;
    const auto file = readFile(path);
    if (!file) return false;
    // Values come back one per table entry, so index i pairs with s->entries[i].
    const auto entries = section_files::read(*file, *s);
    if (!entries) {
        tell(std::string("Not an ") + s->name + " preset: " + fileNameOf(path));
        return false;
    }
    for (std::size_t i = 0; i < s->entries.size(); ++i) {
        // Text entries are skipped. Each other value goes through sendEdit, so the host sees an
        // automated edit.
        if ((s->entries[i] & section_files::kTextEntry) == 0) sendEdit(section_files::idOf(s->entries[i]), (*entries)[i].value);
    }
    tell("Loaded " + fileNameOf(path));
    return true;
}

bool Vx_ActionHub::saveBankFile(const std::string& path) {
    std::vector<ProgramRecord> bank(kProgramCount);
    plugin().copyBank(bank);
    return writeFile(path, fx_format::writeBank(bank));
}

bool Vx_ActionHub::savePresetFile(const std::string& path) {
    ProgramRecord record;
    plugin().copyRecord(plugin().getProgram(), record);
    return writeFile(path, fx_format::writePreset(record));
}

bool Vx_ActionHub::saveControllerMapFile(const std::string& path) {
    // The map is value-initialised, then each host parameter's controller is narrowed to int16_t.
    controller_map_file::Map map{};
    for (int id = 0; id < kHostParameterCount; ++id) {
        map[static_cast<std::size_t>(id)] = static_cast<int16_t>(plugin().controllerOf(id));
    }
    return writeFile(path, controller_map_file::write(map));
}

bool Vx_ActionHub::saveSectionFile(int section, const std::string& path) {
    const section_files::Section* s = section_files::section(section);
    if (s == nullptr) return false;
    // Text entries keep their default value; only non-text entries read a parameter.
    std::vector<section_files::Entry> entries(s->entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if ((s->entries[i] & section_files::kTextEntry) == 0) {
            entries[i].value = plugin().getParameter(section_files::idOf(s->entries[i]));
        }
    }
    return writeFile(path, section_files::write(*s, entries));
}

// ---------------------------------------------------------------------------
// Banks

void Vx_ActionHub::pickBank(int) {
    openFileList(banksList(false), [this](const std::string& path, int, int index) {
        // bankIndex_ changes only when the load succeeds and the file came from the list (index >=
        // 0).
        if (loadBankFile(path) && index >= 0) bankIndex_ = index;
    });
}

void Vx_ActionHub::saveBankFromList(int) {
    openFileList(banksList(true), [this](const std::string& path, int, int) { saveBankFile(path); });
}

void Vx_ActionHub::loadPresetFromList(int) {
    openFileList(presetsList(false, ".fxp"), [this](const std::string& path, int, int) { loadPresetFile(path); });
}

void Vx_ActionHub::savePresetFromList(int) {
    openFileList(presetsList(true, ".fxp"), [this](const std::string& path, int, int) { savePresetFile(path); });
}

void Vx_ActionHub::loadControllerMapFromList(int) {
    openFileList(presetsList(false, ".mmp"), [this](const std::string& path, int, int) { loadControllerMapFile(path); });
}

void Vx_ActionHub::saveControllerMapFromList(int) {
    openFileList(presetsList(true, ".mmp"), [this](const std::string& path, int, int) { saveControllerMapFile(path); });
}

void Vx_ActionHub::loadSectionFromList(int section) {
    // Section numbers that section_files does not know open no list.
    if (section_files::section(section) == nullptr) return;
    openFileList(sectionList(section, false),
                 [this, section](const std::string& path, int, int) { loadSectionFile(section, path); });
}

void Vx_ActionHub::saveSectionFromList(int section) {
    if (section_files::section(section) == nullptr) return;
    openFileList(sectionList(section, true),
                 [this, section](const std::string& path, int, int) { saveSectionFile(section, path); });
}

void Vx_ActionHub::stepBank(int step) {
    // If no list exists yet, the first step builds one from the banks folder and starts before the
    // first file.
    if (bankFiles_.empty()) {
        const std::string folder = userFolder();
        if (folder.empty()) {
            tell("No user folder");
            return;
        }
        bankFolder_ = folder + kBanksFolder;
        bankFiles_ = file_list::list(bankFolder_, ".fxb").files;
        bankIndex_ = -1;
        if (bankFiles_.empty()) {
            tell("No banks in " + std::string(kBanksFolder));
            return;
        }
    }
    const int last = static_cast<int>(bankFiles_.size()) - 1;
    // With 3 files and bankIndex_ = 2, a step of +1 clamps to 2 and nothing loads. From -1, any
    // step loads file 0.
    const int next = bankIndex_ < 0 ? 0 : std::clamp(bankIndex_ + step, 0, last);
    if (next == bankIndex_) return;  // stays on the first or last file
    const std::string path = bankFolder_ + bankFiles_[static_cast<std::size_t>(next)];
    // A failed load leaves the index where it was, so the next step tries the same neighbour
    // again.
    if (!loadBankFile(path)) return;
    bankIndex_ = next;
    // The path is recorded in mode 0, so the bank list opens with this bank checked.
    lastPaths_[0] = path;
}

// ---------------------------------------------------------------------------
// Programs

void Vx_ActionHub::stepProgram(int step) {
    if (step > 0) {
        plugin().nextProgram();
    } else {
        plugin().previousProgram();
    }
}

void Vx_ActionHub::copyProgram(int) {
    // The clipboard is allocated on the first copy. The source program number is kept for
    // exchangeProgram and also marks the clipboard as full.
    if (!programClipboard_) programClipboard_ = std::make_unique<ProgramRecord>();
    clipboardSource_ = plugin().getProgram();
    plugin().copyRecord(clipboardSource_, *programClipboard_);
}

void Vx_ActionHub::pasteProgram(int) {
    // Nothing happens until a copy has been made.
    if (!programClipboardFull()) return;
    const int current = plugin().getProgram();
    ProgramRecord record = *programClipboard_;
    markPasted(record);
    // Pasting into program 0 keeps program 0's own global settings instead of the copied ones.
    if (current == 0) {
        ProgramRecord before;
        plugin().copyRecord(0, before);
        keepGlobalSettings(record, before);
    }
    plugin().setChunk(&record, kProgramSize, true);
}

void Vx_ActionHub::exchangeProgram(int) {
    const int current = plugin().getProgram();
    // The bank's records are swapped, not the clipboard's contents, so any edits made to the
    // source since the copy move with it.
    if (!programClipboardFull() || clipboardSource_ == current) return;
    std::vector<ProgramRecord> bank(kProgramCount);
    plugin().copyBank(bank);
    const ProgramRecord before = bank[0];
    std::swap(bank[static_cast<std::size_t>(current)], bank[static_cast<std::size_t>(clipboardSource_)]);
    // If either swapped slot was 0, slot 0 keeps the global settings it had before the swap.
    keepGlobalSettings(bank[0], before);
    writeBank(bank, current);
}

void Vx_ActionHub::moveProgram(int step) {
    const int current = plugin().getProgram();
    const int target = current + step;
    // Moving program 0 down gives target -1, which isProgram rejects. Otherwise the program swaps
    // with its neighbour, and the neighbour slot then becomes current.
    if (!Vx_ProgramStore::isProgram(target)) return;
    std::vector<ProgramRecord> bank(kProgramCount);
    plugin().copyBank(bank);
    const ProgramRecord before = bank[0];
    std::swap(bank[static_cast<std::size_t>(current)], bank[static_cast<std::size_t>(target)]);
    keepGlobalSettings(bank[0], before);
    writeBank(bank, target);
}

// ---------------------------------------------------------------------------
// Sections

void Vx_ActionHub::sendEdit(int id, float value) {
    const bool host = Vx_Parameters::isHostParameter(id);
    // Host parameters are wrapped in begin and end edit, so the host records one gesture; other
    // ids are only set.
    if (host) plugin().beginEdit(id);
    plugin().setParameterAutomated(id, value);
    if (host) plugin().endEdit(id);
}

void Vx_ActionHub::copySection(int section) {
    const section_files::Section* s = section_files::section(section);
    if (s == nullptr) return;
    std::vector<float> values;
    // Every entry is read, text entries included, so the clipboard lines up with s->entries by
    // index.
    for (const uint16_t entry : s->entries) values.push_back(plugin().getParameter(section_files::idOf(entry)));
    sectionClipboards_[static_cast<std::size_t>(section)] = std::move(values);
}

void Vx_ActionHub::pasteSection(int section) {
    const section_files::Section* s = section_files::section(section);
    const auto& clipboard = sectionClipboards_[static_cast<std::size_t>(section)];
    // Nothing is pasted until that section has been copied.
    if (s == nullptr || !clipboard) return;
    for (std::size_t i = 0; i < s->entries.size(); ++i) {
        if ((s->entries[i] & section_files::kTextEntry) == 0) sendEdit(section_files::idOf(s->entries[i]), (*clipboard)[i]);
    }
}

void Vx_ActionHub::randomiseSection(int section) {
    const section_files::Section* s = section_files::section(section);
    if (s == nullptr) return;
    const Vx_ParameterTables& tables = Vx_ParameterTables::shared();
    for (const uint16_t entry : s->entries) {
        // Text entries and entries marked as not randomised are skipped.
        if ((entry & (section_files::kTextEntry | section_files::kNotRandomised)) != 0) continue;
        const int id = section_files::idOf(entry);
        // The draw is capped at the largest float below 1, so r never reaches 1. A button still
        // turns on for any r of 0.5 or more.
        const float r = std::min(random_.nextFloat(1.0f), 0x1.fffffep-1f);
        const ElementDescriptor* descriptor = tables.descriptor(id);
        sendEdit(id, shapeForKind(descriptor != nullptr ? descriptor->kind : -1, r));
    }
}
