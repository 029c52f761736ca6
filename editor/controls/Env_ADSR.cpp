/*
 * Draws and edits an attack, decay, sustain and release envelope bound to a block of consecutive
 * parameters starting at firstId. bind makes this control a target of each owning control, so
 * their values arrive through onMessage and setQuantity, which converts them into display units.
 * Dragging a handle or choosing from the context menu goes through editQuantity, which converts
 * back to a normalised value and notifies the owner. Drawing samples levelAt once per pixel
 * column, at a scale where attack plus decay plus release fills the width.
 */
#include "editor/controls/Env_ADSR.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "editor/vx_gui_editor.h"
#include "plugin/parameter_tables.h"
#include "ui/frame.h"

namespace {

constexpr ui::Color kSeparator{48, 48, 48, 128};
constexpr ui::Color kFill{255, 96, 0, 178};
constexpr ui::Color kHandle{255, 255, 255, 128};
constexpr ui::Color kOutline{255, 96, 0, 178};
constexpr ui::Color kHighlight{255, 96, 0, 40};
constexpr ui::Color kText{255, 96, 0, 255};
constexpr float kHoldShare = 0.2f;  // the first fifth of the release is drawn flat at the sustain level
constexpr int kTextPixels = 10;
constexpr const char* kShapeNames[Vx_Env_ADSR::kShapes] = {"LINEAR", "EXP", "INV_EXP", "EXP2", "INV_EXP2",
                                                           "S_CRV1", "INV_S_CRV1", "S_CRV2", "INV_S_CRV2"};
// Indexed alongside kTotalTimeFactors when the menu is built, so it needs at least as many
// entries.
constexpr const char* kTotalTimeNames[] = {"10%", "25%", "50%", "75%", "90%", "110%", "125%", "150%", "200%", "1000%"};

float square(float x) { return x * x; }

}  // namespace

Vx_Env_ADSR::Vx_Env_ADSR(const Vx_ElementSetup& setup, ui::BitmapRef background)
    : Vx_Control(setup), background_(std::move(background)) {}

void Vx_Env_ADSR::bind(int firstId, int envelope) {
    firstId_ = firstId;
    envelope_ = envelope;
    const Vx_ParameterTables& tables = Vx_ParameterTables::shared();
    // The first parameter's display maximum becomes both the level the attack rises to and the top
    // of the vertical scale.
    if (const ElementDescriptor* sustain = tables.descriptor(firstId)) levelMaximum_ = sustain->displayMax;
    for (int k = 0; k < kQuantities; ++k) {
        Vx_Control* owner = editor().control(firstId + k);
        if (owner == nullptr) continue;
        // Asks each owner to add this control as a target under code k, so later values arrive as
        // messages with code k. The current value is read at once.
        owner->notify(this, {Vx_ControlMessage::kLinkRequest, k, nullptr, 0.0f});
        setQuantity(k, owner->value());
    }
}

int Vx_Env_ADSR::scaleUnit() const { return std::max(1, static_cast<int>(editor().guiScale())); }

int Vx_Env_ADSR::handleSizePixels() const {
    // Size index 0 at scale 2 gives (0 + 2) x 2 x 2 = 8 pixels.
    return (static_cast<int>(quantities_[kHandleSize]) + 2) * 2 * scaleUnit();
}

void Vx_Env_ADSR::setQuantity(int which, float normalised) {
    if (which < 0 || which >= kQuantities || firstId_ < 0 || !std::isfinite(normalised)) return;
    const int id = firstId_ + which;
    const Vx_ParameterTables& tables = Vx_ParameterTables::shared();
    const ElementDescriptor* d = tables.descriptor(id);
    if (d == nullptr) return;
    const float v = std::clamp(normalised, 0.0f, 1.0f);
    // The normalised value goes through the parameter's value curve before it is mapped into the
    // display range.
    const float shown = d->displayMin + (d->displayMax - d->displayMin) * value_curve::apply(tables.valueCurve(id), v);
    // Quantities from kAttackShape onward are rounded to the nearest whole number and then clamped
    // to valid indices.
    quantities_[which] = which >= kAttackShape ? std::floor(shown + 0.5f) : shown;
    if (which == kAttackShape || which == kDecayShape || which == kReleaseShape) {
        quantities_[which] = std::clamp(quantities_[which], 0.0f, static_cast<float>(kShapes - 1));
    } else if (which == kHandleSize) {
        quantities_[which] = std::clamp(quantities_[which], 0.0f, static_cast<float>(kHandleSizes - 1));
    }
    invalid();
}

void Vx_Env_ADSR::editQuantity(int which, float shown) {
    if (which < 0 || which >= kQuantities || firstId_ < 0 || !std::isfinite(shown)) return;
    const int id = firstId_ + which;
    const Vx_ParameterTables& tables = Vx_ParameterTables::shared();
    const ElementDescriptor* d = tables.descriptor(id);
    if (d == nullptr) return;
    // Taking the min and max lets a display range given in reverse still clamp correctly.
    const float low = std::min(d->displayMin, d->displayMax);
    const float high = std::max(d->displayMin, d->displayMax);
    const float limited = std::clamp(shown, low, high);
    const float span = d->displayMax - d->displayMin;
    // A zero span gives a fraction of 0 instead of dividing by zero.
    const float fraction = span != 0.0f ? std::clamp((limited - d->displayMin) / span, 0.0f, 1.0f) : 0.0f;
    // The inverse curve turns the fraction back into a parameter value. With a linear curve and a
    // range of 0..10, 2.5 becomes 0.25.
    const float value = value_curve::invert(tables.valueCurve(id), fraction);
    quantities_[which] = limited;
    invalid();
    if (Vx_Control* owner = editor().control(id)) owner->notify(this, {0, which, nullptr, value});
    quantities_[which] = limited;  // what the control sent back may have gone through the curve twice
}

void Vx_Env_ADSR::onMessage(Vx_Control* /*sender*/, const Vx_ControlMessage& message) {
    const int code = message.codeNumber();
    // Code -1 re-reads every quantity from its owner.
    if (message.code == -1) {
        for (int k = 0; k < kQuantities; ++k) {
            if (Vx_Control* owner = editor().control(firstId_ + k)) setQuantity(k, owner->value());
        }
        return;
    }
    // Other codes name a quantity; codes past the last quantity are ignored.
    if (code < kQuantities) setQuantity(code, message.value);
}

// Maps progress e in 0..1 to a shaped 0..1, and every shape gives 0 at e = 0 and 1 at e = 1. At e
// = 0.5, shape 1 gives 0.25 and shape 2 gives 0.75.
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

float Vx_Env_ADSR::total() const {
    const float sum = quantities_[kAttack] + quantities_[kDecay] + quantities_[kRelease];
    // A zero, negative or non-finite sum falls back to one second, so the width is never divided
    // by zero.
    return sum > 0.0f && std::isfinite(sum) ? sum : 1.0f;
}

Vx_Env_ADSR::Geometry Vx_Env_ADSR::geometry() const {
    const ui::Rect r = frameRect();
    const int a = scaleUnit();
    const float width = static_cast<float>(r.width());
    const float height = static_cast<float>(r.height());
    const float seconds = total();
    // The envelope area starts 17 units below the top, leaving room for the text line. The level
    // scale uses the height less 18 units, so a height of 100 at scale 1 with a maximum of 1 gives
    // 82 pixels per level.
    return {static_cast<float>(r.left),
            static_cast<float>(r.bottom),
            static_cast<float>(r.top + 17 * a),
            width,
            seconds,
            width / seconds,
            levelMaximum_ > 0.0f ? (height - 18.0f * static_cast<float>(a)) / levelMaximum_ : 0.0f};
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
    // Finds the segment that contains `seconds`. Any time past the end of the decay stays in the
    // release, where e clamps to 1 and the level reaches 0.
    int j = 0;
    while (j < 2 && seconds >= segments[j].start + segments[j].length) ++j;
    const Segment& s = segments[j];
    // A zero-length segment counts as finished, so its end level is used.
    float e = s.length > 0.0f ? std::clamp((seconds - s.start) / s.length, 0.0f, 1.0f) : 1.0f;
    // For example, e = 0.6 becomes 0.5, and any e up to 0.2 gives 0, which holds the sustain
    // level.
    if (j == 2) e = std::max(0.0f, 1.25f * e - 0.25f);  // flat for the first fifth
    return s.from + (s.to - s.from) * shapeCurve(s.shape, e);
}

ui::PointF Vx_Env_ADSR::handleCentre(int handle) const {
    const Geometry g = geometry();
    const float size = static_cast<float>(handleSizePixels());
    const float attack = quantities_[kAttack];
    const float decay = quantities_[kDecay];
    const float release = quantities_[kRelease];
    switch (handle) {
        case kAttackHandle:
            // Pulled in from the left edge, so a zero attack can still be taken.
            return {g.left + std::max(attack * g.pixelsPerSecond, size / 3.0f), g.bottom - levelMaximum_ * g.pixelsPerLevel};
        case kDecayHandle:
            return {g.left + (attack + decay) * g.pixelsPerSecond, g.bottom - quantities_[kSustain] * g.pixelsPerLevel};
        default:
            // The release handle sits on the bottom edge, kept half a handle plus one pixel inside
            // the right side.
            return {g.left + std::min((attack + decay + release) * g.pixelsPerSecond, g.width - size * 0.5f - 1.0f), g.bottom - 1.0f};
    }
}

int Vx_Env_ADSR::handleAt(ui::Point point) const {
    const float half = static_cast<float>(handleSizePixels()) * 0.5f;
    // Handles are tested from release back to attack, so where they overlap the later handle is
    // picked.
    for (int handle = kReleaseHandle; handle >= kAttackHandle; --handle) {
        const ui::PointF c = handleCentre(handle);
        if (std::fabs(static_cast<float>(point.x) - c.x) <= half && std::fabs(static_cast<float>(point.y) - c.y) <= half) {
            return handle;
        }
    }
    return kNoHandle;
}

int Vx_Env_ADSR::segmentAt(ui::Point point) const {
    const Geometry g = geometry();
    // The position is clamped to the envelope's width in seconds before a segment is chosen.
    const float t = std::clamp((static_cast<float>(point.x) - g.left) / g.pixelsPerSecond, 0.0f, g.secondsWide);
    if (t < quantities_[kAttack]) return 0;
    if (t < quantities_[kAttack] + quantities_[kDecay]) return 1;
    return 2;
}

std::string Vx_Env_ADSR::dragText() const {
    char text[64] = "";
    switch (dragged_) {
        case kAttackHandle: std::snprintf(text, sizeof text, "Attack:%3.2f", static_cast<double>(quantities_[kAttack])); break;
        case kDecayHandle:
            std::snprintf(text, sizeof text, "Sustain:%2.0f Decay:%3.2f", static_cast<double>(quantities_[kSustain]),
                          static_cast<double>(quantities_[kDecay]));
            break;
        case kReleaseHandle: std::snprintf(text, sizeof text, "Release:%3.2f", static_cast<double>(quantities_[kRelease])); break;
        default: break;
    }
    return text;
}

std::string Vx_Env_ADSR::totalText() const {
    // Empty when nothing is being dragged.
    if (dragged_ == kNoHandle) return {};
    char text[32];
    std::snprintf(text, sizeof text, "Total:%3.3f",
                  static_cast<double>(quantities_[kAttack] + quantities_[kDecay] + quantities_[kRelease]));
    return text;
}

void Vx_Env_ADSR::draw(ui::DrawContext& context) {
    const ui::Rect r = frameRect();
    ui::DrawContext::ClipScope scope(context, r);
    if (background_ && !background_->empty()) context.drawBitmap(*background_, {r.left, r.top});
    const Geometry g = geometry();
    const float attack = quantities_[kAttack];
    const float decay = quantities_[kDecay];
    const float release = quantities_[kRelease];

    // Highlights the columns of the segment being dragged or whose menu is open.
    if (editedSegment_ >= 0) {
        const float starts[kSegments + 1] = {0.0f, attack, attack + decay, attack + decay + release};
        const int from = static_cast<int>(std::floor(g.left + starts[editedSegment_] * g.pixelsPerSecond));
        const int to = static_cast<int>(std::ceil(g.left + starts[editedSegment_ + 1] * g.pixelsPerSecond));
        context.fillRect({from, static_cast<int>(g.top), to, r.bottom}, kHighlight);
    }

    std::vector<ui::PointF> curve;
    curve.reserve(static_cast<std::size_t>(r.width()) + 2);
    // The polygon starts and ends on the bottom edge so the fill closes under the curve. The
    // outline skips those two points.
    curve.push_back({g.left, g.bottom});
    for (int i = 0; i < r.width(); ++i) {
        curve.push_back({g.left + static_cast<float>(i), g.bottom - levelAt(static_cast<float>(i) / g.pixelsPerSecond) * g.pixelsPerLevel});
    }
    curve.push_back({static_cast<float>(r.right - 1), g.bottom});
    context.fillPolygon(curve, kFill);
    context.strokePolyline(std::span(curve).subspan(1, curve.size() - 2), 2.0f, kOutline);

    // Separator lines mark the end of the attack, the end of the decay and the end of the flat
    // hold inside the release.
    for (const float t : {attack, attack + decay, attack + decay + kHoldShare * release}) {
        const float x = g.left + t * g.pixelsPerSecond;
        context.drawLine({x, g.bottom}, {x, g.top}, 1.0f, kSeparator);
    }

    const float radius = static_cast<float>(handleSizePixels()) * 0.5f;
    for (int h = kAttackHandle; h <= kReleaseHandle; ++h) {
        const ui::PointF c = handleCentre(h);
        // Only the decay/sustain handle is filled; the other handles are outlines only.
        if (h == kDecayHandle) context.fillEllipse(c, radius, radius, kHandle);
        context.frameEllipse(c, radius, radius, 2.0f, kHandle);
    }

    if (dragged_ != kNoHandle) {
        const auto font = editor().fontOfSize(kTextPixels * scaleUnit());
        const ui::Rect line{r.left + 2 * scaleUnit(), r.top, r.right - 2 * scaleUnit(), static_cast<int>(g.top)};
        context.drawText(*font, dragText(), line, ui::Align::Left, kText);
        context.drawText(*font, totalText(), line, ui::Align::Right, kText);
    }
}

ui::MouseResult Vx_Env_ADSR::onMouseDown(const ui::MouseEvent& event) {
    if (event.button != ui::MouseButton::Left || firstId_ < 0) return ui::MouseResult::Handled;
    dragged_ = handleAt(event.position);
    if (dragged_ == kNoHandle) {
        editedSegment_ = segmentAt(event.position);
        // A press away from the handles marks the segment under it and opens the shape, total-time
        // and size menu for that segment.
        openMenu(event.position);
        invalid();
        return ui::MouseResult::Handled;
    }
    editedSegment_ = dragged_;
    last_ = event.position;
    // Seconds per pixel is fixed when the press starts, so the drag scale does not shift as the
    // total changes.
    secondsPerPixel_ = total() / std::max(1.0f, geometry().width);
    invalid();
    return ui::MouseResult::Captured;
}

void Vx_Env_ADSR::onMouseMove(const ui::MouseEvent& event) {
    if (dragged_ == kNoHandle) return;
    const int dx = event.position.x - last_.x;
    const int dy = event.position.y - last_.y;
    last_ = event.position;
    const bool fine = (event.modifiers & ui::kShift) != 0;
    const bool finest = (event.modifiers & ui::kControl) != 0;
    const float factor = fine ? kShiftFactor : 1.0f;
    if (dx != 0) {
        const float perPixel = finest ? kControlPerPixel : secondsPerPixel_ * factor;
        // Adding the handle index to kAttack picks the time to drag. This relies on attack, decay
        // and release being consecutive both as quantities and as handles.
        const int time = kAttack + dragged_;  // attack, decay, release follow each other
        editQuantity(time, quantities_[time] + static_cast<float>(dx) * perPixel);
    }
    if (dy != 0 && dragged_ == kDecayHandle) {
        const ui::Rect r = frameRect();
        const float usable = static_cast<float>(std::max(1, r.height() - 17 * scaleUnit()));
        // The full usable height spans 0 to the level maximum. Shift scales the step by
        // kShiftFactor, and Control uses a fixed step per pixel.
        const float perPixel = finest ? kControlPerPixel : levelMaximum_ / usable * factor;
        // Moving up gives a negative dy, so the subtraction raises the sustain.
        editQuantity(kSustain, std::clamp(quantities_[kSustain] - static_cast<float>(dy) * perPixel, 0.0f, levelMaximum_));
    }
}

void Vx_Env_ADSR::onMouseUp(const ui::MouseEvent& /*event*/) { onMouseCancel(); }

void Vx_Env_ADSR::onMouseCancel() {
    if (dragged_ == kNoHandle) return;
    dragged_ = kNoHandle;
    editedSegment_ = -1;
    invalid();
}

// A menu closed without a choice leaves no segment marked.
void Vx_Env_ADSR::onIdle() {
    if (!menuOpen_) return;
    const ui::Frame* frame = editor().frame();
    // The mark stays while the frame still shows a menu.
    if (frame != nullptr && frame->menu() != nullptr) return;
    menuOpen_ = false;
    editedSegment_ = -1;
    invalid();
}

void Vx_Env_ADSR::openMenu(ui::Point at) {
    const int segment = std::clamp(editedSegment_, 0, kSegments - 1);
    const int shape = static_cast<int>(quantities_[kAttackShape + segment]);
    ui::MenuItem shapes{"Shapes"};
    for (int i = 0; i < kShapes; ++i) shapes.submenu.push_back({kShapeNames[i], kShapeTag + i, i == shape});
    ui::MenuItem totalTime{"Adjust Total Time"};
    for (int i = 0; i < static_cast<int>(kTotalTimeFactors.size()); ++i) totalTime.submenu.push_back({kTotalTimeNames[i], kTotalTimeTag + i});
    ui::MenuItem sizes{"Selector Size"};
    const int size = static_cast<int>(quantities_[kHandleSize]);
    for (int i = 0; i < kHandleSizes; ++i) sizes.submenu.push_back({std::string(1, static_cast<char>('A' + i)), kSizeTag + i, i == size});
    std::vector<ui::MenuItem> items{shapes, totalTime, ui::MenuItem::separatorItem(), sizes};
    menuOpen_ = true;
    editor().popUpMenu(std::move(items), 0, at, [this, segment](int tag) {
        // Tags are told apart by range, checked from the highest base down, which needs kSizeTag >
        // kTotalTimeTag > kShapeTag.
        if (tag >= kSizeTag) {
            chooseHandleSize(tag - kSizeTag);
        } else if (tag >= kTotalTimeTag) {
            const int index = tag - kTotalTimeTag;
            if (index < static_cast<int>(kTotalTimeFactors.size())) adjustTotalTime(kTotalTimeFactors[index]);
        } else if (tag >= kShapeTag) {
            chooseShape(segment, tag - kShapeTag);
        }
    });
}

void Vx_Env_ADSR::chooseShape(int segment, int shape) {
    if (segment < 0 || segment >= kSegments || shape < 0 || shape >= kShapes) return;
    editQuantity(kAttackShape + segment, static_cast<float>(shape));
}

void Vx_Env_ADSR::adjustTotalTime(float factor) {
    const float sum = quantities_[kAttack] + quantities_[kDecay] + quantities_[kRelease];
    // Refused when the scaled total would fall below kShortestTotal; the negated form also rejects
    // NaN.
    if (!(factor * sum >= kShortestTotal)) return;
    // Each time is scaled and sent on its own, so editQuantity clamps each one to its own display
    // range.
    for (const int time : {kAttack, kDecay, kRelease}) editQuantity(time, quantities_[time] * factor);
}

void Vx_Env_ADSR::chooseHandleSize(int size) {
    if (size < 0 || size >= kHandleSizes) return;
    editQuantity(kHandleSize, static_cast<float>(size));
}
