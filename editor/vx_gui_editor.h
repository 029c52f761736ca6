// The plug-in's window: built from the element table at one of three sizes,
// drawn by the view framework into a framebuffer, shown by a platform window
// (or by none: tests and screenshots run it headless).
//
// Threads: the host may call open, close, idle (and the plug-in's
// setParameter) from any thread in any order. The plug-in never calls into
// the editor: it posts values into its mailbox, and the editor's tick takes
// them. open, close and idle hold one lock for their whole call; the window's
// input and tick calls arrive while the window holds its own lock, and touch
// the views only while the window exists.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "editor/element_table.h"
#include "editor/file_selector.h"
#include "editor/image_cache.h"
#include "editor/layout_state.h"
#include "platform/aeff_editor.h"
#include "platform/editor_window.h"
#include "plugin/program_record.h"
#include "ui/control.h"
#include "ui/frame.h"

class Vx_DSP_VST;
class Vx_Control;
class Vx_GUI_Panel;
class Vx_GUI_Keyboard;
class Vx_AssignMidiCC;
class Vx_ImagePopUp;
class Vx_Env_ADSR;
class Vx_Multi_Lev;

class Vx_GUI_Editor : public AEffEditor, public ui::ControlListener, public platform::EditorWindowListener {
public:
    using ResourceSource = Vx_ImageCache::Source;

    static constexpr int kSizeCount = 3;
    static constexpr int kDesignWidth = 1000;  // the window at SD when the background is missing
    static constexpr int kDesignHeight = 490;
    static constexpr int kValueReadoutId = 388;
    static constexpr int kNameReadoutId = 389;
    static constexpr int kProgramNameId = 435;
    static constexpr int kGuiSizeId = 444;
    static constexpr int kImagePopUpPanelId = 80;
    static constexpr int kMostKeyboards = 8;
    static constexpr const char* kFontFile = "LiberationSans-Regular.ttf";

    // Images and the font come from `resources`; by default the plug-in's embedded assets.
    explicit Vx_GUI_Editor(Vx_DSP_VST& plugin, ResourceSource resources = {});
    ~Vx_GUI_Editor() override;

    static float scaleOf(int sizeIndex);

    // --- AEffEditor
    bool getRect(vst::ERect** rect) override;
    bool open(void* parent) override;
    void close() override;
    void idle() override;

    // --- what the plug-in's values do once the tick takes them
    // The control of `id` shows `value`; nothing when the window is closed or there is no such control.
    void setParameter(int id, float value);
    // Sends control `id` a message (sender 0) carrying `text`.
    void refreshElement(int id, const char* text);

    // --- state
    bool isOpen() const { return frame_ != nullptr; }
    bool building() const { return building_; }
    int sizeIndex() const { return sizeIndex_; }   // for the next open
    float sizeValue() const { return sizeValue_; }
    float guiScale() const { return scale_; }      // of the open window
    // The "GUI Size" menu's value: 0 SD, 1 4K, anything between HD. Applies at the next open.
    void selectGuiSize(float menuValue);
    Vx_DSP_VST& plugin() { return plugin_; }
    ui::Frame* frame() const { return frame_.get(); }
    Vx_Control* control(int id) const;
    Vx_GUI_Panel* panel(int id) const;
    const std::vector<Vx_GUI_Keyboard*>& keyboards() const { return keyboards_; }
    Vx_AssignMidiCC* midiLearnControl() const { return midiLearn_; }
    Vx_ImagePopUp* imagePopUp() const { return imagePopUp_; }

    // --- services for the controls
    std::shared_ptr<const ui::Font> fontOfSize(int pixels);
    void showInReadouts(int id, float value);
    void updateReadoutIfShown(int id, float value);
    // A user edit of element `id` made elsewhere (a typed value): through its
    // control when there is one, else straight to the plug-in, automated.
    void editShown(int id, float value);
    // A value that goes to the plug-in without host automation.
    void sendDirect(int id, float value);
    bool isShownInReadouts(int id) const;
    // A right click asks to learn a controller for host parameter `id`
    // (window pixels `at`): the MIDI-learn control is armed with the
    // parameter's binding and its panel shown there.
    struct MidiLearnRequest {
        int id = -1;
        ui::Point at{};
        int count = 0;
    };
    void midiLearnRequest(int id, ui::Point at);
    const MidiLearnRequest& lastMidiLearnRequest() const { return midiLearnRequest_; }
    void popUpMenu(std::vector<ui::MenuItem> items, int rowsPerColumn, ui::Point at, std::function<void(int)> chosen);
    void editText(ui::Rect box, const std::string& text, std::size_t maxLength,
                  std::function<void(const std::string&)> committed);
    // The dialogs behind "File Selector"; one at a time per editor.
    Vx_FileSelector& fileSelector() { return fileSelector_; }

    // --- driving the editor without a window (tests, screenshots)
    // One 16 ms tick: the plug-in's values, every view's idle hook, panel motion, redraw.
    void tick();
    // A user edit of element `id`, as if made on its control; false when there
    // is none, or when a window is open (its own thread may be drawing).
    bool editElement(int id, float value);

    // --- ui::ControlListener: a user edit goes to the plug-in and the host
    void valueChanged(ui::Control& control) override;
    void beginEdit(int tag) override;
    void endEdit(int tag) override;

    // --- platform::EditorWindowListener
    void onMouseDown(int x, int y, platform::MouseButton button, uint32_t modifiers, int clickCount) override;
    void onMouseMove(int x, int y, uint32_t modifiers) override;
    void onMouseUp(int x, int y, platform::MouseButton button, uint32_t modifiers) override;
    void onMouseWheel(int x, int y, float steps, uint32_t modifiers) override;
    void onMouseLeave() override;
    bool onKeyDown(uint32_t key, uint32_t modifiers) override;
    void onTick() override;
    platform::FramebufferView framebuffer() override;

private:
    void build();
    void closeNow();
    bool acceptsInput() const;
    void applyMailbox();
    void present();
    ui::Rect windowRectFor(int sizeIndex) const;
    std::span<const uint8_t> resource(std::string_view name) const;

    // The walk over the element table.
    int walkElements(ui::ViewContainer& panel, int first);
    int buildPanel(ui::ViewContainer& parent, int index, ui::Point at);
    void applyDirective(const ElementDescriptor& d);
    void createElement(ui::ViewContainer& panel, const ElementDescriptor& d, ui::Point at);
    void add(ui::ViewContainer& panel, std::unique_ptr<Vx_Control> control, bool registered = true);
    ui::Rect textBoxAt(ui::Point at) const;
    int scaled(float length) const;

    Vx_DSP_VST& plugin_;
    ResourceSource resources_;
    Vx_ImageCache images_;
    std::shared_ptr<ui::FontFace> fontFace_;
    std::map<int, std::shared_ptr<const ui::Font>> fonts_;

    int sizeIndex_ = 0;
    float sizeValue_ = 0.0f;
    float scale_ = 1.0f;
    vst::ERect rect_{};
    bool building_ = false;

    std::unique_ptr<ui::Frame> frame_;
    std::unique_ptr<platform::EditorWindow> window_;
    ui::BitmapRef background_;
    Vx_LayoutState layout_;
    std::array<Vx_Control*, kElementIdCount> controls_{};
    std::array<Vx_GUI_Panel*, kElementIdCount> panels_{};
    std::vector<Vx_GUI_Keyboard*> keyboards_;
    Vx_GUI_Keyboard* lastKeyboard_ = nullptr;
    ui::Point keyboardOrigin_{};
    Vx_Env_ADSR* lastEnvelopeEditor_ = nullptr;
    Vx_Multi_Lev* lastStepEditor_ = nullptr;
    Vx_AssignMidiCC* midiLearn_ = nullptr;
    Vx_ImagePopUp* imagePopUp_ = nullptr;

    MidiLearnRequest midiLearnRequest_;
    Vx_FileSelector fileSelector_;
    std::recursive_mutex hostCalls_;
    std::atomic<bool> closePending_{false};
};
