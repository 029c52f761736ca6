/*
 * Reads preset and bank files in the big-endian CcnK container and applies them to a loaded
 * plug-in. readFxFile loads the whole file; parseFxFile reads the common header, picks one of four
 * forms by its magic and lets readBody fill that form's fields into an FxFile. Every read goes
 * through BigEndianReader, which bounds it against the bytes left, and every parse problem becomes
 * an FxFileError. applyFxFile first checks the file against the plug-in (id, chunk support,
 * counts), then either hands the chunk to the plug-in or sets parameters program by program.
 */
#include "host/fx_file.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/plugin_instance.h"
#include "platform/vst2_abi.h"

namespace render {

namespace {

// The name field is always 28 bytes and need not end in a zero byte.
constexpr size_t kProgramNameBytes = 28;
// A bank's reserved block is 128 bytes; from format version 2 its first four bytes hold the
// current program.
constexpr size_t kBankReservedBytes = 128;

class BigEndianReader {
public:
    explicit BigEndianReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    // take() never lets position_ pass the end, so this subtraction cannot wrap.
    size_t remaining() const { return bytes_.size() - position_; }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    float f32() { return std::bit_cast<float>(u32()); }
    // Throws before moving on when fewer than count bytes remain; the returned view points into
    // the caller's bytes and lives only as long as they do.
    std::span<const uint8_t> take(size_t count) {
        if (count > remaining()) throw FxFileError("preset or bank file is truncated");
        auto slice = bytes_.subspan(position_, count);
        position_ += count;
        return slice;
    }
    // strnlen stops at the first zero byte or at count, so a name filling all 28 bytes is kept
    // whole and bytes after a terminator are dropped.
    std::string fixedText(size_t count) {
        const auto raw = take(count);
        const auto* begin = reinterpret_cast<const char*>(raw.data());
        return std::string(begin, strnlen(begin, count));
    }

private:
    uint32_t u32() {
        const auto raw = take(4);
        // The first byte is the most significant, e.g. bytes 00 00 01 02 give 258.
        return (uint32_t{raw[0]} << 24) | (uint32_t{raw[1]} << 16) | (uint32_t{raw[2]} << 8) | raw[3];
    }

    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
};

struct CommonHeader {
    int32_t formMagic = 0;
    int32_t formatVersion = 0;
    int32_t pluginId = 0;
    int32_t pluginVersion = 0;
};

CommonHeader readCommonHeader(BigEndianReader& reader) {
    if (reader.i32() != vst::kChunkMagic) throw FxFileError("not a preset or bank file (no CcnK header)");
    reader.i32();  // size of the rest; writers disagree on it, the contents are checked instead
    CommonHeader header;
    header.formMagic = reader.i32();
    header.formatVersion = reader.i32();
    header.pluginId = reader.i32();
    header.pluginVersion = reader.i32();
    return header;
}

// Rejects negative values, so later size_t conversions and loop bounds stay non-negative.
int32_t readCount(BigEndianReader& reader, const char* what) {
    const int32_t count = reader.i32();
    if (count < 0) throw FxFileError(std::string("negative ") + what + " in preset or bank file");
    return count;
}

std::vector<uint8_t> readChunk(BigEndianReader& reader) {
    const int32_t size = readCount(reader, "chunk size");
    // readCount rules out negative sizes and take() rules out sizes beyond the bytes left.
    const auto bytes = reader.take(static_cast<size_t>(size));
    return {bytes.begin(), bytes.end()};
}

// The part of a parameter-list program after the common header.
FxProgram readParameterProgram(BigEndianReader& reader) {
    const int32_t count = readCount(reader, "parameter count");
    FxProgram program;
    program.name = reader.fixedText(kProgramNameBytes);
    // The count is checked against the bytes left before reserving, so a huge count in a short
    // file fails instead of allocating; e.g. 1,000,000 parameters with 40 bytes left gives 40 / 4
    // = 10 and fails.
    if (static_cast<size_t>(count) > reader.remaining() / 4) throw FxFileError("preset or bank file is truncated");
    program.parameters.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) program.parameters.push_back(reader.f32());
    return program;
}

void readBankPrograms(BigEndianReader& reader, FxFile& file) {
    for (int32_t i = 0; i < file.numPrograms; ++i) {
        const CommonHeader header = readCommonHeader(reader);
        // Banks of chunks are a separate form, so each program inside a parameter bank must be a
        // parameter program.
        if (header.formMagic != vst::kFxProgramParamsMagic)
            throw FxFileError("bank program " + std::to_string(i) + " is not a parameter program (FxCk)");
        file.programs.push_back(readParameterProgram(reader));
    }
}

void readBody(BigEndianReader& reader, FxFile& file) {
    switch (file.kind) {
        case FxKind::ProgramChunk:
            file.numPrograms = reader.i32();
            file.programName = reader.fixedText(kProgramNameBytes);
            file.chunk = readChunk(reader);
            break;
        case FxKind::BankChunk: {
            file.numPrograms = readCount(reader, "program count");
            // A sub-reader over the reserved block keeps the current-program read inside those 128
            // bytes, while take() has already moved the main reader past all of them.
            BigEndianReader reserved(reader.take(kBankReservedBytes));
            // Below version 2 currentProgram is left untouched.
            if (file.formatVersion >= 2) file.currentProgram = reserved.i32();
            file.chunk = readChunk(reader);
            break;
        }
        case FxKind::ProgramParameters:
            file.programs.push_back(readParameterProgram(reader));
            file.numPrograms = 1;
            // The single program's name is mirrored into programName, as the chunk forms fill it.
            file.programName = file.programs.front().name;
            break;
        case FxKind::BankParameters: {
            file.numPrograms = readCount(reader, "program count");
            BigEndianReader reserved(reader.take(kBankReservedBytes));
            if (file.formatVersion >= 2) file.currentProgram = reserved.i32();
            readBankPrograms(reader, file);
            break;
        }
    }
}

FxKind kindOfForm(int32_t formMagic) {
    switch (formMagic) {
        case vst::kFxProgramChunkMagic: return FxKind::ProgramChunk;
        case vst::kFxBankChunkMagic: return FxKind::BankChunk;
        case vst::kFxProgramParamsMagic: return FxKind::ProgramParameters;
        case vst::kFxBankParamsMagic: return FxKind::BankParameters;
        default:
            throw FxFileError("unknown preset or bank form '" + fourCharacterCode(formMagic) + "'");
    }
}

// Parameters are set by index from 0; the name is copied into a zeroed buffer one byte short of
// its capacity, so it stays terminated and longer names are cut.
void setParameterProgram(PluginInstance& plugin, const FxProgram& program) {
    for (size_t i = 0; i < program.parameters.size(); ++i)
        plugin.setParameter(static_cast<int>(i), program.parameters[i]);
    char name[vst::kProgramNameCapacity] = {};
    std::strncpy(name, program.name.c_str(), sizeof name - 1);
    plugin.dispatch(vst::effSetProgramName, 0, 0, name);
}

void checkFits(const vst::AEffect& effect, const FxFile& file) {
    // The id is checked first, so a file for another plug-in is refused before any count is
    // compared.
    if (file.pluginId != effect.uniqueID)
        throw FxFileError("preset or bank is for plug-in '" + fourCharacterCode(file.pluginId) +
                          "', the loaded plug-in is '" + fourCharacterCode(effect.uniqueID) + "'");
    const bool chunkForm = file.kind == FxKind::ProgramChunk || file.kind == FxKind::BankChunk;
    if (chunkForm && (effect.flags & vst::effFlagsProgramChunks) == 0)
        throw FxFileError("the plug-in does not take program chunks");
    if (file.kind == FxKind::BankParameters && file.numPrograms > effect.numPrograms)
        throw FxFileError("bank has " + std::to_string(file.numPrograms) + " programs, the plug-in " +
                          std::to_string(effect.numPrograms));
    // Only surplus parameters are refused; a program with fewer leaves the plug-in's remaining
    // parameters as they were.
    for (const FxProgram& program : file.programs)
        if (program.parameters.size() > static_cast<size_t>(effect.numParams))
            throw FxFileError("preset has " + std::to_string(program.parameters.size()) + " parameters, the plug-in " +
                              std::to_string(effect.numParams));
}

void applyParameterBank(PluginInstance& plugin, const FxFile& file) {
    // Each program is selected before its parameters are set, so setParameter and the name go to
    // that program; the previous selection is kept for the end.
    const intptr_t previousProgram = plugin.dispatch(vst::effGetProgram);
    for (size_t i = 0; i < file.programs.size(); ++i) {
        plugin.dispatch(vst::effSetProgram, 0, static_cast<intptr_t>(i));
        setParameterProgram(plugin, file.programs[i]);
    }
    // The file's current program is restored when it lies within the plug-in's programs, e.g. 3 of
    // 8; otherwise, such as -1 or 9, the program selected before loading is restored.
    const bool namesCurrent = file.currentProgram >= 0 && file.currentProgram < plugin.effect().numPrograms;
    plugin.dispatch(vst::effSetProgram, 0, namesCurrent ? file.currentProgram : previousProgram);
}

}  // namespace

// Reads the bytes from the most significant; if any is not printable ASCII, the whole id is shown
// as eight hex digits instead, e.g. 0x41424344 reads "ABCD".
std::string fourCharacterCode(int32_t id) {
    const auto bits = static_cast<uint32_t>(id);
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((bits >> shift) & 0xFFu);
        if (c < 0x20 || c > 0x7E) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(bits));
            return hex;
        }
        text.push_back(c);
    }
    return text;
}

// Bytes left over after the form's body are not checked.
FxFile parseFxFile(std::span<const uint8_t> bytes) {
    BigEndianReader reader(bytes);
    const CommonHeader header = readCommonHeader(reader);
    FxFile file;
    file.kind = kindOfForm(header.formMagic);
    file.formatVersion = header.formatVersion;
    file.pluginId = header.pluginId;
    file.pluginVersion = header.pluginVersion;
    readBody(reader, file);
    return file;
}

FxFile readFxFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) throw FxFileError("cannot open '" + path + "': " + std::strerror(errno));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    try {
        return parseFxFile(bytes);
    } catch (const FxFileError& error) {
        // Parse errors are rethrown with the file's path in front.
        throw FxFileError("'" + path + "': " + error.what());
    }
}

void applyFxFile(PluginInstance& plugin, const FxFile& file) {
    // Everything is checked before the plug-in is changed, so a refused file changes nothing.
    checkFits(plugin.effect(), file);
    switch (file.kind) {
        case FxKind::ProgramChunk:
        case FxKind::BankChunk: {
            std::vector<uint8_t> chunk = file.chunk;  // the plug-in gets a non-const pointer
            // The index argument tells the plug-in whether the chunk is one program (1) or a whole
            // bank (0).
            const int32_t isProgram = file.kind == FxKind::ProgramChunk ? 1 : 0;
            plugin.dispatch(vst::effSetChunk, isProgram, static_cast<intptr_t>(chunk.size()), chunk.data());
            break;
        }
        // front() exists because parsing this form adds exactly one program.
        case FxKind::ProgramParameters: setParameterProgram(plugin, file.programs.front()); break;
        case FxKind::BankParameters: applyParameterBank(plugin, file); break;
    }
}

}  // namespace render
