/*
 * Converts between the controller map file's bytes and an in-memory map with one signed entry per
 * host parameter. read accepts only a buffer of exactly kFileSize bytes that starts with the id.
 * It decodes each little-endian word, with 0xFFFF meaning -1, and rejects the whole file at the
 * first entry program_record::isValidControllerEntry refuses. write produces the same layout from
 * a map.
 */
#include "plugin/controller_map_file.h"

#include <algorithm>

#include "plugin/program_bank.h"

namespace controller_map_file {
namespace {

constexpr uint8_t kId[4] = {'O', 'r', 'V', 'l'};
constexpr uint16_t kNone = 0xFFFF;

}  // namespace

std::optional<Map> read(std::span<const uint8_t> file) {
    if (file.size() != kFileSize || !std::equal(std::begin(kId), std::end(kId), file.begin())) return std::nullopt;
    Map map{};
    for (int id = 0; id < kHostParameterCount; ++id) {
        const std::size_t at = 4 + 2 * static_cast<std::size_t>(id);
        // Little-endian: the bytes 0x2A, 0x00 give 42, and 0xFF, 0xFF give kNone, which is stored
        // as -1.
        const uint16_t word = static_cast<uint16_t>(file[at] | file[at + 1] << 8);
        const int entry = word == kNone ? -1 : static_cast<int>(word);
        if (!program_record::isValidControllerEntry(entry)) return std::nullopt;
        map[static_cast<std::size_t>(id)] = static_cast<int16_t>(entry);
    }
    return map;
}

std::vector<uint8_t> write(const Map& map) {
    std::vector<uint8_t> file(kFileSize);
    std::copy(std::begin(kId), std::end(kId), file.begin());
    for (int id = 0; id < kHostParameterCount; ++id) {
        // The cast reverses the mapping of read: -1 becomes 0xFFFF, and 0..127 or 200 + n are
        // written unchanged.
        const auto word = static_cast<uint16_t>(map[static_cast<std::size_t>(id)]);  // -1 is 0xFFFF
        const std::size_t at = 4 + 2 * static_cast<std::size_t>(id);
        file[at] = static_cast<uint8_t>(word);
        file[at + 1] = static_cast<uint8_t>(word >> 8);
    }
    return file;
}

}  // namespace controller_map_file
