#include <windows.h>
#include <shellapi.h>

#include "platform/links.h"
#include "platform/wide_text_windows.h"

namespace platform {

// The shell opens a web address in the browser and a mail address in the
// mail program, and returns without waiting for either.
bool openLink(std::string_view target) {
    if (!isOpenableLink(target)) return false;
    const std::wstring wide = toWide(target);
    const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

}  // namespace platform
