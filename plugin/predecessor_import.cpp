// Program chunks of the predecessor instrument, converted into our records.
//
// The chunk is a list of little-endian int32 words: an unused word, the number
// of sections, the section ids, the number of programs, the program names,
// then one section per id. A section holds its kind, a value count and one
// value per program from program 0 on: a word, or a text for the few ids whose
// values are lists of numbers. Sections of the kinds we convert close with one
// more word and a text we step over; sections of other kinds are 12 bytes long.
// Every read is checked against the chunk's end, and the records given change
// only once the whole chunk has been read.
#include "plugin/predecessor_import.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace predecessor {
namespace {

constexpr size_t kWordSize = 4;
constexpr size_t kShortTextPrefix = 4;
constexpr size_t kLongTextPrefix = 6;
constexpr uint8_t kLongTextMarker = 255;  // in byte 3 of a prefix: the length follows as a 16-bit word
constexpr size_t kSkippedSectionSize = 12;
constexpr std::array kConvertedSectionKinds{0, 1, 4, 6, 8, 10};

class ChunkReader {
public:
    explicit ChunkReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t remaining() const { return bytes_.size() - offset_; }

    bool skip(size_t count) {
        if (count > remaining()) return false;
        offset_ += count;
        return true;
    }

    std::optional<int32_t> word() {
        if (remaining() < kWordSize) return std::nullopt;
        const uint8_t* at = bytes_.data() + offset_;
        offset_ += kWordSize;
        return static_cast<int32_t>(uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 |
                                    uint32_t{at[3]} << 24);
    }

    // A length prefix, then 16-bit characters of which only the low byte is kept.
    std::optional<std::string> text() {
        if (remaining() < kShortTextPrefix) return std::nullopt;
        const uint8_t* prefix = bytes_.data() + offset_;
        size_t prefixLength = kShortTextPrefix;
        size_t length = prefix[3];
        if (prefix[3] == kLongTextMarker) {
            if (remaining() < kLongTextPrefix) return std::nullopt;
            prefixLength = kLongTextPrefix;
            length = size_t{prefix[4]} | size_t{prefix[5]} << 8;
        }
        if (remaining() - prefixLength < 2 * length) return std::nullopt;
        const uint8_t* units = prefix + prefixLength;
        std::string characters(length, '\0');
        for (size_t i = 0; i < length; ++i) characters[i] = static_cast<char>(units[2 * i]);
        offset_ += prefixLength + 2 * length;
        return characters;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t offset_ = 0;
};

// ---------------------------------------------------------------- conversion rules

constexpr int kMaxTargets = 4;

// The parameters that receive one converted value.
class Targets {
public:
    constexpr Targets(std::initializer_list<int> parameterIds) : count_(parameterIds.size()) {
        size_t slot = 0;
        for (int id : parameterIds) {
            if (slot < ids_.size()) ids_[slot++] = static_cast<int16_t>(id);
        }
    }
    constexpr size_t size() const { return count_; }
    constexpr std::span<const int16_t> ids() const { return {ids_.data(), std::min(count_, ids_.size())}; }

private:
    std::array<int16_t, kMaxTargets> ids_{};
    size_t count_;
};

enum class Source : uint8_t { Float, Integer };  // the word read as a float x or as a signed integer i

// What becomes of the inner value (source + pre) × scale + post.
enum class Shape : uint8_t {
    Linear,          // stored as it is
    FourthRoot,      // fourth root of the inner value limited to 0..1
    Magnitude,       // its absolute value
    WholeSemitones,  // its integer part, in a range of 60 semitones
    Bowed,           // y × ((1 − y) × 0.7 + 1)
    RootOfHalf,      // square root of the inner value limited to 0..0.5
    OctaveCurve,     // square root of 0.4 × (2 to the power of the inner value, limited to 0..2.5)
    OnFromZero,      // 1 from 0 up, else 0
    OffFromZero,     // 0 from 0 up, else 1
};

struct Form {
    Source source = Source::Float;
    double pre = 0.0;
    double scale = 1.0;
    double post = 0.0;
    Shape shape = Shape::Linear;
    bool limited = true;  // clamped to 0..1
};

struct WordRule {
    int32_t sourceId;
    Form form;
    Targets targets;
};

constexpr Form xOver(double divisor) { return {.source = Source::Float, .scale = 1 / divisor}; }
constexpr Form iOver(double divisor) { return {.source = Source::Integer, .scale = 1 / divisor}; }
constexpr Form xTimes(double factor) { return {.source = Source::Float, .scale = factor}; }
constexpr Form xMinusThenTimes(double offset, double factor) { return {.pre = -offset, .scale = factor}; }
constexpr Form rateRoot(double factor) {
    return {.scale = 1000 * factor, .post = -0.002 * factor, .shape = Shape::FourthRoot};  // (1000x − 0.002) × f
}

constexpr Form kTwentiethsAroundHalf{.scale = 1 / 20.0, .post = 0.5};
constexpr Form kUnlimitedTwentiethsAroundHalf{.scale = 1 / 20.0, .post = 0.5, .limited = false};
constexpr Form kFourteenthsDown{.source = Source::Integer, .pre = -14, .scale = -1 / 14.0};  // (14 − i) / 14
constexpr Form kTenthsDown{.pre = -10, .scale = -1 / 10.0};                                  // (10 − x) / 10
constexpr Form kSemitones{.scale = 12, .post = 12.5, .shape = Shape::WholeSemitones};
constexpr Form kZero{.scale = 0};

constexpr WordRule kWordRules[] = {
    // x / 10
    {242, xOver(10), {149}}, {288, xOver(10), {9}}, {1416, xOver(10), {153}}, {1587, xOver(10), {110}},
    {2905, xOver(10), {64}}, {3086, xOver(10), {3}}, {3737, xOver(10), {0}}, {3790, xOver(10), {235}},
    {3853, xOver(10), {20}}, {4474, xOver(10), {34}}, {5002, xOver(10), {16, 289, 293, 296}},
    {5639, xOver(10), {120}}, {7444, xOver(10), {2}}, {8034, xOver(10), {13}}, {8932, xOver(10), {148}},
    {9063, xOver(10), {74}}, {9374, xOver(10), {121}}, {9479, xOver(10), {65}}, {9653, xOver(10), {57}},
    {10202, xOver(10), {139}}, {10555, xOver(10), {56}}, {10695, xOver(10), {49}}, {12453, xOver(10), {39}},
    {13443, xOver(10), {129}}, {13977, xOver(10), {31}}, {14413, xOver(10), {262, 281}},
    {14932, xOver(10), {204}}, {15196, xOver(10), {234}}, {16613, xOver(10), {32}}, {17773, xOver(10), {36}},
    {18365, xOver(10), {66}}, {18394, xOver(10), {73}}, {18875, xOver(10), {40}}, {19357, xOver(10), {51}},
    {20159, xOver(10), {35}}, {22296, xOver(10), {150}}, {22425, xOver(10), {72}}, {22798, xOver(10), {47}},
    {22850, xOver(10), {50}}, {23084, xOver(10), {186}}, {23281, xOver(10), {38}}, {23913, xOver(10), {236}},
    {24648, xOver(10), {139}}, {25734, xOver(10), {33}}, {25760, xOver(10), {223}}, {25874, xOver(10), {11}},
    {26188, xOver(10), {46}}, {26477, xOver(10), {163}}, {26933, xOver(10), {168}}, {26962, xOver(10), {159}},
    {28464, xOver(10), {23}}, {29334, xOver(10), {43}}, {30227, xOver(10), {14}}, {30833, xOver(10), {12}},
    {30836, xOver(10), {222}}, {30932, xOver(10), {63}}, {31171, xOver(10), {157}}, {32270, xOver(10), {147}},
    {32469, xOver(10), {71}}, {32702, xOver(10), {48}},
    // x / 20 + 0.5
    {168, kTwentiethsAroundHalf, {112}}, {281, kTwentiethsAroundHalf, {136}}, {2421, kTwentiethsAroundHalf, {130}},
    {5322, kTwentiethsAroundHalf, {115}}, {5844, kTwentiethsAroundHalf, {131}}, {7448, kTwentiethsAroundHalf, {111}},
    {9789, kTwentiethsAroundHalf, {116}}, {9832, kTwentiethsAroundHalf, {118}}, {10285, kTwentiethsAroundHalf, {117}},
    {15255, kTwentiethsAroundHalf, {138}}, {16202, kTwentiethsAroundHalf, {113}},
    {16519, kTwentiethsAroundHalf, {132}}, {17486, kTwentiethsAroundHalf, {114}},
    {25200, kTwentiethsAroundHalf, {134}}, {29657, kTwentiethsAroundHalf, {135}},
    {30747, kTwentiethsAroundHalf, {119}}, {31043, kTwentiethsAroundHalf, {133}},
    {10322, kUnlimitedTwentiethsAroundHalf, {137}},
    // i / 13
    {1924, iOver(13), {95}}, {3602, iOver(13), {85}}, {8281, iOver(13), {128}}, {12755, iOver(13), {87}},
    {14398, iOver(13), {127}}, {14989, iOver(13), {109}}, {19335, iOver(13), {93}}, {19668, iOver(13), {86}},
    {20537, iOver(13), {84}}, {25170, iOver(13), {108}}, {27593, iOver(13), {96}}, {29213, iOver(13), {94}},
    // x / 5
    {193, xOver(5), {88}}, {5556, xOver(5), {241}}, {8492, xOver(5), {154}}, {15724, xOver(5), {122}},
    {17451, xOver(5), {52}}, {18127, xOver(5), {103}}, {19156, xOver(5), {53}}, {19847, xOver(5), {158}},
    {26508, xOver(5), {79}},
    // (14 − i) / 14
    {12550, kFourteenthsDown, {98}}, {14771, kFourteenthsDown, {80}}, {16105, kFourteenthsDown, {89}},
    {19895, kFourteenthsDown, {123}}, {27196, kFourteenthsDown, {104}},
    // x / 3, x / 7, x / 2, x / 40
    {11020, xOver(3), {155}}, {14893, xOver(3), {152}}, {20328, xOver(3), {54}}, {28070, xOver(3), {143}},
    {175, xOver(7), {22}}, {4757, xOver(7), {25}}, {25627, xOver(7), {26}},
    {4169, xOver(2), {232}}, {12043, xOver(2), {144}}, {31673, xOver(2), {142}},
    {3625, xOver(40), {91}}, {22648, xOver(40), {82}},
    // i / 6, i / 7, i / 9.9, i / 18, i / 63
    {2168, iOver(6), {90}}, {30333, iOver(6), {81}},
    {3728, iOver(7), {126}}, {14343, iOver(7), {107}},
    {14018, iOver(9.9), {44}}, {20037, iOver(9.9), {17, 290, 294, 297}},
    {20600, iOver(18), {105}}, {21548, iOver(18), {124}},
    {7441, iOver(63), {106}}, {27938, iOver(63), {125}},
    // (10 − x) / 10, (x − 2.5) × 0.214, (x − 0.01) / 9.99
    {4041, kTenthsDown, {239, 279}}, {31003, kTenthsDown, {167}},
    {5447, xMinusThenTimes(2.5, 0.214), {225}}, {6540, xMinusThenTimes(2.5, 0.214), {227}},
    {7487, xMinusThenTimes(0.01, 1 / 9.99), {92}}, {9930, xMinusThenTimes(0.01, 1 / 9.99), {83}},
    // integer part of (12x + 12.5), over 60
    {2995, kSemitones, {37}}, {24484, kSemitones, {42}},
    // fourth root of (1000x − 0.002) × factor
    {235, rateRoot(0.0500025), {21}}, {23851, rateRoot(0.0500025), {24}}, {467, rateRoot(0.050005004), {15}},
    // single entries
    {18, xTimes(12.5), {1}},
    {1543, xMinusThenTimes(2, 0.3057143), {226}},
    {2598, xOver(50), {97}},
    {3098, {.source = Source::Integer, .scale = 0.17142858}, {160}},
    {3195, xOver(20), {29}},
    {3753, xTimes(0.10080645), {58}},
    {4596, xMinusThenTimes(0.00001, 502.51257), {240, 267}},
    {4633, xTimes(0.32), {99}},
    {6034, xOver(8), {231}},
    {6140, xTimes(0.09875), {59}},
    {10212, iOver(3), {162}},
    {11833, xOver(100), {161}},
    {12470, xTimes(2.5), {156}},
    {14396, xOver(25), {10}},
    {14474, xTimes(100), {145}},
    {14914, xTimes(2), {28}},
    {19711, {.source = Source::Integer, .pre = -1, .scale = 1 / 6.0}, {101}},
    {19976, xMinusThenTimes(0.5, 1 / 14.5), {224}},
    {20055, xTimes(23.99981), {45}},
    {20556, xTimes(-23.998081), {151}},
    {20746, {.scale = 1 / 8.0, .shape = Shape::FourthRoot}, {18}},
    {21046, xTimes(1), {60}},
    {21425, xTimes(13.333333), {30}},
    {21912, {.scale = 1000 * 0.0500025, .post = -0.002 * 0.0500025, .shape = Shape::Magnitude}, {27}},
    {23152, iOver(14), {102}},
    {24182, xTimes(66.66667), {141}},
    {30570, {.scale = 2, .post = 0.5}, {5}},
    {5273, {.scale = 1 / 5.0, .shape = Shape::Bowed}, {100}},
    {7391, {.scale = 1 / 88.0, .shape = Shape::RootOfHalf}, {4}},
    {17192, xMinusThenTimes(10, 1 / 190.0), {166}},  // (max(x, 10) − 10) / 190: the limit does the max
    {19855, {.pre = -8.666667, .shape = Shape::OctaveCurve}, {6}},
    {13007, {.source = Source::Integer, .pre = -5, .shape = Shape::OnFromZero}, {41}},
    {20949, {.pre = -0.5, .shape = Shape::OffFromZero}, {237}},
    {8360, kZero, {228}}, {29565, kZero, {229}}, {31928, kZero, {230}},
    {23811, kZero, {288, 292, 295}},  // besides the LFO shape below
};

// Integer sources that pick a step k from a table; the stored value is k / divisor.
enum class Otherwise : uint8_t {
    Fallback,  // values outside the table give the fallback step
    Itself,    // values outside the table are the step
    Nearest,   // values outside the table take the nearest end of it
};

struct IndexedRule {
    int32_t sourceId;
    int32_t firstIndex;  // the source value of the table's first step
    std::span<const int> steps;
    Otherwise otherwise;
    int fallback;
    double divisor;
    bool limited;
    Targets targets;
};

constexpr int kArpSpeedSteps[] = {7, 8, 9};
constexpr int kLfoShapeSteps[] = {2, 1, 3};
constexpr int kFilterTypeSteps[] = {0, 1, 2, 3, 4, 4, 18, 18};
constexpr int kDelaySyncSteps[] = {2, 3, 6, 9, 4, 5};
constexpr int kEnvelopeShapeSteps[] = {0, 1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 3};
constexpr int kBendRangeSteps[] = {1, 0};

constexpr IndexedRule kIndexedRules[] = {
    {2625, 1, kArpSpeedSteps, Otherwise::Fallback, 5, 10, true, {164, 165, 244, 245}},
    {23811, 1, kLfoShapeSteps, Otherwise::Fallback, 0, 4, true, {19}},
    {5075, 0, kFilterTypeSteps, Otherwise::Itself, 0, 18, false, {55}},
    {22940, 1, kDelaySyncSteps, Otherwise::Fallback, 1, 9, true, {233}},
    {14962, 0, kEnvelopeShapeSteps, Otherwise::Nearest, 0, 8, true, {67, 75}},
    {21520, 0, kEnvelopeShapeSteps, Otherwise::Nearest, 0, 8, true, {68, 76}},
    {18662, 0, kEnvelopeShapeSteps, Otherwise::Nearest, 0, 8, true, {69, 77}},
    {609634159, 0, kBendRangeSteps, Otherwise::Itself, 0, 2, false, {146}},
};

// Ids whose values are texts holding up to 16 numbers, each followed by a comma.
enum class TextUse : uint8_t {
    Tenths,      // number n / 10 becomes parameter first + n, not limited
    GatedSteps,  // number n sets gate 246 + n and level 170 + n
};

struct TextRule {
    int32_t sourceId;
    TextUse use;
    int firstParameter;
};

constexpr TextRule kTextRules[] = {
    {101, TextUse::Tenths, 188},       {17634, TextUse::Tenths, 188},
    {9010, TextUse::Tenths, 205},      {20354, TextUse::Tenths, 205},
    {11342, TextUse::GatedSteps, 246}, {30974, TextUse::GatedSteps, 246},
};
constexpr int kFirstStepLevel = 170;
constexpr double kGateThreshold = 0.1;
constexpr double kLevelFloor = 5.0;
constexpr double kLevelBase = 0.5208333;
constexpr size_t kNumbersPerText = 16;
constexpr size_t kTextBufferLength = 2048;  // longer texts are read only this far

struct FixedValue {
    int parameter;
    float value;
};

// Parameters the predecessor lacked, set for every imported program.
constexpr FixedValue kFixedValues[] = {
    {62, 0.0f},  {221, 0.0f}, {238, 0.0f}, {269, 0.0f}, {270, 0.0f}, {277, 0.0f},       {278, 0.0f},
    {282, 0.0f}, {283, 0.0f}, {284, 0.0f}, {285, 0.0f}, {287, 0.0f}, {299, 0.0f},       {300, 0.0f},
    {301, 0.0f}, {302, 0.0f}, {169, 1.0f}, {187, 1.0f}, {286, 1.0f}, {298, 1.0f},       {306, 1.0f},
    {291, 0.14285715f},  // 1/7
    {303, 0.211f},       // the record version, 2110 / 10000
};

constexpr int kLevelParameter = 0;
constexpr int kLevelSourceParameter = 218;  // an imported value that, when set, replaces the level
constexpr int kDelaySwitchParameter = 237;  // the same in every program of an imported bank

constexpr bool isParameter(int id) { return id >= 0 && id < kHostParameterCount; }

constexpr bool rulesFit() {
    for (const WordRule& rule : kWordRules) {
        if (rule.targets.size() > kMaxTargets) return false;
        for (int16_t id : rule.targets.ids()) if (!isParameter(id)) return false;
    }
    for (const IndexedRule& rule : kIndexedRules) {
        if (rule.targets.size() > kMaxTargets || rule.steps.empty() || rule.divisor == 0) return false;
        for (int16_t id : rule.targets.ids()) if (!isParameter(id)) return false;
    }
    for (const TextRule& rule : kTextRules) {
        if (!isParameter(rule.firstParameter + static_cast<int>(kNumbersPerText) - 1)) return false;
    }
    return isParameter(kFirstStepLevel + static_cast<int>(kNumbersPerText) - 1);
}
static_assert(rulesFit(), "every conversion must land on host parameters");

// ---------------------------------------------------------------- applying the rules

void store(ProgramRecord& record, int parameter, double value, bool limited) {
    if (!std::isfinite(value)) value = 0.0;
    if (limited) value = std::clamp(value, 0.0, 1.0);
    const auto stored = static_cast<float>(value);
    record.values[static_cast<size_t>(parameter)] = std::isfinite(stored) ? stored : 0.0f;
}

void storeAll(ProgramRecord& record, const Targets& targets, double value, bool limited) {
    for (int16_t parameter : targets.ids()) store(record, parameter, value, limited);
}

double sourceValue(Source source, int32_t word) {
    return source == Source::Float ? static_cast<double>(std::bit_cast<float>(word)) : static_cast<double>(word);
}

double shaped(Shape shape, double inner) {
    switch (shape) {
        case Shape::Linear: return inner;
        case Shape::FourthRoot: return std::pow(std::clamp(inner, 0.0, 1.0), 0.25);
        case Shape::Magnitude: return std::fabs(inner);
        case Shape::WholeSemitones: return std::trunc(inner) / 60;
        case Shape::Bowed: return inner * ((1 - inner) * 0.7 + 1);
        case Shape::RootOfHalf: return std::sqrt(std::clamp(inner, 0.0, 0.5));
        case Shape::OctaveCurve: return std::sqrt(0.4 * std::clamp(std::exp2(inner), 0.0, 2.5));
        case Shape::OnFromZero: return inner >= 0 ? 1.0 : 0.0;
        case Shape::OffFromZero: return inner >= 0 ? 0.0 : 1.0;
    }
    return inner;
}

void applyWordRule(const WordRule& rule, int32_t word, ProgramRecord& record) {
    const Form& form = rule.form;
    const double inner = (sourceValue(form.source, word) + form.pre) * form.scale + form.post;
    storeAll(record, rule.targets, shaped(form.shape, inner), form.limited);
}

int64_t stepOf(const IndexedRule& rule, int32_t value) {
    const int64_t last = static_cast<int64_t>(rule.steps.size()) - 1;
    const int64_t position = int64_t{value} - rule.firstIndex;
    if (position >= 0 && position <= last) return rule.steps[static_cast<size_t>(position)];
    switch (rule.otherwise) {
        case Otherwise::Fallback: return rule.fallback;
        case Otherwise::Itself: return value;
        case Otherwise::Nearest: return rule.steps[static_cast<size_t>(std::clamp<int64_t>(position, 0, last))];
    }
    return rule.fallback;
}

void applyIndexedRule(const IndexedRule& rule, int32_t word, ProgramRecord& record) {
    storeAll(record, rule.targets, static_cast<double>(stepOf(rule, word)) / rule.divisor, rule.limited);
}

void applyWord(int32_t sourceId, int32_t word, ProgramRecord& record) {
    for (const WordRule& rule : kWordRules) {
        if (rule.sourceId == sourceId) applyWordRule(rule, word, record);
    }
    for (const IndexedRule& rule : kIndexedRules) {
        if (rule.sourceId == sourceId) applyIndexedRule(rule, word, record);
    }
}

// An optional '-', an optional '+', then digits with at most one '.'; anything else counts as 0.
double numberIn(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.find_first_not_of("0123456789.") != std::string_view::npos || std::ranges::count(text, '.') > 1) {
        return 0.0;
    }
    double value = 0.0;  // stays 0 for "" and "."
    std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    return negative ? -value : value;
}

// The numbers of a text, each followed by a comma: at most 16, and a comma that ends the text ends the list.
std::vector<double> numbersIn(std::string_view text) {
    text = text.substr(0, kTextBufferLength);
    std::vector<double> numbers;
    size_t start = 0;
    while (numbers.size() < kNumbersPerText && start < text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        numbers.push_back(numberIn(text.substr(start, comma - start)));
        start = comma + 1;
    }
    return numbers;
}

void applyText(const TextRule& rule, std::string_view text, ProgramRecord& record) {
    const std::vector<double> numbers = numbersIn(text);
    for (size_t n = 0; n < numbers.size(); ++n) {
        const int offset = static_cast<int>(n);
        const double y = numbers[n];
        if (rule.use == TextUse::Tenths) {
            store(record, rule.firstParameter + offset, y / 10, false);
        } else {
            store(record, rule.firstParameter + offset, y >= kGateThreshold ? 1.0 : 0.0, true);
            store(record, kFirstStepLevel + offset, std::max(y - kLevelFloor, 0.0) / 10 + kLevelBase, false);
        }
    }
}

const TextRule* textRuleFor(int32_t sourceId) {
    const auto* found = std::ranges::find(kTextRules, sourceId, &TextRule::sourceId);
    return found == std::end(kTextRules) ? nullptr : found;
}

// A single program (a preset) keeps a leading "*" before its name.
void setName(ProgramRecord& record, std::string_view name, bool marked) {
    std::memset(record.name, 0, sizeof record.name);
    record.terminator = 0;
    std::size_t at = 0;
    if (marked) record.name[at++] = '*';
    const std::size_t length = std::min(name.size(), static_cast<std::size_t>(kProgramNameLength) - at);
    std::memcpy(record.name + at, name.data(), length);
}

void setFixedValues(ProgramRecord& record) {
    for (const FixedValue& fixed : kFixedValues) record.values[static_cast<size_t>(fixed.parameter)] = fixed.value;
}

// ---------------------------------------------------------------- reading the chunk into records

class Import {
public:
    Import(std::span<const uint8_t> chunk, std::span<ProgramRecord> records) : reader_(chunk), records_(records) {}

    bool run() {
        const std::optional<std::vector<int32_t>> sectionIds = readSectionIds();
        if (!sectionIds || !readNames()) return false;
        return std::ranges::all_of(*sectionIds, [this](int32_t id) { return readSection(id); });
    }

private:
    ProgramRecord* record(int32_t index) {
        return static_cast<size_t>(index) < records_.size() ? &records_[static_cast<size_t>(index)] : nullptr;
    }

    std::optional<std::vector<int32_t>> readSectionIds() {
        const std::optional<int32_t> unused = reader_.word();
        const std::optional<int32_t> count = reader_.word();
        if (!unused || !count || *count < 0 || static_cast<size_t>(*count) > reader_.remaining() / kWordSize) {
            return std::nullopt;
        }
        std::vector<int32_t> ids;
        ids.reserve(static_cast<size_t>(*count));
        while (ids.size() < static_cast<size_t>(*count)) ids.push_back(*reader_.word());
        return ids;
    }

    bool readNames() {
        const std::optional<int32_t> count = reader_.word();
        if (!count || *count < 0) return false;
        for (int32_t index = 0; index < *count; ++index) {
            const std::optional<std::string> name = reader_.text();
            if (!name) return false;
            if (ProgramRecord* target = record(index)) {
                setName(*target, *name, *count == 1);
                setFixedValues(*target);
            }
        }
        return true;
    }

    // Reading on from the section's start: kind, count, values, one word, then the closing text, after which
    // the next section starts.
    bool readSection(int32_t id) {
        const std::optional<int32_t> kind = reader_.word();
        if (!kind) return false;
        if (std::ranges::find(kConvertedSectionKinds, *kind) == kConvertedSectionKinds.end()) {
            return reader_.skip(kSkippedSectionSize - kWordSize);
        }
        const std::optional<int32_t> count = reader_.word();
        if (!count || *count < 0) return false;
        const TextRule* textRule = textRuleFor(id);
        const bool valuesRead = textRule != nullptr ? readTexts(*textRule, *count) : readWords(id, *count);
        return valuesRead && reader_.skip(kWordSize) && reader_.text().has_value();
    }

    bool readWords(int32_t id, int32_t count) {
        if (static_cast<size_t>(count) > reader_.remaining() / kWordSize) return false;
        for (int32_t index = 0; index < count; ++index) {
            const int32_t word = *reader_.word();
            if (ProgramRecord* target = record(index)) applyWord(id, word, *target);
        }
        return true;
    }

    bool readTexts(const TextRule& rule, int32_t count) {
        for (int32_t index = 0; index < count; ++index) {
            const std::optional<std::string> text = reader_.text();
            if (!text) return false;
            if (ProgramRecord* target = record(index)) applyText(rule, *text, *target);
        }
        return true;
    }

    ChunkReader reader_;
    std::span<ProgramRecord> records_;
};

void deriveAfterImport(std::span<ProgramRecord> records, bool isBank) {
    for (ProgramRecord& record : records) {
        const float source = record.values[kLevelSourceParameter];
        if (source != 0.0f) {
            record.values[kLevelParameter] = std::min(1.0f, std::sqrt(std::sqrt(std::max(source, 0.0f))));
        }
    }
    if (isBank && !records.empty()) {
        for (ProgramRecord& record : records.subspan(1)) {
            record.values[kDelaySwitchParameter] = records[0].values[kDelaySwitchParameter];
        }
    }
}

}  // namespace

bool importChunk(std::span<const uint8_t> chunk, std::span<ProgramRecord> records, bool isBank) {
    std::vector<ProgramRecord> scratch(records.begin(), records.end());
    if (!Import(chunk, scratch).run()) return false;
    deriveAfterImport(scratch, isBank);
    std::ranges::copy(scratch, records.begin());
    return true;
}

}  // namespace predecessor
