// Until the art pack exists: the editor's only asset is its font, assembled
// into the library from Debian's fonts-liberation2; every image is missing.
#include <cctype>
#include <string_view>

#include "platform/resources.h"

#ifndef ORVALIS_FONT_FILE
#error "ORVALIS_FONT_FILE names the font to embed"
#endif

#ifdef _WIN32
#define ORVALIS_RODATA ".section .rdata,\"dr\"\n"
#define ORVALIS_BACK ".text\n"
#else
#define ORVALIS_RODATA ".section .rodata\n"
#define ORVALIS_BACK ".previous\n"
#endif

asm(ORVALIS_RODATA
    ".balign 16\n"
    ".global orvalis_editor_font_begin\n"
    "orvalis_editor_font_begin:\n"
    ".incbin \"" ORVALIS_FONT_FILE "\"\n"
    ".global orvalis_editor_font_end\n"
    "orvalis_editor_font_end:\n"
    ORVALIS_BACK);

extern "C" const uint8_t orvalis_editor_font_begin[];
extern "C" const uint8_t orvalis_editor_font_end[];

namespace platform {

std::span<const uint8_t> editorResource(std::string_view name) {
    constexpr std::string_view kFont = "liberationsans-regular.ttf";
    if (name.size() != kFont.size()) return {};
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) != kFont[i]) return {};
    }
    return {orvalis_editor_font_begin, orvalis_editor_font_end};
}

}  // namespace platform
