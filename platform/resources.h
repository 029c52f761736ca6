// Data built into the plug-in library (the factory bank).
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// The bytes of the named data resource, or an empty span when there is none.
std::span<const uint8_t> dataResource(const char* name);

}  // namespace platform
