// The names of the factory programs, read from the factory program text, and
// the choice of a program for a part of a song by its name.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace demo_midi {

inline constexpr int kProgramCount = 128;

// Names by program number. "[program N] Name" names program N; "[unlisted
// like N] Pattern {number}" names every other program (its number from 1, in
// three digits). Throws std::runtime_error for a header it cannot read.
std::vector<std::string> readProgramNames(std::istream& text);

// A sound a part asks for: the first of these names the bank has; else the
// `fallback`-th program (from 0) whose name starts with `prefix`; else "Initialize*".
struct SoundWish {
    std::vector<std::string> names;
    std::string prefix;
    int fallback = 0;
};

enum class ChosenBy { Name, Prefix, Initial };

struct SoundChoice {
    int program = 0;
    ChosenBy by = ChosenBy::Initial;
};

SoundChoice chooseProgram(const std::vector<std::string>& names, const SoundWish& wish);

}  // namespace demo_midi
