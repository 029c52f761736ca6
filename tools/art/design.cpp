#include "tools/art/design.h"

#include <cstring>

namespace art {
namespace {

const std::vector<SurfaceArt> kSurfaces = {
    {"BGD.png", kMainArea, kWindowSize},
    {"OSC_Panel.png", 1, {1000, 234}},
    {"LFO_Panel.png", 2, {1000, 234}},
    {"EDIT_Panel.png", 3, {1000, 234}},
    {"ENV_Panel.png", 4, {346, 184}},
    {"Credits_Panel.png", 19, {640, 176}},
};

const std::vector<Section> kSections = {};

struct LabelRule {
    int id;
    const char* text;  // nullptr: the element's name
    LabelPlace place;
};

// Names too long for the art, or placed against the kind's habit.
const LabelRule kRules[] = {
    {-1, nullptr, LabelPlace::ByKind},
};

const LabelRule* ruleFor(int id) {
    for (const LabelRule& rule : kRules) {
        if (rule.id == id) return &rule;
    }
    return nullptr;
}

LabelPlace placeForKind(int kind) {
    if (kind <= 18) return LabelPlace::Below;
    if (kind >= 26 && kind <= 28) return LabelPlace::Below;
    if (kind == 30 || kind == 31) return LabelPlace::Inside;
    if (kind == 32 || kind == 49 || (kind >= 122 && kind <= 129)) return LabelPlace::Above;
    return LabelPlace::None;
}

std::string defaultText(const ElementDescriptor& d) {
    if (d.name != nullptr && d.name[0] != '\0') return d.name;
    const char* tooltip = d.tooltip != nullptr ? d.tooltip : "";
    return std::string(tooltip, std::strcspn(tooltip, "\n"));
}

}  // namespace

const std::vector<SurfaceArt>& surfaceArt() { return kSurfaces; }

const SurfaceArt* findSurfaceArt(std::string_view name) {
    for (const SurfaceArt& surface : kSurfaces) {
        if (name == surface.name) return &surface;
    }
    return nullptr;
}

const std::vector<Section>& sections() { return kSections; }

Label labelFor(const PlacedElement& element) {
    const ElementDescriptor& d = *element.descriptor;
    if (d.kind == element::kKey || !isVisible(element)) return {};
    Label label{defaultText(d), placeForKind(d.kind)};
    if (const LabelRule* rule = ruleFor(d.id())) {
        if (rule->text != nullptr) label.text = rule->text;
        if (rule->place != LabelPlace::ByKind) label.place = rule->place;
    }
    if (label.text.empty()) label.place = LabelPlace::None;
    return label;
}

}  // namespace art
