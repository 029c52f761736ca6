/*
 * Reads a bank or preset file's header, checks its kind, and copies or converts its chunk into
 * program records through a heap scratch copy that is written back to the target only when every
 * step succeeded.
 */
#include "plugin/program_files.h"

#include <cstring>
#include <memory>

#include "plugin/fx_format.h"
#include "plugin/predecessor_import.h"
#include "plugin/program_bank.h"

namespace program_files {
namespace {

// Fills `target` from a file whose chunk was found, through a scratch copy so
// that a conversion that fails halfway leaves the records as they were.
bool loadChunk(const fx_format::ChunkView& view, std::span<ProgramRecord> target) {
    const bool isBank = view.kind == fx_format::Kind::Bank;
    std::unique_ptr<ProgramRecord[]> scratch(new ProgramRecord[target.size()]);
    std::span<ProgramRecord> copy(scratch.get(), target.size());
    std::memcpy(copy.data(), target.data(), target.size_bytes());
    if (view.fxId == fx_format::kPluginId) {
        // Our own chunk must be exactly the target's byte size: 2340 for a preset, 299520 for a
        // bank.
        if (view.chunk.size() != copy.size_bytes()) return false;
        std::memcpy(copy.data(), view.chunk.data(), view.chunk.size());
    } else if (view.fxId != predecessor::kFxId || !predecessor::importChunk(view.chunk, copy, isBank)) {
        return false;
    }
    // Both paths are sanitised, so a NaN value or unterminated name from the file never reaches
    // the target.
    for (ProgramRecord& record : copy) program_record::sanitise(record);
    std::memcpy(target.data(), copy.data(), target.size_bytes());
    return true;
}

}  // namespace

bool loadBank(std::span<const uint8_t> file, std::span<ProgramRecord> bank) {
    const auto view = fx_format::readHeader(file);
    // Only a bank file going into a span of exactly 128 records is accepted.
    if (!view || view->kind != fx_format::Kind::Bank || bank.size() != static_cast<std::size_t>(kProgramCount)) {
        return false;
    }
    return loadChunk(*view, bank);
}

bool loadPreset(std::span<const uint8_t> file, ProgramRecord& record) {
    const auto view = fx_format::readHeader(file);
    if (!view || view->kind != fx_format::Kind::Preset) return false;
    return loadChunk(*view, std::span(&record, 1));
}

}  // namespace program_files
