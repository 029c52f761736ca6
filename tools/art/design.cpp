/*
 * Holds the designed look as fixed tables and answers lookups on them: surfaces by file name,
 * sections and captions as whole lists, and a printed name for each placed element. Each surface,
 * section and caption is tied to a container id. kMainArea is the window itself, and every other
 * number names a panel, matched against the id that the layout walk gives it. labelFor joins the
 * layout to these tables. It starts from the element's own name or tooltip and the habit of its
 * kind, then lets an entry in kRules replace the text, the place, or both. The tables are
 * namespace-scope objects that nothing here modifies, so the returned references and pointers stay
 * valid while the program runs.
 */
#include "tools/art/design.h"

#include <cstring>

namespace art {
namespace {

// Each entry pairs an image file with the container whose controls sit on it and the image's size.
// The background takes the whole window size. findSurfaceArt matches these names exactly, so
// renaming a file here means renaming it wherever the image is requested.
const std::vector<SurfaceArt> kSurfaces = {
    {"BGD.png", kMainArea, kWindowSize},
    {"OSC_Panel.png", 1, {1000, 240}},
    {"LFO_Panel.png", 2, {1000, 240}},
    {"EDIT_Panel.png", 3, {1000, 240}},
    {"ENV_Panel.png", 4, {346, 184}},
    {"Credits_Panel.png", 19, {640, 176}},
};

// Rows of sections: the window's three bands under the title bar, and four
// rows on each of the switchable panels.
const std::vector<Section> kSections = {
    {kMainArea, "MASTER", {6, 38, 248, 58}},
    {kMainArea, "PERFORMANCE", {260, 38, 249, 58}},
    {kMainArea, "LFO 1", {515, 38, 307, 58}},
    {kMainArea, "ENVELOPES", {828, 38, 166, 58}},
    {kMainArea, "WHEEL MOD", {6, 100, 241, 58}},
    {kMainArea, "POLY MOD", {253, 100, 214, 58}},
    {kMainArea, "OSC A", {473, 100, 180, 58}},
    {kMainArea, "FILTER ENV", {659, 100, 164, 58}},
    {kMainArea, "AMP ENV", {829, 100, 164, 58}},
    {kMainArea, "OSC B", {6, 162, 382, 58}},
    {kMainArea, "MIXER", {394, 162, 249, 58}},
    {kMainArea, "FILTER", {649, 162, 345, 58}},
    {1, "MORPH A", {6, 2, 642, 58}},
    {1, "UNISON", {654, 2, 340, 58}},
    {1, "MORPH B", {6, 62, 792, 58}},
    {1, "OSCILLATORS", {804, 62, 190, 58}},
    {1, "FLEXI A", {6, 122, 988, 58}},
    {1, "FLEXI B", {6, 182, 988, 58}},
    {2, "LFO 2", {6, 2, 491, 58}},
    {2, "LFO 3", {503, 2, 491, 58}},
    {2, "LFO 4", {6, 62, 375, 58}},
    {2, "DISTORTION", {387, 62, 179, 58}},
    {2, "EQUALISER", {572, 62, 270, 58}},
    {2, "VOICE", {848, 62, 145, 58}},
    {2, "DELAY", {6, 122, 476, 58}},
    {2, "CHORUS", {488, 122, 322, 58}},
    {2, "ENSEMBLE", {816, 122, 178, 58}},
    {2, "PHASER", {6, 182, 394, 58}},
    {2, "REVERB", {406, 182, 492, 58}},
    {2, "FX", {904, 182, 90, 58}},
    {3, "ARPEGGIATOR", {6, 2, 462, 58}},
    {3, "TEMPO", {474, 2, 256, 58}},
    {3, "ANALOG CARD", {736, 2, 258, 58}},
    {3, "PITCH SEQ", {6, 62, 635, 58}},
    {3, "AMP SEQ", {647, 62, 347, 58}},
    {3, "FILTER SEQ", {6, 122, 566, 58}},
    {3, "HARMONICS SEQ", {578, 122, 416, 58}},
    {3, "SEQUENCE", {6, 182, 146, 58}},
    {3, "PLAYING", {158, 182, 726, 58}},
    {3, "GATE-ARP", {890, 182, 104, 58}},
    {4, "FILTER ENVELOPE", {2, 2, 342, 88}},
    {19, "CREDITS AND LINKS", {8, 8, 600, 100}},
    {4, "AMP ENVELOPE", {2, 94, 342, 88}},
};

const std::vector<Caption> kCaptions = {
    {19, 20, 128, "Orvalis 2, an eight-voice polyphonic synthesizer by Tarnovelle.", true},
    {19, 20, 146, "Click a name above to visit its makers.", false},
    {19, 20, 162, "Text set in Liberation Sans, under the SIL Open Font License.", false},
};

// Overrides the label of the element whose id() equals id. labelFor applies text and place
// separately, so an entry can change either one alone.
struct LabelRule {
    int id;
    // Besides the name, the kept text may be the tooltip's first line, as defaultText supplies.
    // The entries pairing nullptr with None keep that text but print nothing, because their place
    // stays None.
    const char* text;  // nullptr: the element's name
    // ByKind keeps the answer of placeForKind; any other value replaces it whatever the kind, as
    // Left does for id 444.
    LabelPlace place;
};

// Names too long for the art, or placed against the kind's habit.
const LabelRule kRules[] = {
    {0, "Release", LabelPlace::ByKind},
    {1, "Key Follow", LabelPlace::ByKind},
    {2, "Mono", LabelPlace::ByKind},
    {3, "Unison", LabelPlace::ByKind},
    {4, "Volume", LabelPlace::ByKind},
    {5, "Tune", LabelPlace::ByKind},
    {6, "Glide", LabelPlace::ByKind},
    {7, "Bend", LabelPlace::ByKind},
    {8, "Wheel", LabelPlace::ByKind},
    {9, "Filter", LabelPlace::ByKind},
    {10, "Osc B", LabelPlace::ByKind},
    {11, "Freq A", LabelPlace::ByKind},
    {12, "PW A", LabelPlace::ByKind},
    {13, "Cutoff", LabelPlace::ByKind},
    {14, "Pan", LabelPlace::ByKind},
    {15, "Rate", LabelPlace::ByKind},
    {16, "Sync", LabelPlace::ByKind},
    {17, "Sync Rate", LabelPlace::ByKind},
    {18, "Level", LabelPlace::ByKind},
    {20, "On", LabelPlace::ByKind},
    {21, "Rate", LabelPlace::ByKind},
    {22, "Level", LabelPlace::ByKind},
    {23, "On", LabelPlace::ByKind},
    {24, "Rate", LabelPlace::ByKind},
    {25, "Level", LabelPlace::ByKind},
    {26, "On", LabelPlace::ByKind},
    {27, "Rate", LabelPlace::ByKind},
    {28, "Level", LabelPlace::ByKind},
    {29, "Pan", LabelPlace::ByKind},
    {30, "Fizz", LabelPlace::ByKind},
    {31, "Mix", LabelPlace::ByKind},
    {32, "Freq A", LabelPlace::ByKind},
    {33, "Freq B", LabelPlace::ByKind},
    {34, "PW A", LabelPlace::ByKind},
    {35, "PW B", LabelPlace::ByKind},
    {36, "Cutoff", LabelPlace::ByKind},
    {37, "Pitch", LabelPlace::ByKind},
    {38, "Morph", LabelPlace::ByKind},
    {39, "Flexi", LabelPlace::ByKind},
    {40, "PW", LabelPlace::ByKind},
    {41, "Sync", LabelPlace::ByKind},
    {42, "Pitch", LabelPlace::ByKind},
    {43, "Sync", LabelPlace::ByKind},
    {44, "Sync Rate", LabelPlace::ByKind},
    {45, "Tune", LabelPlace::ByKind},
    {46, "Morph", LabelPlace::ByKind},
    {47, "Unison", LabelPlace::ByKind},
    {48, "Flexi", LabelPlace::ByKind},
    {49, "PW", LabelPlace::ByKind},
    {50, "Low", LabelPlace::ByKind},
    {51, "Key", LabelPlace::ByKind},
    {52, "Osc A", LabelPlace::ByKind},
    {53, "Osc B", LabelPlace::ByKind},
    {54, "Noise", LabelPlace::ByKind},
    {55, "Type", LabelPlace::ByKind},
    {56, "Slope", LabelPlace::ByKind},
    {57, "Cutoff", LabelPlace::ByKind},
    {58, "Resonance", LabelPlace::ByKind},
    {59, "Env", LabelPlace::ByKind},
    {60, "Key Track", LabelPlace::ByKind},
    {62, "Glide", LabelPlace::ByKind},
    {63, "Sustain", LabelPlace::ByKind},
    {64, "Attack", LabelPlace::ByKind},
    {65, "Decay", LabelPlace::ByKind},
    {66, "Release", LabelPlace::ByKind},
    {71, "Sustain", LabelPlace::ByKind},
    {72, "Attack", LabelPlace::ByKind},
    {73, "Decay", LabelPlace::ByKind},
    {74, "Release", LabelPlace::ByKind},
    {79, "Drift", LabelPlace::ByKind},
    {80, "Drift Rate", LabelPlace::ByKind},
    {81, "Mode", LabelPlace::ByKind},
    {82, "Direct", LabelPlace::ByKind},
    {83, "Auto", LabelPlace::ByKind},
    {84, "Wave 1", LabelPlace::ByKind},
    {85, "Wave 2", LabelPlace::ByKind},
    {86, "Wave 3", LabelPlace::ByKind},
    {87, "Wave 4", LabelPlace::ByKind},
    {88, "Drift", LabelPlace::ByKind},
    {89, "Drift Rate", LabelPlace::ByKind},
    {90, "Mode", LabelPlace::ByKind},
    {91, "Direct", LabelPlace::ByKind},
    {92, "Auto", LabelPlace::ByKind},
    {93, "Wave 1", LabelPlace::ByKind},
    {94, "Wave 2", LabelPlace::ByKind},
    {95, "Wave 3", LabelPlace::ByKind},
    {96, "Wave 4", LabelPlace::ByKind},
    {97, "Drift", LabelPlace::ByKind},
    {98, "Drift Rate", LabelPlace::ByKind},
    {99, "Detune", LabelPlace::ByKind},
    {100, "Stretch", LabelPlace::ByKind},
    {101, "Voices", LabelPlace::ByKind},
    {102, "Wave", LabelPlace::ByKind},
    {103, "Drift", LabelPlace::ByKind},
    {104, "Drift Rate", LabelPlace::ByKind},
    {105, "Mode", LabelPlace::ByKind},
    {106, "Offset B", LabelPlace::ByKind},
    {107, "Phase Mode", LabelPlace::ByKind},
    {108, "Wave A", LabelPlace::ByKind},
    {109, "Wave B", LabelPlace::ByKind},
    {110, "Env Shape", LabelPlace::ByKind},
    {120, "Harm A", LabelPlace::ByKind},
    {121, "Harm B", LabelPlace::ByKind},
    {122, "Drift", LabelPlace::ByKind},
    {123, "Drift Rate", LabelPlace::ByKind},
    {124, "Mode", LabelPlace::ByKind},
    {125, "Offset B", LabelPlace::ByKind},
    {126, "Phase Mode", LabelPlace::ByKind},
    {127, "Wave A", LabelPlace::ByKind},
    {128, "Wave B", LabelPlace::ByKind},
    {129, "Env Shape", LabelPlace::ByKind},
    {139, "Harm A", LabelPlace::ByKind},
    {140, "Harm B", LabelPlace::ByKind},
    {141, "Detune", LabelPlace::ByKind},
    {142, "Pulse", LabelPlace::ByKind},
    {143, "VCA", LabelPlace::ByKind},
    {144, "Filter", LabelPlace::ByKind},
    {145, "Flexi", LabelPlace::ByKind},
    {146, "Bend Range", LabelPlace::ByKind},
    {147, "Note Hold", LabelPlace::ByKind},
    {148, "Wheel Rate", LabelPlace::ByKind},
    {149, "Wheel Morph", LabelPlace::ByKind},
    {150, "Octave", LabelPlace::ByKind},
    {151, "Wheel B", LabelPlace::ByKind},
    {152, "Depth", LabelPlace::ByKind},
    {153, "Wheel To", LabelPlace::ByKind},
    {154, "Foot", LabelPlace::ByKind},
    {155, "Aft Filter", LabelPlace::ByKind},
    {156, "Aft LFO", LabelPlace::ByKind},
    {157, "Vel Amp", LabelPlace::ByKind},
    {158, "Vel Cutoff", LabelPlace::ByKind},
    {159, "On", LabelPlace::ByKind},
    {160, "Mode", LabelPlace::ByKind},
    {161, "Length", LabelPlace::ByKind},
    {162, "Range", LabelPlace::ByKind},
    {163, "Hold", LabelPlace::ByKind},
    {164, "Speed", LabelPlace::ByKind},
    {165, "Speed", LabelPlace::ByKind},
    {166, "Tempo", LabelPlace::ByKind},
    {167, "Host Sync", LabelPlace::ByKind},
    {168, "On", LabelPlace::ByKind},
    {169, "Depth", LabelPlace::ByKind},
    {186, "On", LabelPlace::ByKind},
    {187, "Depth", LabelPlace::ByKind},
    {204, "On", LabelPlace::ByKind},
    {221, "Glide", LabelPlace::ByKind},
    {222, "On", LabelPlace::ByKind},
    {223, "HPF", LabelPlace::ByKind},
    {224, "Gain", LabelPlace::ByKind},
    {225, "Low", LabelPlace::ByKind},
    {226, "Mid", LabelPlace::ByKind},
    {227, "High", LabelPlace::ByKind},
    {228, "Low Hz", LabelPlace::ByKind},
    {229, "Mid Hz", LabelPlace::ByKind},
    {230, "High Hz", LabelPlace::ByKind},
    {231, "Level", LabelPlace::ByKind},
    {232, "Time", LabelPlace::ByKind},
    {233, "Sync Rate", LabelPlace::ByKind},
    {234, "Sync", LabelPlace::ByKind},
    {235, "Feedback", LabelPlace::ByKind},
    {236, "Rate x2", LabelPlace::ByKind},
    {237, "On", LabelPlace::ByKind},
    {238, "On", LabelPlace::ByKind},
    {239, "Level", LabelPlace::ByKind},
    {240, "Speed", LabelPlace::ByKind},
    {241, "Speed 2", LabelPlace::ByKind},
    {242, "Depth", LabelPlace::ByKind},
    {243, "Feedback", LabelPlace::ByKind},
    {244, "Speed", LabelPlace::ByKind},
    {245, "Speed", LabelPlace::ByKind},
    {262, "Shift", LabelPlace::ByKind},
    {263, "Mode", LabelPlace::ByKind},
    {264, "Sweep", LabelPlace::ByKind},
    {265, "Centre", LabelPlace::ByKind},
    {266, "Resonance", LabelPlace::ByKind},
    {267, "Speed", LabelPlace::ByKind},
    {268, "Shift", LabelPlace::ByKind},
    {269, "Quality", LabelPlace::ByKind},
    {270, "On", LabelPlace::ByKind},
    {271, "Level", LabelPlace::ByKind},
    {272, "Decay", LabelPlace::ByKind},
    {273, "Flutter", LabelPlace::ByKind},
    {274, "Damp", LabelPlace::ByKind},
    {275, "Delay", LabelPlace::ByKind},
    {276, "Width", LabelPlace::ByKind},
    {277, "Amp", LabelPlace::ByKind},
    {278, "On", LabelPlace::ByKind},
    {279, "Level", LabelPlace::ByKind},
    {280, "Depth", LabelPlace::ByKind},
    {281, "Width", LabelPlace::ByKind},
    {282, "On", LabelPlace::ByKind},
    {283, "Wheel", LabelPlace::ByKind},
    {284, "Noise LPF", LabelPlace::ByKind},
    {285, "Noise HPF", LabelPlace::ByKind},
    {286, "Type", LabelPlace::ByKind},
    {287, "Target", LabelPlace::ByKind},
    {288, "Shape", LabelPlace::ByKind},
    {289, "Sync", LabelPlace::ByKind},
    {290, "Sync Rate", LabelPlace::ByKind},
    {291, "Target", LabelPlace::ByKind},
    {292, "Shape", LabelPlace::ByKind},
    {293, "Sync", LabelPlace::ByKind},
    {294, "Sync Rate", LabelPlace::ByKind},
    {295, "Shape", LabelPlace::ByKind},
    {296, "Sync", LabelPlace::ByKind},
    {297, "Sync Rate", LabelPlace::ByKind},
    {298, "Steps", LabelPlace::ByKind},
    {299, "Phase", LabelPlace::ByKind},
    {300, "Phase", LabelPlace::ByKind},
    {301, "LFO Phase", LabelPlace::ByKind},
    {302, "LFO Reset", LabelPlace::ByKind},
    {304, "MPE", LabelPlace::ByKind},
    {305, "MPE A:74", LabelPlace::ByKind},
    {307, "Sustain", LabelPlace::ByKind},
    {308, "Rise", LabelPlace::ByKind},
    {309, "Rise", LabelPlace::ByKind},
    {310, "Note Sync", LabelPlace::ByKind},
    {311, "Punch", LabelPlace::ByKind},
    {312, "Type", LabelPlace::ByKind},
    {313, "Filter", LabelPlace::ByKind},
    {314, "Echoes", LabelPlace::ByKind},
    {315, "Pick Up", LabelPlace::ByKind},
    {390, "Reset", LabelPlace::ByKind},
    {391, "440 Hz", LabelPlace::ByKind},
    {399, "Tap", LabelPlace::ByKind},
    {400, "BPM", LabelPlace::ByKind},
    {402, "Pan Link", LabelPlace::ByKind},
    {403, "Ramp", LabelPlace::ByKind},
    {404, "Tri", LabelPlace::ByKind},
    {405, "Sqr", LabelPlace::ByKind},
    {406, "Sin", LabelPlace::ByKind},
    {407, "Saw", LabelPlace::ByKind},
    {411, "Aftertouch", LabelPlace::ByKind},
    {414, "Load", LabelPlace::ByKind},
    {415, "Save", LabelPlace::ByKind},
    {416, "Load", LabelPlace::ByKind},
    {417, "Save", LabelPlace::ByKind},
    {418, "Load", LabelPlace::ByKind},
    {419, "Save", LabelPlace::ByKind},
    {444, "Size", LabelPlace::Left},
    {421, "KEYBOARD", LabelPlace::ByKind},
    {420, "GATE-ARP", LabelPlace::ByKind},
    {422, "LFO-FX", LabelPlace::ByKind},
    {423, "OSC", LabelPlace::ByKind},
    {424, "ENV", LabelPlace::ByKind},
    // The title bar's buttons and the credits speak through their art and tooltips.
    {412, nullptr, LabelPlace::None},
    {413, nullptr, LabelPlace::None},
    {427, nullptr, LabelPlace::None},
    {428, nullptr, LabelPlace::None},
    {429, nullptr, LabelPlace::None},
    {430, nullptr, LabelPlace::None},
    {431, nullptr, LabelPlace::None},
    {432, nullptr, LabelPlace::None},
    {433, nullptr, LabelPlace::None},
    {434, nullptr, LabelPlace::None},
    // The step buttons beside the menus they step.
    {392, nullptr, LabelPlace::None},
    {393, nullptr, LabelPlace::None},
    {394, nullptr, LabelPlace::None},
    {395, nullptr, LabelPlace::None},
    {396, nullptr, LabelPlace::None},
    {397, nullptr, LabelPlace::None},
    {398, nullptr, LabelPlace::None},
};

// Scans kRules in written order and returns the first entry whose id matches, or nullptr. The
// table is not sorted by id (444 comes before 420 to 424), so it must be scanned rather than
// searched by halves. A second entry for an id already listed would never be reached.
const LabelRule* ruleFor(int id) {
    for (const LabelRule& rule : kRules) {
        if (rule.id == id) return &rule;
    }
    return nullptr;
}

// Gives a kind's default label place. Kinds up to 18, 26 to 28, 32 and 49 print below, and 30 and
// 31 print inside. Every other kind prints nothing unless its rule names a place, so a kind-20
// element with a ByKind rule still shows no name.
LabelPlace placeForKind(int kind) {
    if (kind <= 18) return LabelPlace::Below;
    if (kind >= 26 && kind <= 28) return LabelPlace::Below;
    if (kind == 30 || kind == 31) return LabelPlace::Inside;
    if (kind == 32 || kind == 49) return LabelPlace::Below;
    return LabelPlace::None;
}

// Prefers the descriptor's name. When that is null or empty, it takes the tooltip up to its first
// newline, so a tooltip of "Cutoff\nSets the filter" yields "Cutoff". A tooltip with no newline is
// taken whole, because strcspn then returns its full length.
std::string defaultText(const ElementDescriptor& d) {
    if (d.name != nullptr && d.name[0] != '\0') return d.name;
    // A null tooltip is read as empty, which yields empty text; labelFor then drops the label.
    const char* tooltip = d.tooltip != nullptr ? d.tooltip : "";
    return std::string(tooltip, std::strcspn(tooltip, "\n"));
}

}  // namespace

const std::vector<SurfaceArt>& surfaceArt() { return kSurfaces; }

// Compares the whole file name exactly, case included, and returns the first surface with that
// name, or nullptr if none has it.
const SurfaceArt* findSurfaceArt(std::string_view name) {
    for (const SurfaceArt& surface : kSurfaces) {
        if (name == surface.name) return &surface;
    }
    return nullptr;
}

// Returns the whole table in its written order, which is not grouped by container: a container-4
// entry follows the container-19 one, so callers must filter by container. On the main area and
// panels 1 to 3, rows are 58 high on a 62 pitch, and neighbours in a row leave a 6-unit gap. For
// example, MASTER ends at 6 + 248 = 254 and PERFORMANCE starts at 260.
const std::vector<Section>& sections() { return kSections; }

const std::vector<Caption>& captions() { return kCaptions; }

// Builds the label in three steps: default text with the kind's place, then the rule's overrides,
// then the empty-text check. The element must carry a valid descriptor pointer, as layout's place
// always sets.
Label labelFor(const PlacedElement& element) {
    const ElementDescriptor& d = *element.descriptor;
    // Keys and hidden elements get a default Label, with empty text and place None, before any
    // rule is consulted. A rule for them therefore has no effect.
    if (d.kind == element::kKey || !isVisible(element)) return {};
    Label label{defaultText(d), placeForKind(d.kind)};
    // Most entries in kRules keep ByKind, so for them only the text changes and the kind still
    // decides where it goes.
    if (const LabelRule* rule = ruleFor(d.id())) {
        if (rule->text != nullptr) label.text = rule->text;
        if (rule->place != LabelPlace::ByKind) label.place = rule->place;
    }
    // This check comes after the overrides. Even if a kind or a rule asks for a place, an element
    // whose name, tooltip and rule all give no text never reserves room for a label.
    if (label.text.empty()) label.place = LabelPlace::None;
    return label;
}

}  // namespace art
