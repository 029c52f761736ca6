// Loading a shared library (a plug-in) at run time: dlopen on Linux,
// LoadLibrary on Windows. The library stays loaded while the object lives.
#pragma once

#include <string>

namespace platform {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

    // Loads the library at path, unloading any library held before.
    // On failure returns false and lastError() says why.
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return handle_ != nullptr; }

    // Address of an exported symbol, or null (lastError() then says why).
    void* symbol(const char* name);

    const std::string& lastError() const { return lastError_; }

private:
    void* handle_ = nullptr;
    std::string lastError_;
};

// Full path of the running program, or an empty string if it cannot be found.
std::string currentExecutablePath();

}  // namespace platform
