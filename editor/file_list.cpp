/*
 * Builds the pop-up file list's menu. list gathers the visible matching files in a folder, along
 * with the sub-folders that directly hold such a file, sorts both lists and caps them. menuItems
 * turns a listing into tagged entries, and rowsPerColumn and position size and place the menu.
 */
#include "editor/file_list.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "platform/user_folder.h"

namespace file_list {
namespace {

// Folds only A-Z; other bytes, including UTF-8 ones, compare as they are.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool lessIgnoringCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lowerAscii(x) < lowerAscii(y); });
}

bool hidden(const std::string& name) { return name.empty() || name[0] == '.'; }

// Looks only at the folder's direct children, so a folder whose matching files lie deeper is left
// out of the list.
bool holdsFileWith(const std::filesystem::path& folder, const std::string& extension) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = platform::utf8FromPath(it->path().filename());
        if (!hidden(name) && hasExtension(name, extension) && it->is_regular_file(error)) return true;
    }
    return false;
}

}  // namespace

bool hasExtension(const std::string& name, const std::string& extension) {
    // The name must be longer than the extension, so a name equal to the extension alone does not
    // match.
    if (name.size() <= extension.size()) return false;
    return std::equal(extension.begin(), extension.end(), name.end() - static_cast<std::ptrdiff_t>(extension.size()),
                      [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
}

Vx_FileListing list(const std::string& folder, const std::string& extension) {
    Vx_FileListing listing;
    std::error_code error;
    for (std::filesystem::directory_iterator it(platform::pathFromUtf8(folder), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = platform::utf8FromPath(it->path().filename());
        if (hidden(name)) continue;
        std::error_code kindError;
        if (it->is_directory(kindError)) {
            if (holdsFileWith(it->path(), extension)) listing.folders.push_back(name);
        } else if (hasExtension(name, extension) && it->is_regular_file(kindError)) {
            listing.files.push_back(name);
        }
    }
    // Sorted before they are cut, so that the same files are shown whatever order the system lists them in.
    std::sort(listing.folders.begin(), listing.folders.end(), lessIgnoringCase);
    std::sort(listing.files.begin(), listing.files.end(), lessIgnoringCase);
    // Capping after sorting keeps the first names alphabetically, for example the first 500 of 700
    // files.
    if (listing.folders.size() > kMostFolders) listing.folders.resize(kMostFolders);
    if (listing.files.size() > kMostFiles) listing.files.resize(kMostFiles);
    return listing;
}

std::string shownName(const std::string& file, const std::string& extension) {
    // Cuts as many characters as the extension has without checking them, so the caller passes
    // names that end with it.
    return file.size() > extension.size() ? file.substr(0, file.size() - extension.size()) : file;
}

ui::MenuItem entry(std::string text, int tag) {
    ui::MenuItem item;
    item.text = std::move(text);
    item.tag = tag;
    return item;
}

std::vector<ui::MenuItem> menuItems(const Vx_FileListSetup& setup, const Vx_FileListing& listing,
                                    const std::string& checkedPath) {
    std::vector<ui::MenuItem> items;
    items.push_back(entry(setup.title, kTitleTag));
    // A title starting with 'S' switches this entry to its save wording.
    items.push_back(entry(setup.saves() ? "File Selector (Save as)..." : "File Selector", kSelectorTag));
    // The separator before folders appears only when there are folders; the one before files
    // always appears.
    if (!listing.folders.empty()) {
        items.push_back(ui::MenuItem::separatorItem());
        for (std::size_t i = 0; i < listing.folders.size(); ++i) {
            items.push_back(entry("[ " + listing.folders[i] + " ]", kFirstFolderTag + static_cast<int>(i)));
        }
    }
    items.push_back(ui::MenuItem::separatorItem());
    for (std::size_t i = 0; i < listing.files.size(); ++i) {
        // A file's tag is its index in listing.files; folders start at kFirstFolderTag.
        ui::MenuItem item = entry(shownName(listing.files[i], setup.extension), static_cast<int>(i));
        // The check mark compares the full path, folder plus file name, with checkedPath.
        item.checked = setup.folder + listing.files[i] == checkedPath;
        items.push_back(std::move(item));
    }
    return items;
}

int rowsPerColumn(std::size_t fileCount) {
    if (fileCount < kColumnBreakBelow) return kRowsPerColumn;
    // For example, 300 files give ceil(300 / 6) = 50 rows; 96 files give 16, which the max raises
    // to 32.
    const int rows = static_cast<int>((fileCount + kLongListColumns - 1) / kLongListColumns);
    return std::max(kRowsPerColumn, rows);
}

ui::Point position(const Vx_FileListSetup& setup, float scale, std::size_t fileCount) {
    int y = setup.y;
    // A list opening below y = 200 moves up 16 per file: y = 300 with 5 files becomes 220. The
    // scaled result is clamped at 0.
    if (y > kLowListY) y -= kRowLift * static_cast<int>(fileCount);
    return {static_cast<int>(std::lround(setup.x * scale)), std::max(0, static_cast<int>(std::lround(y * scale)))};
}

}  // namespace file_list
