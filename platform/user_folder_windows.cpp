#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/user_folder.h"

namespace platform {

std::string userFolder() {
    if (const char* chosen = std::getenv("ORVALIS_USER_DIR"); chosen != nullptr && *chosen != 0) {
        return normaliseFolder(chosen);
    }
    char expanded[MAX_PATH];
    const DWORD length = ExpandEnvironmentStringsA("%Public%/Documents/Orvalis/", expanded, MAX_PATH);
    if (length == 0 || length > MAX_PATH) return {};
    const std::string folder(expanded);
    // An unset variable stays as written: there is no such folder then.
    if (folder.find('%') != std::string::npos) return {};
    return normaliseFolder(folder);
}

std::optional<std::vector<uint8_t>> readFile(const std::string& path, std::size_t limit) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<unsigned long long>(size) > limit) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return bytes;
}

}  // namespace platform
