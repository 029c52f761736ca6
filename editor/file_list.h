// The pop-up file list: a menu of the files with one extension in a folder
// of the user folder, with its sub-folders (each opens a list of its own),
// and an entry that asks through the file selector instead. Listing and the
// menu's entries are plain functions; the hub drives the menus.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ui/popup_menu.h"

struct Vx_FileListing {
    std::vector<std::string> folders;  // names of sub-folders holding at least one such file
    std::vector<std::string> files;    // file names, with the extension
};

// What one list shows and where.
struct Vx_FileListSetup {
    std::string title;        // first entry; a title beginning with 'S' saves
    std::string folder;       // full path, '/' separators, ending with '/'
    std::string extension;    // with its dot
    std::string dialogTitle;  // for the file selector
    std::string fileType;
    int mode = 0;             // whose last path carries the check mark
    int x = 0;                // top-left corner in SD pixels
    int y = 0;

    bool saves() const { return !title.empty() && title[0] == 'S'; }
};

namespace file_list {

constexpr std::size_t kMostFolders = 128;
constexpr std::size_t kMostFiles = 500;
constexpr std::size_t kColumnBreakBelow = 96;  // fewer files: columns of 32 entries
constexpr int kRowsPerColumn = 32;
constexpr int kLongListColumns = 6;            // more files: as many rows as six columns need
constexpr int kRowLift = 16;                   // SD pixels a low list moves up per file
constexpr int kLowListY = 200;

// Menu tags: files by index, sub-folders from kFirstFolderTag.
constexpr int kTitleTag = -2;
constexpr int kSelectorTag = -3;
constexpr int kFirstFolderTag = 100000;

ui::MenuItem entry(std::string text, int tag);
bool hasExtension(const std::string& name, const std::string& extension);
// Both lists sorted by name without regard to the case of A-Z; hidden names
// and "._" files left out; at most kMostFolders and kMostFiles.
Vx_FileListing list(const std::string& folder, const std::string& extension);
std::vector<ui::MenuItem> menuItems(const Vx_FileListSetup& setup, const Vx_FileListing& listing,
                                    const std::string& checkedPath);
int rowsPerColumn(std::size_t fileCount);
// The list's top-left corner in window pixels: moved up by a row per file when it opens low.
ui::Point position(const Vx_FileListSetup& setup, float scale, std::size_t fileCount);
// The file name shown without its extension.
std::string shownName(const std::string& file, const std::string& extension);

}  // namespace file_list
