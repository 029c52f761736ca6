// The factory bank and the editor's asset pack are assembled into the
// library's read-only data.
#include <cstring>

#include "platform/resources.h"

#ifndef ORVALIS_FACTORY_BANK_FILE
#error "ORVALIS_FACTORY_BANK_FILE names the generated factory bank"
#endif
#ifndef ORVALIS_EDITOR_ASSETS_FILE
#error "ORVALIS_EDITOR_ASSETS_FILE names the generated editor asset pack"
#endif

// Emits, 16-byte aligned, a `<symbol>_begin` label, the file's bytes through `.incbin`, and a
// `<symbol>_end` label. `.hidden` keeps both labels out of the library's exported symbols.
#define ORVALIS_EMBED(symbol, file)            \
    ".balign 16\n"                             \
    ".global " symbol "_begin\n"               \
    ".hidden " symbol "_begin\n" symbol        \
    "_begin:\n"                                \
    ".incbin \"" file "\"\n"                   \
    ".global " symbol "_end\n"                 \
    ".hidden " symbol "_end\n" symbol "_end:\n"

// Both blobs go into `.rodata`. `.previous` restores whatever section the assembler was in before.
asm(".section .rodata\n"  //
    ORVALIS_EMBED("orvalis_factory_bank", ORVALIS_FACTORY_BANK_FILE)
    ORVALIS_EMBED("orvalis_editor_assets", ORVALIS_EDITOR_ASSETS_FILE)
    ".previous\n");

// These name the labels emitted above; a blob's size is end minus begin.
extern "C" const uint8_t orvalis_factory_bank_begin[];
extern "C" const uint8_t orvalis_factory_bank_end[];
extern "C" const uint8_t orvalis_editor_assets_begin[];
extern "C" const uint8_t orvalis_editor_assets_end[];

namespace platform {

// Only these two exact, case-sensitive names map to data. Null or any other name gives an empty
// span.
std::span<const uint8_t> dataResource(const char* name) {
    if (name == nullptr) return {};
    if (std::strcmp(name, "VST_PatchMemoryBanks.mem") == 0)
        return {orvalis_factory_bank_begin, orvalis_factory_bank_end};
    if (std::strcmp(name, "EditorAssets.pack") == 0)
        return {orvalis_editor_assets_begin, orvalis_editor_assets_end};
    return {};
}

}  // namespace platform
