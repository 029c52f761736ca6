/*
 * Shows a row of level bars, each mirroring one knob: bind() links bar i to the control firstId +
 * i, and from then on user edits go out through setBar() to that knob while the knob's own changes
 * come back as messages with codes below the bar count. Codes 251 to 255 rotate the row, set the
 * visible range and move the highlight. A drag works in one of three ways: it toggles on/off
 * steps, paints across bars in drawing mode, or otherwise moves the pressed bar relative to where
 * it was. edited_ is set from press until release or cancel, and while it is set the bar's value
 * is drawn as text.
 */
#include "editor/controls/Multi_Lev.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "editor/vx_gui_editor.h"
#include "plugin/parameter_tables.h"

namespace {
// The bar colour depends on state, and draw() picks the first that applies: edited, then
// highlighted, then outside the visible range, then plain.
constexpr ui::Color kBar{255, 96, 0, 148};
constexpr ui::Color kEditedBar{255, 150, 0, 255};
constexpr ui::Color kHighlightedBar{255, 204, 0, 200};
constexpr ui::Color kHiddenBar{255, 96, 0, 48};
constexpr ui::Color kGuide{255, 0, 0, 0};
constexpr ui::Color kText{255, 204, 0, 255};

// Going through uint16_t keeps the argument's 16 bits as they are, so bit 15 (horizontal) is
// tested as a plain bit and never sign-extends into the higher bits.
int optionsOf(int16_t arg) { return static_cast<uint16_t>(arg); }
}  // namespace

Vx_Multi_Lev::Vx_Multi_Lev(const Vx_ElementSetup& setup, ui::BitmapRef background)
    : Vx_Control(setup), background_(std::move(background)), look_(Vx_TextLook::of(setup.layout)),
      options_(optionsOf(setup.descriptor.arg)),
      levels_(static_cast<std::size_t>(std::max(1, optionsOf(setup.descriptor.arg) & kBarCountMask)), 0.0f),
      lastVisible_(bars() - 1) {
    look_.font = setup.editor.fontOfSize(static_cast<int>(kTextPoints * setup.editor.guiScale()));
}

void Vx_Multi_Lev::bind(int firstId) {
    firstId_ = firstId;
    for (int i = 0; i < bars(); ++i) {
        Vx_Control* knob = editor().control(firstId + i);
        if (knob == nullptr) continue;
        // Each knob learns which bar it feeds (index i), and its current value is copied in so the
        // row starts in step with the knobs; ids with no control are skipped.
        knob->notify(this, {Vx_ControlMessage::kLinkRequest, i, nullptr, 0.0f});
        levels_[i] = std::clamp(knob->value(), 0.0f, 1.0f);
    }
    invalid();
}

int Vx_Multi_Lev::barAt(ui::Point point) const {
    const ui::Rect r = frameRect();
    if ((options_ & kHorizontalBars) != 0) {
        if (r.height() <= 0) return 0;
        const int y = std::clamp(point.y - r.top, 0, r.height() - 1);
        // The position is scaled onto the bar count, for example 16 bars over 160 pixels at y 25
        // gives 25 * 16 / 160 = bar 2.
        return std::clamp(y * bars() / r.height(), 0, bars() - 1);
    }
    if (r.width() <= 0) return 0;
    const int x = std::clamp(point.x - r.left, 0, r.width() - 1);
    return std::clamp(x * bars() / r.width(), 0, bars() - 1);
}

float Vx_Multi_Lev::levelAt(ui::Point point) const {
    const ui::Rect r = frameRect();
    if ((options_ & kHorizontalBars) != 0) {
        if (r.width() <= 0) return 0.0f;
        return static_cast<float>(std::clamp(point.x - r.left, 0, r.width())) / static_cast<float>(r.width());
    }
    if (r.height() <= 0) return 0.0f;
    // Vertical bars grow upward, so the top edge gives 1 and the bottom 0; 25 pixels below the top
    // of a 100-pixel frame gives 0.75.
    return 1.0f - static_cast<float>(std::clamp(point.y - r.top, 0, r.height())) / static_cast<float>(r.height());
}

void Vx_Multi_Lev::setBar(int bar, float level, bool tellKnob) {
    if (bar < 0 || bar >= bars() || !std::isfinite(level)) return;
    level = std::clamp(level, 0.0f, 1.0f);
    // Levels that come from a knob are snapped to 0 or 1 in on/off mode, with 0.5 going to 1; user
    // edits already pass 0 or 1.
    if (onOffSteps() && !tellKnob) level = level >= 0.5f ? 1.0f : 0.0f;
    // Redraws only on a real change, but the knob is still told below, so a repeated value still
    // reaches it.
    if (levels_[bar] != level) {
        levels_[bar] = level;
        invalid();
    }
    if (!tellKnob || firstId_ < 0) return;
    if (Vx_Control* knob = editor().control(firstId_ + bar)) knob->notify(this, {0, 0, nullptr, level});
}

// The knobs hear the turned row without host automation: it is one gesture, not 16 edits.
void Vx_Multi_Lev::rotate(int by) {
    const int n = bars();
    if (n < 2) return;
    if (by > 0) {
        // A positive step moves every level one bar to the left and wraps the first to the end;
        // otherwise the last wraps to the front.
        std::rotate(levels_.begin(), levels_.begin() + 1, levels_.end());
    } else {
        std::rotate(levels_.rbegin(), levels_.rbegin() + 1, levels_.rend());
    }
    invalid();
    if (firstId_ < 0) return;
    for (int i = 0; i < n; ++i) {
        if (Vx_Control* knob = editor().control(firstId_ + i)) {
            knob->notify(this, {0, Vx_ControlMessage::kDirectBit, nullptr, levels_[i]});
        }
    }
}

void Vx_Multi_Lev::highlight(float position) {
    // A counter position of 2.7 lights bar 2, while a negative, non-finite or out-of-range
    // position clears the highlight.
    const int bar = std::isfinite(position) ? static_cast<int>(std::floor(position)) : -1;
    const int next = bar >= 0 && bar < bars() ? bar : -1;
    if (next == highlighted_) return;
    highlighted_ = next;
    invalid();
}

void Vx_Multi_Lev::onMessage(Vx_Control* sender, const Vx_ControlMessage& message) {
    const int code = message.codeNumber();
    // Codes below the bar count carry the level of that bar; larger codes are commands.
    if (code < bars()) {
        setBar(code, message.value, false);
        return;
    }
    const auto stepOf = [&] {
        const ElementDescriptor& d = sender != nullptr ? sender->descriptor() : descriptor();
        // The normalised value is mapped through the sender's display range and truncated, for
        // example 0.5 over 0 to 15 gives 7.5 and then step 7.
        const float shown = message.value * (d.displayMax - d.displayMin) + d.displayMin;
        return std::isfinite(shown) ? std::clamp(static_cast<int>(shown), 0, bars() - 1) : 0;
    };
    switch (code) {
        case kRotateLeftCode:
            // Only a value of exactly 1 turns the row, so a button's release does not turn it a
            // second time.
            if (message.value == 1.0f) rotate(1);
            break;
        case kRotateRightCode:
            if (message.value == 1.0f) rotate(-1);
            break;
        case kFirstVisibleCode: firstVisible_ = stepOf(); invalid(); break;
        case kLastVisibleCode: lastVisible_ = stepOf(); invalid(); break;
        case kHighlightCode: highlight(message.value); break;
        default: break;
    }
}

std::string Vx_Multi_Lev::text() const {
    if (edited_ < 0 || onOffSteps()) return {};
    // In the units of the step's own parameter, which is what the user hears.
    const ElementDescriptor* d = firstId_ >= 0 ? Vx_ParameterTables::shared().descriptor(firstId_ + edited_) : nullptr;
    const float from = d != nullptr ? d->displayMin : descriptor().displayMin;
    const float to = d != nullptr ? d->displayMax : descriptor().displayMax;
    char buffer[48];
    // A level of 0.5 on a range of 0 to 16 reads "Level 3: 8" for the third bar; the number is
    // truncated, not rounded.
    std::snprintf(buffer, sizeof buffer, "Level %d: %d", edited_ + 1, static_cast<int>(levels_[edited_] * (to - from) + from));
    return buffer;
}

void Vx_Multi_Lev::draw(ui::DrawContext& context) {
    const ui::Rect r = frameRect();
    ui::DrawContext::ClipScope scope(context, r);
    if (background_) context.drawBitmap(*background_, {r.left, r.top});
    const bool horizontal = (options_ & kHorizontalBars) != 0;
    for (int q = 1; q < 4; ++q) {
        if (horizontal) {
            const int x = r.left + r.width() * q / 4;
            context.fillRect({x, r.top, x + 1, r.bottom}, kGuide);
        } else {
            const int y = r.bottom - r.height() * q / 4;
            context.fillRect({r.left, y, r.right, y + 1}, kGuide);
        }
    }
    const int n = bars();
    for (int i = 0; i < n; ++i) {
        const ui::Color colour = i == edited_                                 ? kEditedBar
                                 : i == highlighted_                           ? kHighlightedBar
                                 : i < firstVisible_ || i > lastVisible_ ? kHiddenBar
                                                                               : kBar;
        if (horizontal) {
            // Integer edges let the bars tile the frame without drift, and the -1 leaves a
            // one-pixel gap between neighbours.
            const int top = r.top + i * r.height() / n;
            const int bottom = r.top + (i + 1) * r.height() / n - 1;
            const int width = static_cast<int>(levels_[i] * static_cast<float>(r.width()) + 0.5f);
            context.fillRect({r.left, top, r.left + width, bottom}, colour);
        } else {
            const int left = r.left + i * r.width() / n;
            const int right = r.left + (i + 1) * r.width() / n - 1;
            const int height = static_cast<int>(levels_[i] * static_cast<float>(r.height()) + 0.5f);
            context.fillRect({left, r.bottom - height, right, r.bottom}, colour);
        }
    }
    const std::string shown = text();
    if (!shown.empty() && look_.font) {
        const ui::Rect line{r.left, r.top, r.right, r.top + look_.font->lineHeight() + 2};
        context.drawText(*look_.font, shown, line, ui::Align::Center, kText);
    }
}

ui::MouseResult Vx_Multi_Lev::onMouseDown(const ui::MouseEvent& event) {
    const int bar = barAt(event.position);
    // A right click zeroes the bar at once and does not capture the mouse, so no drag follows.
    if (event.button == ui::MouseButton::Right) {
        setBar(bar, 0.0f, true);
        return ui::MouseResult::Handled;
    }
    edited_ = bar;
    last_ = event.position;
    if (onOffSteps()) {
        setBar(bar, levels_[bar] >= 0.5f ? 0.0f : 1.0f, true);
    } else if (drawingMode()) {
        setBar(bar, levelAt(event.position), true);
    }
    invalid();
    return ui::MouseResult::Captured;
}

void Vx_Multi_Lev::paintTo(ui::Point point) {
    const int from = barAt(last_);
    const int to = barAt(point);
    const float fromLevel = levelAt(last_);
    const float toLevel = levelAt(point);
    // The bars between the last point and this one get evenly spaced levels: from bar 2 at 0.2 to
    // bar 5 at 0.8 sets bar 3 to 0.4, bar 4 to 0.6 and bar 5 to 0.8. The starting bar is left as
    // painted.
    const int steps = std::abs(to - from);
    for (int k = 1; k <= steps; ++k) {
        const int bar = from + (to > from ? k : -k);
        setBar(bar, fromLevel + (toLevel - fromLevel) * static_cast<float>(k) / static_cast<float>(steps), true);
    }
    if (steps == 0) setBar(to, toLevel, true);
    edited_ = to;
}

void Vx_Multi_Lev::onMouseMove(const ui::MouseEvent& event) {
    if (edited_ < 0 || onOffSteps()) return;
    if (drawingMode()) {
        paintTo(event.position);
    } else {
        const bool horizontal = (options_ & kHorizontalBars) != 0;
        // Upward movement counts as positive for vertical bars, so dragging up raises the level.
        const int moved = horizontal ? event.position.x - last_.x : last_.y - event.position.y;
        const ui::Rect r = frameRect();
        const float span = static_cast<float>(std::max(1, horizontal ? r.width() : r.height()));
        // Without a modifier the whole frame spans the full range, so 10 pixels on a 200-pixel
        // frame adds 0.05. Control wins over Shift for the finest step.
        const float perPixel = (event.modifiers & ui::kControl) != 0 ? kControlStep
                               : (event.modifiers & ui::kShift) != 0 ? kShiftStep
                                                                     : 1.0f / span;
        setBar(edited_, levels_[edited_] + static_cast<float>(moved) * perPixel, true);
    }
    last_ = event.position;
    invalid();
}

void Vx_Multi_Lev::onMouseUp(const ui::MouseEvent& /*event*/) { onMouseCancel(); }

void Vx_Multi_Lev::onMouseCancel() {
    if (edited_ < 0) return;
    // Clearing edited_ also ends the value text, which text() shows only while a bar is edited.
    edited_ = -1;
    invalid();
}
