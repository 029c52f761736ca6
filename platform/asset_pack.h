// The editor's images and font travel inside the plug-in as one pack: an index
// of names followed by the files. The build-time art generator writes it; the
// plug-in reads it in place, without copying.
//
// Layout, all numbers little-endian u32:
//   "OVAP", version, count,
//   count x { name length, name bytes, offset of the file from the pack start, file size },
//   the files.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace platform::asset_pack {

constexpr char kMagic[4] = {'O', 'V', 'A', 'P'};
constexpr uint32_t kVersion = 1;

// The file named `name` (ASCII letters compared without regard to case), or an
// empty span when the pack holds none or is not a well-formed pack.
std::span<const uint8_t> find(std::span<const uint8_t> pack, std::string_view name);

}  // namespace platform::asset_pack
