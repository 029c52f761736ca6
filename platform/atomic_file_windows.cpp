/*
 * Writes a file atomically on Windows. A hidden temporary file beside the target gets the bytes,
 * is flushed and closed, then replaces the target through MoveFileExW with write-through; on any
 * failure the temporary file is deleted.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "platform/atomic_file.h"
#include "platform/user_folder.h"

namespace platform {
namespace {

std::string reason(const char* what) { return std::string(what) + " (error " + std::to_string(GetLastError()) + ")"; }

bool writeAll(HANDLE file, std::span<const uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile takes a DWORD length, so the bytes go out in pieces of at most 1 MiB; a call
        // that writes nothing counts as failure.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD wrote = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0) return false;
        done += wrote;
    }
    return true;
}

}  // namespace

bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string& error) {
    const std::wstring target = widePath(path);
    if (target.empty() || target.back() == L'\\') {
        error = "no file name";
        return false;
    }
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = "not a file";
        return false;
    }
    // The process id plus a process-wide counter keep names apart across processes and threads.
    // CREATE_NEW refuses an existing file, and only that error moves on to the next name, up to 16
    // times.
    static std::atomic<unsigned> counter{0};
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(counter++) + L".tmp";
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        error = reason("cannot create");
        return false;
    }
    bool written = writeAll(file, bytes);
    if (!written) error = reason("cannot write");
    if (written && !FlushFileBuffers(file)) {
        error = reason("cannot write");
        written = false;
    }
    CloseHandle(file);
    if (written) {
        // Clears the hidden and temporary attributes, so the file that takes the target's name is
        // an ordinary one.
        SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            error = reason("cannot replace");
            written = false;
        }
    }
    if (!written) DeleteFileW(temporary.c_str());
    return written;
}

}  // namespace platform
