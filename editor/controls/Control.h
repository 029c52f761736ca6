// What every control of the editor shares: its element, the messages it
// exchanges with linked controls (a target list filled by link requests),
// and the two ways a value reaches the plug-in (automated or direct).
#pragma once

#include <cstdint>
#include <vector>

#include "editor/element_table.h"
#include "editor/layout_state.h"
#include "ui/bitmap.h"
#include "ui/control.h"

class Vx_GUI_Editor;
class Vx_Control;

// One control's message to another.
struct Vx_ControlMessage {
    static constexpr int32_t kLinkRequest = -1;
    static constexpr int32_t kRelayedEdit = -65536;
    static constexpr int32_t kDirectBit = 0x8000;  // in `code`: deliver without host automation
    static constexpr int32_t kCodeMask = 0x7FFF;

    int32_t sender = 0;
    int32_t code = 0;
    const char* text = nullptr;
    float value = 0.0f;

    int codeNumber() const { return code & kCodeMask; }
    bool direct() const { return (code & kDirectBit) != 0; }
};

// Everything a control is built from while the editor walks the table.
struct Vx_ElementSetup {
    Vx_GUI_Editor& editor;
    const ElementDescriptor& descriptor;
    ui::Rect rect;          // in the enclosing panel, at the window's scale
    ui::BitmapRef image;    // null when the element names none; 0 x 0 when it is missing
    const Vx_LayoutState& layout;
    int variant = 0;
};

class Vx_Control : public ui::Control {
public:
    static constexpr std::size_t kMostTargets = 8;
    static constexpr uint32_t kDirectOption = 1u << 27;  // id-word bit: values go without automation

    explicit Vx_Control(const Vx_ElementSetup& setup);

    const ElementDescriptor& descriptor() const { return descriptor_; }
    Vx_GUI_Editor& editor() const { return editor_; }
    int variant() const { return variant_; }
    bool isDirect() const { return (descriptor_.idWord & kDirectOption) != 0; }

    struct Target {
        Vx_Control* control;
        int32_t code;
    };
    const std::vector<Target>& targets() const { return targets_; }

    // A message from another control. Link requests add the sender as a target;
    // a message arriving while this control forwards its own is dropped.
    void notify(Vx_Control* sender, const Vx_ControlMessage& message);
    // A display-only update from the plug-in (not a parameter value).
    virtual void displayUpdate(float value) { setValue(value); }
    // A user edit made from outside the control (a screenshot's panel choice):
    // shown and sent to the plug-in as the control's own edits are.
    void edit(float value) { commitValue(value, isDirect()); }

    // --- hooks of the table's linking directives
    virtual void connect(ui::View* /*item*/, int /*position*/, int /*id*/) {}
    virtual void setFollower(int /*id*/) {}
    virtual void setExtra(float /*parameter*/, ui::BitmapRef /*image*/) {}

protected:
    // A message that is neither a link request nor dropped.
    virtual void onMessage(Vx_Control* /*sender*/, const Vx_ControlMessage& /*message*/) {}
    // (sender 0, code, value) to every target (not to those linked with code 255).
    void sendToTargets(float value) {
        forwardToTargets([value](const Target& target) { return target.code == 255 ? -1.0f : value; });
    }
    // (sender 0, code, valueFor(target)) to every target; a negative value skips one.
    // Messages that come back meanwhile are dropped.
    template <typename ValueFor>
    void forwardToTargets(ValueFor&& valueFor) {
        if (forwarding_) return;
        forwarding_ = true;
        for (const Target& target : targets_) {
            const float value = valueFor(target);
            if (value >= 0.0f) target.control->notify(this, {0, target.code, nullptr, value});
        }
        forwarding_ = false;
    }
    // The user set a value: it is shown and goes to the plug-in, automated
    // (begin, change, end) unless direct.
    void commitValue(float value, bool direct);
    // Within a drag: the plug-in hears the change; begin and end come from the press and release.
    void changeValue(float value, bool direct);
    // What a press does first: begin the edit, show the readouts. False for a
    // right press, which asks for MIDI learn instead.
    bool pressBegins(const ui::MouseEvent& event);
    // The host parameter a right click would learn: the control's own id, or
    // for an editor-only control its first target that is one; -1 for none.
    virtual int midiLearnId() const;
    // Another display drives this control: it shows itself in the readouts
    // (unless it is shown already) and takes the value as a user edit.
    void takeRelayedEdit(float value, bool direct);
    void pressEnds();
    void showInReadouts();
    bool forwarding() const { return forwarding_; }

private:
    Vx_GUI_Editor& editor_;
    const ElementDescriptor& descriptor_;
    int variant_;
    bool forwarding_ = false;
    bool editing_ = false;
    std::vector<Target> targets_;
};
