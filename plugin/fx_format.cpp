/*
 * Builds and parses the big-endian headers of VST 2 bank and preset files that wrap this plug-in's
 * chunks. readHeader checks the chunk magic and the kind word, then chunkAt locates the chunk. For
 * files carrying kPluginId the chunk has the fixed bank or record size; for other ids it has the
 * size stored in the header's last four bytes. writeBank and writePreset fill a zeroed header
 * through header and copy the records after it.
 */
#include "plugin/fx_format.h"

#include <algorithm>
#include <cstring>

namespace fx_format {
namespace {

constexpr int32_t kChunkMagic = vst::fourCC('C', 'c', 'n', 'K');
constexpr int32_t kBankChunkMagic = vst::fourCC('F', 'B', 'C', 'h');
constexpr int32_t kPresetChunkMagic = vst::fourCC('F', 'P', 'C', 'h');
constexpr int32_t kFormatVersion = 1;

// Header fields, by byte offset.
constexpr std::size_t kMagicAt = 0;
constexpr std::size_t kSizeAt = 4;
constexpr std::size_t kKindAt = 8;
constexpr std::size_t kVersionAt = 12;
constexpr std::size_t kIdAt = 16;
constexpr std::size_t kPluginVersionAt = 20;
constexpr std::size_t kProgramCountAt = 24;
constexpr std::size_t kPresetNameAt = 28;
constexpr std::size_t kPresetNameSize = 28;

std::optional<ChunkView> chunkAt(std::span<const uint8_t> file, Kind kind, std::size_t headerSize) {
    if (file.size() < headerSize) return std::nullopt;
    const int32_t id = readBigEndian(file.data() + kIdAt);
    // Our own files are read at the fixed size whatever their size field says; other ids use their
    // declared size, and a negative one is rejected.
    std::size_t size = kind == Kind::Bank ? kBankBytes : kProgramBytes;
    if (id != kPluginId) {
        const int32_t declared = readBigEndian(file.data() + headerSize - 4);
        if (declared < 0) return std::nullopt;
        size = static_cast<std::size_t>(declared);
    }
    // The bytes left after the header are compared, which cannot underflow because of the check at
    // the top. For example, a 200-byte bank file leaves 40 bytes, so any larger chunk is refused.
    if (size > file.size() - headerSize) return std::nullopt;
    return ChunkView{kind, id, file.subspan(headerSize, size)};
}

std::vector<uint8_t> header(Kind kind, std::size_t chunkSize, int32_t programCount) {
    const std::size_t headerSize = kind == Kind::Bank ? kBankHeaderSize : kPresetHeaderSize;
    std::vector<uint8_t> file(headerSize + chunkSize, 0);
    writeBigEndian(file.data() + kMagicAt, kChunkMagic);
    // The size field counts everything after the magic word and itself, hence the 8 subtracted.
    writeBigEndian(file.data() + kSizeAt, static_cast<int32_t>(file.size() - 8));
    writeBigEndian(file.data() + kKindAt, kind == Kind::Bank ? kBankChunkMagic : kPresetChunkMagic);
    writeBigEndian(file.data() + kVersionAt, kFormatVersion);
    writeBigEndian(file.data() + kIdAt, kPluginId);
    writeBigEndian(file.data() + kPluginVersionAt, kPluginVersion);
    writeBigEndian(file.data() + kProgramCountAt, programCount);
    // The last four header bytes hold the chunk size, the place chunkAt reads it from.
    writeBigEndian(file.data() + headerSize - 4, static_cast<int32_t>(chunkSize));
    return file;
}

}  // namespace

int32_t readBigEndian(const uint8_t* bytes) {
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                                static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]));
}

void writeBigEndian(uint8_t* bytes, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    bytes[0] = static_cast<uint8_t>(v >> 24);
    bytes[1] = static_cast<uint8_t>(v >> 16);
    bytes[2] = static_cast<uint8_t>(v >> 8);
    bytes[3] = static_cast<uint8_t>(v);
}

std::optional<ChunkView> readHeader(std::span<const uint8_t> file) {
    // The magic, size and kind words, 12 bytes, must be present before the kind is read.
    if (file.size() < kKindAt + 4 || readBigEndian(file.data() + kMagicAt) != kChunkMagic) return std::nullopt;
    const int32_t kind = readBigEndian(file.data() + kKindAt);
    if (kind == kBankChunkMagic) return chunkAt(file, Kind::Bank, kBankHeaderSize);
    if (kind == kPresetChunkMagic) return chunkAt(file, Kind::Preset, kPresetHeaderSize);
    return std::nullopt;
}

std::vector<uint8_t> writeBank(std::span<const ProgramRecord> bank) {
    std::vector<uint8_t> file = header(Kind::Bank, kBankBytes, kProgramCount);
    // Copies at most one bank; a shorter span leaves the rest of the chunk zero.
    std::memcpy(file.data() + kBankHeaderSize, bank.data(), std::min(bank.size_bytes(), kBankBytes));
    return file;
}

std::vector<uint8_t> writePreset(const ProgramRecord& record) {
    std::vector<uint8_t> file = header(Kind::Preset, kProgramBytes, 1);
    // The record's name is also copied into the preset header's name field, cut to 28 bytes.
    std::memcpy(file.data() + kPresetNameAt, record.name, std::min(sizeof record.name, kPresetNameSize));
    std::memcpy(file.data() + kPresetHeaderSize, &record, kProgramBytes);
    return file;
}

}  // namespace fx_format
