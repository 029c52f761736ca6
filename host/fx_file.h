// Preset (.fxp) and bank (.fxb) files: reading them and handing their
// contents to a plug-in. Opaque-chunk forms go through setChunk; the
// parameter-list forms set each parameter and the program name.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace render {

class PluginInstance;

class FxFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class FxKind { ProgramChunk, BankChunk, ProgramParameters, BankParameters };

struct FxProgram {
    std::string name;
    std::vector<float> parameters;
};

struct FxFile {
    FxKind kind = FxKind::ProgramChunk;
    int32_t formatVersion = 0;
    int32_t pluginId = 0;
    int32_t pluginVersion = 0;
    int32_t numPrograms = 0;
    int32_t currentProgram = -1;  // banks of format version 2 and later name it
    std::string programName;      // program chunk form
    std::vector<uint8_t> chunk;   // chunk forms
    std::vector<FxProgram> programs;  // parameter forms (one for a program file)

    bool isBank() const { return kind == FxKind::BankChunk || kind == FxKind::BankParameters; }
};

FxFile parseFxFile(std::span<const uint8_t> bytes);
FxFile readFxFile(const std::string& path);

// Loads the file into the plug-in: a program file into the current program,
// a bank into all programs. Throws FxFileError when it is for another plug-in
// or does not fit this one.
void applyFxFile(PluginInstance& plugin, const FxFile& file);

// Four-character id as text ("OrVl"), or hexadecimal when not printable.
std::string fourCharacterCode(int32_t id);

}  // namespace render
