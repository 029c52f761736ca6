// Bank and preset files into program records: our own files, and files of
// the predecessor instrument converted on the way in. A file that is short,
// corrupt or of another instrument changes nothing.
#pragma once

#include <cstdint>
#include <span>

#include "plugin/program_record.h"

namespace program_files {

// Replaces the bank (128 records) with a bank file's programs.
bool loadBank(std::span<const uint8_t> file, std::span<ProgramRecord> bank);
// Replaces one record with a preset file's program.
bool loadPreset(std::span<const uint8_t> file, ProgramRecord& record);

}  // namespace program_files
