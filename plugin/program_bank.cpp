/*
 * Sets up, checks and converts program records without the engine. Records read from outside get
 * sanitise, which clears NaN and ends the name; upgrade later reads the version through
 * limitStoredValue and rewrites selected values in place once. The controller-map helpers keep
 * entries within the valid ranges and copy record 0's map across a bank; the shipped table and the
 * constants are read-only shared data.
 */
#include "plugin/program_bank.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace program_record {
namespace {

// Several parameters share one controller: 15 and 17 both follow 118.
struct Assignment {
    int16_t parameter;
    int16_t controller;
};

// clang-format off
constexpr Assignment kShippedControllerMap[] = {
    {0, 79},    {1, 33},    {2, 78},    {3, 28},    {4, 7},     {6, 17},    {9, 77},    {10, 3},    {11, 65},
    {12, 67},   {13, 70},   {14, 92},   {15, 118},  {16, 41},   {17, 118},  {18, 84},   {19, 113},  {31, 68},
    {32, 61},   {33, 62},   {34, 37},   {35, 59},   {36, 60},   {37, 85},   {38, 104},  {39, 119},  {40, 102},
    {41, 83},   {42, 30},   {45, 75},   {46, 115},  {47, 125},  {48, 126},  {49, 94},   {50, 72},   {51, 18},
    {52, 86},   {53, 82},   {55, 20},   {57, 74},   {58, 71},   {59, 91},   {60, 23},   {63, 73},   {64, 14},
    {65, 15},   {66, 9},    {71, 111},  {72, 109},  {73, 110},  {74, 112},  {81, 21},   {82, 124},  {90, 66},
    {91, 117},  {99, 29},   {100, 36},  {101, 103}, {102, 39},  {105, 13},  {106, 76},  {107, 43},  {108, 45},
    {109, 46},  {111, 51},  {112, 52},  {113, 53},  {114, 54},  {115, 55},  {116, 56},  {117, 57},  {118, 58},
    {119, 114}, {124, 8},   {125, 5},   {126, 44},  {127, 47},  {128, 48},  {147, 34},  {148, 49},  {149, 106},
    {150, 116}, {151, 24},  {154, 95},  {155, 12},  {156, 127}, {157, 6},   {158, 10},  {159, 22},  {160, 42},
    {163, 34},  {165, 107}, {166, 107}, {167, 40},  {168, 96},  {222, 26},  {223, 25},  {224, 27},  {225, 88},
    {226, 108}, {227, 35},  {228, 122}, {229, 89},  {230, 81},  {231, 16},  {232, 80},  {233, 80},  {234, 87},
    {235, 19},  {236, 90},  {238, 31},  {239, 32},  {271, 97},  {272, 105}, {274, 50},
};
// clang-format on

constexpr int kNoController = -1;
// Entries 128..199 are invalid; NRPN n is 200 + n, so 200..16583 cover NRPNs 0..16383.
constexpr int kLastController = 127;
constexpr int kFirstNrpnEntry = 200;
constexpr int kLastNrpnEntry = 200 + 16383;

// Parameters the upgrade to the current format touches.
constexpr int kFilterType = 55;
constexpr int kBendRange = 146;
constexpr int kWheelTarget = 153;
constexpr int kLfo2Target = 287;
constexpr int kLfo3Target = 291;
constexpr int kRvbType = 312;
constexpr int kRvbFilter = 313;
constexpr int kDlyEchoes = 314;
constexpr int kFirstNewSwitch = 308;  // "LFO2 Rise(s)" .. "Amp Punch"
constexpr int kLastNewSwitch = 311;

// Before the filter list grew from 16 to 19 items.
constexpr int kLongerFilterList = 2010;
// Old filter index i maps to kOldFilterTypes[i]; stored values are index / steps, so old 7 (7/15)
// becomes 7/18, about 0.389.
constexpr std::array<int, 17> kOldFilterTypes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 18};
constexpr float kOldFilterSteps = 15.0f;
constexpr float kNewFilterSteps = 18.0f;

}  // namespace

void initialise(ProgramRecord& record) {
    record.values.fill(0.0f);
    record.controllerMap.fill(kNoController);
    std::memset(record.reserved, 0xFF, sizeof record.reserved);
    std::memset(record.name, 0, sizeof record.name);
    record.terminator = 0;
}

void applyShippedControllerMap(ProgramRecord& record) {
    record.controllerMap.fill(kNoController);
    // The map is cleared first, so parameters absent from the table follow no controller.
    for (const Assignment& a : kShippedControllerMap) record.controllerMap[a.parameter] = a.controller;
}

bool isValidControllerEntry(int entry) {
    return entry == kNoController || (entry >= 0 && entry <= kLastController) ||
           (entry >= kFirstNrpnEntry && entry <= kLastNrpnEntry);
}

void repairControllerMap(ProgramRecord& record) {
    for (int16_t& entry : record.controllerMap) {
        if (!isValidControllerEntry(entry)) entry = kNoController;
    }
}

void shareFirstControllerMap(std::span<ProgramRecord> bank) {
    for (std::size_t p = 1; p < bank.size(); ++p) bank[p].controllerMap = bank[0].controllerMap;
}

void terminateName(ProgramRecord& record) {
    // Index 24 is the field's last byte, so a name keeps at most 24 characters.
    record.name[kProgramNameLength] = 0;
    record.terminator = 0;
}

float limitStoredValue(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); }

void sanitise(ProgramRecord& record) {
    for (float& value : record.values) {
        // Only NaN is replaced; out-of-range and infinite values stay and are limited where
        // limitStoredValue is used.
        if (std::isnan(value)) value = 0.0f;
    }
    terminateName(record);
}

int versionOf(const ProgramRecord& record) {
    // 0.211 * 10000 gives 2110; rounding absorbs float error such as 2109.9999.
    const double version = static_cast<double>(limitStoredValue(record.values[kVersionId])) * 10000.0;
    return static_cast<int>(std::lround(version));
}

bool upgrade(ProgramRecord& record) {
    const int version = versionOf(record);
    if (version >= kCurrentVersion) return false;
    auto& v = record.values;
    if (version < kLongerFilterList) {
        // Truncation gives the old index: 0.5 * 15 = 7.5 becomes 7; limiting keeps it within
        // 0..15.
        const int oldIndex = static_cast<int>(kOldFilterSteps * limitStoredValue(v[kFilterType]));
        v[kFilterType] = static_cast<float>(kOldFilterTypes[static_cast<std::size_t>(oldIndex)]) / kNewFilterSteps;
    }
    // From here on every record below the current version is changed, not only those before the
    // longer filter list; a wheel target of 1.0 becomes 0.505.
    v[kWheelTarget] = v[kWheelTarget] * 0.5f + 0.005f;
    for (int id = kFirstNewSwitch; id <= kLastNewSwitch; ++id) v[id] = 0.0f;
    v[kRvbType] = 1.0f;
    v[kRvbFilter] = 0.0f;
    v[kDlyEchoes] = 1.0f;
    v[kBendRange] = v[kBendRange] * 0.5f + 0.0025f;
    // An LFO target of 1.0 becomes 0.87625.
    v[kLfo2Target] = v[kLfo2Target] * 0.875f + 0.00125f;
    v[kLfo3Target] = v[kLfo3Target] * 0.875f + 0.00125f;
    // Writing the current version is what makes a second upgrade return false unchanged.
    v[kVersionId] = kCurrentVersionValue;
    return true;
}

}  // namespace program_record
