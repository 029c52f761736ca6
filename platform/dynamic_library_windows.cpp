/*
 * Windows side of DynamicLibrary: LoadLibraryA, GetProcAddress and FreeLibrary on an HMODULE kept
 * as void*, with failures turned into text by FormatMessageA. currentExecutablePath grows its
 * buffer until the module name fits.
 */
#include "platform/dynamic_library.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <vector>

namespace platform {

namespace {

// Must run straight after the failing call, before anything else can change GetLastError.
std::string describeLastError() {
    const DWORD code = GetLastError();
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    // When the system has no text for the code, the message becomes "error " plus the number, e.g.
    // "error 126".
    std::string message = length > 0 ? std::string(text, length) : "error " + std::to_string(code);
    if (text != nullptr) LocalFree(text);
    // System messages end in a line break, which is trimmed along with trailing spaces.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

}  // namespace

bool DynamicLibrary::open(const std::string& path) {
    close();
    // The ANSI entry point interprets the path in the current code page.
    handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
    if (handle_ == nullptr) {
        lastError_ = describeLastError();
        return false;
    }
    lastError_.clear();
    return true;
}

void DynamicLibrary::close() {
    if (handle_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(handle_));
        handle_ = nullptr;
    }
}

void* DynamicLibrary::symbol(const char* name) {
    if (handle_ == nullptr) {
        lastError_ = "no library loaded";
        return nullptr;
    }
    FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
    if (address == nullptr) {
        lastError_ = describeLastError();
        return nullptr;
    }
    return reinterpret_cast<void*>(address);
}

std::string currentExecutablePath() {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        // A result equal to the buffer size means the name was cut off, so the buffer doubles:
        // 260, then 520, and so on.
        if (length < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace platform
