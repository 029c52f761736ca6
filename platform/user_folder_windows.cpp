/*
 * Windows counterparts of the user-folder and file-reading helpers, plus conversion of UTF-8 paths
 * to wide paths. userFolder takes the override variable, or else has the system expand the Public
 * documents folder. readFile first checks that the path is a regular file. It then measures the
 * file by opening it at the end and reads all of it when the size is within the limit.
 */
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/user_folder.h"
#include "platform/wide_text_windows.h"

namespace platform {
namespace {

// Environment variables expanded by the system, with a buffer as long as the result needs.
std::wstring expand(const wchar_t* text) {
    std::wstring result(256, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        // The return value counts the characters needed, including the terminator. When the buffer
        // is too small it is regrown to that count and the call is repeated, at most four times,
        // after which an empty string is returned.
        const DWORD needed = ExpandEnvironmentStringsW(text, result.data(), static_cast<DWORD>(result.size()));
        if (needed == 0) return {};
        if (needed <= result.size()) {
            result.resize(needed - 1);  // the count includes the terminating zero
            return result;
        }
        result.assign(needed, L'\0');
    }
    return {};
}

}  // namespace

std::wstring widePath(const std::string& path) {
    std::wstring wide = toWide(path);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    const bool drivePath = wide.size() > 2 && wide[1] == L':' && wide[2] == L'\\';
    if (drivePath && wide.size() >= MAX_PATH - 12) wide = L"\\\\?\\" + wide;
    return wide;
}

std::string userFolder() {
    if (const wchar_t* chosen = _wgetenv(L"ORVALIS_USER_DIR"); chosen != nullptr && *chosen != 0) {
        return normaliseFolder(toUtf8(chosen));
    }
    const std::wstring expanded = expand(L"%Public%/Documents/Orvalis/");
    // An unset variable stays as written: there is no such folder then.
    if (expanded.empty() || expanded.find(L'%') != std::wstring::npos) return {};
    return normaliseFolder(toUtf8(expanded));
}

std::optional<std::vector<uint8_t>> readFile(const std::string& path, std::size_t limit) {
    std::error_code error;
    const std::filesystem::path file = pathFromUtf8(path);
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const std::streamoff size = in.tellg();
    // Opening at the end makes tellg report the size; -1 means it failed, and that is refused
    // along with any size over limit.
    if (size < 0 || static_cast<unsigned long long>(size) > limit) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return bytes;
}

}  // namespace platform
