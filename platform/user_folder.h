// The folder where the user's banks and presets live, and whole-file reads.
#pragma once

#include <cstdint>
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

}  // namespace platform
