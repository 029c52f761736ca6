// The top of the view tree: owns the framebuffer, the root container and
// what floats above it (a pop-up menu, a text being edited, a tooltip).
// Routes input to views, keeps the mouse with the view that took a press,
// runs the idle tick and redraws only what was marked.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/framebuffer.h"
#include "ui/popup_menu.h"
#include "ui/text_editor.h"
#include "ui/view_container.h"

namespace ui {

struct TooltipStyle {
    std::shared_ptr<const Font> font;
    Color text{20, 20, 20, 255};
    Color background{255, 244, 210, 255};
    Color border{60, 60, 60, 255};
};

class Frame {
public:
    static constexpr int kTickMilliseconds = 16;
    static constexpr int kTooltipDelayMilliseconds = 500;
    static constexpr std::size_t kMostDirtyRects = 16;

    Frame(int width, int height);
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    ViewContainer& root() { return *root_; }
    Framebuffer& framebuffer() { return framebuffer_; }
    int width() const { return framebuffer_.width(); }
    int height() const { return framebuffer_.height(); }

    // Marks window pixels for the next redraw.
    void invalidate(const Rect& rect);
    bool hasDirtyRects() const { return !dirty_.empty(); }
    // Draws what was marked; the rectangles drawn, valid until the next call.
    const std::vector<Rect>& redraw();

    // --- input in window pixels
    void mouseDown(const MouseEvent& event);
    void mouseMove(const MouseEvent& event);
    void mouseUp(const MouseEvent& event);
    void mouseWheel(const MouseEvent& event, float steps);
    void mouseLeave();
    bool keyDown(uint32_t key, uint32_t modifiers);
    // The 16 ms tick: every view's idle hook, then the tooltip's timing.
    void tick();

    // --- overlays
    void showMenu(std::unique_ptr<PopupMenu> menu);
    void closeMenu();
    PopupMenu* menu() const { return menu_.get(); }
    void editText(std::unique_ptr<TextEditor> editor);
    // Ends the editing without telling its handlers.
    void closeTextEditor();
    TextEditor* textEditor() const { return textEditor_.get(); }
    void setTooltipStyle(TooltipStyle style) { tooltipStyle_ = std::move(style); }
    bool tooltipShown() const { return !tooltipRect_.empty(); }
    const std::string& tooltipText() const { return tooltipText_; }

    View* capturedView() const { return captured_; }
    // Told when the pointer comes to rest over another view (no button held).
    void setHoverHandler(std::function<void(View&)> handler) { hoverHandler_ = std::move(handler); }
    // Lets go of everything: the captured view is told, the menu and the
    // text editing close without a choice. For closing the window.
    void releaseAll();

private:
    void hideTooltip();
    void showTooltip();
    void drawTooltip(DrawContext& context);

    Framebuffer framebuffer_;
    std::unique_ptr<ViewContainer> root_;
    std::vector<Rect> dirty_;
    std::vector<Rect> drawn_;
    View* captured_ = nullptr;
    std::unique_ptr<PopupMenu> menu_;
    std::unique_ptr<TextEditor> textEditor_;
    bool buttonHeld_ = false;

    std::function<void(View&)> hoverHandler_;
    TooltipStyle tooltipStyle_;
    View* hovered_ = nullptr;
    Point pointer_{};
    int hoverMilliseconds_ = 0;
    Rect tooltipRect_;
    std::string tooltipText_;
};

}  // namespace ui
