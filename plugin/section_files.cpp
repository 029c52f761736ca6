/*
 * Describes three section preset layouts as lists of parameter ids and converts between a file's
 * bytes and one Entry per id. The lists are expanded at compile time from inclusive id ranges;
 * fileSize derives the exact byte size from a list, and read and write walk the same list in
 * order, advancing 4 or 260 bytes per entry.
 */
#include "plugin/section_files.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace section_files {
namespace {

constexpr uint8_t kId[4] = {'O', 'r', 'V', 'l'};

// An inclusive range: {159, 163} stands for five ids.
struct IdRange {
    uint16_t first;
    uint16_t last;
};

template <std::size_t R>
constexpr std::size_t countOf(const IdRange (&ranges)[R]) {
    std::size_t count = 0;
    for (const IdRange& r : ranges) count += static_cast<std::size_t>(r.last - r.first + 1);
    return count;
}

template <std::size_t N, std::size_t R>
constexpr std::array<uint16_t, N> expand(const IdRange (&ranges)[R]) {
    std::array<uint16_t, N> ids{};
    std::size_t at = 0;
    for (const IdRange& r : ranges) {
        for (int id = r.first; id <= r.last; ++id) ids[at++] = static_cast<uint16_t>(id);
    }
    return ids;
}

// The ids of each section, in file order.
constexpr IdRange kArpGateRanges[] = {{159, 163}, {168, 169}, {165, 165}, {221, 221}, {170, 187}, {244, 244},
                                      {62, 62},   {188, 204}, {245, 245}, {205, 220}, {246, 261}, {298, 298},
                                      {307, 307}};
// Ranges need not be ascending: ids are stored in the order listed, and that order fixes each
// value's place in the file.
constexpr IdRange kEffectsRanges[] = {{222, 237}, {269, 269}, {238, 243}, {262, 268}, {282, 282},
                                      {270, 276}, {278, 281}, {286, 286}, {312, 314}};
constexpr IdRange kOscillatorRanges[] = {{79, 140}};

constexpr auto kArpGateIds = expand<countOf(kArpGateRanges)>(kArpGateRanges);
constexpr auto kEffectsIds = expand<countOf(kEffectsRanges)>(kEffectsRanges);
constexpr auto kOscillatorIds = expand<countOf(kOscillatorRanges)>(kOscillatorRanges);
// 81, 46 and 62 ids; none carries a flag bit, so every entry is a 4-byte value and the files are 8
// + 81 * 4 = 332, 192 and 256 bytes.
static_assert(kArpGateIds.size() == 81 && kEffectsIds.size() == 46 && kOscillatorIds.size() == 62);

const Section kSections[kSectionCount] = {
    {"ARP-GATE", ".Arp", "Load ARP-GATE Preset", "Save ARP-GATE Preset", "Orvalis2 ARP-GATE Section Preset (.Arp)",
     280, 210, kArpGateIds},
    {"FX", ".EFp", "Load Effects Preset", "Save Effects Preset", "Orvalis2 FX Section Preset (.EFp)", 200, 250,
     kEffectsIds},
    {"OSC", ".OSp", "Load OSC Preset", "Save OSC Preset", "Orvalis2 OSC Section Preset (.OSp)", 200, 230,
     kOscillatorIds},
};

float readFloat(const uint8_t* bytes) {
    // Bytes are assembled little-endian whatever the machine's byte order, then reinterpreted as a
    // float.
    const uint32_t bits = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                          static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return std::bit_cast<float>(bits);
}

void writeWord(uint8_t* bytes, uint32_t word) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(word >> (8 * i));
}

std::size_t entrySize(uint16_t entry) { return (entry & kTextEntry) != 0 ? kTextSize : 4; }

}  // namespace

const Section* section(int index) { return index >= 0 && index < kSectionCount ? &kSections[index] : nullptr; }

std::size_t fileSize(const Section& section) {
    std::size_t size = kHeaderSize;
    for (const uint16_t entry : section.entries) size += entrySize(entry);
    return size;
}

std::optional<std::vector<Entry>> read(std::span<const uint8_t> file, const Section& section) {
    // The size must match exactly, so a truncated file or one of another section fails here; the
    // version word at bytes 4..7 is not checked.
    if (file.size() != fileSize(section) || !std::equal(std::begin(kId), std::end(kId), file.begin())) {
        return std::nullopt;
    }
    std::vector<Entry> entries(section.entries.size());
    std::size_t at = kHeaderSize;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const uint16_t entry = section.entries[i];
        const uint8_t* bytes = file.data() + at;
        if ((entry & kTextEntry) != 0) {
            // The zero must lie within the 260 bytes, otherwise the whole file is refused.
            const auto* end = static_cast<const uint8_t*>(std::memchr(bytes, 0, kTextSize));
            if (end == nullptr) return std::nullopt;
            entries[i].text.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(end - bytes));
        } else {
            const float value = readFloat(bytes);
            if (!std::isfinite(value)) return std::nullopt;
            // NaN and infinities refuse the file; finite values outside 0..1 are clamped, not
            // refused.
            entries[i].value = std::clamp(value, 0.0f, 1.0f);
        }
        at += entrySize(entry);
    }
    return entries;
}

std::vector<uint8_t> write(const Section& section, std::span<const Entry> entries) {
    std::vector<uint8_t> file(fileSize(section), 0);
    std::copy(std::begin(kId), std::end(kId), file.begin());
    writeWord(file.data() + 4, kVersion);
    std::size_t at = kHeaderSize;
    for (std::size_t i = 0; i < section.entries.size(); ++i) {
        const uint16_t entry = section.entries[i];
        // Entries missing from a short span are written as value 0 or empty text; extra ones are
        // ignored.
        const Entry content = i < entries.size() ? entries[i] : Entry{};
        if ((entry & kTextEntry) != 0) {
            // At most 259 characters are copied into the zero-filled buffer, so the text always
            // ends with a zero.
            std::memcpy(file.data() + at, content.text.data(), std::min(content.text.size(), kTextSize - 1));
        } else {
            // The value is written as its raw bits, without clamping.
            writeWord(file.data() + at, std::bit_cast<uint32_t>(content.value));
        }
        at += entrySize(entry);
    }
    return file;
}

}  // namespace section_files
