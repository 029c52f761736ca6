// The element table: one descriptor per editor element. It gives every host
// parameter its name, ranges, option list and value curve, and it describes
// the whole editor: controls, panels, layout settings and the links between
// controls. The table is constant data shared by every instance.
#pragma once

#include <cstdint>

struct ElementDescriptor {
    uint32_t idWord;      // bits 0..15 the element id, bit 31 global, bits 27..30 option bits
    int16_t kind;         // element kind; kEndOfTable or more ends the table
    int16_t arg;          // kind argument, -1 when not needed
    int16_t x;            // left edge in SD pixels, relative to the enclosing panel
    int16_t y;            // top edge
    const char* image;    // PNG resource name; for font directives the font ("Arial 11")
    float displayMin;     // range shown to the user and the host (may run backwards)
    float displayMax;
    float engineMin;      // sent to the engine (in tenths) at normalised 0 ...
    float engineMax;      // ... and at normalised 1
    const char* name;
    const char* options;  // comma-terminated items: "Sin,Ramp,Tri,Sqr,Saw,"
    const char* tooltip;

    int id() const { return static_cast<int>(idWord & 0xFFFFu); }
    bool isGlobal() const;
    bool hasInvertedCurve() const;
};

namespace element {
constexpr uint32_t kGlobalFlag = 0x80000000u;        // value kept outside programs
constexpr uint32_t kInvertedCurveFlag = 1u << 28;    // the value curve runs 1 - f(v)
constexpr int kDescriptorCount = 681;
constexpr int kFirstDirectiveKind = 139;             // kinds below are elements that carry an id
constexpr int kEndOfTable = 161;

// Kinds the parameter code looks at.
constexpr int kFirstKnob = 0;
constexpr int kLastKnob = 5;
constexpr int kFirstRotateKnob = 7;
constexpr int kLastRotateKnob = 12;
constexpr int kFirstSlider = 13;
constexpr int kLastSlider = 18;
constexpr int kButtonHub = 29;
constexpr int kFirstOptionMenu = 32;
constexpr int kLastOptionMenu = 42;
constexpr int kFirstNumberField = 43;
constexpr int kLastNumberField = 52;
constexpr int kValueReadout = 55;
constexpr int kNameReadout = 56;
constexpr int kFirstTextEntry = 57;
constexpr int kLastTextEntry = 64;
constexpr int kEnvelopeShape = 74;
constexpr int kKey = 140;
}  // namespace element

inline bool ElementDescriptor::isGlobal() const { return (idWord & element::kGlobalFlag) != 0; }
inline bool ElementDescriptor::hasInvertedCurve() const { return (idWord & element::kInvertedCurveFlag) != 0; }

extern const ElementDescriptor kElementTable[element::kDescriptorCount];
