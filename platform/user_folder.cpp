/*
 * Helpers for the UTF-8, '/'-separated paths used elsewhere. They normalise folder strings,
 * convert to and from `std::filesystem::path`, move stored paths into the current user folder, and
 * create folders.
 */
#include "platform/user_folder.h"

#include <algorithm>
#include <system_error>

namespace platform {

// An empty string stays empty and never gains a '/'.
std::string normaliseFolder(std::string folder) {
    std::replace(folder.begin(), folder.end(), '\\', '/');
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::filesystem::path pathFromUtf8(const std::string& path) {
    // Copying into `char8_t` makes the path read the bytes as UTF-8, whatever the locale.
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

// "C:\Users\a\Documents\Orvalis\Banks\x.mem" with "/home/b/Docs/Orvalis" becomes
// "/home/b/Docs/Orvalis/Banks/x.mem". Without the marker the original string returns, backslashes
// included.
std::string rerootPath(const std::string& stored, const std::string& userFolder) {
    static constexpr std::string_view kMarker = "/Orvalis/";
    std::string path = stored;
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::size_t at = path.find(kMarker);
    if (at == std::string::npos || userFolder.empty()) return stored;
    return normaliseFolder(userFolder) + path.substr(at + kMarker.size());
}

// The error_code overloads never throw. Success is judged by the final check, so an ordinary file
// already at that path gives false.
bool ensureFolder(const std::string& folder) {
    std::error_code error;
    const std::filesystem::path path = pathFromUtf8(folder);
    if (std::filesystem::is_directory(path, error)) return true;
    std::filesystem::create_directories(path, error);
    return std::filesystem::is_directory(path, error);
}

}  // namespace platform
