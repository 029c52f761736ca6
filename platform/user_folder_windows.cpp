#include <windows.h>

#include <cstdlib>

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

}  // namespace platform
