// The factory bank is assembled into the library's read-only data.
#include <cstring>

#include "platform/resources.h"

#ifndef ORVALIS_FACTORY_BANK_FILE
#error "ORVALIS_FACTORY_BANK_FILE names the generated factory bank"
#endif

asm(".section .rodata\n"
    ".balign 16\n"
    ".global orvalis_factory_bank_begin\n"
    ".hidden orvalis_factory_bank_begin\n"
    "orvalis_factory_bank_begin:\n"
    ".incbin \"" ORVALIS_FACTORY_BANK_FILE "\"\n"
    ".global orvalis_factory_bank_end\n"
    ".hidden orvalis_factory_bank_end\n"
    "orvalis_factory_bank_end:\n"
    ".previous\n");

extern "C" const uint8_t orvalis_factory_bank_begin[];
extern "C" const uint8_t orvalis_factory_bank_end[];

namespace platform {

std::span<const uint8_t> dataResource(const char* name) {
    if (name == nullptr || std::strcmp(name, "VST_PatchMemoryBanks.mem") != 0) return {};
    return {orvalis_factory_bank_begin, orvalis_factory_bank_end};
}

}  // namespace platform
