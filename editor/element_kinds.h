// The element kinds the editor builds, as ranges of the element table's
// kind codes. Within a range, the offset from its start is the variant the
// control is given.
#pragma once

namespace element_kinds {

struct Range {
    int first;
    int last;
    bool contains(int kind) const { return kind >= first && kind <= last; }
    int variantOf(int kind) const { return kind - first; }
};

constexpr Range kKnob{0, 6};
constexpr Range kRotateKnob{7, 12};
constexpr Range kSlider{13, 18};
constexpr Range kAnimButton{19, 25};
constexpr Range kOnOffButton{26, 28};
constexpr int kButtonHub = 29;
constexpr int kExclusiveButton = 30;
constexpr int kRadioButton = 31;
constexpr int kTextMenu = 32;
constexpr Range kImageMenu{33, 42};
constexpr Range kNumberField{43, 47};
constexpr Range kNumberDisplay{48, 52};
constexpr int kValueStore = 53;
constexpr int kValueReadout = 55;
constexpr int kNameReadout = 56;
constexpr Range kTextEntry{57, 64};
constexpr int kFilterEnvelopeShape = 73;
constexpr int kEnvelopeShape = 74;
constexpr int kMidiLearn = 76;
constexpr int kImagePopUp = 77;
constexpr Range kImage{78, 82};
constexpr int kProgramName = 83;
constexpr int kMultiText = 84;
constexpr Range kLevelMeter{90, 96};
constexpr int kKeyboard = 97;
constexpr Range kEnvelopeEditor{106, 113};
constexpr Range kEqWindow{114, 121};
constexpr Range kStepEditor{122, 129};
constexpr int kJoystick = 134;
constexpr Range kMemoryBanks{135, 137};
constexpr int kActionHub = 138;
constexpr int kKey = 140;

// Directives: no view, they set the layout or link controls made before them.
constexpr int kConnectItem = 142;
constexpr int kPartners = 143;
constexpr int kPanels = 144;
constexpr int kBindEnvelope = 146;
constexpr int kBindSteps = 147;
constexpr int kLink = 148;
constexpr int kLinkBothWays = 149;
constexpr int kConnectFollower = 150;
constexpr int kTextStyle = 151;
constexpr int kKnobFrames = 152;
constexpr int kAnimation = 153;
constexpr int kSliderSize = 154;
constexpr int kPopUpSettings = 155;
constexpr int kFont = 156;
constexpr int kExtraParameter = 157;
constexpr int kPopUpPanel = 158;
constexpr int kPanel = 159;
constexpr int kEndOfPanel = 160;
constexpr int kEndOfTable = 161;

}  // namespace element_kinds
