/*
 * Decides whether a link target may be passed to the system. Any control byte refuses it outright;
 * otherwise the target must begin with "https:" or "mailto:" in any letter case.
 */
#include "platform/links.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace platform {

namespace {
constexpr std::array<std::string_view, 2> kOpenableSchemes{"https:", "mailto:"};

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}
}  // namespace

bool isOpenableLink(std::string_view target) {
    const bool hasControl = std::any_of(target.begin(), target.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
    if (hasControl) return false;
    return std::any_of(kOpenableSchemes.begin(), kOpenableSchemes.end(), [target](std::string_view scheme) {
        return target.size() > scheme.size() && startsWithIgnoringCase(target, scheme);
    });
}

}  // namespace platform
