/*
 * Maps one parameter value onto linked targets. A target with the direct bit or a code of
 * kRawValueCode or more gets the raw value. Every other target counts as a button and lights when
 * its code equals the selected index.
 */
#include "editor/controls/GUI_Multi_Button_Hub.h"

#include <algorithm>

namespace {
bool takesRawValue(int32_t code) {
    return (code & Vx_ControlMessage::kDirectBit) != 0 || code >= Vx_GUI_Multi_Button_Hub::kRawValueCode;
}
}  // namespace

int Vx_GUI_Multi_Button_Hub::buttonCount() const {
    return static_cast<int>(std::count_if(targets().begin(), targets().end(),
                                          [](const Target& t) { return !takesRawValue(t.code); }));
}

void Vx_GUI_Multi_Button_Hub::setValue(float value) {
    Vx_Control::setValue(value);
    const int n = buttonCount();
    // The index truncates (n - 1) × value: with 5 buttons, 0.5 gives 4 × 0.5 = 2, and 0.74 gives
    // 2.96, so also 2.
    const int selected = n > 1 ? static_cast<int>(static_cast<float>(n - 1) * value) : 0;
    forwardToTargets([&](const Target& target) {
        return takesRawValue(target.code) ? value : (target.code == selected ? 1.0f : 0.0f);
    });
}

void Vx_GUI_Multi_Button_Hub::onMessage(Vx_Control* /*sender*/, const Vx_ControlMessage& message) {
    if (message.value < 0.5f) return;  // a button letting go selects nothing
    const int n = buttonCount();
    // Button code 3 of 4 commits 3 / 3 = 1.0; with one button, the value is always 0.
    const float value = n > 1 ? static_cast<float>(message.codeNumber()) / static_cast<float>(n - 1) : 0.0f;
    commitValue(value, isDirect() || message.direct());
}
