/*
 * Paints the background images. For one surface it draws the body gradient, an edge stroke for
 * panels, that container's sections and captions, and the keyboard bed for the window. Then, for
 * each visible element in the container, it draws a well, a slider track and its name. Elements
 * are sorted into these looks by numeric ranges of their descriptor's kind. labelRect is shared
 * with the label check in make_editor_art, so the checked names and the drawn names use the same
 * rectangles.
 */
#include "tools/art/surfaces.h"

#include <cmath>
#include <cstring>

namespace art {
namespace {

using namespace palette;

// Kind 32 counts only when its image name is empty, so its image must not be null here.
bool isTextField(const PlacedElement& e) {
    const int kind = e.descriptor->kind;
    return (kind == 32 && e.descriptor->image[0] == '\0') || (kind >= 43 && kind <= 52) || kind == 55 || kind == 56 ||
           kind == 83;
}

bool isDisplay(const PlacedElement& e) { return e.descriptor->kind >= 106 && e.descriptor->kind <= 121; }

bool isSlider(const PlacedElement& e) { return e.descriptor->kind >= 13 && e.descriptor->kind <= 18; }

// The body is slightly lighter at the top and reaches kPanel at the bottom.
void drawBody(const Painter& p, const Size& size) {
    cairo_pattern_t* body = cairo_pattern_create_linear(0, 0, 0, size.height);
    cairo_pattern_add_color_stop_rgb(body, 0, 0.105, 0.113, 0.130);
    cairo_pattern_add_color_stop_rgb(body, 1, kPanel.r, kPanel.g, kPanel.b);
    cairo_rectangle(p.cr(), 0, 0, size.width, size.height);
    cairo_set_source(p.cr(), body);
    cairo_fill(p.cr());
    cairo_pattern_destroy(body);
}

void drawSection(const Painter& p, const Section& s) {
    const Rect& r = s.rect;
    // A shadow one unit lower is drawn first, then the plate over it, then its edge.
    p.fillRounded(r.x, r.y + 1, r.width, r.height, 5, {0, 0, 0, 0.45});
    p.fillRoundedGradient(r.x, r.y, r.width, r.height, 5, {0.135, 0.145, 0.165}, kSection);
    p.strokeRounded(r.x, r.y, r.width, r.height, 5, kSectionEdge, 1);
    // The title is measured with the same size, weight and tracking it is drawn with. The rule
    // after it then starts 6 units past the title's end (the title starts at x + 8) and stops 8
    // units before the right edge, on the title's centre line.
    const double title = p.textWidth(s.title, kTitleSize, Weight::Bold, 1.2);
    p.drawText(s.title, r.x + 8, r.y + 7.5, kTitleSize, Weight::Bold, kOrange, 1.2);
    cairo_set_line_width(p.cr(), 1);
    p.setColour({kOrange.r, kOrange.g, kOrange.b, 0.35});
    cairo_move_to(p.cr(), r.x + 14 + title, r.y + 7.5);
    cairo_line_to(p.cr(), r.right() - 8, r.y + 7.5);
    cairo_stroke(p.cr());
}

// The dark well a text field or menu shows its text in.
void drawWell(const Painter& p, const Rect& r, bool menu) {
    // The well reaches one unit past the element on every side.
    p.fillRounded(r.x - 1, r.y - 1, r.width + 2, r.height + 2, 3, kInset);
    p.strokeRounded(r.x - 1, r.y - 1, r.width + 2, r.height + 2, 3, {1, 1, 1, 0.08}, 1);
    if (!menu) return;
    // Menus get a small downward triangle centred 5 units in from the right edge.
    const double cx = r.right() - 5;
    const double cy = r.y + r.height / 2.0;
    cairo_move_to(p.cr(), cx - 2.5, cy - 1.2);
    cairo_line_to(p.cr(), cx + 2.5, cy - 1.2);
    cairo_line_to(p.cr(), cx, cy + 1.8);
    cairo_close_path(p.cr());
    p.setColour({kOrange.r, kOrange.g, kOrange.b, 0.7});
    cairo_fill(p.cr());
}

void drawSliderTrack(const Painter& p, const Rect& r) {
    // The shape sets the direction: taller than wide is vertical, and a square counts as
    // horizontal.
    const bool vertical = r.height > r.width;
    const double cx = r.x + r.width / 2.0;
    const double cy = r.y + r.height / 2.0;
    if (vertical) {
        // A 3-unit track, centred and kept 2 units in from each end.
        p.fillRounded(cx - 1.5, r.y + 2, 3, r.height - 4, 1.5, kInset);
    } else {
        p.fillRounded(r.x + 2, cy - 1.5, r.width - 4, 3, 1.5, kInset);
    }
}

// The bed the on-screen keyboard lies in, seen when no panel covers it.
void drawKeyboardBed(const Painter& p, const Layout& layout) {
    // The bed is sized from the key elements placed directly in the window area. When there are
    // none, nothing is drawn.
    Rect keys;
    bool any = false;
    for (const PlacedElement& e : layout.elements) {
        if (e.descriptor->kind != element::kKey || e.container != kMainArea) continue;
        keys = any ? Rect{std::min(keys.x, e.rect.x), std::min(keys.y, e.rect.y), 0, 0} : e.rect;
        if (any) {
            keys.width = std::max(keys.right(), e.rect.right()) - keys.x;
            keys.height = std::max(keys.bottom(), e.rect.bottom()) - keys.y;
        }
        any = true;
    }
    if (!any) return;
    // The bed reaches 8 units past the keys on each side, 10 above and 6 below. An 8-tall orange
    // strip runs along its top.
    p.fillRounded(keys.x - 8, keys.y - 10, keys.width + 16, keys.height + 16, 6, {0.05, 0.05, 0.06});
    p.fillRounded(keys.x - 8, keys.y - 10, keys.width + 16, 8, 3, {kOrange.r, kOrange.g, kOrange.b, 0.85});
}

void drawLabel(const Painter& p, const PlacedElement& e, const Label& label) {
    const Rect r = labelRect(p, e, label);
    if (r.empty()) return;
    // The text's centre line is the middle of the label rectangle.
    p.drawText(label.text, r.x, r.y + kLabelHeight / 2.0, kLabelSize, Weight::Regular, kLabel);
}

}  // namespace

Rect labelRect(const Painter& p, const PlacedElement& e, const Label& label) {
    // None and ByKind give an empty rectangle, which means no name is printed or checked.
    if (label.place == LabelPlace::None || label.place == LabelPlace::ByKind) return {};
    // The width is rounded up, so a text width of 30.2 takes 31.
    const int width = static_cast<int>(std::ceil(p.textWidth(label.text, kLabelSize, Weight::Regular)));
    const int height = static_cast<int>(kLabelHeight);
    const Rect& r = e.rect;
    const int gap = static_cast<int>(kLabelGap);
    // For a 40 x 40 element at x 100 with a 31-wide name, the centred x is 100 + 9 / 2 = 104 in
    // integer division.
    const int centreX = r.x + (r.width - width) / 2;
    const int centreY = r.y + (r.height - height) / 2;
    switch (label.place) {
        case LabelPlace::Below: return {centreX, r.bottom() + gap, width, height};
        // Above sits one unit further from the control than Below does, and Right and Left add 2
        // units to the gap.
        case LabelPlace::Above: return {centreX, r.y - gap - height - 1, width, height};
        case LabelPlace::Right: return {r.right() + gap + 2, centreY, width, height};
        case LabelPlace::Left: return {r.x - gap - 2 - width, centreY, width, height};
        case LabelPlace::Inside: return {centreX, centreY, width, height};
        default: return {};
    }
}

void drawSurface(const Painter& p, const SurfaceArt& surface, const Layout& layout) {
    drawBody(p, surface.size);
    // Panels get an edge line; the window itself does not.
    if (surface.container != kMainArea) {
        p.strokeRounded(0, 0, surface.size.width, surface.size.height, 6, kSectionEdge, 1);
    }
    for (const Section& s : sections()) {
        if (s.container == surface.container) drawSection(p, s);
    }
    if (surface.container == kMainArea) drawKeyboardBed(p, layout);
    for (const Caption& c : captions()) {
        if (c.container != surface.container) continue;
        // Strong captions are drawn at size 11 in bold in the label colour. Others are drawn at
        // the label size, regular, in the dim colour.
        p.drawText(c.text, c.x, c.centreY, c.strong ? 11 : kLabelSize, c.strong ? Weight::Bold : Weight::Regular,
                   c.strong ? kLabel : kDim);
    }
    for (const PlacedElement& e : layout.elements) {
        if (e.container != surface.container || !isVisible(e)) continue;
        // Wells and tracks are drawn before the name so the text lies over them. Only kind 32
        // wells get the menu arrow.
        if (isTextField(e) || isDisplay(e)) drawWell(p, e.rect, e.descriptor->kind == 32);
        if (isSlider(e)) drawSliderTrack(p, e.rect);
        drawLabel(p, e, labelFor(e));
    }
}

}  // namespace art
