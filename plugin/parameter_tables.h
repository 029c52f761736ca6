// What each element id takes from the element table: its descriptor, the
// number of items in its option list and its value curve. Built once per
// process and shared by every plug-in instance.
#pragma once

#include <array>
#include <cstdint>

#include "editor/element_table.h"
#include "plugin/program_record.h"

namespace value_curve {
constexpr uint8_t kLinear = 0;
constexpr uint8_t kFourthPower = 2;
constexpr uint8_t kSquare = 3;
constexpr uint8_t kInverseSquare = 4;
constexpr uint8_t kInverseFourthPower = 5;
constexpr uint8_t kInverted = 128;  // the curve runs 1 - f(v)

float apply(uint8_t curve, float v);
// The inverse of apply on 0..1; 0 and 1 map to themselves.
float invert(uint8_t curve, float v);
}  // namespace value_curve

class Vx_ParameterTables {
public:
    static const Vx_ParameterTables& shared();

    // The last descriptor carrying the id as an element, or null.
    const ElementDescriptor* descriptor(int id) const;
    int optionCount(int id) const { return optionCount_[id]; }
    uint8_t valueCurve(int id) const { return curve_[id]; }

    explicit Vx_ParameterTables(const ElementDescriptor* table, int descriptorCount);

private:
    const ElementDescriptor* table_;
    std::array<int32_t, kElementIdCount> descriptorIndex_;
    std::array<int16_t, kElementIdCount> optionCount_{};
    std::array<uint8_t, kElementIdCount> curve_{};
};

// Kind groups that decide how a parameter's value is shown and snapped.
namespace element_kind {
bool isOptionMenu(int kind);   // snapped to its items, shown as the item's text
bool isNumberField(int kind);
bool hasNoDisplay(int kind);   // readouts and text entries
int curveOf(int kind);         // the value curve a knob or slider kind carries, 0 for others
}  // namespace element_kind
