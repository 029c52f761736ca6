// Option lists of the element table: items each followed by a comma
// ("Sin,Ramp,Tri,"). The number of items is the number of commas; an empty
// item between two commas is an empty entry.
#pragma once

#include <string>
#include <vector>

namespace option_list {
constexpr std::size_t kLongestItem = 127;
std::vector<std::string> split(const char* options);
}  // namespace option_list
