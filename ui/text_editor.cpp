/*
 * Edits one line of UTF-8 held as bytes, with the caret a byte offset that the helpers here keep
 * on character boundaries. maxLength counts bytes, and a character that would pass it is not
 * inserted. onKeyDown edits the text and marks the view for redraw. Enter and Escape go to commit
 * and cancel, and between them at most one handler is called, once. After that, finished() tells
 * the frame to close the editing. draw scrolls the text left to keep the caret visible.
 */
#include "ui/text_editor.h"

#include "ui/events.h"

namespace ui {

namespace {

// Back over one UTF-8 character.
std::size_t previousBoundary(const std::string& text, std::size_t position) {
    if (position == 0) return 0;
    --position;
    while (position > 0 && (static_cast<uint8_t>(text[position]) & 0xC0) == 0x80) --position;
    return position;
}

std::size_t nextBoundary(const std::string& text, std::size_t position) {
    if (position >= text.size()) return text.size();
    // nextCodepoint advances position past one whole character.
    nextCodepoint(text, position);
    return position;
}

void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

TextEditor::TextEditor(Rect rect, std::string text, TextEditorStyle style, std::size_t maxLength, CommitHandler commit,
                       CancelHandler cancel)
    : View(rect), text_(std::move(text)), style_(std::move(style)), maxLength_(maxLength), caret_(text_.size()),
      commit_(std::move(commit)), cancel_(std::move(cancel)) {
    if (text_.size() > maxLength_) text_.resize(maxLength_);
    // The caret is set again because the initializer used the size before truncation.
    caret_ = text_.size();
}

void TextEditor::insert(uint32_t codepoint) {
    std::string encoded;
    appendUtf8(encoded, codepoint);
    // A character whose bytes would pass maxLength is dropped whole. With a limit of 4 and the
    // text "abc", a two-byte é would make 5 and is refused.
    if (text_.size() + encoded.size() > maxLength_) return;
    text_.insert(caret_, encoded);
    caret_ += encoded.size();
}

bool TextEditor::onKeyDown(uint32_t key, uint32_t /*modifiers*/) {
    switch (key) {
        // Enter and Escape return without marking the view, and the frame closes the editing once
        // finished() is set.
        case kKeyEnter: commit(); return true;
        case kKeyEscape: cancel(); return true;
        case kKeyBackspace:
            if (caret_ > 0) {
                const std::size_t from = previousBoundary(text_, caret_);
                text_.erase(from, caret_ - from);
                caret_ = from;
            }
            break;
        case kKeyDelete:
            if (caret_ < text_.size()) text_.erase(caret_, nextBoundary(text_, caret_) - caret_);
            break;
        case kKeyLeft: caret_ = previousBoundary(text_, caret_); break;
        case kKeyRight: caret_ = nextBoundary(text_, caret_); break;
        case kKeyHome: caret_ = 0; break;
        case kKeyEnd: caret_ = text_.size(); break;
        default:
            // Control codes, DEL and codes from kKeyEnter up are not treated as text, and
            // returning false reports the key as unused.
            if (key < 0x20 || key == 0x7F || key >= kKeyEnter) return false;
            insert(key);
            break;
    }
    invalid();
    return true;
}

void TextEditor::commit() {
    // finished_ makes the first of commit or cancel the only one that reaches a handler.
    if (finished_) return;
    finished_ = true;
    if (commit_) commit_(text_);
}

void TextEditor::cancel() {
    if (finished_) return;
    finished_ = true;
    if (cancel_) cancel_();
}

void TextEditor::draw(DrawContext& context) {
    const Rect bounds = rect();
    context.fillRect(bounds, style_.background);
    context.frameRect(bounds, style_.frame);
    // Without a font, only the box is drawn.
    if (!style_.font) return;
    const Font& font = *style_.font;
    const Rect inner{bounds.left + 2, bounds.top, bounds.right - 2, bounds.bottom};
    // Keep the caret in view: a long text scrolls left.
    const int caretOffset = font.textWidth(std::string_view(text_).substr(0, caret_));
    // The text shifts left by as much as the caret would pass the inner width less 2. An inner
    // width of 100 with the caret at 130 gives a shift of 32, which puts the caret 98 pixels in.
    const int shift = std::max(0, caretOffset - (inner.width() - 2));
    const int textHeight = font.ascent() + font.descent();
    // Centres ascent plus descent vertically in the box.
    const int baseline = inner.top + (inner.height() - textHeight) / 2 + font.ascent();
    // Confines the scrolled text and the caret to the box less 2 pixels on each side.
    DrawContext::ClipScope scope(context, inner);
    context.drawTextAt(font, text_, {inner.left - shift, baseline}, style_.text);
    const int caretX = inner.left - shift + caretOffset;
    context.fillRect({caretX, baseline - font.ascent(), caretX + 1, baseline + font.descent()}, style_.text);
}

}  // namespace ui
