// Section preset files (".Arp", ".EFp", ".OSp") as the editor reads them:
// each section's reader, and a list with text entries as the format allows.
#include <cstdint>
#include <span>

#include "plugin/section_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> file(data, size);
    for (int s = 0; s < section_files::kSectionCount; ++s) {
        const section_files::Section& section = *section_files::section(s);
        if (const auto entries = section_files::read(file, section)) {
            // What was read writes back to the same size.
            if (section_files::write(section, *entries).size() != size) __builtin_trap();
        }
    }
    static const uint16_t withTexts[] = {79, section_files::kTextEntry | 80, 81, section_files::kTextEntry | 82};
    const section_files::Section texts{"texts", ".tst", "", "", "", 0, 0, withTexts};
    section_files::read(file, texts);
    return 0;
}
