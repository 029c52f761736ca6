/*
 * Reads program names from the same sectioned text the bank tool compiles, looking only at header
 * lines. "[program N]" names program N, "[unlisted ...]" gives a pattern for every program no
 * header names, "[defaults]" is accepted and ignored, and any other header throws. chooseProgram
 * then picks a program for a SoundWish from those names.
 */
#include "demo_midi/program_names.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace demo_midi {

namespace {

constexpr const char* kInitialName = "Initialize*";

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Replaces only the first "{number}" with the 1-based number in three digits: program 4 becomes
// "005".
std::string numbered(std::string pattern, int program) {
    const std::string mark = "{number}";
    const auto at = pattern.find(mark);
    if (at != std::string::npos) {
        char number[8];
        std::snprintf(number, sizeof number, "%03d", program + 1);
        pattern.replace(at, mark.size(), number);
    }
    return pattern;
}

}  // namespace

std::vector<std::string> readProgramNames(std::istream& text) {
    std::vector<std::string> names(kProgramCount);
    std::vector<bool> listed(kProgramCount, false);
    std::string unlistedPattern;
    std::string raw;
    for (int line = 1; std::getline(text, raw); ++line) {
        const std::string content = trim(raw.substr(0, raw.find('#')));
        // Assignment lines under a header carry no names and are skipped.
        if (content.empty() || content.front() != '[') continue;
        const auto close = content.find(']');
        if (close == std::string::npos) throw std::runtime_error("line " + std::to_string(line) + ": no ']'");
        std::istringstream words(content.substr(1, close - 1));
        const std::string title = trim(content.substr(close + 1));
        std::string kind;
        words >> kind;
        int number = -1;
        // A program header whose number is missing or outside 0..kProgramCount-1 falls through to
        // the last branch and throws as an unknown section.
        if (kind == "program" && words >> number && number >= 0 && number < kProgramCount) {
            names[static_cast<size_t>(number)] = title;
            listed[static_cast<size_t>(number)] = true;
        } else if (kind == "unlisted") {
            // Only the title is kept; the "like N" words are not checked here.
            unlistedPattern = title;
        } else if (kind != "defaults") {
            throw std::runtime_error("line " + std::to_string(line) + ": unknown section " + content.substr(0, close + 1));
        }
    }
    for (int p = 0; p < kProgramCount; ++p)
        if (!listed[static_cast<size_t>(p)]) names[static_cast<size_t>(p)] = numbered(unlistedPattern, p);
    return names;
}

SoundChoice chooseProgram(const std::vector<std::string>& names, const SoundWish& wish) {
    for (const std::string& wanted : wish.names) {
        const auto found = std::find(names.begin(), names.end(), wanted);
        if (found != names.end()) return {static_cast<int>(found - names.begin()), ChosenBy::Name};
    }
    int seen = 0;
    for (size_t p = 0; p < names.size(); ++p)
        if (!wish.prefix.empty() && names[p].rfind(wish.prefix, 0) == 0 && seen++ == wish.fallback)
            return {static_cast<int>(p), ChosenBy::Prefix};
    const auto initial = std::find(names.begin(), names.end(), kInitialName);
    // Without an "Initialize*" program, the choice is program 0.
    return {initial != names.end() ? static_cast<int>(initial - names.begin()) : 0, ChosenBy::Initial};
}

}  // namespace demo_midi
