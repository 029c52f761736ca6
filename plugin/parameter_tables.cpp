/*
 * Maps normalised values through response curves and builds per-element lookup tables from a
 * descriptor table. value_curve::apply bends a 0..1 value with one of four power curves and an
 * optional inversion, and invert undoes it. Vx_ParameterTables indexes descriptors by element id,
 * then caches each id's option count and curve byte. shared builds a single instance from
 * kElementTable on first use.
 */
#include "plugin/parameter_tables.h"

#include <cmath>

namespace value_curve {

float apply(uint8_t curve, float v) {
    float f = v;
    // The low seven bits pick the curve and kInverted flips the result; unknown curve numbers pass
    // v through. For example, kSquare turns 0.5 into 0.25, or 0.75 with kInverted.
    switch (curve & 0x7F) {
        case kFourthPower: f = v * v * v * v; break;
        case kSquare: f = v * v; break;
        case kInverseSquare: f = 1.0f - (1.0f - v) * (1.0f - v); break;
        case kInverseFourthPower: {
            const float u = 1.0f - v;
            f = 1.0f - u * u * u * u;
            break;
        }
        default: break;
    }
    return (curve & kInverted) != 0 ? 1.0f - f : f;
}

float invert(uint8_t curve, float v) {
    if ((curve & kInverted) != 0) v = 1.0f - v;
    // The inversion is undone first, the reverse order of apply; 0 and 1 map to themselves under
    // every curve, so they skip the roots.
    if (v == 0.0f || v == 1.0f) return v;
    switch (curve & 0x7F) {
        case kFourthPower: return std::sqrt(std::sqrt(v));
        case kSquare: return std::sqrt(v);
        // Example: kInverseSquare maps 0.5 to 0.75, and 1 - sqrt(1 - 0.75) gives 0.5 back.
        case kInverseSquare: return 1.0f - std::sqrt(1.0f - v);
        case kInverseFourthPower: return 1.0f - std::sqrt(std::sqrt(1.0f - v));
        default: return v;
    }
}

}  // namespace value_curve

namespace element_kind {

bool isOptionMenu(int kind) {
    return kind == element::kButtonHub || (kind >= element::kFirstOptionMenu && kind <= element::kLastOptionMenu) ||
           kind == element::kEnvelopeShape;
}

bool isNumberField(int kind) { return kind >= element::kFirstNumberField && kind <= element::kLastNumberField; }

bool hasNoDisplay(int kind) {
    return kind == element::kValueReadout || kind == element::kNameReadout || kind == 57 || kind == 58 ||
           (kind >= 60 && kind <= element::kLastTextEntry);
}

int curveOf(int kind) {
    // A kind's offset within the knob, rotary knob or slider range is its curve number, so the
    // n-th kind of each range uses curve n; other kinds have none.
    if (kind >= element::kFirstKnob && kind <= element::kLastKnob) return kind - element::kFirstKnob;
    if (kind >= element::kFirstRotateKnob && kind <= element::kLastRotateKnob) return kind - element::kFirstRotateKnob;
    if (kind >= element::kFirstSlider && kind <= element::kLastSlider) return kind - element::kFirstSlider;
    return -1;
}

}  // namespace element_kind

namespace {

int countItems(const char* options) {
    int items = 0;
    // Counts the commas: "a,b,c" gives 2, and null or empty text gives 0.
    for (const char* c = options; c != nullptr && *c != 0; ++c) items += *c == ',' ? 1 : 0;
    return items;
}

}  // namespace

Vx_ParameterTables::Vx_ParameterTables(const ElementDescriptor* table, int descriptorCount) : table_(table) {
    descriptorIndex_.fill(-1);
    // Stops at the first kEndOfTable kind even before descriptorCount; directive kinds and
    // out-of-range ids get no index, and unclaimed ids keep -1.
    for (int i = 0; i < descriptorCount && table[i].kind < element::kEndOfTable; ++i) {
        const ElementDescriptor& d = table[i];
        if (d.kind >= element::kFirstDirectiveKind || d.id() >= kElementIdCount) continue;
        descriptorIndex_[d.id()] = i;  // the last one wins
    }
    for (int id = 0; id < kElementIdCount; ++id) {
        const ElementDescriptor* d = descriptor(id);
        if (d == nullptr) continue;
        if (element_kind::isOptionMenu(d->kind)) optionCount_[id] = static_cast<int16_t>(countItems(d->options));
        const int curve = element_kind::curveOf(d->kind);
        if (curve >= 0) {
            // The curve byte is the curve number plus the inversion bit, the form
            // value_curve::apply reads.
            curve_[id] = static_cast<uint8_t>(curve + (d->hasInvertedCurve() ? value_curve::kInverted : 0));
        }
    }
}

const Vx_ParameterTables& Vx_ParameterTables::shared() {
    // Built on first use; the runtime makes concurrent first calls wait for it.
    static const Vx_ParameterTables tables(kElementTable, element::kDescriptorCount);
    return tables;
}

const ElementDescriptor* Vx_ParameterTables::descriptor(int id) const {
    if (id < 0 || id >= kElementIdCount) return nullptr;
    const int index = descriptorIndex_[id];
    // Null for ids outside 0..kElementIdCount-1 and for ids that no table entry claimed.
    return index >= 0 ? &table_[index] : nullptr;
}
