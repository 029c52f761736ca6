// Import of program chunks written by our predecessor instrument: its tagged
// list of names and per-parameter sections becomes our program records.
#pragma once

#include <cstdint>
#include <span>

#include "platform/vst2_abi.h"
#include "plugin/program_record.h"

namespace predecessor {

constexpr int32_t kFxId = vst::fourCC('7', '3', '9', '1');

// Converts a chunk of the predecessor's tagged format into program records:
// `records` are the records to fill, 128 for a bank and 1 for a preset (the
// current program's record). The conversion works on a scratch copy and writes
// `records` only when the whole chunk parsed within its bytes; on any
// malformed, truncated or inconsistent input it returns false and changes nothing.
bool importChunk(std::span<const uint8_t> chunk, std::span<ProgramRecord> records, bool isBank);

}  // namespace predecessor
