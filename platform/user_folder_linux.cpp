/*
 * Finds the per-user data folder on Linux and reads whole regular files into memory under a size
 * cap. userFolder tries, in order, an explicit override variable, the documents variable, then
 * HOME plus /Documents, and returns an empty string when none is set. readFile returns a buffer
 * only when it read the whole of a regular file no larger than the limit.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
    // Only the documents fallbacks get the Orvalis/ subfolder appended; a set override is used as
    // the folder itself.
    return normaliseFolder(documents) + "Orvalis/";
}

std::optional<std::vector<uint8_t>> readFile(const std::string& path, std::size_t limit) {
    // Non-blocking open: opening a FIFO for reading would otherwise wait for a writer.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) return std::nullopt;
    std::optional<std::vector<uint8_t>> result;
    struct stat status {};
    // The type and size come from the already open descriptor, so a FIFO or device is refused
    // here. A file larger than limit is refused before any buffer is allocated.
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 0 &&
        static_cast<unsigned long long>(status.st_size) <= limit) {
        std::vector<uint8_t> bytes(static_cast<std::size_t>(status.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(descriptor, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;  // an error, or the file shrank while being read
            done += static_cast<std::size_t>(got);
        }
        // A short read leaves result empty instead of returning a truncated buffer, for example
        // 100 of 120 bytes after the file shrank.
        if (done == bytes.size()) result = std::move(bytes);
    }
    ::close(descriptor);
    return result;
}

}  // namespace platform
