/*
 * Maps an index to a fixed link target, returning an empty view for an index outside the four
 * entries.
 */
#include "editor/link_targets.h"

#include <array>

namespace link_targets {

namespace {
constexpr std::array<std::string_view, 4> kTargets{
    "https://orvalis.audio/",
    "",
    "",
    "mailto:support@orvalis.audio?subject=Orvalis%202",
};
}  // namespace

std::string_view target(int index) {
    if (index < 0 || index >= static_cast<int>(kTargets.size())) return {};
    return kTargets[static_cast<std::size_t>(index)];
}

}  // namespace link_targets
