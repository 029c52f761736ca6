// The folder where the user's banks and presets live, and whole-file reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The user folder, ending with '/': ORVALIS_USER_DIR when it is set; else on
// Windows "%Public%/Documents/Orvalis/" expanded, on Linux the documents folder
// ($XDG_DOCUMENTS_DIR, else $HOME/Documents) plus "Orvalis/". Backslashes are
// turned into '/'. Empty when no folder can be named.
std::string userFolder();

// The whole file, or nothing when it cannot be read, is larger than `limit`
// bytes, or is not a regular file: a FIFO, device or folder there must never
// block or flood the caller (the plug-in reads the user's bank while the host
// waits for it to be created).
std::optional<std::vector<uint8_t>> readFile(const std::string& path, std::size_t limit);

// Shared by both platforms: '\\' to '/', and a trailing '/'.
std::string normaliseFolder(std::string folder);

// Our paths are UTF-8 strings with '/' separators; the file system's own
// form is UTF-16 on Windows. These convert without any length limit.
std::filesystem::path pathFromUtf8(const std::string& path);
std::string utf8FromPath(const std::filesystem::path& path);

// A stored path moved into the current user folder: everything up to and
// including the first "/Orvalis/" becomes `userFolder`, so a path saved on
// another machine or under another user name points here. Paths without
// "/Orvalis/" stay as they are.
std::string rerootPath(const std::string& stored, const std::string& userFolder);

// Creates the folder and its parents when missing; false when it cannot be made.
bool ensureFolder(const std::string& folder);

#ifdef _WIN32
// The UTF-16 form the wide API takes ('\\' separators; long absolute paths
// get the `\\?\` prefix so that no 260-character limit applies).
std::wstring widePath(const std::string& path);
#endif

}  // namespace platform
