/*
 * Wraps cairo and FreeType for the art tool. loadFonts opens two font files into FreeType faces
 * and cairo faces kept in file-scope state that every Painter shares, so it must run before any
 * text call, and releaseFonts must run after the last one. Each Painter owns an ARGB surface of
 * the scaled pixel size and a context already scaled, so callers draw in SD units and one drawing
 * serves every size. png encodes the surface through a callback that appends to a byte vector.
 */
#include "tools/art/painter.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace art {
namespace {

// Index 0 holds the regular face and index 1 the bold face, matching selectFont.
FT_Library freetype = nullptr;
cairo_font_face_t* faces[2] = {nullptr, nullptr};
FT_Face ftFaces[2] = {nullptr, nullptr};

// Stops the tool if the file cannot be read. The cairo face made over the FreeType face does not
// own it, which is why releaseFonts frees both.
cairo_font_face_t* loadFace(const std::string& file, FT_Face& ftFace) {
    if (FT_New_Face(freetype, file.c_str(), 0, &ftFace) != 0) {
        std::fprintf(stderr, "make_editor_art: cannot read the font %s\n", file.c_str());
        std::exit(1);
    }
    return cairo_ft_font_face_create_for_ft_face(ftFace, 0);
}

// cairo's PNG write callback: the closure is the byte vector that png passes in.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

void loadFonts(const std::string& regularFile, const std::string& boldFile) {
    FT_Init_FreeType(&freetype);
    faces[0] = loadFace(regularFile, ftFaces[0]);
    faces[1] = loadFace(boldFile, ftFaces[1]);
}

void releaseFonts() {
    // Each cairo face is destroyed before the FreeType face it refers to, and the library is freed
    // last.
    for (int i = 0; i < 2; ++i) {
        cairo_font_face_destroy(faces[i]);
        FT_Done_Face(ftFaces[i]);
    }
    FT_Done_FreeType(freetype);
}

// The pixel size is rounded: 45 SD at 1.5 gives 67.5, and lround makes it 68.
Painter::Painter(double widthSD, double heightSD, double scale)
    : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::lround(widthSD * scale)),
                                          static_cast<int>(std::lround(heightSD * scale)))),
      cr_(cairo_create(surface_)),
      scale_(scale) {
    // Scaling the context makes every later coordinate, line width and font size an SD unit.
    cairo_scale(cr_, scale, scale);
    // Unhinted outlines: the same text at every size, only finer.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);
}

Painter::~Painter() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

void Painter::setColour(const Colour& c) const { cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a); }

void Painter::roundedRect(double x, double y, double w, double h, double radius) const {
    // The radius is limited to half the shorter side so the corner arcs never cross: a radius of 5
    // on a 6-tall box becomes 3.
    const double r = std::min(radius, std::min(w, h) / 2);
    // A new sub-path keeps the box from being joined to the current point by a line.
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr_, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr_, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr_, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr_);
}

void Painter::fillRounded(double x, double y, double w, double h, double radius, const Colour& c) const {
    roundedRect(x, y, w, h, radius);
    setColour(c);
    cairo_fill(cr_);
}

void Painter::strokeRounded(double x, double y, double w, double h, double radius, const Colour& c,
                            double width) const {
    // Inset by half the line width so the stroke lies inside the box: a 1-wide stroke on 0, 0,
    // 100, 20 traces 0.5, 0.5, 99, 19.
    roundedRect(x + width / 2, y + width / 2, w - width, h - width, radius);
    setColour(c);
    cairo_set_line_width(cr_, width);
    cairo_stroke(cr_);
}

void Painter::fillRoundedGradient(double x, double y, double w, double h, double radius, const Colour& top,
                                  const Colour& bottom) const {
    // The gradient runs from y to y + h in user space, so its stops follow the box rather than the
    // surface.
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, y, 0, y + h);
    cairo_pattern_add_color_stop_rgba(gradient, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(gradient, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    roundedRect(x, y, w, h, radius);
    cairo_set_source(cr_, gradient);
    cairo_fill(cr_);
    cairo_pattern_destroy(gradient);
}

void Painter::selectFont(double size, Weight weight) const {
    cairo_set_font_face(cr_, faces[weight == Weight::Bold ? 1 : 0]);
    cairo_set_font_size(cr_, size);
}

double Painter::textWidth(std::string_view text, double size, Weight weight, double tracking) const {
    selectFont(size, weight);
    const std::string s(text);
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, s.c_str(), &extents);
    // Tracking is added between characters, not after the last one: three characters with tracking
    // 1.2 add 2.4, and an empty string adds nothing.
    return extents.x_advance + tracking * (s.empty() ? 0 : static_cast<double>(s.size() - 1));
}

void Painter::drawText(std::string_view text, double x, double centreY, double size, Weight weight,
                       const Colour& c, double tracking) const {
    selectFont(size, weight);
    setColour(c);
    // With size 10 and centreY 20, the cap height is 7.2 and the baseline is 23.6.
    const double capHeight = size * 0.72;  // Liberation Sans capitals stand 0.72 em
    const double baseline = centreY + capHeight / 2;
    if (tracking == 0) {
        cairo_move_to(cr_, x, baseline);
        cairo_show_text(cr_, std::string(text).c_str());
        return;
    }
    // Each char is drawn on its own and the pen moves by that char's advance plus the tracking,
    // which matches how textWidth totals it.
    double pen = x;
    for (char ch : text) {
        const char glyph[2] = {ch, '\0'};
        cairo_move_to(cr_, pen, baseline);
        cairo_show_text(cr_, glyph);
        cairo_text_extents_t extents;
        cairo_text_extents(cr_, glyph, &extents);
        pen += extents.x_advance + tracking;
    }
}

void Painter::drawTextCentred(std::string_view text, double centreX, double centreY, double size, Weight weight,
                              const Colour& c, double tracking) const {
    // The left edge is centreX minus half the width measured with the same size, weight and
    // tracking.
    drawText(text, centreX - textWidth(text, size, weight, tracking) / 2, centreY, size, weight, c, tracking);
}

std::vector<uint8_t> Painter::png() const {
    // The surface is flushed so that any pending drawing is in its pixels before they are encoded.
    cairo_surface_flush(surface_);
    std::vector<uint8_t> bytes;
    cairo_surface_write_to_png_stream(surface_, appendBytes, &bytes);
    return bytes;
}

}  // namespace art
