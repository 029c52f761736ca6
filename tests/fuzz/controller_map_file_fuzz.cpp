// MIDI controller map files (".mmp") as the editor reads them.
#include <algorithm>
#include <cstdint>
#include <span>

#include "plugin/controller_map_file.h"
#include "plugin/program_bank.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto map = controller_map_file::read(std::span<const uint8_t>(data, size));
    if (!map) return 0;
    // Only valid assignments come through, and they write back to the same bytes.
    for (const int16_t entry : *map) {
        if (!program_record::isValidControllerEntry(entry)) __builtin_trap();
    }
    const auto again = controller_map_file::write(*map);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) __builtin_trap();
    return 0;
}
