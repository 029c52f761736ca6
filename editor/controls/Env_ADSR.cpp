#include "editor/controls/Env_ADSR.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "editor/vx_gui_editor.h"
#include "plugin/parameter_tables.h"

namespace {

constexpr ui::Color kSeparator{48, 48, 48, 128};
constexpr ui::Color kFill{255, 96, 0, 178};
constexpr ui::Color kHandle{255, 255, 255, 128};
constexpr ui::Color kOutline{255, 96, 0, 178};
constexpr float kHoldShare = 0.2f;  // the first fifth of the release is drawn flat at the sustain level

float square(float x) { return x * x; }

}  // namespace

Vx_Env_ADSR::Vx_Env_ADSR(const Vx_ElementSetup& setup, ui::BitmapRef background)
    : Vx_Control(setup), background_(std::move(background)) {}

void Vx_Env_ADSR::bind(int firstId, int envelope) {
    firstId_ = firstId;
    envelope_ = envelope;
    const Vx_ParameterTables& tables = Vx_ParameterTables::shared();
    if (const ElementDescriptor* sustain = tables.descriptor(firstId)) levelMaximum_ = sustain->displayMax;
    for (int k = 0; k < kQuantities; ++k) {
        Vx_Control* owner = editor().control(firstId + k);
        if (owner == nullptr) continue;
        owner->notify(this, {Vx_ControlMessage::kLinkRequest, k, nullptr, 0.0f});
        setQuantity(k, owner->value());
    }
}

int Vx_Env_ADSR::scaleUnit() const { return std::max(1, static_cast<int>(editor().guiScale())); }

int Vx_Env_ADSR::handleSizePixels() const {
    return (static_cast<int>(quantities_[kHandleSize]) + 2) * 2 * scaleUnit();
}

void Vx_Env_ADSR::setQuantity(int which, float normalised) {
    if (which < 0 || which >= kQuantities || firstId_ < 0) return;
    const int id = firstId_ + which;
    const Vx_ParameterTables& tables = Vx_ParameterTables::shared();
    const ElementDescriptor* d = tables.descriptor(id);
    if (d == nullptr) return;
    const float shown = d->displayMin + (d->displayMax - d->displayMin) * value_curve::apply(tables.valueCurve(id), normalised);
    quantities_[which] = which >= kAttackShape ? std::floor(shown + 0.5f) : shown;
    invalid();
}

void Vx_Env_ADSR::onMessage(Vx_Control* /*sender*/, const Vx_ControlMessage& message) {
    const int code = message.codeNumber();
    if (message.code == -1) {
        for (int k = 0; k < kQuantities; ++k) {
            if (Vx_Control* owner = editor().control(firstId_ + k)) setQuantity(k, owner->value());
        }
        return;
    }
    if (code < kQuantities) setQuantity(code, message.value);
}

float Vx_Env_ADSR::shapeCurve(int shape, float e) {
    const float h = e - 0.5f;
    switch (shape) {
        case 1: return e * e;
        case 2: return 1.0f - square(1.0f - e);
        case 3: return square(e * e);
        case 4: return 1.0f - square(square(1.0f - e));
        case 5: return 2.0f * h * std::fabs(h) + 0.5f;
        case 6: return e + h - 2.0f * h * std::fabs(h);
        case 7: return 4.0f * h * h * h + 0.5f;
        case 8: return h >= 0.0f ? 1.0f - square(square(1.0f - 2.0f * h)) / 2.0f : square(square(2.0f * h + 1.0f)) / 2.0f;
        default: return e;
    }
}

float Vx_Env_ADSR::levelAt(float seconds) const {
    const float attack = quantities_[kAttack];
    const float decay = quantities_[kDecay];
    const float release = quantities_[kRelease];
    const float sustain = quantities_[kSustain];
    struct Segment {
        float start, length, from, to;
        int shape;
    };
    const Segment segments[3] = {{0.0f, attack, 0.0f, levelMaximum_, static_cast<int>(quantities_[kAttackShape])},
                                 {attack, decay, levelMaximum_, sustain, static_cast<int>(quantities_[kDecayShape])},
                                 {attack + decay, release, sustain, 0.0f, static_cast<int>(quantities_[kReleaseShape])}};
    int j = 0;
    while (j < 2 && seconds >= segments[j].start + segments[j].length) ++j;
    const Segment& s = segments[j];
    float e = s.length > 0.0f ? std::clamp((seconds - s.start) / s.length, 0.0f, 1.0f) : 1.0f;
    if (j == 2) e = std::max(0.0f, 1.25f * e - 0.25f);  // flat for the first fifth
    return s.from + (s.to - s.from) * shapeCurve(s.shape, e);
}

void Vx_Env_ADSR::draw(ui::DrawContext& context) {
    const ui::Rect r = frameRect();
    ui::DrawContext::ClipScope scope(context, r);
    if (background_ && !background_->empty()) context.drawBitmap(*background_, {r.left, r.top});
    const int a = scaleUnit();
    const float width = static_cast<float>(r.width());
    const float height = static_cast<float>(r.height());
    const float attack = quantities_[kAttack];
    const float decay = quantities_[kDecay];
    const float release = quantities_[kRelease];
    float total = attack + decay + release;
    if (total <= 0.0f) total = 1.0f;
    const float px = width / total;
    const float py = levelMaximum_ > 0.0f ? (height - 18.0f * a) / levelMaximum_ : 0.0f;
    const float bottom = static_cast<float>(r.bottom);

    std::vector<ui::PointF> curve;
    curve.reserve(static_cast<std::size_t>(r.width()) + 2);
    curve.push_back({static_cast<float>(r.left), bottom});
    for (int i = 0; i < r.width(); ++i) {
        curve.push_back({static_cast<float>(r.left + i), bottom - levelAt(static_cast<float>(i) / px) * py});
    }
    curve.push_back({static_cast<float>(r.right - 1), bottom});
    context.fillPolygon(curve, kFill);
    context.strokePolyline(std::span(curve).subspan(1, curve.size() - 2), 2.0f, kOutline);

    const float top = static_cast<float>(r.top + 17 * a);
    for (const float t : {attack, attack + decay, attack + decay + kHoldShare * release}) {
        const float x = r.left + t * px;
        context.drawLine({x, bottom}, {x, top}, 1.0f, kSeparator);
    }

    const float size = static_cast<float>(handleSizePixels());
    const float radius = size * 0.5f;
    const ui::PointF handles[3] = {
        {r.left + std::max(attack * px, size / 3.0f), bottom - levelMaximum_ * py},
        {r.left + (attack + decay) * px, bottom - quantities_[kSustain] * py},
        {r.left + std::min((attack + decay + release) * px, width - radius - 1.0f), bottom - 1.0f},
    };
    for (int h = 0; h < 3; ++h) {
        if (h == 1) context.fillEllipse(handles[h], radius, radius, kHandle);
        context.frameEllipse(handles[h], radius, radius, 2.0f, kHandle);
    }
}
