// The MIDI controller map file (".mmp"): the four bytes "OrVl", then one
// little-endian 16-bit assignment per host parameter 0..384 (0xFFFF none,
// 0..127 a MIDI controller, 200 + n NRPN n).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "plugin/program_record.h"

namespace controller_map_file {

using Map = std::array<int16_t, kHostParameterCount>;

constexpr std::size_t kFileSize = 4 + 2 * kHostParameterCount;  // 774

// The map a file holds; nothing when the file is not exactly one map with
// our id, or when any entry is not a valid assignment.
std::optional<Map> read(std::span<const uint8_t> file);
std::vector<uint8_t> write(const Map& map);

}  // namespace controller_map_file
