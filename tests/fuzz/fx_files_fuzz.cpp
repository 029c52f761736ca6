// Preset (.fxp) and bank (.fxb) files as the plug-in reads them (its own and
// the predecessor's chunks inside the standard headers) and as the render
// host reads them (chunk and parameter-list forms).
#include <cstdint>
#include <span>
#include <vector>

#include "host/fx_file.h"
#include "plugin/program_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<ProgramRecord> bank(kProgramCount);
    static ProgramRecord record;
    const std::span<const uint8_t> file(data, size);
    program_files::loadBank(file, bank);
    program_files::loadPreset(file, record);
    try {
        render::parseFxFile(file);
    } catch (const render::FxFileError&) {
        // refused with a message: what a broken file should get
    }
    return 0;
}
