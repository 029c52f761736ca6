#include "editor/controls/Multi_Lev.h"

#include <algorithm>

#include "editor/vx_gui_editor.h"

namespace {
constexpr ui::Color kBar{255, 96, 0, 148};
constexpr ui::Color kEditedBar{255, 150, 0, 255};
constexpr ui::Color kGuide{255, 0, 0, 0};
}  // namespace

Vx_Multi_Lev::Vx_Multi_Lev(const Vx_ElementSetup& setup, ui::BitmapRef background)
    : Vx_Control(setup), background_(std::move(background)), options_(setup.descriptor.arg),
      levels_(static_cast<std::size_t>(std::max(1, setup.descriptor.arg & 0xFF)), 0.0f) {}

void Vx_Multi_Lev::bind(int firstId) {
    firstId_ = firstId;
    for (int i = 0; i < bars(); ++i) {
        Vx_Control* knob = editor().control(firstId + i);
        if (knob == nullptr) continue;
        knob->notify(this, {Vx_ControlMessage::kLinkRequest, i, nullptr, 0.0f});
        levels_[i] = knob->value();
    }
    invalid();
}

int Vx_Multi_Lev::barAt(ui::Point point) const {
    const ui::Rect r = frameRect();
    if (r.width() <= 0) return 0;
    const int x = std::clamp(point.x - r.left, 0, r.width() - 1);
    return std::clamp(x * bars() / r.width(), 0, bars() - 1);
}

float Vx_Multi_Lev::levelAtHeight(int y) const {
    const ui::Rect r = frameRect();
    if (r.height() <= 0) return 0.0f;
    return 1.0f - static_cast<float>(std::clamp(y - r.top, 0, r.height())) / static_cast<float>(r.height());
}

void Vx_Multi_Lev::setBar(int bar, float level, bool tellKnob) {
    if (bar < 0 || bar >= bars()) return;
    level = std::clamp(level, 0.0f, 1.0f);
    if ((options_ & kOnOffSteps) != 0 && !tellKnob) level = level >= 0.5f ? 1.0f : 0.0f;
    if (levels_[bar] != level) {
        levels_[bar] = level;
        invalid();
    }
    if (!tellKnob || firstId_ < 0) return;
    if (Vx_Control* knob = editor().control(firstId_ + bar)) knob->notify(this, {0, 0, nullptr, level});
}

void Vx_Multi_Lev::onMessage(Vx_Control* /*sender*/, const Vx_ControlMessage& message) {
    const int code = message.codeNumber();
    if (code < bars()) setBar(code, message.value, false);
}

void Vx_Multi_Lev::draw(ui::DrawContext& context) {
    const ui::Rect r = frameRect();
    ui::DrawContext::ClipScope scope(context, r);
    if (background_) context.drawBitmap(*background_, {r.left, r.top});
    for (int q = 1; q < 4; ++q) {
        const int y = r.bottom - r.height() * q / 4;
        context.fillRect({r.left, y, r.right, y + 1}, kGuide);
    }
    const int n = bars();
    for (int i = 0; i < n; ++i) {
        const int left = r.left + i * r.width() / n;
        const int right = r.left + (i + 1) * r.width() / n - 1;
        const int height = static_cast<int>(levels_[i] * static_cast<float>(r.height()) + 0.5f);
        context.fillRect({left, r.bottom - height, right, r.bottom}, i == edited_ ? kEditedBar : kBar);
    }
}

ui::MouseResult Vx_Multi_Lev::onMouseDown(const ui::MouseEvent& event) {
    const int bar = barAt(event.position);
    if (event.button == ui::MouseButton::Right) {
        setBar(bar, 0.0f, true);
        return ui::MouseResult::Handled;
    }
    edited_ = bar;
    lastY_ = event.position.y;
    if ((options_ & kOnOffSteps) != 0) {
        setBar(bar, levels_[bar] >= 0.5f ? 0.0f : 1.0f, true);
    } else if ((options_ & kDrawingMode) != 0) {
        setBar(bar, levelAtHeight(event.position.y), true);
    }
    invalid();
    return ui::MouseResult::Captured;
}

void Vx_Multi_Lev::onMouseMove(const ui::MouseEvent& event) {
    if (edited_ < 0 || (options_ & kOnOffSteps) != 0) return;
    if ((options_ & kDrawingMode) != 0) {
        edited_ = barAt(event.position);
        setBar(edited_, levelAtHeight(event.position.y), true);
    } else {
        const float height = static_cast<float>(std::max(1, frameRect().height()));
        setBar(edited_, levels_[edited_] - static_cast<float>(event.position.y - lastY_) / height, true);
    }
    lastY_ = event.position.y;
}

void Vx_Multi_Lev::onMouseUp(const ui::MouseEvent& /*event*/) { onMouseCancel(); }

void Vx_Multi_Lev::onMouseCancel() {
    edited_ = -1;
    invalid();
}
