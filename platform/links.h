// Opening a web or mail link in the user's own programs, without waiting for them.
#pragma once

#include <string_view>

namespace platform {

// Only web pages over "https:" and "mailto:" addresses are ever handed to the
// system; any other scheme, an empty target and control characters are refused.
bool isOpenableLink(std::string_view target);

// Hands an openable target to the system (xdg-open on Linux, the shell on
// Windows) and returns at once. False when refused or when nothing could start.
bool openLink(std::string_view target);

}  // namespace platform
