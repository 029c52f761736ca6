/*
 * Parses typed numbers and places them in display ranges. parse accepts an optional sign, digits
 * and at most one point, stops at the first comma, and leaves the digits to std::from_chars.
 * fractionInRange maps a value onto 0..1 between two range ends.
 */
#include "editor/number_text.h"

#include <charconv>
#include <cmath>
#include <string>

namespace number_text {

std::optional<double> parse(std::string_view text) {
    if (text.size() > kLongestText) return std::nullopt;
    const std::size_t comma = text.find(',');
    if (comma != std::string_view::npos) text = text.substr(0, comma);
    std::size_t i = 0;
    bool negative = false;
    // The sign is taken here and put back at the end, because std::from_chars does not accept a
    // leading '+'. "-1.25,x" is cut to "-1.25", read as 1.25 and returned as -1.25.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    const std::size_t start = i;
    int digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    // A sign or a lone point without digits ("-", ".") is no number.
    if (digits == 0) return std::nullopt;
    std::string body(text.substr(start));
    if (body.front() == '.') body.insert(body.begin(), '0');
    double value = 0.0;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (error != std::errc() || end != body.data() + body.size()) return std::nullopt;
    return negative ? -value : value;
}

std::optional<float> fractionInRange(double x, float from, float to) {
    const double span = static_cast<double>(to) - static_cast<double>(from);
    // Reversed ranges work: from 10, to 0, x 2 gives (2-10)/-10 = 0.8. A NaN x fails the
    // finiteness test.
    const double f = span != 0.0 ? (x - static_cast<double>(from)) / span : 0.0;
    if (!std::isfinite(f) || f < 0.0 || f > 1.0) return std::nullopt;
    return static_cast<float>(f);
}

}  // namespace number_text
