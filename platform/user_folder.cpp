#include "platform/user_folder.h"

#include <algorithm>

namespace platform {

std::string normaliseFolder(std::string folder) {
    std::replace(folder.begin(), folder.end(), '\\', '/');
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace platform
