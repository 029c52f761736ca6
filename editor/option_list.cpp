/*
 * Splits a comma-terminated option list into strings. Text after the last comma is dropped, each
 * item is cut to kLongestItem characters, and a null list gives no items.
 */
#include "editor/option_list.h"

#include <string_view>

namespace option_list {

std::vector<std::string> split(const char* options) {
    std::vector<std::string> items;
    if (options == nullptr) return items;
    std::string_view rest(options);
    for (std::size_t comma = rest.find(','); comma != std::string_view::npos; comma = rest.find(',')) {
        // "Sin,Ramp" yields only "Sin", since Ramp has no closing comma.
        items.emplace_back(rest.substr(0, std::min(comma, kLongestItem)));
        rest.remove_prefix(comma + 1);
    }
    return items;
}

}  // namespace option_list
