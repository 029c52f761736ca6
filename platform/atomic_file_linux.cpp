/*
 * Replaces a file in several steps. The bytes go to a uniquely named hidden file in the same
 * folder, which is flushed and given the old file's permission bits or the umask default. It is
 * then renamed over the target, and the folder entry is flushed. Each failure after the temporary
 * file exists removes it and reports the first reason.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/atomic_file.h"

namespace platform {
namespace {

bool writeAll(int descriptor, std::span<const uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        // A signal before any byte is written is retried; a write of zero bytes counts as failure,
        // so the loop cannot spin.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

std::string reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string& error) {
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        error = "no file name";
        return false;
    }
    struct stat existing {};
    // A failed stat leaves existing zeroed, and st_mode 0 later stands for no old file.
    if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        error = "not a file";
        return false;
    }
    // A hidden name beside the target: the rename then stays within one file system.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string pattern = folder + "." + name + ".XXXXXX";
    // mkostemp rewrites the six X's in place, so it needs a writable, terminated copy.
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        error = reason("cannot create");
        return false;
    }
    bool written = writeAll(descriptor, bytes);
    if (!written) error = reason("cannot write");
    // The data reaches the disk before the rename can make it visible under the target's name.
    if (written && ::fsync(descriptor) != 0) {
        error = reason("cannot write");
        written = false;
    }
    // Keep the old file's permissions; a new one gets the usual 0666 less the umask.
    if (written) {
        mode_t mode = 0;
        if (existing.st_mode != 0) {
            mode = existing.st_mode & 07777;
        } else {
            // umask can only be read by setting it, so it is set to 0 and restored at once.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        ::fchmod(descriptor, mode);
    }
    // A close error is reported only when nothing failed before, keeping the first reason.
    if (::close(descriptor) != 0 && written) {
        error = reason("cannot write");
        written = false;
    }
    if (written && ::rename(temporary.data(), path.c_str()) != 0) {
        error = reason("cannot replace");
        written = false;
    }
    if (!written) {
        ::unlink(temporary.data());
        return false;
    }
    // The rename itself reaches the disk with the folder's entry.
    const int folderDescriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor >= 0) {
        ::fsync(folderDescriptor);
        ::close(folderDescriptor);
    }
    return true;
}

}  // namespace platform
