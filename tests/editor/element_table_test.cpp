// The element table's structure: every host parameter once, the blocks and
// counts the editor walk relies on, and hidden parameters outside the window.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "editor/element_table.h"
#include "plugin/program_record.h"

namespace {

// A descriptor is inside the window when 0 <= x < 1000 and 0 <= y < 490, and outside otherwise;
// the hidden-store test uses both bounds.
constexpr int kWindowWidth = 1000;
constexpr int kWindowHeight = 490;

// Descriptors of directive kinds (kind >= kFirstDirectiveKind) do not count as elements. Ids below
// kHostParameterCount must each appear exactly once. Ids from there up to kElementIdCount may
// appear once or not at all.
TEST(ElementTable, EveryHostParameterHasExactlyOneElement) {
    std::map<int, int> elements;
    // Index 0 is skipped because it holds the background image (checked below), not an element.
    for (int i = 1; i < element::kDescriptorCount; ++i) {
        const ElementDescriptor& d = kElementTable[i];
        // std::map::operator[] inserts 0 for an unseen id, so a host parameter with no element
        // reads as 0 and fails the exact-one check.
        if (d.kind < element::kFirstDirectiveKind) ++elements[d.id()];
    }
    for (int id = 0; id < kHostParameterCount; ++id) EXPECT_EQ(elements[id], 1) << "id " << id;
    for (int id = kHostParameterCount; id < kElementIdCount; ++id) EXPECT_LE(elements[id], 1) << "id " << id;
}

// Every descriptor after index 0 is tallied by kind and the whole map is compared, so an added,
// dropped or reclassified entry fails, and so does a kind value that is not listed.
TEST(ElementTable, KindsCountAsTheEditorExpects) {
    const std::map<int, int> expected = {
        {0, 157},  {1, 1},    {2, 12},   {3, 13},  {4, 6},    {13, 5},   {26, 63},  {27, 22},  {28, 7},
        {29, 1},   {30, 2},   {31, 4},   {32, 53}, {49, 1},   {53, 115}, {55, 1},   {56, 1},   {74, 8},
        {76, 1},   {77, 1},   {78, 1},   {83, 1},  {97, 1},   {106, 2},  {122, 6},  {138, 1},  {140, 61},
        {143, 4},  {144, 5},  {146, 2},  {147, 6}, {148, 25}, {149, 6},  {151, 53}, {152, 8},  {153, 1},
        {154, 2},  {155, 3},  {156, 3},  {158, 3}, {159, 4},  {160, 7},  {161, 1},
    };
    std::map<int, int> counted;
    for (int i = 1; i < element::kDescriptorCount; ++i) ++counted[kElementTable[i].kind];
    EXPECT_EQ(counted, expected);
    // The last slot is the end marker, and the first is the background image.
    EXPECT_EQ(kElementTable[element::kDescriptorCount - 1].kind, element::kEndOfTable);
    EXPECT_STREQ(kElementTable[0].image, "BGD.png");
}

TEST(ElementTable, PanelsOpenAndCloseWhereTheBlocksSay) {
    // Table index -> panel number: an opening entry must be kind 158 or 159 with id() equal to
    // that panel number.
    const std::map<int, int> panelAt = {{179, 19}, {192, 1}, {284, 2}, {383, 3}, {541, 4}, {673, 80}, {677, 81}};
    // The indices where kind 160 entries close the blocks.
    const int panelEnds[] = {189, 283, 382, 529, 554, 675, 679};
    for (const auto& [index, panel] : panelAt) {
        EXPECT_TRUE(kElementTable[index].kind == 158 || kElementTable[index].kind == 159) << index;
        EXPECT_EQ(kElementTable[index].id(), panel);
    }
    for (int index : panelEnds) EXPECT_EQ(kElementTable[index].kind, 160) << index;
    EXPECT_EQ(kElementTable[116].kind, 97);  // the keyboard, then its keys
    // Indices 117..177 are 61 consecutive entries of kind kKey, directly after the kind 97 entry
    // at 116.
    for (int index = 117; index < 178; ++index) EXPECT_EQ(kElementTable[index].kind, element::kKey) << index;
}

TEST(ElementTable, HiddenStoresLieOutsideTheWindowAndVisibleControlsInside) {
    // 672 - 557 = 115, the whole kind 53 count from the table above, so every kind 53 entry lies
    // in this one block.
    for (int i = 557; i < 672; ++i) {
        const ElementDescriptor& d = kElementTable[i];
        EXPECT_EQ(d.kind, 53) << i;
    }
    // Envelope shapes and step levels are edited elsewhere.
    for (int id : {67, 75, 111, 170, 188, 205, 246, 306}) {
        for (int i = 1; i < element::kDescriptorCount; ++i) {
            const ElementDescriptor& d = kElementTable[i];
            if (d.id() != id || d.kind >= element::kFirstDirectiveKind) continue;
            EXPECT_TRUE(d.x < 0 || d.x >= kWindowWidth || d.y < 0 || d.y >= kWindowHeight) << "id " << id;
        }
    }
    // These ids are the reverse case: each of their descriptors must lie fully inside the window.
    for (int id : {4, 17, 57}) {
        for (int i = 1; i < element::kDescriptorCount; ++i) {
            const ElementDescriptor& d = kElementTable[i];
            if (d.id() != id || d.kind >= element::kFirstDirectiveKind) continue;
            EXPECT_TRUE(d.x >= 0 && d.x < kWindowWidth && d.y >= 0 && d.y < kWindowHeight) << "id " << id;
        }
    }
}

TEST(ElementTable, OptionListsEndWithTheirSeparator) {
    for (int i = 0; i < element::kDescriptorCount; ++i) {
        // Every option list that is not empty must end with ',', so the last option is closed like
        // all the others.
        const std::string options = kElementTable[i].options;
        if (!options.empty()) {
            EXPECT_EQ(options.back(), ',') << i;
        }
    }
}

// The ids are sorted before comparing, so table order does not matter, but an id flagged global
// twice appears twice and fails. The expected list has 21 ids.
TEST(ElementTable, GlobalFlagMarksTheValuesOutsidePrograms) {
    std::vector<int> globals;
    for (int i = 0; i < element::kDescriptorCount; ++i) {
        const ElementDescriptor& d = kElementTable[i];
        if (d.isGlobal()) globals.push_back(d.id());
    }
    std::sort(globals.begin(), globals.end());
    const std::vector<int> expected = {70,  78,  270, 304, 305, 412, 413, 420, 421, 422, 423,
                                       424, 427, 428, 429, 430, 431, 432, 433, 434, 435};
    EXPECT_EQ(globals, expected);
}

}  // namespace
