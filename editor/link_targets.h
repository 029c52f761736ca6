// Where the credits' logos and the link buttons lead: the one place that
// names them. Index 0..3 are the logos' targets, 4 on the link buttons'.
#pragma once

#include <string_view>

namespace link_targets {

constexpr int kSecondGroup = 4;

// The target of `index`; empty where none is configured (an empty target opens nothing).
std::string_view target(int index);

}  // namespace link_targets
