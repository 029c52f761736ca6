// Section presets: the values of one part of the instrument (arpeggiator and
// gate, effects, oscillators) in a file of their own (".Arp", ".EFp",
// ".OSp"): the four bytes "OrVl", a little-endian 32-bit version that
// readers ignore, then one entry per id of the section's list, in list
// order: a little-endian float value 0..1, or for a text entry 260 bytes of
// zero-terminated text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace section_files {

// An entry of a section's id list.
constexpr uint16_t kIdMask = 0x1FFF;
constexpr uint16_t kNotRandomised = 0x4000;  // left alone when the section is randomised
constexpr uint16_t kTextEntry = 0x8000;      // a text (a file path) rather than a value
constexpr std::size_t kTextSize = 260;
constexpr std::size_t kHeaderSize = 8;
constexpr uint32_t kVersion = 1;

struct Section {
    const char* name;
    const char* extension;
    const char* loadTitle;
    const char* saveTitle;
    const char* fileType;
    int popUpX;  // where its file list opens, in SD pixels
    int popUpY;
    std::span<const uint16_t> entries;
};

constexpr int kSectionCount = 3;
// Section `index` (0 arpeggiator and gate, 1 effects, 2 oscillators), or null.
const Section* section(int index);
inline int idOf(uint16_t entry) { return entry & kIdMask; }

// One entry's content: its value, or its text for a text entry.
struct Entry {
    float value = 0.0f;
    std::string text;
    bool operator==(const Entry&) const = default;
};

std::size_t fileSize(const Section& section);
// The entries of a file, read whole before anything is used; nothing when the
// id, the size or any value (not a finite number) or text (no terminating
// zero) is wrong.
std::optional<std::vector<Entry>> read(std::span<const uint8_t> file, const Section& section);
// `entries` holds one entry per id of the section's list.
std::vector<uint8_t> write(const Section& section, std::span<const Entry> entries);

}  // namespace section_files
