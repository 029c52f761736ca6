// Data built into the plug-in library: the factory bank, and the editor's
// assets (images at their three sizes, the font).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

// The bytes of the named data resource, or an empty span when there is none.
std::span<const uint8_t> dataResource(const char* name);

// The bytes of an embedded editor asset ("Knob.png", "x2Knob.png", the font
// file), found by name without regard to case; an empty span when there is
// none.
std::span<const uint8_t> editorResource(std::string_view name);

}  // namespace platform
