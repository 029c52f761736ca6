// The byte layouts of the controller map and section preset files, as other
// installations and the predecessor's users exchange them.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "plugin/controller_map_file.h"
#include "plugin/section_files.h"

namespace {

// Checks the byte layouts of the controller map and section preset files against hand-decoded
// offsets. wordAt and longAt read little-endian 16- and 32-bit values. A controller map is a
// 4-byte id followed by one 16-bit word per parameter; a section file is the id, a 32-bit version,
// then one 4-byte float per listed id, or a 260-byte text field for ids flagged as text. Each
// layout is also read back and compared with what was written.
uint16_t wordAt(const std::vector<uint8_t>& b, std::size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t longAt(const std::vector<uint8_t>& b, std::size_t at) {
    // The top byte is widened to uint32_t before shifting by 24, so a byte of 0x80 or more does
    // not shift into an int's sign bit.
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(ControllerMapFile, IdThenOneLittleEndianWordPerParameter) {
    controller_map_file::Map map{};
    map.fill(-1);
    map[0] = 0;
    map[57] = 74;
    map[58] = 200 + 1025;
    map[384] = 127;
    const std::vector<uint8_t> file = controller_map_file::write(map);
    // 774 bytes: 4 for the id plus 2 bytes for each of 385 parameters.
    ASSERT_EQ(file.size(), 774u);
    EXPECT_EQ(std::memcmp(file.data(), "OrVl", 4), 0);
    EXPECT_EQ(wordAt(file, 4 + 2 * 0), 0u);
    // Unmapped entries of -1 are stored as 0xFFFF.
    EXPECT_EQ(wordAt(file, 4 + 2 * 1), 0xFFFFu);
    EXPECT_EQ(wordAt(file, 4 + 2 * 57), 74u);
    // 200 + 1025 = 1225 is stored as it is, not limited to a controller number.
    EXPECT_EQ(wordAt(file, 4 + 2 * 58), 1225u);
    EXPECT_EQ(wordAt(file, 4 + 2 * 384), 127u);
    EXPECT_EQ(controller_map_file::read(file), map);
}

TEST(SectionFiles, EachSectionsIdsInFileOrderAfterIdAndVersion) {
    struct Case {
        int section;
        const char* extension;
        std::size_t ids;
        uint16_t first, second, last;
    };
    const Case cases[] = {
        {0, ".Arp", 81, 159, 160, 307},
        {1, ".EFp", 46, 222, 223, 314},
        {2, ".OSp", 62, 79, 80, 140},
    };
    for (const Case& c : cases) {
        const section_files::Section& s = *section_files::section(c.section);
        EXPECT_STREQ(s.extension, c.extension);
        ASSERT_EQ(s.entries.size(), c.ids);
        EXPECT_EQ(s.entries[0], c.first);
        EXPECT_EQ(s.entries[1], c.second);
        EXPECT_EQ(s.entries.back(), c.last);
        // 8 header bytes (id and version) plus 4 per id, e.g. 8 + 4 × 81 = 332 for the
        // arpeggiator.
        EXPECT_EQ(section_files::fileSize(s), 8 + 4 * c.ids);

        std::vector<section_files::Entry> entries(c.ids);
        for (std::size_t i = 0; i < c.ids; ++i) entries[i].value = static_cast<float>(i) / static_cast<float>(c.ids);
        const std::vector<uint8_t> file = section_files::write(s, entries);
        EXPECT_EQ(std::memcmp(file.data(), "OrVl", 4), 0);
        EXPECT_EQ(longAt(file, 4), section_files::kVersion);
        // Entry 3 starts at 8 + 4 × 3 = 20 and holds the float's raw bits.
        EXPECT_EQ(longAt(file, 8 + 4 * 3), std::bit_cast<uint32_t>(entries[3].value));
        EXPECT_EQ(section_files::read(file, s), entries);
    }
    // The arpeggiator's list keeps its odd order: 165 and 221 after 169, 62 after 244.
    const auto arp = section_files::section(0)->entries;
    EXPECT_EQ(std::vector<uint16_t>(arp.begin() + 5, arp.begin() + 10), (std::vector<uint16_t>{168, 169, 165, 221, 170}));
    EXPECT_EQ(arp[28], 62);
    // Only sections 0 to 2 exist; index 3 gives null.
    EXPECT_EQ(section_files::section(3), nullptr);
}

TEST(SectionFiles, ValuesOutsideTheRangeAreLimitedAndTextEntriesEndWithinTheirField) {
    const uint16_t ids[] = {5, section_files::kTextEntry | 6, 7};
    const section_files::Section s{"test", ".tst", "", "", "", 0, 0, ids};
    // The text entry takes 260 bytes in place of 4: 8 + 4 + 260 + 4 = 276.
    EXPECT_EQ(section_files::fileSize(s), 8u + 4 + 260 + 4);
    std::vector<section_files::Entry> entries = {{1.5f, ""}, {0.0f, "C:/Samples/Kick.wav"}, {-0.25f, ""}};
    std::vector<uint8_t> file = section_files::write(s, entries);
    const auto read = section_files::read(file, s);
    ASSERT_TRUE(read);
    // 1.5 comes back limited to 1.0 and -0.25 to 0.0.
    EXPECT_EQ((*read)[0].value, 1.0f);
    EXPECT_EQ((*read)[1].text, "C:/Samples/Kick.wav");
    EXPECT_EQ((*read)[2].value, 0.0f);
    // The text field begins at 12, after the 8-byte header and the first 4-byte value.
    std::memset(file.data() + 12, 'x', 260);  // no terminating zero
    EXPECT_FALSE(section_files::read(file, s));
}

}  // namespace
