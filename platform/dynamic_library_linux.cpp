/*
 * Linux side of DynamicLibrary: dlopen, dlsym and dlclose on one handle, with each failure's
 * dlerror text kept in lastError_. currentExecutablePath reads the /proc/self/exe link.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <vector>

namespace platform {

namespace {

// dlerror returns the pending message and clears it; null means none was pending.
std::string takeDlError() {
    const char* message = dlerror();
    return message != nullptr ? message : "unknown error";
}

}  // namespace

bool DynamicLibrary::open(const std::string& path) {
    // Any earlier handle is released first, so a failed open leaves the object holding nothing.
    close();
    // RTLD_LOCAL keeps one plug-in's symbols from resolving another's.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        lastError_ = takeDlError();
        return false;
    }
    lastError_.clear();
    return true;
}

void DynamicLibrary::close() {
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

void* DynamicLibrary::symbol(const char* name) {
    if (handle_ == nullptr) {
        lastError_ = "no library loaded";
        return nullptr;
    }
    dlerror();  // clear a stale message so a null result can be told apart
    void* address = dlsym(handle_, name);
    if (address == nullptr) lastError_ = takeDlError();
    return address;
}

std::string currentExecutablePath() {
    std::vector<char> buffer(4096);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    // readlink returns -1 on failure and does not terminate the buffer, hence the explicit length.
    if (length <= 0) return {};
    return std::string(buffer.data(), static_cast<size_t>(length));
}

}  // namespace platform
