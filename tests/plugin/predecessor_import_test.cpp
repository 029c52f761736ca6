// Importing the predecessor's tagged program chunks: names, fixed values,
// the conversion of each source form, number lists in texts, stepped-over
// sections, the values derived afterwards, and chunks that must be refused
// without touching the records.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "plugin/predecessor_import.h"

namespace {

constexpr float kUntouched = 0.25f;  // every value of a record before an import
constexpr int16_t kMappedController = 7;
constexpr uint8_t kReservedByte = 0xA5;

enum class Prefix { Short, Long };

struct Text {
    Text(std::string text, Prefix textPrefix = Prefix::Short) : characters(std::move(text)), prefix(textPrefix) {}
    Text(const char* text) : characters(text) {}
    std::string characters;
    Prefix prefix = Prefix::Short;
};

class ChunkWriter {
public:
    ChunkWriter& word(uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
        return *this;
    }

    // The first bytes of a prefix carry nothing, and the high byte of each character is dropped on import.
    ChunkWriter& text(const Text& text) {
        const size_t length = text.characters.size();
        if (text.prefix == Prefix::Short) {
            bytes.insert(bytes.end(), {0x11, 0x22, 0x33, static_cast<uint8_t>(length)});
        } else {
            bytes.insert(bytes.end(), {0x11, 0x22, 0x33, 0xFF, static_cast<uint8_t>(length),
                                       static_cast<uint8_t>(length >> 8)});
        }
        for (char c : text.characters) bytes.insert(bytes.end(), {static_cast<uint8_t>(c), 0x04});
        return *this;
    }

    std::vector<uint8_t> bytes;
};

uint32_t x(float value) { return std::bit_cast<uint32_t>(value); }
uint32_t i(int32_t value) { return static_cast<uint32_t>(value); }

constexpr int32_t kConvertedKinds[] = {0, 1, 4, 6, 8, 10};

bool isConverted(int32_t kind) { return std::ranges::find(kConvertedKinds, kind) != std::end(kConvertedKinds); }

// One section: word values, or texts for the ids whose values are texts.
struct Section {
    int32_t id;
    std::vector<uint32_t> words;
    std::vector<Text> texts = {};
    int32_t kind = 0;
};

// A section of another kind is 12 bytes; its second word looks like a count but must not be followed.
void writeSection(ChunkWriter& writer, const Section& section) {
    const size_t count = section.texts.empty() ? section.words.size() : section.texts.size();
    writer.word(i(section.kind)).word(static_cast<uint32_t>(count));
    if (!isConverted(section.kind)) {
        writer.word(0xDEADBEEF);
        return;
    }
    for (uint32_t value : section.words) writer.word(value);
    for (const Text& text : section.texts) writer.text(text);
    writer.word(0x0BADF00D).text("closing text");
}

std::vector<uint8_t> chunkOf(const std::vector<Text>& names, const std::vector<Section>& sections) {
    ChunkWriter writer;
    writer.word(0x5A5A5A5A).word(static_cast<uint32_t>(sections.size()));
    for (const Section& section : sections) writer.word(i(section.id));
    writer.word(static_cast<uint32_t>(names.size()));
    for (const Text& name : names) writer.text(name);
    for (const Section& section : sections) writeSection(writer, section);
    return writer.bytes;
}

ProgramRecord recordBeforeImport() {
    ProgramRecord record;
    record.values.fill(kUntouched);
    record.values[218] = 0.0f;  // keeps the level derived from 218 out of the way
    record.controllerMap.fill(kMappedController);
    std::memset(record.reserved, kReservedByte, sizeof record.reserved);
    std::memset(record.name, 'x', sizeof record.name);
    record.terminator = 'y';
    return record;
}

bool sameBytes(const std::vector<ProgramRecord>& a, const std::vector<ProgramRecord>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(ProgramRecord)) == 0;
}

std::string nameField(const ProgramRecord& record) { return {record.name, sizeof record.name}; }

std::string padded(const std::string& name) { return name + std::string(kProgramNameLength + 1 - name.size(), '\0'); }

class PredecessorImport : public ::testing::Test {
protected:
    bool importBank(const std::vector<uint8_t>& chunk) { return predecessor::importChunk(chunk, records, true); }

    bool importPreset(const std::vector<uint8_t>& chunk) {
        return predecessor::importChunk(chunk, std::span(records).first(1), false);
    }

    float value(int parameter, size_t record = 0) const { return records[record].values[parameter]; }

    std::vector<ProgramRecord> records = std::vector<ProgramRecord>(kProgramCount, recordBeforeImport());
};

TEST(PredecessorFxId, IsTheFourCharacterCode) { EXPECT_EQ(predecessor::kFxId, 0x37333931); }

struct NameCase {
    const char* what;
    std::vector<Text> names;
    bool preset;
    size_t record;
    std::string expected;
};

TEST_F(PredecessorImport, NamesReplaceTheWholeFieldAndAPresetKeepsItsStar) {
    const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    const NameCase cases[] = {
        {"bank names in order", {"Alpha", "Beta"}, false, 1, "Beta"},
        {"a six-byte prefix", {"Alpha", Text("Gamma", Prefix::Long)}, false, 1, "Gamma"},
        {"a long bank name", {"Alpha", Text(thirty)}, false, 1, thirty.substr(0, 24)},
        {"an empty bank name", {"Alpha", ""}, false, 1, ""},
        {"a preset", {"Pad"}, true, 0, "*Pad"},
        {"a long preset name", {Text(thirty)}, true, 0, "*" + thirty.substr(0, 23)},
        {"more programs than records", {"first", "second", "third"}, true, 0, "first"},
        {"a single program is starred wherever it goes", {"Solo"}, false, 0, "*Solo"},
    };
    for (const NameCase& c : cases) {
        records.assign(kProgramCount, recordBeforeImport());
        const std::vector<uint8_t> chunk = chunkOf(c.names, {});
        ASSERT_TRUE(c.preset ? importPreset(chunk) : importBank(chunk)) << c.what;
        EXPECT_EQ(nameField(records[c.record]), padded(c.expected)) << c.what;
        EXPECT_EQ(records[c.record].terminator, 0) << c.what;
    }
}

TEST_F(PredecessorImport, EveryNamedProgramGetsTheFixedValuesAndKeepsItsMap) {
    ASSERT_TRUE(importBank(chunkOf({"one", "two"}, {})));
    const std::pair<int, float> fixedValues[] = {
        {62, 0.0f},  {221, 0.0f}, {238, 0.0f}, {269, 0.0f}, {270, 0.0f},         {277, 0.0f},  {278, 0.0f},
        {282, 0.0f}, {283, 0.0f}, {284, 0.0f}, {285, 0.0f}, {287, 0.0f},         {299, 0.0f},  {300, 0.0f},
        {301, 0.0f}, {302, 0.0f}, {169, 1.0f}, {187, 1.0f}, {286, 1.0f},         {298, 1.0f},  {306, 1.0f},
        {291, 1 / 7.0f},          {303, 0.211f},
    };
    for (size_t record : {0u, 1u}) {
        for (const auto& [parameter, expected] : fixedValues) {
            EXPECT_FLOAT_EQ(value(parameter, record), expected) << "record " << record << " parameter " << parameter;
        }
        EXPECT_EQ(value(1, record), kUntouched);
        EXPECT_EQ(records[record].controllerMap[100], kMappedController);
        EXPECT_EQ(records[record].reserved[3], kReservedByte);
    }
    const std::vector<ProgramRecord> untouched(kProgramCount - 2, recordBeforeImport());
    EXPECT_TRUE(sameBytes({records.begin() + 2, records.end()}, untouched)) << "only named programs change";
}

struct ConversionCase {
    int32_t id;
    uint32_t word;
    std::vector<std::pair<int, float>> expected;
};

TEST_F(PredecessorImport, EachSourceFormConvertsIntoItsParameters) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const ConversionCase cases[] = {
        {242, x(5), {{149, 0.5f}}},                                          // x / 10
        {5002, x(3), {{16, 0.3f}, {289, 0.3f}, {293, 0.3f}, {296, 0.3f}}},  // ... into four parameters
        {242, x(12), {{149, 1.0f}}},                                         // results are limited
        {242, x(-1), {{149, 0.0f}}},
        {242, x(nan), {{149, 0.0f}}},
        {242, x(infinity), {{149, 0.0f}}},
        {168, x(-4), {{112, 0.3f}}},    // x / 20 + 0.5
        {10322, x(30), {{137, 2.0f}}},  // ... not limited
        {1924, i(1), {{95, 1 / 13.0f}}},
        {193, x(2), {{88, 0.4f}}},
        {12550, i(7), {{98, 0.5f}}},  // (14 - i) / 14
        {11020, x(1.5f), {{155, 0.5f}}},
        {175, x(3.5f), {{22, 0.5f}}},
        {4169, x(0.5f), {{232, 0.25f}}},
        {2168, i(3), {{90, 0.5f}}},
        {3728, i(7), {{126, 1.0f}}},
        {20037, i(3), {{17, 0.3030303f}, {290, 0.3030303f}, {294, 0.3030303f}, {297, 0.3030303f}}},
        {20600, i(9), {{105, 0.5f}}},
        {7441, i(21), {{106, 1 / 3.0f}}},
        {3625, x(10), {{91, 0.25f}}},
        {4041, x(2.5f), {{239, 0.75f}, {279, 0.75f}}},  // (10 - x) / 10
        {5447, x(5), {{225, 0.535f}}},                  // (x - 2.5) * 0.214
        {7487, x(5.005f), {{92, 0.5f}}},                // (x - 0.01) / 9.99
        {2995, x(1.5f), {{37, 0.5f}}},                  // whole part of 12x + 12.5, over 60
        {24484, x(-0.5f), {{42, 0.1f}}},
        {235, x(0.0005f), {{21, 0.3972421f}}},  // fourth root of (1000x - 0.002) * 0.0500025
        {23851, x(1), {{24, 1.0f}}},            // ... limited before the root
        {235, x(-1), {{21, 0.0f}}},
        {467, x(0.001f), {{15, 0.472646f}}},  // ... with 0.050005004
        {18, x(0.04f), {{1, 0.5f}}},
        {1543, x(3), {{226, 0.3057143f}}},
        {2598, x(25), {{97, 0.5f}}},
        {3098, i(2), {{160, 0.34285716f}}},
        {3195, x(10), {{29, 0.5f}}},
        {3753, x(5), {{58, 0.50403225f}}},
        {4596, x(0.00101f), {{240, 0.50251257f}, {267, 0.50251257f}}},
        {4633, x(2.5f), {{99, 0.8f}}},
        {6034, x(4), {{231, 0.5f}}},
        {6140, x(4), {{59, 0.395f}}},
        {10212, i(2), {{162, 2 / 3.0f}}},
        {11833, x(50), {{161, 0.5f}}},
        {12470, x(0.2f), {{156, 0.5f}}},
        {14396, x(5), {{10, 0.2f}}},
        {14474, x(0.005f), {{145, 0.5f}}},
        {14914, x(0.25f), {{28, 0.5f}}},
        {19711, i(4), {{101, 0.5f}}},
        {19976, x(7.75f), {{224, 0.5f}}},
        {20055, x(0.02f), {{45, 0.4799962f}}},
        {20556, x(-0.02f), {{151, 0.47996162f}}},
        {20746, x(0.5f), {{18, 0.5f}}},  // fourth root of x / 8
        {21046, x(0.3f), {{60, 0.3f}}},
        {21425, x(0.03f), {{30, 0.4f}}},
        {21912, x(0), {{27, 0.000100005f}}},  // |(1000x - 0.002) * 0.0500025|
        {23152, i(7), {{102, 0.5f}}},
        {24182, x(0.006f), {{141, 0.4f}}},
        {30570, x(0.1f), {{5, 0.7f}}},
        {5273, x(2.5f), {{100, 0.675f}}},  // y * ((1 - y) * 0.7 + 1), y = x / 5
        {7391, x(22), {{4, 0.5f}}},        // square root of x / 88 limited to 0.5
        {7391, x(88), {{4, 0.70710678f}}},
        {17192, x(5), {{166, 0.0f}}},  // (max(x, 10) - 10) / 190
        {17192, x(105), {{166, 0.5f}}},
        {19855, x(8.666667f), {{6, 0.6324555f}}},  // square root of 0.4 * 2^(x - 8.666667) up to 2.5
        {19855, x(100), {{6, 1.0f}}},
        {13007, i(5), {{41, 1.0f}}},
        {13007, i(4), {{41, 0.0f}}},
        {20949, x(0.5f), {{237, 0.0f}}},
        {20949, x(0.49f), {{237, 1.0f}}},
        {8360, x(0.7f), {{228, 0.0f}}},
        {29565, x(0.7f), {{229, 0.0f}}},
        {31928, x(0.7f), {{230, 0.0f}}},
        {2625, i(2), {{164, 0.8f}, {165, 0.8f}, {244, 0.8f}, {245, 0.8f}}},
        {2625, i(4), {{164, 0.5f}, {165, 0.5f}, {244, 0.5f}, {245, 0.5f}}},
        {23811, i(1), {{19, 0.5f}, {288, 0.0f}, {292, 0.0f}, {295, 0.0f}}},
        {23811, i(9), {{19, 0.0f}, {288, 0.0f}, {292, 0.0f}, {295, 0.0f}}},
        {5075, i(5), {{55, 4 / 18.0f}}},  // filter types
        {5075, i(6), {{55, 1.0f}}},
        {5075, i(12), {{55, 12 / 18.0f}}},
        {5075, i(-3), {{55, -3 / 18.0f}}},  // not limited
        {22940, i(4), {{233, 1.0f}}},
        {22940, i(0), {{233, 1 / 9.0f}}},
        {14962, i(9), {{67, 5 / 8.0f}, {75, 5 / 8.0f}}},  // envelope shapes
        {21520, i(13), {{68, 3 / 8.0f}, {76, 3 / 8.0f}}},
        {18662, i(40), {{69, 3 / 8.0f}, {77, 3 / 8.0f}}},  // out of the table: its nearest end
        {18662, i(-2), {{69, 0.0f}, {77, 0.0f}}},
        {609634159, i(0), {{146, 0.5f}}},  // bend range
        {609634159, i(1), {{146, 0.0f}}},
        {609634159, i(3), {{146, 1.5f}}},
        {12345, x(0.7f), {}},  // not converted: nothing but the fixed values changes
    };
    for (const ConversionCase& c : cases) {
        records.assign(1, recordBeforeImport());
        ASSERT_TRUE(importPreset(chunkOf({"P"}, {{c.id, {c.word}}}))) << "id " << c.id;
        for (const auto& [parameter, expected] : c.expected) {
            EXPECT_NEAR(value(parameter), expected, 1e-6) << "id " << c.id << " parameter " << parameter;
        }
        std::vector<ProgramRecord> onlyFixedValues(1, recordBeforeImport());
        ASSERT_TRUE(predecessor::importChunk(chunkOf({"P"}, {}), onlyFixedValues, false));
        for (const auto& [parameter, expected] : c.expected) records[0].values[parameter] = kUntouched;
        EXPECT_TRUE(sameBytes(records, onlyFixedValues)) << "id " << c.id << " changed something else";
    }
}

TEST_F(PredecessorImport, SectionValuesGoToRecordsInOrder) {
    ASSERT_TRUE(importBank(chunkOf({"a", "b"}, {{242, {x(1), x(2), x(3)}}})));
    EXPECT_FLOAT_EQ(value(149, 0), 0.1f);
    EXPECT_FLOAT_EQ(value(149, 1), 0.2f);
    EXPECT_FLOAT_EQ(value(149, 2), 0.3f) << "values reach records that have no name in the chunk";
    EXPECT_EQ(value(149, 3), kUntouched);

    records.assign(kProgramCount, recordBeforeImport());
    ASSERT_TRUE(importPreset(chunkOf({"a"}, {{242, {x(1), x(2), x(3)}}, {288, {x(4)}}})));
    EXPECT_FLOAT_EQ(value(149), 0.1f);
    EXPECT_FLOAT_EQ(value(9), 0.4f) << "the extra values are stepped over";
    EXPECT_EQ(value(149, 1), kUntouched);
}

TEST_F(PredecessorImport, SectionsOfOtherKindsAreTwelveBytesAndConvertNothing) {
    for (int32_t kind : {2, 3, 5, 7, 9, 11, -1}) {
        records.assign(1, recordBeforeImport());
        const std::vector<Section> sections = {{242, {x(5), x(5), x(5)}, {}, kind}, {288, {x(3)}}};
        ASSERT_TRUE(importPreset(chunkOf({"P"}, sections))) << "kind " << kind;
        EXPECT_EQ(value(149), kUntouched) << "kind " << kind;
        EXPECT_FLOAT_EQ(value(9), 0.3f) << "kind " << kind;
    }
    for (int32_t kind : kConvertedKinds) {
        records.assign(1, recordBeforeImport());
        ASSERT_TRUE(importPreset(chunkOf({"P"}, {{242, {x(5)}, {}, kind}, {288, {x(3)}}}))) << "kind " << kind;
        EXPECT_FLOAT_EQ(value(149), 0.5f) << "kind " << kind;
        EXPECT_FLOAT_EQ(value(9), 0.3f) << "kind " << kind;
    }
}

struct TextCase {
    const char* what;
    int32_t id;
    Text text;
    std::vector<std::pair<int, float>> expected;
};

TEST_F(PredecessorImport, TextsHoldListsOfNumbers) {
    const std::string longList = "1," + std::string(2045, '0') + "2,3,";  // the 2048th character is the "2"
    const TextCase cases[] = {
        {"signs, points and invalid numbers",
         101,
         "12,-2.5,+3,-+4,.5,1.2.3,4a,+-4,,7,",
         {{188, 1.2f}, {189, -0.25f}, {190, 0.3f}, {191, -0.4f}, {192, 0.05f}, {193, 0.0f}, {194, 0.0f}, {195, 0.0f},
          {196, 0.0f}, {197, 0.7f}, {198, kUntouched}}},
        {"the second list of tenths", 20354, "5,5", {{205, 0.5f}, {206, 0.5f}, {207, kUntouched}}},
        {"a closing comma ends the list", 17634, "5,", {{188, 0.5f}, {189, kUntouched}}},
        {"sixteen numbers at most",
         9010,
         "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,",
         {{205, 0.1f}, {219, 1.5f}, {220, 1.6f}, {221, 0.0f}}},  // 221 keeps its fixed value
        {"only the first 2048 characters", 9010, Text(longList, Prefix::Long),
         {{205, 0.1f}, {206, 0.2f}, {207, kUntouched}}},
        {"gates and levels",
         11342,
         "0.1,0.05,7,-3,abc,",
         {{246, 1.0f}, {170, 0.5208333f}, {247, 0.0f}, {171, 0.5208333f}, {248, 1.0f}, {172, 0.7208333f},
          {249, 0.0f}, {173, 0.5208333f}, {250, 0.0f}, {174, 0.5208333f}, {251, kUntouched}, {175, kUntouched}}},
        {"the second list of gates", 30974, "30,", {{246, 1.0f}, {170, 3.0208333f}}},
    };
    for (const TextCase& c : cases) {
        records.assign(1, recordBeforeImport());
        ASSERT_TRUE(importPreset(chunkOf({"P"}, {{c.id, {}, {c.text}}}))) << c.what;
        for (const auto& [parameter, expected] : c.expected) {
            EXPECT_NEAR(value(parameter), expected, 1e-6) << c.what << ", parameter " << parameter;
        }
    }
}

TEST_F(PredecessorImport, TextSectionsFillRecordsInOrder) {
    ASSERT_TRUE(importBank(chunkOf({"a", "b"}, {{101, {}, {"1,", Text("2,", Prefix::Long)}}, {288, {x(4)}}})));
    EXPECT_FLOAT_EQ(value(188, 0), 0.1f);
    EXPECT_FLOAT_EQ(value(188, 1), 0.2f);
    EXPECT_FLOAT_EQ(value(9, 0), 0.4f) << "the section after the texts is found";
}

TEST_F(PredecessorImport, ANonZeroParameter218GivesTheLevelItsFourthRoot) {
    const std::string thirteenZeros = "0,0,0,0,0,0,0,0,0,0,0,0,0,";  // 218 is the 14th number of the 205 list
    const Section levels = {3737, {x(3), x(3), x(3), x(3)}};
    const Section sources = {9010, {}, {thirteenZeros + "0.625,", thirteenZeros + "0,", thirteenZeros + "20,",
                                        thirteenZeros + "-5,"}};
    ASSERT_TRUE(importBank(chunkOf({"a", "b", "c", "d"}, {levels, sources})));
    EXPECT_FLOAT_EQ(value(0, 0), 0.5f);  // 0.0625
    EXPECT_FLOAT_EQ(value(0, 1), 0.3f) << "218 = 0 keeps the converted level";
    EXPECT_FLOAT_EQ(value(0, 2), 1.0f) << "at most 1";
    EXPECT_FLOAT_EQ(value(0, 3), 0.0f) << "a negative value counts as 0";
    EXPECT_EQ(value(0, 4), kUntouched);
}

TEST_F(PredecessorImport, ABankTakesTheDelaySwitchOfItsFirstProgram) {
    const std::vector<uint8_t> chunk = chunkOf({"a", "b"}, {{20949, {x(0), x(1)}}});
    ASSERT_TRUE(importBank(chunk));
    for (size_t record : {0u, 1u, 127u}) EXPECT_EQ(value(237, record), 1.0f) << "record " << record;

    records.assign(2, recordBeforeImport());
    ASSERT_TRUE(predecessor::importChunk(chunk, records, false));
    EXPECT_EQ(value(237, 1), 0.0f) << "only a bank shares the switch";
}

TEST_F(PredecessorImport, EveryTruncationIsRefusedWithoutChanges) {
    const std::vector<uint8_t> chunk = chunkOf(
        {"one", Text("two", Prefix::Long)},
        {{242, {x(1), x(2)}}, {288, {x(1)}, {}, 3}, {101, {}, {"1,2,", Text("3,", Prefix::Long)}}, {2625, {i(1)}}});
    const std::vector<ProgramRecord> before = records;
    for (size_t length = 0; length < chunk.size(); ++length) {
        const std::vector<uint8_t> prefix(chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(length));
        EXPECT_FALSE(importBank(prefix)) << length << " of " << chunk.size() << " bytes";
        ASSERT_TRUE(sameBytes(records, before)) << length << " of " << chunk.size() << " bytes";
    }
    EXPECT_TRUE(importBank(chunk));
    EXPECT_FALSE(sameBytes(records, before));
}

struct MalformedCase {
    const char* what;
    std::vector<uint32_t> words;
};

TEST_F(PredecessorImport, ImpossibleCountsAreRefusedWithoutChanges) {
    constexpr uint32_t kNoText = 0x00000000;  // a text prefix of length 0
    const MalformedCase cases[] = {
        {"a negative section count", {0, i(-1), 0}},
        {"more sections than bytes", {0, 0x7FFFFFFF, 242, 0}},
        {"a negative program count", {0, 0, i(-1)}},
        {"a negative value count", {0, 1, 242, 0, 0, i(-2), 0, kNoText}},
        {"more values than bytes", {0, 1, 242, 0, 0, 0x40000000, 0, kNoText}},
        {"more texts than bytes", {0, 1, 101, 0, 0, 0x7FFFFFFF, kNoText, 0, kNoText}},
        {"a long text prefix past the end", {0, 0, 1, 0xFF000000, 0x0000FFFF}},
    };
    const std::vector<ProgramRecord> before = records;
    for (const MalformedCase& c : cases) {
        ChunkWriter writer;
        for (uint32_t word : c.words) writer.word(word);
        EXPECT_FALSE(importBank(writer.bytes)) << c.what;
        ASSERT_TRUE(sameBytes(records, before)) << c.what;
    }
}

}  // namespace
