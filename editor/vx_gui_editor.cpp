/*
 * Builds, runs and tears down the plug-in's editor. open walks the static element table into a
 * frame of panels and controls, registers them by id, then loads the plug-in's current values into
 * them. After that, each tick from the window or from the host's idle drains the plug-in's mailbox
 * into the controls, redraws and presents the changed rects. Host calls share a recursive mutex,
 * and a thread-local depth counter marks calls made while an editor call is already on the stack;
 * a close asked for then is deferred. Controls call back for readouts, menus, text editing and
 * MIDI learn, and their edits go to the plug-in.
 */
#include "editor/vx_gui_editor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "editor/controls/AnimButton.h"
#include "editor/controls/AssignMidiCC.h"
#include "editor/controls/CNumberEntry.h"
#include "editor/controls/COnOffButton.h"
#include "editor/controls/COptionsImage.h"
#include "editor/controls/COptionsText.h"
#include "editor/controls/CTextEntry.h"
#include "editor/controls/Env_ADSR.h"
#include "editor/controls/ExclusiveButton.h"
#include "editor/controls/GUI_EQ_Window.h"
#include "editor/controls/GUI_Float_Store.h"
#include "editor/controls/GUI_Image.h"
#include "editor/controls/GUI_Joystick.h"
#include "editor/controls/GUI_KeyObject.h"
#include "editor/controls/GUI_Keyboard.h"
#include "editor/controls/GUI_Memory_Banks.h"
#include "editor/controls/GUI_MultiText.h"
#include "editor/controls/GUI_Multi_Button_Hub.h"
#include "editor/controls/GUI_TextOnly.h"
#include "editor/controls/GUI_dBMeter.h"
#include "editor/controls/GlobalNameDisplay.h"
#include "editor/controls/GlobalNumberDisplay.h"
#include "editor/controls/HV_Slider.h"
#include "editor/controls/ImagePopUp.h"
#include "editor/controls/Knob.h"
#include "editor/controls/Multi_Lev.h"
#include "editor/controls/Panel.h"
#include "editor/controls/Rotate_Knob.h"
#include "editor/controls/WebLinks.h"
#include "editor/element_kinds.h"
#include "editor/option_list.h"
#include "editor/system_file_dialog.h"
#include "platform/resources.h"
#include "plugin/vx_dsp_vst.h"

namespace kinds = element_kinds;

namespace {

// Indexed by the size index; scaleOf clamps, so an index of 5 reads 3.0 and -1 reads 1.0.
constexpr float kScales[Vx_GUI_Editor::kSizeCount] = {1.0f, 1.5f, 3.0f};
constexpr int kDefaultFontSize = 12;
constexpr ui::Color kPanelBlack{0, 0, 0, 255};

// Calls that came in through the editor on this thread: a host that answers
// an edit by calling idle or close again finds the editor busy.
thread_local int tlsEditorDepth = 0;

// Every window callback, open, close and the idle teardown hold one of these, so nested() is true
// exactly while such a call is running on this thread.
class EditorCall {
public:
    EditorCall() { ++tlsEditorDepth; }
    ~EditorCall() { --tlsEditorDepth; }
    EditorCall(const EditorCall&) = delete;
    EditorCall& operator=(const EditorCall&) = delete;
    static bool nested() { return tlsEditorDepth > 0; }
};

// Left and any other button both read as the left button.
ui::MouseButton toUi(platform::MouseButton button) {
    switch (button) {
        case platform::MouseButton::Middle: return ui::MouseButton::Middle;
        case platform::MouseButton::Right: return ui::MouseButton::Right;
        default: return ui::MouseButton::Left;
    }
}

ui::MouseEvent mouseEvent(int x, int y, ui::MouseButton button, uint32_t modifiers, int clicks) {
    ui::MouseEvent event;
    event.position = {x, y};
    event.button = button;
    event.modifiers = modifiers;  // the bits have the same meaning in both
    event.clickCount = clicks;
    return event;
}

// "Arial 14": the size at the end of a font description.
int fontSizeOf(const char* description) {
    if (description == nullptr) return kDefaultFontSize;
    // The size is the first run of digits anywhere in the text, not only at the end: "Arial 14"
    // gives 14, a description without digits gives 12.
    const char* digits = std::strpbrk(description, "0123456789");
    return digits != nullptr ? std::atoi(digits) : kDefaultFontSize;
}

// An explicit count wins; otherwise frames are taken as squares stacked vertically. A 40x400 strip
// gives 10. A missing or zero-width image gives 1, and an image shorter than it is wide also gives
// 1.
int frameCountOf(const ui::BitmapRef& image, int given) {
    if (given > 0) return given;
    if (!image || image->width() <= 0) return 1;
    return std::max(1, image->height() / image->width());
}

}  // namespace

// The image cache loads through resource(), so an injected ResourceSource also serves the images.
// rect_ is filled here so getRect answers before the first open; its last two fields take the
// window's bottom and right.
Vx_GUI_Editor::Vx_GUI_Editor(Vx_DSP_VST& plugin, ResourceSource resources)
    : plugin_(plugin), resources_(std::move(resources)),
      images_([this](std::string_view name) { return resource(name); }) {
    const ui::Rect r = windowRectFor(sizeIndex_);
    rect_ = {0, 0, static_cast<int16_t>(r.bottom), static_cast<int16_t>(r.right)};
}

// The lock makes the teardown wait for any host call still holding it on another thread.
Vx_GUI_Editor::~Vx_GUI_Editor() {
    std::lock_guard<std::recursive_mutex> lock(hostCalls_);
    closeNow();
}

float Vx_GUI_Editor::scaleOf(int sizeIndex) { return kScales[std::clamp(sizeIndex, 0, kSizeCount - 1)]; }

std::span<const uint8_t> Vx_GUI_Editor::resource(std::string_view name) const {
    // An empty source falls back to the resources built into the platform layer.
    return resources_ ? resources_(name) : platform::editorResource(name);
}

// The background's size at that scale, read from the image's header; the
// designed size when the image is missing.
ui::Rect Vx_GUI_Editor::windowRectFor(int sizeIndex) const {
    int width = 0;
    int height = 0;
    // Element 0 is the background. At size index 1 with its image missing, the window is
    // kDesignWidth x kDesignHeight times 1.5.
    const std::string name = Vx_ImageCache::resourceName(kElementTable[0].image, sizeIndex);
    if (!ui::Bitmap::readSize(resource(name), width, height) || width <= 0 || height <= 0) {
        width = static_cast<int>(kDesignWidth * scaleOf(sizeIndex));
        height = static_cast<int>(kDesignHeight * scaleOf(sizeIndex));
    }
    return {0, 0, width, height};
}

// ---------------------------------------------------------------------------
// Host calls

bool Vx_GUI_Editor::getRect(vst::ERect** rect) {
    // While closed, the rect is recomputed each time, so a size picked by selectGuiSize shows
    // before the next open. While open it keeps what build set. The pointer handed out is to the
    // member, which lives as long as the editor.
    if (rect == nullptr) return false;
    std::lock_guard<std::recursive_mutex> lock(hostCalls_);
    if (!isOpen()) {
        const ui::Rect r = windowRectFor(sizeIndex_);
        rect_ = {0, 0, static_cast<int16_t>(r.bottom), static_cast<int16_t>(r.right)};
    }
    *rect = &rect_;
    return true;
}

bool Vx_GUI_Editor::open(void* parent) {
    // Refused while an editor call runs on this thread.
    if (EditorCall::nested()) return false;
    std::lock_guard<std::recursive_mutex> lock(hostCalls_);
    EditorCall call;
    // Any earlier build is dropped first, so reopening rebuilds at the current size index.
    closeNow();
    build();
    fileSelector_.useDialog(Vx_defaultFileDialog(*this));
    // A null parent leaves the editor headless: the frame exists without a window, and ticks come
    // from idle.
    if (parent != nullptr) {
        window_ = platform::EditorWindow::createChild(parent, frame_->width(), frame_->height(), *this);
        if (!window_) {
            closeNow();
            return false;
        }
    }
    // Draws the first picture at once instead of waiting for the first tick.
    present();
    return true;
}

void Vx_GUI_Editor::close() {
    if (EditorCall::nested()) {
        // Asked from inside one of our own calls: the views on the stack must
        // outlive it, so the teardown waits for the next call from outside.
        closePending_ = true;
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(hostCalls_);
    EditorCall call;
    closeNow();
}

void Vx_GUI_Editor::idle() {
    // Called from inside an editor call, idle does nothing; a pending close then waits for a later
    // idle.
    if (EditorCall::nested()) return;
    std::lock_guard<std::recursive_mutex> lock(hostCalls_);
    if (closePending_) {
        EditorCall call;
        closeNow();
        return;
    }
    if (!frame_) return;
    if (window_) {
        // Window ticks arrive through onTick, which marks its own call.
        window_->pumpEvents();  // runs the tick when it is due
    } else {
        EditorCall call;
        tick();
    }
    if (closePending_) {
        EditorCall call;
        closeNow();  // asked for while our own calls were on the stack
    }
}

// The window goes first, so no input or tick can reach the views any more;
// then everything held is let go (a drag ends, a menu closes, held keys sound
// their note-off), and the views go with the frame.
void Vx_GUI_Editor::closeNow() {
    // The flag is cleared first, so a close asked for during this teardown does not repeat it on
    // the next idle.
    closePending_ = false;
    fileSelector_.abandon();
    window_.reset();
    if (!frame_) return;
    // The steps below run only when a frame was built. The raw pointers in the registries point
    // into views the frame owns, so they are cleared before the frame goes.
    frame_->releaseAll();
    // Keyboards release before the frame is destroyed, so their note-offs are sent while the views
    // still exist.
    for (Vx_GUI_Keyboard* keyboard : keyboards_) keyboard->releaseAll();
    keyboards_.clear();
    controls_.fill(nullptr);
    panels_.fill(nullptr);
    lastKeyboard_ = nullptr;
    lastEnvelopeEditor_ = nullptr;
    lastStepEditor_ = nullptr;
    midiLearn_ = nullptr;
    imagePopUp_ = nullptr;
    frame_.reset();
    background_.reset();
    images_.clear();
    fonts_.clear();
}

// ---------------------------------------------------------------------------
// Opening

void Vx_GUI_Editor::build() {
    // The scale is set before anything is scaled. The cache is cleared so images reload at this
    // size. The font face is loaded once and kept across opens, while the sized fonts are dropped
    // at each close.
    scale_ = scaleOf(sizeIndex_);
    images_.setSizeIndex(sizeIndex_);
    images_.clear();
    if (!fontFace_) fontFace_ = ui::FontFace::load(resource(kFontFile));

    background_ = images_.get(kElementTable[0].image);
    // The window takes the loaded background's own size, else the computed one.
    const ui::Rect window = background_ && !background_->empty()
                                ? ui::Rect{0, 0, background_->width(), background_->height()}
                                : windowRectFor(sizeIndex_);
    rect_ = {0, 0, static_cast<int16_t>(window.bottom), static_cast<int16_t>(window.right)};
    frame_ = std::make_unique<ui::Frame>(window.width(), window.height());
    frame_->root().setBackground(background_);
    frame_->setTooltipStyle({fontOfSize(scaled(kDefaultFontSize))});
    // The readouts follow the pointer over the parameters' controls, as they follow an edit.
    frame_->setHoverHandler([this](ui::View& view) {
        // Only a host parameter's registered control updates the readouts; unregistered keys and
        // other views are ignored. A control already shown is skipped, so hovering does not keep
        // resetting the readout.
        auto* hovered = dynamic_cast<Vx_Control*>(&view);
        if (hovered == nullptr || !Vx_Parameters::isHostParameter(hovered->tag()) || control(hovered->tag()) != hovered ||
            isShownInReadouts(hovered->tag())) {
            return;
        }
        showInReadouts(hovered->tag(), hovered->value());
    });

    // layout_ is the running state that directive rows change as the table is walked; each control
    // is given it as it stands when that control is made. It is reset so nothing from the previous
    // build carries over.
    layout_ = {};
    layout_.font = fontOfSize(scaled(kDefaultFontSize));
    layout_.colours = {colour_table::entry(0), colour_table::entry(1), colour_table::entry(2)};

    building_ = true;
    // Walking starts at 1 because entry 0 is the background.
    walkElements(frame_->root(), 1);
    // What was posted before now is older than what the plug-in holds.
    plugin_.editorMailbox().discardAll();
    // Each host parameter is read straight from the plug-in rather than from the discarded mail.
    for (int id = 0; id < kHostParameterCount; ++id) setParameter(id, plugin_.getParameter(id));
    building_ = false;
    // The program name and the size menu are set after building_ is cleared.
    refreshElement(kProgramNameId, plugin_.currentProgramName().c_str());
    setParameter(kGuiSizeId, sizeValue_);
}

// The result truncates: 7 at scale 1.5 gives 10, 12 at 1.5 gives 18.
int Vx_GUI_Editor::scaled(float length) const { return static_cast<int>(length * scale_); }

// One font per pixel size is shared by every control that asks for it until the next close.
std::shared_ptr<const ui::Font> Vx_GUI_Editor::fontOfSize(int pixels) {
    auto found = fonts_.find(pixels);
    if (found != fonts_.end()) return found->second;
    auto font = std::make_shared<const ui::Font>(fontFace_, static_cast<float>(pixels));
    fonts_.emplace(pixels, font);
    return font;
}

ui::Rect Vx_GUI_Editor::textBoxAt(ui::Point at) const {
    return ui::Rect::ofSize(at.x, at.y, layout_.textBoxWidth, layout_.textBoxHeight);
}

// Returns the index of the end-of-panel row that stopped it, or kDescriptorCount at the table's
// end. Directive rows act on controls and panels already made, so a directive must come after the
// rows it names.
int Vx_GUI_Editor::walkElements(ui::ViewContainer& panel, int first) {
    for (int index = first; index < element::kDescriptorCount; ++index) {
        const ElementDescriptor& d = kElementTable[index];
        // The end-of-table row returns kDescriptorCount, so every enclosing buildPanel returns it
        // as well and the walk unwinds at each level.
        if (d.kind >= kinds::kEndOfTable) return element::kDescriptorCount;
        if (d.kind == kinds::kEndOfPanel) return index;
        const ui::Point at{scaled(d.x), scaled(d.y)};
        if (d.kind == kinds::kPanel || d.kind == kinds::kPopUpPanel) {
            // index becomes the panel's end-of-panel row, and the loop's ++ steps past it.
            index = buildPanel(panel, index, at);
        } else if (d.kind >= kinds::kConnectItem) {
            applyDirective(d);
        } else {
            createElement(panel, d, at);
        }
    }
    return element::kDescriptorCount;
}

// A panel holds the descriptors up to its end-of-panel; returns that index.
int Vx_GUI_Editor::buildPanel(ui::ViewContainer& parent, int index, ui::Point at) {
    const ElementDescriptor& d = kElementTable[index];
    const bool popUp = d.kind == kinds::kPopUpPanel;
    // The image pop-up's holder is a 1x1 panel with no image. Other panels without an image take
    // displayMin x displayMax, scaled, on black.
    const bool imageHolder = d.id() == kImagePopUpPanelId;
    ui::BitmapRef image = imageHolder ? nullptr : images_.get(d.image);
    ui::Rect rect = imageHolder ? ui::Rect::ofSize(at.x, at.y, 1, 1)
                  : image       ? ui::Rect::ofSize(at.x, at.y, image->width(), image->height())
                                : ui::Rect::ofSize(at.x, at.y, scaled(d.displayMin), scaled(d.displayMax));
    auto panel = std::make_unique<Vx_GUI_Panel>(rect);
    if (image) {
        panel->setBackground(image);
    } else {
        panel->setBackgroundColor(kPanelBlack);
    }
    if (popUp) {
        // Pop-ups take their away offset and factors from the last pop-up settings row, and start
        // out placed away.
        panel->setMotion({scaled(static_cast<float>(layout_.popUp.awayX)), scaled(static_cast<float>(layout_.popUp.awayY))},
                         layout_.popUp.factor, layout_.popUp.secondFactor);
        panel->placeAway();
    }
    Vx_GUI_Panel* raw = parent.add(std::move(panel));
    // The nested walk adds the rows up to the end-of-panel as children of the new panel.
    if (Vx_Parameters::isElementId(d.id())) panels_[d.id()] = raw;
    const int end = walkElements(*raw, index + 1);
    // Plain panels always start hidden; pop-ups start hidden only when the settings ask for it.
    if (!popUp || layout_.popUp.startHidden) raw->hide();
    return end;
}

void Vx_GUI_Editor::applyDirective(const ElementDescriptor& d) {
    // The row's id names the target; arg, x and y carry the directive's operands.
    const int id = d.id();
    Vx_Control* target = control(id);
    switch (d.kind) {
        case kinds::kConnectItem:
            if (target) target->connect(panel(d.arg), d.x, id);
            break;
        case kinds::kPartners:
            if (auto* button = dynamic_cast<Vx_ExclusiveButton*>(target)) {
                // Up to three partners or panels, with -1 for an unused slot.
                for (const int partner : {static_cast<int>(d.arg), static_cast<int>(d.x), static_cast<int>(d.y)}) {
                    if (partner != -1) button->addPartner(dynamic_cast<Vx_ExclusiveButton*>(control(partner)));
                }
            }
            break;
        case kinds::kPanels:
            if (auto* button = dynamic_cast<Vx_ExclusiveButton*>(target)) {
                for (const int shown : {static_cast<int>(d.arg), static_cast<int>(d.x), static_cast<int>(d.y)}) {
                    if (shown != -1) button->addPanel(panel(shown));
                }
            }
            break;
        case kinds::kBindEnvelope:
            // Binds to the most recently made envelope editor, so the row must follow it in the
            // table.
            if (lastEnvelopeEditor_) lastEnvelopeEditor_->bind(d.arg, id);
            break;
        case kinds::kBindSteps:
            if (lastStepEditor_) lastStepEditor_->bind(id);
            break;
        case kinds::kLink:
        case kinds::kLinkBothWays: {
            Vx_Control* other = control(d.x);
            if (!target || !other) break;
            // The link request goes to the target and names the other control; the two-way kind
            // sends the reverse too.
            target->notify(other, {Vx_ControlMessage::kLinkRequest, d.arg, nullptr, 0.0f});
            if (d.kind == kinds::kLinkBothWays) other->notify(target, {Vx_ControlMessage::kLinkRequest, d.arg, nullptr, 0.0f});
            break;
        }
        case kinds::kConnectFollower:
            if (!target) break;
            target->connect(control(d.arg), d.x, id);
            if (Vx_Control* followed = control(d.arg)) {
                const int kind = followed->descriptor().kind;
                if (kind < 6 || (kind > 6 && kind <= 18)) followed->setFollower(id);
            }
            break;
        case kinds::kTextStyle:
            // Three consecutive colour entries starting at arg: arg 3 takes entries 3, 4 and 5 as
            // font, background and frame. The text box size is set with them.
            layout_.colours = {colour_table::entry(d.arg), colour_table::entry(d.arg + 1), colour_table::entry(d.arg + 2)};
            layout_.textBoxWidth = scaled(d.x);
            layout_.textBoxHeight = scaled(d.y);
            break;
        case kinds::kKnobFrames: layout_.knobFrames = d.x; break;
        // Stored only; rotating knobs and animated buttons made later read it.
        case kinds::kAnimation: layout_.animation = {id, d.arg, d.x, d.y, d.displayMin}; break;
        case kinds::kSliderSize:
            layout_.sliderWidth = scaled(d.x);
            layout_.sliderHeight = scaled(d.y);
            layout_.sliderOption = d.arg;
            break;
        case kinds::kPopUpSettings: layout_.popUp = {d.x, d.y, d.arg != 0, d.displayMin, d.displayMax}; break;
        // The size comes from the description's digits and is scaled like everything else.
        case kinds::kFont: layout_.font = fontOfSize(scaled(static_cast<float>(fontSizeOf(d.image)))); break;
        case kinds::kExtraParameter:
            if (target) target->setExtra(d.displayMin, images_.get(d.image));
            break;
        default: break;
    }
}

// The panel takes ownership. A later control with the same id replaces the registry entry, while
// the earlier one stays in its panel.
void Vx_GUI_Editor::add(ui::ViewContainer& panel, std::unique_ptr<Vx_Control> control, bool registered) {
    const int id = control->tag();
    Vx_Control* raw = panel.add(std::move(control));
    if (registered && Vx_Parameters::isElementId(id)) controls_[id] = raw;
}

void Vx_GUI_Editor::createElement(ui::ViewContainer& panel, const ElementDescriptor& d, ui::Point at) {
    const int kind = d.kind;
    ui::BitmapRef image = images_.get(d.image);
    const int imageW = image ? image->width() : 0;
    const int imageH = image ? image->height() : 0;
    const ui::Rect imageRect = ui::Rect::ofSize(at.x, at.y, imageW, imageH);
    const ui::Rect dot = ui::Rect::ofSize(at.x, at.y, 1, 1);
    const ui::Rect none = ui::Rect::ofSize(at.x, at.y, 0, 0);
    const ui::Rect displaySize = ui::Rect::ofSize(at.x, at.y, scaled(d.displayMin), scaled(d.displayMax));
    // A strip's height is split into frames: a 50x200 image with 4 frames gives a 50x50 control.
    // Frame counts below 1 count as 1.
    const auto stripRect = [&](int frames) { return ui::Rect::ofSize(at.x, at.y, imageW, imageH / std::max(frames, 1)); };
    const auto setup = [&](ui::Rect rect, int variant) { return Vx_ElementSetup{*this, d, rect, image, layout_, variant}; };

    if (kinds::kKnob.contains(kind)) {
        const int frames = frameCountOf(image, layout_.knobFrames);
        add(panel, std::make_unique<Vx_Knob>(setup(stripRect(frames), kinds::kKnob.variantOf(kind)), frames));
    } else if (kinds::kRotateKnob.contains(kind)) {
        const int frames = frameCountOf(image, layout_.animation.frames);
        add(panel, std::make_unique<Vx_Rotate_Knob>(setup(stripRect(frames), kinds::kRotateKnob.variantOf(kind)), frames));
    } else if (kinds::kSlider.contains(kind)) {
        const ui::Rect rect = ui::Rect::ofSize(at.x, at.y, layout_.sliderWidth, layout_.sliderHeight);
        add(panel, std::make_unique<Vx_HV_Slider>(setup(rect, kinds::kSlider.variantOf(kind)), layout_.sliderOption));
    } else if (kinds::kAnimButton.contains(kind)) {
        const int frames = frameCountOf(image, layout_.animation.frames);
        // The code packs the animation's first id with the variant: first id 3 and variant 2 give
        // 770.
        const int code = layout_.animation.firstId * 256 + kinds::kAnimButton.variantOf(kind);
        add(panel, std::make_unique<Vx_AnimButton>(setup(stripRect(frames), kinds::kAnimButton.variantOf(kind)), frames,
                                                   layout_.animation.factor, code));
    } else if (kinds::kOnOffButton.contains(kind)) {
        add(panel, std::make_unique<Vx_COnOffButton>(setup(stripRect(2), kinds::kOnOffButton.variantOf(kind))));
    } else if (kind == kinds::kButtonHub) {
        add(panel, std::make_unique<Vx_GUI_Multi_Button_Hub>(setup(none, 0)));
    } else if (kind == kinds::kExclusiveButton || kind == kinds::kRadioButton) {
        // A radio row makes a radio button; otherwise arg -1 gives a free toggle and any other
        // value a self-releasing button.
        const int mode = kind == kinds::kRadioButton ? Vx_ExclusiveButton::kRadio
                         : d.arg == -1              ? Vx_ExclusiveButton::kFreeToggle
                                                    : Vx_ExclusiveButton::kSelfReleasing;
        add(panel, std::make_unique<Vx_ExclusiveButton>(setup(stripRect(2), 0), mode));
    } else if (kind == kinds::kTextMenu) {
        add(panel, std::make_unique<Vx_COptionsText>(setup(image ? imageRect : textBoxAt(at), 0), option_list::split(d.options)));
    } else if (kinds::kImageMenu.contains(kind)) {
        auto items = option_list::split(d.options);
        // One strip frame per option: "A,B,C," splits the image height into three.
        const ui::Rect rect = stripRect(static_cast<int>(items.size()));
        add(panel, std::make_unique<Vx_COptionsImage>(setup(rect, kinds::kImageMenu.variantOf(kind)), std::move(items)));
    } else if (kinds::kNumberField.contains(kind) || kinds::kNumberDisplay.contains(kind)) {
        const bool displayOnly = kinds::kNumberDisplay.contains(kind);
        // For both kinds the variant gives the number of decimals.
        const int decimals = displayOnly ? kinds::kNumberDisplay.variantOf(kind) : kinds::kNumberField.variantOf(kind);
        add(panel, std::make_unique<Vx_CNumberEntry>(setup(image ? imageRect : textBoxAt(at), decimals), displayOnly));
    } else if (kind == kinds::kValueStore) {
        add(panel, std::make_unique<Vx_GUI_Float_Store>(setup(none, 0)));
    } else if (kind == kinds::kValueReadout) {
        add(panel, std::make_unique<Vx_GlobalNumberDisplay>(setup(textBoxAt(at), 0)));
    } else if (kind == kinds::kNameReadout) {
        add(panel, std::make_unique<Vx_GlobalNameDisplay>(setup(textBoxAt(at), 0)));
    } else if (kinds::kTextEntry.contains(kind)) {
        add(panel, std::make_unique<Vx_CTextEntry>(setup(image ? imageRect : textBoxAt(at), 0), kinds::kTextEntry.variantOf(kind)));
    } else if (kind == kinds::kFilterEnvelopeShape) {
        add(panel, std::make_unique<Vx_FEnvData>(setup(dot, 0)));
    } else if (kind == kinds::kEnvelopeShape) {
        add(panel, std::make_unique<Vx_OEnvData>(setup(dot, 0)));
    } else if (kind == kinds::kMidiLearn) {
        auto learn = std::make_unique<Vx_AssignMidiCC>(setup(imageRect, 0));
        midiLearn_ = learn.get();
        add(panel, std::move(learn));
    } else if (kind == kinds::kImagePopUp) {
        auto popUp = std::make_unique<Vx_ImagePopUp>(setup(dot, 0));
        imagePopUp_ = popUp.get();
        add(panel, std::move(popUp));
    } else if (kinds::kImage.contains(kind)) {
        // arg is the frame count, at least 1.
        const int frames = std::max(1, static_cast<int>(d.arg));
        add(panel, std::make_unique<Vx_GUI_Image>(setup(stripRect(frames), kinds::kImage.variantOf(kind)), frames));
    } else if (kind == kinds::kProgramName) {
        add(panel, std::make_unique<Vx_GUI_TextOnly>(setup(textBoxAt(at), 0)));
    } else if (kind == kinds::kMultiText) {
        add(panel, std::make_unique<Vx_GUI_MultiText>(setup(textBoxAt(at), 0)));
    } else if (kinds::kLevelMeter.contains(kind)) {
        const int frames = frameCountOf(image, 0);
        add(panel, std::make_unique<Vx_GUI_dBMeter>(setup(stripRect(frames), kinds::kLevelMeter.variantOf(kind)), frames));
    } else if (kind == kinds::kKeyboard) {
        // The keyboard view sits off-window at 1x1; the row's position is kept as the origin for
        // its keys. At most kMostKeyboards are tracked for release and note display, and any
        // beyond that are still made.
        auto keyboard = std::make_unique<Vx_GUI_Keyboard>(setup(ui::Rect::ofSize(-2, -2, 1, 1), 0));
        lastKeyboard_ = keyboard.get();
        keyboardOrigin_ = at;
        if (keyboards_.size() < kMostKeyboards) keyboards_.push_back(lastKeyboard_);
        add(panel, std::move(keyboard));
    } else if (kinds::kEnvelopeEditor.contains(kind)) {
        auto envelope = std::make_unique<Vx_Env_ADSR>(setup(image ? imageRect : displaySize, kinds::kEnvelopeEditor.variantOf(kind)), image);
        lastEnvelopeEditor_ = envelope.get();
        add(panel, std::move(envelope));
    } else if (kinds::kEqWindow.contains(kind)) {
        add(panel, std::make_unique<Vx_GUI_EQ_Window>(setup(image ? imageRect : displaySize, kinds::kEqWindow.variantOf(kind))));
    } else if (kinds::kStepEditor.contains(kind)) {
        auto steps = std::make_unique<Vx_Multi_Lev>(setup(image ? imageRect : textBoxAt(at), kinds::kStepEditor.variantOf(kind)), image);
        lastStepEditor_ = steps.get();
        add(panel, std::move(steps));
    } else if (kind == kinds::kJoystick) {
        add(panel, std::make_unique<Vx_GUI_Joystick>(setup(image ? imageRect : displaySize, 0)));
    } else if (kinds::kMemoryBanks.contains(kind)) {
        add(panel, std::make_unique<Vx_GUI_Memory_Banks>(setup(none, kinds::kMemoryBanks.variantOf(kind)), d.x));
    } else if (kind == kinds::kActionHub) {
        add(panel, std::make_unique<Vx_WebLinks>(setup(image ? imageRect : dot, 0)));
    } else if (kind == kinds::kKey && lastKeyboard_ != nullptr) {
        // Key positions are relative to the last keyboard's origin. The note is arg above its
        // first note, and keys stay out of the id registry.
        const ui::Rect rect = stripRect(2).offset(keyboardOrigin_.x, keyboardOrigin_.y);
        const int note = d.arg + lastKeyboard_->firstNote();
        auto key = std::make_unique<Vx_GUI_KeyObject>(setup(rect, 0), *lastKeyboard_, note);
        lastKeyboard_->addKey(key.get(), note);
        add(panel, std::move(key), false);
    }
}

// ---------------------------------------------------------------------------
// Values and the tick

Vx_Control* Vx_GUI_Editor::control(int id) const {
    // Null when closed, when the id is out of range, or when nothing registered that id.
    return frame_ && Vx_Parameters::isElementId(id) ? controls_[id] : nullptr;
}

Vx_GUI_Panel* Vx_GUI_Editor::panel(int id) const {
    return frame_ && Vx_Parameters::isElementId(id) ? panels_[id] : nullptr;
}

void Vx_GUI_Editor::setParameter(int id, float value) {
    if (Vx_Control* c = control(id)) c->setValue(value);
}

void Vx_GUI_Editor::refreshElement(int id, const char* text) {
    // The text reaches the control as a message, with no sender and zero values.
    if (Vx_Control* c = control(id)) c->notify(nullptr, {0, 0, text, 0.0f});
}

void Vx_GUI_Editor::selectGuiSize(float menuValue) {
    sizeValue_ = menuValue;
    // Menu value 1 gives index 2, any other nonzero value index 1, and 0 index 0; 0.5 picks 1.5x.
    // The change shows in the next build, and in getRect while closed.
    sizeIndex_ = menuValue == 1.0f ? 2 : menuValue != 0.0f ? 1 : 0;
}

// Once a close is pending, input and ticks are dropped, even before the teardown.
bool Vx_GUI_Editor::acceptsInput() const { return frame_ != nullptr && !closePending_; }

void Vx_GUI_Editor::applyMailbox() {
    Vx_EditorMailbox& mail = plugin_.editorMailbox();
    // Held keys are let go when a program loads, before the new values and key states arrive.
    if (mail.takeProgramLoaded()) {
        for (Vx_GUI_Keyboard* keyboard : keyboards_) keyboard->releaseAll();
    }
    mail.takeValues([this](int id, float value) { setParameter(id, value); });
    mail.takeDisplays([this](int id, float value) {
        if (Vx_Control* c = control(id)) c->displayUpdate(value);
    });
    char name[Vx_EditorMailbox::kNameCapacity];
    if (mail.takeProgramName(name)) refreshElement(kProgramNameId, name);
    mail.takeKeys([this](int note, bool on) {
        for (Vx_GUI_Keyboard* keyboard : keyboards_) keyboard->show(note, on);
    });
}

// Mail is applied before the frame ticks, so the redraw shows the latest values.
void Vx_GUI_Editor::tick() {
    if (!acceptsInput()) return;
    applyMailbox();
    fileSelector_.tick();
    frame_->tick();
    present();
}

void Vx_GUI_Editor::present() {
    if (!frame_ || !frame_->hasDirtyRects()) return;
    // Redrawing happens headless too, so the framebuffer stays current; only with a window are the
    // rects handed on.
    const std::vector<ui::Rect>& drawn = frame_->redraw();
    if (!window_) return;
    std::vector<platform::PixelRect> rects;
    rects.reserve(drawn.size());
    for (const ui::Rect& r : drawn) rects.push_back({r.left, r.top, r.right, r.bottom});
    window_->present(rects.data(), static_cast<int>(rects.size()));
}

bool Vx_GUI_Editor::editElement(int id, float value) {
    std::lock_guard<std::recursive_mutex> lock(hostCalls_);
    // Works only headless, acting as a user edit on the control; with a window, or without that
    // control, it returns false.
    if (window_) return false;
    Vx_Control* c = control(id);
    if (c == nullptr) return false;
    c->edit(value);
    return true;
}

// ---------------------------------------------------------------------------
// Services for the controls

void Vx_GUI_Editor::showInReadouts(int id, float value) {
    // Both readouts switch to the id; only the number readout takes the value.
    if (auto* number = dynamic_cast<Vx_GlobalNumberDisplay*>(control(kValueReadoutId))) {
        number->showId(id);
        number->setValue(value);
    }
    if (auto* name = dynamic_cast<Vx_GlobalNameDisplay*>(control(kNameReadoutId))) name->showId(id);
}

bool Vx_GUI_Editor::isShownInReadouts(int id) const {
    auto* number = dynamic_cast<Vx_GlobalNumberDisplay*>(control(kValueReadoutId));
    return number != nullptr && number->shownId() == id;
}

// Unlike showInReadouts, the readout never switches to another id here.
void Vx_GUI_Editor::updateReadoutIfShown(int id, float value) {
    auto* number = dynamic_cast<Vx_GlobalNumberDisplay*>(control(kValueReadoutId));
    if (number != nullptr && number->shownId() == id) number->setValue(value);
}

void Vx_GUI_Editor::editShown(int id, float value) {
    // A registered control edits as usual; otherwise an id in range goes straight to the plug-in,
    // bracketed by beginEdit and endEdit.
    if (Vx_Control* c = control(id)) {
        c->edit(value);
        return;
    }
    if (!Vx_Parameters::isElementId(id)) return;
    beginEdit(id);
    plugin_.setParameterAutomated(id, value);
    endEdit(id);
}

// No edit bracket here, so the host is not told.
void Vx_GUI_Editor::sendDirect(int id, float value) { plugin_.setElementValue(id, value); }

void Vx_GUI_Editor::midiLearnRequest(int id, ui::Point at) {
    // Each request is counted, even without a MIDI learn control. The control is then armed with
    // the id's current controller, and its panel is shown with the whole frame marked for redraw.
    midiLearnRequest_ = {id, at, midiLearnRequest_.count + 1};
    if (midiLearn_ == nullptr) return;
    midiLearn_->arm(id, plugin_.controllerOf(id), at);
    Vx_GUI_Panel* learnPanel = panel(Vx_AssignMidiCC::kPanelId);
    if (learnPanel != nullptr && !learnPanel->showing()) {
        learnPanel->show();
        frame_->invalidate({0, 0, frame_->width(), frame_->height()});
    }
}

void Vx_GUI_Editor::popUpMenu(std::vector<ui::MenuItem> items, int rowsPerColumn, ui::Point at,
                              std::function<void(int)> chosen) {
    if (!frame_) return;
    ui::MenuStyle style;
    style.font = fontOfSize(scaled(kDefaultFontSize));
    auto menu = std::make_unique<ui::PopupMenu>(std::move(items), style, rowsPerColumn, std::move(chosen));
    // The menu is placed at the point but kept inside the frame's bounds.
    menu->placeAt(at, {0, 0, frame_->width(), frame_->height()});
    frame_->showMenu(std::move(menu));
}

void Vx_GUI_Editor::editText(ui::Rect box, const std::string& text, std::size_t maxLength,
                             std::function<void(const std::string&)> committed) {
    if (!frame_) return;
    ui::TextEditorStyle style;
    style.font = fontOfSize(scaled(kDefaultFontSize));
    // The committed callback receives the edited text; the length limit is passed on to the
    // editor.
    frame_->editText(std::make_unique<ui::TextEditor>(box, text, style, maxLength, std::move(committed), nullptr));
}

// ---------------------------------------------------------------------------
// Listener: user edits go to the plug-in; only host parameters reach the host.

void Vx_GUI_Editor::valueChanged(ui::Control& control) { plugin_.setParameterAutomated(control.tag(), control.value()); }

void Vx_GUI_Editor::beginEdit(int tag) {
    // Only host parameters are bracketed at the host; other ids skip it.
    if (Vx_Parameters::isHostParameter(tag)) plugin_.beginEdit(tag);
}

void Vx_GUI_Editor::endEdit(int tag) {
    if (Vx_Parameters::isHostParameter(tag)) plugin_.endEdit(tag);
}

// ---------------------------------------------------------------------------
// The window's calls

void Vx_GUI_Editor::onMouseDown(int x, int y, platform::MouseButton button, uint32_t modifiers, int clickCount) {
    // Each window callback marks an editor call, so a close asked for from inside it is deferred.
    EditorCall call;
    if (acceptsInput()) frame_->mouseDown(mouseEvent(x, y, toUi(button), modifiers, clickCount));
}

void Vx_GUI_Editor::onMouseMove(int x, int y, uint32_t modifiers) {
    EditorCall call;
    // Moves and wheel turns are reported as left button with no clicks; a release counts one
    // click.
    if (acceptsInput()) frame_->mouseMove(mouseEvent(x, y, ui::MouseButton::Left, modifiers, 0));
}

void Vx_GUI_Editor::onMouseUp(int x, int y, platform::MouseButton button, uint32_t modifiers) {
    EditorCall call;
    if (acceptsInput()) frame_->mouseUp(mouseEvent(x, y, toUi(button), modifiers, 1));
}

void Vx_GUI_Editor::onMouseWheel(int x, int y, float steps, uint32_t modifiers) {
    EditorCall call;
    if (acceptsInput()) frame_->mouseWheel(mouseEvent(x, y, ui::MouseButton::Left, modifiers, 0), steps);
}

void Vx_GUI_Editor::onMouseLeave() {
    EditorCall call;
    if (acceptsInput()) frame_->mouseLeave();
}

bool Vx_GUI_Editor::onKeyDown(uint32_t key, uint32_t modifiers) {
    EditorCall call;
    // Returns whether the frame used the key, and false once closing.
    return acceptsInput() && frame_->keyDown(key, modifiers);
}

void Vx_GUI_Editor::onTick() {
    EditorCall call;
    tick();
}

platform::FramebufferView Vx_GUI_Editor::framebuffer() {
    // Empty when closed; the row stride equals the width in pixels.
    if (!frame_) return {};
    const ui::Framebuffer& pixels = frame_->framebuffer();
    return {pixels.data(), pixels.width(), pixels.height(), pixels.width()};
}
