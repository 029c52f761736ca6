/*
 * Draws the controls' artwork with cairo. Each entry in kArt pairs a file name and sizes with a
 * draw function, which is called with the painter, the entry, a frame and a frame count. The knob
 * and the bender turn frame and frame count into a position from 0 to 1, while the two-state
 * buttons, keys and logos treat frame 1 as lit, pressed or open. The drawers all work on the
 * painter's cairo context, setting colour and path before each fill or stroke. controlArt hands
 * out the whole table and findControlArt looks one entry up by exact name.
 */
#include "tools/art/controls.h"

#include <cmath>

namespace art {
namespace {

using namespace palette;

// Cairo's y axis points down, so angles grow clockwise from 3 o'clock. 0.75π is lower left, and
// adding the 1.5π sweep ends at 2.25π, lower right, leaving the gap at the bottom.
constexpr double kArcStart = 0.75 * M_PI;  // 7:30 on the dial
constexpr double kArcSweep = 1.5 * M_PI;   // to 4:30

// Frame 0 gives 0 and the last frame gives 1; with 61 frames, frame 30 gives 0.5. With 0 or 1
// frames the result is 0, which avoids dividing by zero.
double position(int frame, int frames) { return frames > 1 ? static_cast<double>(frame) / (frames - 1) : 0.0; }


// A new sub-path keeps the arc from being joined by a line to the current point.
void circle(const Painter& p, double cx, double cy, double r) {
    cairo_new_sub_path(p.cr());
    cairo_arc(p.cr(), cx, cy, r, 0, 2 * M_PI);
}

// A radial fill in colour c, from 55% opacity at the centre to clear at radius r. The pattern is
// destroyed once the fill has used it.
void glow(const Painter& p, double cx, double cy, double r, const Colour& c) {
    cairo_pattern_t* halo = cairo_pattern_create_radial(cx, cy, 0, cx, cy, r);
    cairo_pattern_add_color_stop_rgba(halo, 0, c.r, c.g, c.b, 0.55);
    cairo_pattern_add_color_stop_rgba(halo, 1, c.r, c.g, c.b, 0);
    circle(p, cx, cy, r);
    cairo_set_source(p.cr(), halo);
    cairo_fill(p.cr());
    cairo_pattern_destroy(halo);
}

// A knob: a value arc round a dark cap with a light pointer.
void drawKnob(const Painter& p, const ControlArt& art, int frame, int frames) {
    cairo_t* cr = p.cr();
    // Both centre coordinates come from the width, so the knob art is taken to be square.
    const double c = art.width / 2;
    const double v = position(frame, frames);
    const double angle = kArcStart + kArcSweep * v;
    // The ring sits 2.2 px inside the edge so the 2.4 px stroke, half of which lies outside the
    // ring, is not cut off.
    const double ring = c - 2.2;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 2.4);
    p.setColour({0.19, 0.20, 0.23});
    cairo_arc(cr, c, c, ring, kArcStart, kArcStart + kArcSweep);
    cairo_stroke(cr);
    // At 0 the orange arc is skipped, because a zero-length arc with round caps would still draw a
    // dot. Example: at v = 0.5 the angle is 0.75π + 0.75π = 1.5π, pointing straight up.
    if (v > 0) {
        p.setColour(kOrange);
        cairo_arc(cr, c, c, ring, kArcStart, angle);
        cairo_stroke(cr);
    }
    const double cap = c - 5.5;
    // A shadow 0.8 px lower and 0.6 px wider at 60% black sits under the cap.
    circle(p, c, c + 0.8, cap + 0.6);
    p.setColour({0, 0, 0, 0.6});
    cairo_fill(cr);
    // The light spot's centre is moved up and left by 0.35 and 0.45 of the cap radius, so the cap
    // looks lit from the top left.
    cairo_pattern_t* shade = cairo_pattern_create_radial(c - cap * 0.35, c - cap * 0.45, 0, c, c, cap * 1.1);
    cairo_pattern_add_color_stop_rgb(shade, 0, 0.36, 0.37, 0.40);
    cairo_pattern_add_color_stop_rgb(shade, 1, 0.13, 0.14, 0.16);
    circle(p, c, c, cap);
    cairo_set_source(cr, shade);
    cairo_fill(cr);
    cairo_pattern_destroy(shade);
    circle(p, c, c, cap - 0.4);
    p.setColour({1, 1, 1, 0.10});
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 2.0);
    p.setColour({0.96, 0.92, 0.86});
    // The pointer runs along the value angle, from 30% of the cap radius to 1.2 px inside its
    // edge.
    cairo_move_to(cr, c + std::cos(angle) * cap * 0.30, c + std::sin(angle) * cap * 0.30);
    cairo_line_to(cr, c + std::cos(angle) * (cap - 1.2), c + std::sin(angle) * (cap - 1.2));
    cairo_stroke(cr);
}

// The pitch bender: a ribbed wheel in its slot, the centre mark riding with it.
void drawBender(const Painter& p, const ControlArt& art, int frame, int frames) {
    cairo_t* cr = p.cr();
    const double w = art.width;
    const double h = art.frameHeight;
    const double v = position(frame, frames);
    // The inset well is drawn first, and the 3 px margin leaves it showing around the wheel.
    p.fillRounded(0, 0, w, h, 4, kInset);
    const double x = 3;
    const double top = 3;
    const double height = h - 6;
    cairo_pattern_t* body = cairo_pattern_create_linear(0, top, 0, top + height);
    cairo_pattern_add_color_stop_rgb(body, 0, 0.08, 0.08, 0.09);
    cairo_pattern_add_color_stop_rgb(body, 0.5, 0.30, 0.31, 0.34);
    cairo_pattern_add_color_stop_rgb(body, 1, 0.08, 0.08, 0.09);
    p.roundedRect(x, top, w - 2 * x, height, 3);
    cairo_set_source(cr, body);
    cairo_fill(cr);
    cairo_pattern_destroy(body);
    // Ribs on a cylinder: evenly spaced in angle, so they crowd towards the edges.
    const double turn = (v - 0.5) * 1.6;
    cairo_set_line_width(cr, 0.8);
    for (int i = -12; i <= 12; ++i) {
        const double a = i * 0.14 + std::fmod(turn, 0.14);
        if (std::abs(a) >= 1.45) continue;
        const double y = top + height / 2 - std::sin(a) * height / 2;
        p.setColour({0, 0, 0, 0.55 * std::cos(a)});
        cairo_move_to(cr, x + 1, y);
        cairo_line_to(cr, w - x - 1, y);
        cairo_stroke(cr);
    }
    // The orange mark uses the same formula with the turn itself: it sits at the middle when v =
    // 0.5. At v = 1 it sits sin(0.8) ≈ 0.72 of the half height above the middle.
    const double markY = top + height / 2 - std::sin(turn) * height / 2;
    p.setColour(kOrange);
    cairo_set_line_width(cr, 2.0);
    cairo_move_to(cr, x + 1, markY);
    cairo_line_to(cr, w - x - 1, markY);
    cairo_stroke(cr);
}

// A near-black rounded outline with a gradient 0.7 px inside it. A pressed key gets the darker
// gradient.
void buttonBody(const Painter& p, double w, double h, bool pressed) {
    p.fillRounded(0, 0, w, h, 3, {0.02, 0.02, 0.03});
    p.fillRoundedGradient(0.7, 0.7, w - 1.4, h - 1.4, 2.5, pressed ? Colour{0.20, 0.21, 0.24} : Colour{0.27, 0.28, 0.31},
                          pressed ? Colour{0.15, 0.16, 0.18} : Colour{0.16, 0.17, 0.19});
}

// An on/off switch: a dark key with an LED bar that lights orange.
void drawToggle(const Painter& p, const ControlArt& art, int frame, int) {
    // The frame count is ignored; frame 1 is on and any other frame is off.
    const bool on = frame == 1;
    buttonBody(p, art.width, art.frameHeight, false);
    // The LED bar is 46% of the width and 3 px high, centred in the key.
    const double ledW = art.width * 0.46;
    const double x = (art.width - ledW) / 2;
    const double y = art.frameHeight / 2 - 1.5;
    if (on) glow(p, art.width / 2, art.frameHeight / 2, art.width * 0.45, kOrange);
    p.fillRounded(x, y, ledW, 3, 1.5, on ? kOrangeLight : Colour{0.23, 0.13, 0.08});
}

// A push button: a dark key with a dot that lights while it is held.
void drawPush(const Painter& p, const ControlArt& art, int frame, int) {
    const bool pressed = frame == 1;
    buttonBody(p, art.width, art.frameHeight, pressed);
    circle(p, art.width / 2, art.frameHeight / 2, 1.8);
    p.setColour(pressed ? kOrangeLight : Colour{0.62, 0.60, 0.57});
    cairo_fill(p.cr());
}

// A panel tab: see-through, so the name printed on the panel beneath shows.
void drawTab(const Painter& p, const ControlArt& art, int frame, int) {
    const bool on = frame == 1;
    const double w = art.width;
    const double h = art.frameHeight;
    // The fill is translucent so the panel name printed beneath shows through. An active tab also
    // gets an orange bar 2.5 px above its bottom edge.
    p.fillRounded(0, 0, w, h, 3, on ? Colour{1.0, 0.38, 0.0, 0.22} : Colour{0.55, 0.57, 0.62, 0.16});
    p.strokeRounded(0, 0, w, h, 3, on ? kOrange : Colour{0.55, 0.57, 0.62, 0.45}, 1);
    if (on) p.fillRounded(4, h - 2.5, w - 8, 1.5, 0.75, kOrange);
}

// A word on a small key, for the preset and bank menus.
void drawWordButton(const Painter& p, const ControlArt& art, int frame, std::string_view word) {
    const bool pressed = frame == 1;
    buttonBody(p, art.width, art.frameHeight, pressed);
    p.drawTextCentred(word, art.width / 2, art.frameHeight / 2, 8, Weight::Bold, pressed ? kOrangeLight : kLabel, 0.6);
}

void drawMenuButton(const Painter& p, const ControlArt& art, int frame, int) { drawWordButton(p, art, frame, "MENU"); }
void drawBanksButton(const Painter& p, const ControlArt& art, int frame, int) { drawWordButton(p, art, frame, "BANKS"); }

// A direction of +1 puts the tip 3 px right of centre with the base 2.5 px left of it; -1 mirrors
// the triangle.
void arrowButton(const Painter& p, const ControlArt& art, int frame, double direction) {
    const bool pressed = frame == 1;
    buttonBody(p, art.width, art.frameHeight, pressed);
    const double cx = art.width / 2;
    const double cy = art.frameHeight / 2;
    cairo_move_to(p.cr(), cx + 3 * direction, cy);
    cairo_line_to(p.cr(), cx - 2.5 * direction, cy - 3.5);
    cairo_line_to(p.cr(), cx - 2.5 * direction, cy + 3.5);
    cairo_close_path(p.cr());
    p.setColour(pressed ? kOrangeLight : kLabel);
    cairo_fill(p.cr());
}

void drawProgramDown(const Painter& p, const ControlArt& art, int frame, int) { arrowButton(p, art, frame, -1); }
void drawProgramUp(const Painter& p, const ControlArt& art, int frame, int) { arrowButton(p, art, frame, 1); }

void drawSlider(const Painter& p, const ControlArt& art, int, int) {
    // The handle is a square of width × width, with the frame and frame count ignored.
    const double s = art.width;
    p.fillRounded(0, 0, s, s, 2.5, {0.02, 0.02, 0.03});
    p.fillRoundedGradient(0.7, 0.7, s - 1.4, s - 1.4, 2, {0.80, 0.78, 0.74}, {0.47, 0.46, 0.44});
    circle(p, s / 2, s / 2, 1.6);
    p.setColour(kOrange);
    cairo_fill(p.cr());
}

void drawLed(const Painter& p, const ControlArt& art, int frame, int) {
    // Centre and radii all come from the width; the glow reaches the edge, and the dot is 55% of
    // that.
    const double c = art.width / 2;
    if (frame == 1) glow(p, c, c, c, kOrange);
    circle(p, c, c, c * 0.55);
    p.setColour(frame == 1 ? kOrangeLight : Colour{0.23, 0.13, 0.08});
    cairo_fill(p.cr());
    circle(p, c, c, c * 0.55);
    p.setColour({0, 0, 0, 0.7});
    cairo_set_line_width(p.cr(), 0.8);
    cairo_stroke(p.cr());
}

// The step editor's screen; the editor draws the bars over it.
void drawStepScreen(const Painter& p, const ControlArt& art, int, int) {
    const double w = art.width;
    const double h = art.frameHeight;
    p.fillRounded(0, 0, w, h, 3, kInset);
    p.strokeRounded(0, 0, w, h, 3, kSectionEdge, 1);
    cairo_set_line_width(p.cr(), 0.6);
    // Three lines at quarter heights; the middle one, i == 2, is twice as bright.
    for (int i = 1; i < 4; ++i) {
        p.setColour({1, 1, 1, i == 2 ? 0.10 : 0.05});
        cairo_move_to(p.cr(), 2, h * i / 4.0);
        cairo_line_to(p.cr(), w - 2, h * i / 4.0);
        cairo_stroke(p.cr());
    }
}

// Keys. The white ones leave room where a black key sits over them, so their
// shapes differ by where the black keys are: on the right (C, F), on both
// sides (D, G, A), on the left (E, B), or nowhere (the top C).
constexpr double kWhiteWidth = 24;
// A black key spans x 17..31 over a 24 px white key, so it overhangs the next white key by 7 px.
// The notches reach kBlackDepth + 1 = 97 px down.
constexpr double kBlackWidth = 14;
constexpr double kBlackOffset = 17;  // from the left edge of the white key below it
constexpr double kBlackDepth = 96;

void whiteKey(const Painter& p, const ControlArt& art, int frame, bool notchLeft, bool notchRight) {
    cairo_t* cr = p.cr();
    const double w = art.width;
    const double h = art.frameHeight;
    // A left notch starts the narrow top at 17 + 14 − 24 = 7 px; a right notch ends it at 17 px.
    const double left = notchLeft ? kBlackOffset + kBlackWidth - kWhiteWidth : 0;
    const double right = notchRight ? kBlackOffset : w;
    // The outline runs along the narrow top, down to the notch depth, out to the full width, round
    // the two 3 px bottom corners and back. The 0.5 px offsets put the 1 px stroke on pixel
    // centres.
    cairo_new_path(cr);
    cairo_move_to(cr, left + 0.5, 0);
    cairo_line_to(cr, right - 0.5, 0);
    cairo_line_to(cr, right - 0.5, kBlackDepth + 1);
    cairo_line_to(cr, w - 0.5, kBlackDepth + 1);
    cairo_line_to(cr, w - 0.5, h - 3);
    cairo_arc(cr, w - 3.5, h - 3.5, 3, 0, M_PI / 2);
    cairo_arc(cr, 3.5, h - 3.5, 3, M_PI / 2, M_PI);
    cairo_line_to(cr, 0.5, kBlackDepth + 1);
    cairo_line_to(cr, left + 0.5, kBlackDepth + 1);
    cairo_close_path(cr);
    const bool down = frame == 1;
    // A pressed key uses orange tones and a raised one light greys. Past 85% of the height the
    // colour drops to 85% of the bottom tone, which darkens the front lip.
    cairo_pattern_t* face = cairo_pattern_create_linear(0, 0, 0, h);
    const Colour top = down ? Colour{1.0, 0.78, 0.60} : Colour{0.80, 0.79, 0.76};
    const Colour bottom = down ? Colour{1.0, 0.62, 0.36} : Colour{0.97, 0.96, 0.93};
    cairo_pattern_add_color_stop_rgb(face, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(face, 0.85, bottom.r, bottom.g, bottom.b);
    cairo_pattern_add_color_stop_rgb(face, 1, bottom.r * 0.85, bottom.g * 0.85, bottom.b * 0.85);
    cairo_set_source(cr, face);
    // fill_preserve keeps the path so the same outline is then stroked.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(face);
    p.setColour({0.05, 0.05, 0.06, 0.9});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void drawWhiteRight(const Painter& p, const ControlArt& a, int f, int) { whiteKey(p, a, f, false, true); }
void drawWhiteBoth(const Painter& p, const ControlArt& a, int f, int) { whiteKey(p, a, f, true, true); }
void drawWhiteLeft(const Painter& p, const ControlArt& a, int f, int) { whiteKey(p, a, f, true, false); }
void drawWhiteWhole(const Painter& p, const ControlArt& a, int f, int) { whiteKey(p, a, f, false, false); }

void drawBlackKey(const Painter& p, const ControlArt& art, int frame, int) {
    const double w = art.width;
    const double h = art.frameHeight;
    const bool down = frame == 1;
    // The outline starts 3 px above the frame, so only its bottom corners look rounded. A pressed
    // face reaches to 2.5 px from the bottom instead of 5, and it is orange.
    p.fillRounded(0, -3, w, h + 3, 2.5, {0.02, 0.02, 0.02});
    p.fillRoundedGradient(1.5, 0, w - 3, h - (down ? 2.5 : 5), 2, down ? Colour{0.55, 0.22, 0.02} : Colour{0.13, 0.13, 0.14},
                          down ? Colour{1.0, 0.42, 0.05} : Colour{0.27, 0.27, 0.29});
}

void drawCloseButton(const Painter& p, const ControlArt& art, int frame, int) {
    const bool pressed = frame == 1;
    buttonBody(p, art.width, art.frameHeight, pressed);
    cairo_t* cr = p.cr();
    // The cross is centred on width / 2 on both axes, so the art is taken to be square; each arm
    // spans 7 px.
    const double c = art.width / 2;
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    p.setColour(pressed ? kOrangeLight : kLabel);
    cairo_move_to(cr, c - 3.5, c - 3.5);
    cairo_line_to(cr, c + 3.5, c + 3.5);
    cairo_move_to(cr, c + 3.5, c - 3.5);
    cairo_line_to(cr, c - 3.5, c + 3.5);
    cairo_stroke(cr);
}

// The product's name, which opens the credits.
void drawWordmark(const Painter& p, const ControlArt& art, int frame, int) {
    const bool open = frame == 1;
    const double cy = art.frameHeight / 2;
    const double size = 17;
    // The word's measured width places the "2" 7 px after it and sets the underline to that width
    // plus 17. The underline is full orange when open and 55% opaque otherwise.
    const double orvalis = p.textWidth("ORVALIS", size, Weight::Bold, 2.2);
    p.drawText("ORVALIS", 2, cy, size, Weight::Bold, open ? kOrangeLight : kLabel, 2.2);
    p.drawText("2", 2 + orvalis + 7, cy, size, Weight::Bold, kOrange);
    cairo_set_line_width(p.cr(), 1);
    p.setColour(open ? kOrange : Colour{kOrange.r, kOrange.g, kOrange.b, 0.55});
    cairo_move_to(p.cr(), 2, art.frameHeight - 2.5);
    cairo_line_to(p.cr(), 2 + orvalis + 17, art.frameHeight - 2.5);
    cairo_stroke(p.cr());
}

// Credits logos: a plate with an emblem and a name, lit while pressed.
void logoPlate(const Painter& p, const ControlArt& art, int frame, std::string_view name, std::string_view line) {
    const bool pressed = frame == 1;
    const double w = art.width;
    const double h = art.frameHeight;
    p.fillRoundedGradient(0, 0, w, h, 5, {0.16, 0.17, 0.19}, {0.10, 0.11, 0.12});
    p.strokeRounded(0, 0, w, h, 5, pressed ? kOrange : kSectionEdge, 1);
    // Both texts are centred 14 px right of the middle, which leaves room on the left for the
    // emblem drawn at x = 22.
    p.drawTextCentred(name, w / 2 + 14, h / 2 - 6, 11, Weight::Bold, pressed ? kOrangeLight : kLabel, 1.0);
    p.drawTextCentred(line, w / 2 + 14, h / 2 + 9, 8.5, Weight::Regular, kDim);
}

void emblemAt(const Painter& p, double cx, double cy, int kind) {
    cairo_t* cr = p.cr();
    cairo_set_line_width(cr, 1.8);
    p.setColour(kOrange);
    // Kinds 0 to 2 pick an emblem; any other value draws the three bars.
    switch (kind) {
        case 0:  // rings
            circle(p, cx, cy, 9);
            cairo_stroke(cr);
            circle(p, cx, cy, 4);
            cairo_fill(cr);
            break;
        case 1:  // a wave
            cairo_move_to(cr, cx - 10, cy);
            // Points 1 px apart over 20 px with sin(i × π / 5), so i from 0 to 20 covers 4π: two
            // full waves, 7 px high.
            for (int i = 0; i <= 20; ++i) cairo_line_to(cr, cx - 10 + i, cy - 7 * std::sin(i * M_PI / 5));
            cairo_stroke(cr);
            break;
        case 2:  // a diamond
            cairo_move_to(cr, cx, cy - 10);
            cairo_line_to(cr, cx + 10, cy);
            cairo_line_to(cr, cx, cy + 10);
            cairo_line_to(cr, cx - 10, cy);
            cairo_close_path(cr);
            cairo_stroke(cr);
            break;
        default:  // a brush stroke of three bars
            for (int i = 0; i < 3; ++i) {
                cairo_move_to(cr, cx - 8 + i * 8, cy + 9);
                cairo_line_to(cr, cx - 4 + i * 8, cy - 9);
            }
            cairo_stroke(cr);
            break;
    }
}

template <int Kind>
void drawLogo(const Painter& p, const ControlArt& art, int frame, int) {
    // Kind indexes both arrays, so only drawLogo<0> to drawLogo<3> stay in bounds, and those are
    // the four in kArt.
    static constexpr const char* names[] = {"TARNOVELLE", "Vx ENGINE", "QUORVANTA", "HALDEN ORR"};
    static constexpr const char* lines[] = {"instruments", "sound engine", "studio", "artwork"};
    logoPlate(p, art, frame, names[Kind], lines[Kind]);
    emblemAt(p, 22, art.frameHeight / 2, Kind);
}

// The MIDI-learn panel: what to do while learning.
// The learn panel's fields sit where the control looks for clicks and draws
// its texts: the parameter's name (3..209, 20..45), the controller, which
// opens the list (66..204, 53..74), and the assign button (65..97, 84..100).
void drawMidiLearn(const Painter& p, const ControlArt& art, int, int) {
    const double w = art.width;
    const double h = art.frameHeight;
    const Colour field{0.05, 0.05, 0.06};
    const Colour fieldEdge{0.55, 0.57, 0.62, 0.45};
    p.fillRoundedGradient(0, 0, w, h, 5, {0.14, 0.15, 0.17}, {0.09, 0.10, 0.11});
    p.strokeRounded(0, 0, w, h, 5, kOrange, 1.2);
    glow(p, 12, 10, 6, kOrange);
    circle(p, 12, 10, 2.5);
    p.setColour(kOrangeLight);
    cairo_fill(p.cr());
    p.drawText("MIDI LEARN", 22, 10, 9, Weight::Bold, kOrange, 1.2);
    // Rectangles are given as x, y, width and height. 3 + 206 = 209 and 20 + 25 = 45 give the name
    // field's bounds, so these numbers and the control's click areas have to change together.
    p.fillRounded(3, 20, 206, 25, 3, field);
    p.strokeRounded(3, 20, 206, 25, 3, fieldEdge, 1);
    p.drawText("Controller", 10, 63.5, 9, Weight::Regular, kLabel);
    p.fillRounded(66, 53, 138, 21, 3, field);
    p.strokeRounded(66, 53, 138, 21, 3, fieldEdge, 1);
    p.fillRounded(65, 84, 32, 16, 3, kOrange);
    p.drawTextCentred("SET", 81, 92, 8, Weight::Bold, {0.05, 0.05, 0.06}, 0.6);
    p.drawText("Assign", 10, 92, 9, Weight::Regular, kLabel);
    p.drawText("or move a controller", 104, 92, 8, Weight::Regular, kLabel);
}

// Lookups match these file names exactly. The key entries reuse kWhiteWidth, kBlackWidth and
// kBlackDepth, so their frames fit the notch geometry used in the drawing.
const std::vector<ControlArt> kArt = {
    {"Knob.png", 30, 30, 0, drawKnob},
    {"Bender.png", 16, 30, 0, drawBender},
    {"But_B.png", 22, 18, 2, drawToggle},
    {"But_M.png", 18, 14, 2, drawPush},
    {"But_W.png", 64, 16, 2, drawTab},
    {"Menu.png", 36, 16, 2, drawMenuButton},
    {"Banks.png", 36, 16, 2, drawBanksButton},
    {"PrgD.png", 16, 16, 2, drawProgramDown},
    {"PrgU.png", 16, 16, 2, drawProgramUp},
    {"Slider.png", 12, 12, 1, drawSlider},
    {"SyncLed.png", 10, 10, 2, drawLed},
    {"Multi_Lev.png", 192, 30, 1, drawStepScreen},
    {"KeyW.png", kWhiteWidth, 150, 2, drawWhiteWhole},
    {"KeyWR.png", kWhiteWidth, 150, 2, drawWhiteRight},
    {"KeyWM.png", kWhiteWidth, 150, 2, drawWhiteBoth},
    {"KeyWL.png", kWhiteWidth, 150, 2, drawWhiteLeft},
    {"KeyB.png", kBlackWidth, kBlackDepth, 2, drawBlackKey},
    {"Credits_But.png", 132, 26, 2, drawWordmark},
    {"CreditsClose.png", 16, 16, 2, drawCloseButton},
    {"Tarno_Logo.png", 140, 56, 2, drawLogo<0>},
    {"Vx_Logo.png", 140, 56, 2, drawLogo<1>},
    {"Quorvanta_Logo.png", 140, 56, 2, drawLogo<2>},
    {"Halden_Orr_Logo.png", 140, 56, 2, drawLogo<3>},
    {"AsnMidiCC.png", 212, 114, 1, drawMidiLearn},
};

}  // namespace

// Returns the static table by reference; it lives for the whole program.
const std::vector<ControlArt>& controlArt() { return kArt; }

// A linear scan with an exact, case-sensitive comparison: the first entry with the name wins, and
// nullptr means no entry has it.
const ControlArt* findControlArt(std::string_view name) {
    for (const ControlArt& art : kArt) {
        if (name == art.name) return &art;
    }
    return nullptr;
}

}  // namespace art
