// What the editor does with programs and files: the preset and bank menu,
// loading and saving presets, banks, controller maps and section presets
// through the pop-up file list, the program clipboard and the section
// clipboards. Buttons reach it as codes sent to the invisible action hub
// control; it lives while the window is open.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/file_list.h"
#include "engine/random.h"
#include "plugin/program_record.h"

class Vx_GUI_Editor;
class Vx_DSP_VST;

class Vx_ActionHub {
public:
    enum Code {
        kLoadBank = 50,
        kSaveBank = 51,
        kPreviousBank = 52,
        kNextBank = 53,
        kLoadPreset = 55,
        kSavePreset = 56,
        kRedraw = 57,
        kPresetMenu = 59,
        kSelectProgram = 60,
        kNextProgram = 61,
        kPreviousProgram = 62,
        kCopyProgram = 63,
        kPasteProgram = 64,
        kExchangeProgram = 65,
        kMoveProgramDown = 66,
        kMoveProgramUp = 67,
        kLoadControllerMap = 68,
        kSaveControllerMap = 69,
        kLoadSection = 70,        // .. 72
        kSaveSection = 80,        // .. 82
        kCopySection = 100,       // .. 109
        kPasteSection = 110,      // .. 119
        kRandomiseSection = 150,  // .. 159
        kLoadSectionToo = 600,    // .. 649
    };
    static constexpr int kSectionClipboards = 10;
    static constexpr int kModes = 4;  // 0 presets, banks and maps; 1 + section for section presets
    static constexpr int kMenuX = 570, kMenuY = 100;
    static constexpr const char* kBanksFolder = "Banks/";
    static constexpr const char* kPresetsFolder = "Presets/";

    explicit Vx_ActionHub(Vx_GUI_Editor& editor);
    ~Vx_ActionHub();

    // A code with its message value; the press-only codes act when the value is above 0.
    // False for codes it does not know.
    bool handle(int code, float value);

    // --- the file operations behind the codes, on a full path
    bool loadBankFile(const std::string& path);
    bool loadPresetFile(const std::string& path);
    bool loadControllerMapFile(const std::string& path);
    bool loadSectionFile(int section, const std::string& path);
    bool saveBankFile(const std::string& path);
    bool savePresetFile(const std::string& path);
    bool saveControllerMapFile(const std::string& path);
    bool saveSectionFile(int section, const std::string& path);

    // --- state
    const std::string& lastPath(int mode) const { return lastPaths_[static_cast<std::size_t>(mode)]; }
    // What the window last told the user (shown in the name readout).
    const std::string& message() const { return message_; }
    bool programClipboardFull() const { return clipboardSource_ >= 0; }
    int bankIndex() const { return bankIndex_; }

private:
    using Chosen = std::function<void(const std::string& path, int count, int index)>;

    Vx_DSP_VST& plugin();
    void tell(std::string text);
    std::string userFolder();
    void openFileList(const Vx_FileListSetup& setup, Chosen chosen);
    void askSelector(const Vx_FileListSetup& setup, Chosen chosen);
    Vx_FileListSetup presetsList(bool save, const char* extension) const;
    Vx_FileListSetup banksList(bool save) const;
    Vx_FileListSetup sectionList(int section, bool save) const;

    struct PressCode;
    static const PressCode kPressCodes[];

    void presetMenu();
    // What the press-only codes do; each takes its code's argument (a step or a section).
    void pickBank(int);
    void saveBankFromList(int);
    void stepBank(int step);
    void loadPresetFromList(int);
    void savePresetFromList(int);
    void loadControllerMapFromList(int);
    void saveControllerMapFromList(int);
    void loadSectionFromList(int section);
    void saveSectionFromList(int section);
    void stepProgram(int step);
    void copyProgram(int);
    void pasteProgram(int);
    void exchangeProgram(int);
    void moveProgram(int step);
    void copySection(int section);
    void pasteSection(int section);
    void randomiseSection(int section);
    void sendEdit(int id, float value);
    bool writeFile(const std::string& path, std::span<const uint8_t> bytes);
    std::optional<std::vector<uint8_t>> readFile(const std::string& path);
    void writeBank(std::span<const ProgramRecord> bank, int select);

    Vx_GUI_Editor& editor_;
    std::string message_;
    std::array<std::string, kModes> lastPaths_;

    // The bank list previous/next step through: a folder's files and the one loaded last.
    std::string bankFolder_;
    std::vector<std::string> bankFiles_;
    int bankIndex_ = -1;

    std::unique_ptr<ProgramRecord> programClipboard_;
    int clipboardSource_ = -1;  // the program it was copied from; -1 empty
    std::array<std::optional<std::vector<float>>, kSectionClipboards> sectionClipboards_;
    Vx_Random random_;
};
