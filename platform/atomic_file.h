// Writing a whole file so that the old one stays until the new one is
// complete: the bytes go to a temporary file in the target's folder, which
// then replaces the target in one rename. A full disk, a failed write or a
// crash leaves either the old file or the new one, never half of one.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace platform {

// `path` is UTF-8 with '/' separators. False, with a short reason in `error`,
// when the file could not be written; the target is then as it was, and no
// temporary file is left behind.
bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string& error);

}  // namespace platform
