#include <cstdlib>

#include "platform/user_folder.h"

namespace platform {

std::string userFolder() {
    if (const char* chosen = std::getenv("ORVALIS_USER_DIR"); chosen != nullptr && *chosen != 0) {
        return normaliseFolder(chosen);
    }
    std::string documents;
    if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg != nullptr && *xdg != 0) {
        documents = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0) {
        documents = std::string(home) + "/Documents";
    } else {
        return {};
    }
    return normaliseFolder(documents) + "Orvalis/";
}

}  // namespace platform
