// A fresh user folder for one test: ORVALIS_USER_DIR points at an empty
// temporary folder while the object lives, and the folder goes with it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

// Copying is deleted because each copy would restore the variable and delete the folder again when
// it ends.
class TempUserFolder {
public:
    // mkdtemp fills in the XXXXXX in place. If it fails, folder_ stays empty and the variable is
    // set to an empty string. The old value is saved before it is overwritten, so the destructor
    // can put it back.
    TempUserFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvalis-user-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern + "/";
        const char* before = std::getenv("ORVALIS_USER_DIR");
        if (before != nullptr) before_ = before;
        // Kept apart from before_ so that an unset variable and one set to an empty string are
        // each restored as they were.
        hadBefore_ = before != nullptr;
        ::setenv("ORVALIS_USER_DIR", folder_.c_str(), 1);
    }
    ~TempUserFolder() {
        if (hadBefore_) {
            ::setenv("ORVALIS_USER_DIR", before_.c_str(), 1);
        } else {
            ::unsetenv("ORVALIS_USER_DIR");
        }
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code error;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
    }
    TempUserFolder(const TempUserFolder&) = delete;
    TempUserFolder& operator=(const TempUserFolder&) = delete;

    // The folder, ending with '/'.
    const std::string& path() const { return folder_; }

    // Parent folders are created first, so a test can write straight into nested paths; an
    // existing file is truncated.
    static void write(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Gives an empty vector when the file cannot be opened.
    static std::vector<uint8_t> read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::string folder_;
    std::string before_;
    bool hadBefore_ = false;
};
