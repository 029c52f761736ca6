// Numbers typed into the editor's fields: an optional sign, digits with at
// most one decimal point, ending at the end of the text or at a comma.
// Nothing else is a number: no exponent, no "inf" or "nan", no spaces, and no
// text longer than a field holds.
#pragma once

#include <optional>
#include <string_view>

namespace number_text {

constexpr std::size_t kLongestText = 24;

std::optional<double> parse(std::string_view text);

// Where a typed number x lies in a display range: 0 at `from`, 1 at `to`
// (0 when the range is empty). Outside 0..1 (or not finite): none.
std::optional<float> fractionInRange(double x, float from, float to);

}  // namespace number_text
