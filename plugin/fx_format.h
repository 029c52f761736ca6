// The standard VST 2 bank (".fxb") and preset (".fxp") file layouts around
// our opaque chunks: headers are big-endian, chunks are program records.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/vst2_abi.h"
#include "plugin/program_record.h"

namespace fx_format {

constexpr int32_t kPluginId = vst::fourCC('O', 'r', 'V', 'l');
constexpr int32_t kPluginVersion = 1;
constexpr std::size_t kBankHeaderSize = 160;
constexpr std::size_t kPresetHeaderSize = 60;
constexpr std::size_t kBankBytes = kBankSize;
constexpr std::size_t kProgramBytes = kProgramSize;
constexpr std::size_t kBankFileSize = kBankHeaderSize + kBankBytes;
constexpr std::size_t kPresetFileSize = kPresetHeaderSize + kProgramBytes;

enum class Kind { Bank, Preset };

// Where a file's chunk lies, after its header was checked against the bytes.
struct ChunkView {
    Kind kind;
    int32_t fxId;
    std::span<const uint8_t> chunk;
};

// Reads the header of a bank or preset file. Our own files give exactly one
// bank or one record; other ids give the chunk their size field names. Nothing
// is returned when the magic words are wrong or the chunk runs past the bytes.
std::optional<ChunkView> readHeader(std::span<const uint8_t> file);

std::vector<uint8_t> writeBank(std::span<const ProgramRecord> bank);
std::vector<uint8_t> writePreset(const ProgramRecord& record);

int32_t readBigEndian(const uint8_t* bytes);
void writeBigEndian(uint8_t* bytes, int32_t value);

}  // namespace fx_format
