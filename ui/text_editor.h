// In-place editing of one line of text, drawn inside the window over the
// field being edited. Enter or a click elsewhere commits, Escape cancels.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/font.h"
#include "ui/view.h"

namespace ui {

struct TextEditorStyle {
    std::shared_ptr<const Font> font;
    Color text{255, 255, 255, 255};
    Color background{0, 0, 0, 255};
    Color frame{255, 96, 0, 255};
};

class TextEditor : public View {
public:
    using CommitHandler = std::function<void(const std::string& text)>;
    using CancelHandler = std::function<void()>;

    TextEditor(Rect rect, std::string text, TextEditorStyle style, std::size_t maxLength, CommitHandler commit,
               CancelHandler cancel);

    const std::string& text() const { return text_; }
    std::size_t caret() const { return caret_; }
    // True when the key was used. Enter and Escape end the editing through the handlers.
    bool onKeyDown(uint32_t key, uint32_t modifiers) override;
    // Each tells its handler once; the frame then closes the editing.
    void commit();
    void cancel();
    bool finished() const { return finished_; }
    void draw(DrawContext& context) override;

private:
    void insert(uint32_t codepoint);

    std::string text_;
    TextEditorStyle style_;
    std::size_t maxLength_;
    std::size_t caret_;
    CommitHandler commit_;
    CancelHandler cancel_;
    bool finished_ = false;
};

}  // namespace ui
