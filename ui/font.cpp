/*
 * Loads a TrueType face with stb_truetype and scales it to one pixel size in Font. Glyph metrics
 * and coverage bitmaps are rendered on first request and kept in glyphs_, so each code point is
 * rasterised at most once per Font. textWidth uses the same pen, kerning and advance steps as
 * DrawContext::drawTextAt, so measured widths match the drawn text. nextCodepoint decodes UTF-8
 * for both of them.
 */
#include "ui/font.h"

#include <cmath>

namespace ui {

std::shared_ptr<FontFace> FontFace::load(std::span<const uint8_t> file) {
    if (file.size() < 12) return nullptr;
    auto face = std::make_shared<FontFace>();
    const int offset = stbtt_GetFontOffsetForIndex(file.data(), 0);
    // Only the first font in the file is used; stb_truetype keeps pointing into file, so those
    // bytes must outlive the face.
    if (offset < 0 || stbtt_InitFont(&face->info_, file.data(), offset) == 0) return nullptr;
    return face;
}

Font::Font(std::shared_ptr<const FontFace> face, float size) : face_(std::move(face)), size_(size) {
    if (!face_ || size <= 0.0f) return;
    const stbtt_fontinfo& info = face_->info();
    scale_ = stbtt_ScaleForMappingEmToPixels(&info, size);
    int ascent = 0;
    int descent = 0;
    int lineGap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &lineGap);
    ascent_ = static_cast<int>(std::ceil(ascent * scale_));
    // The font's descent is negative, so it is negated; rounding both up keeps whole glyphs inside
    // ascent plus descent.
    descent_ = static_cast<int>(std::ceil(-descent * scale_));
    lineHeight_ = ascent_ + descent_ + static_cast<int>(std::floor(lineGap * scale_ + 0.5f));
}

const Font::Glyph& Font::glyph(uint32_t codepoint) const {
    auto found = glyphs_.find(codepoint);
    if (found != glyphs_.end()) return found->second;
    // The entry is inserted before filling, so a glyph that cannot be rendered is cached empty and
    // never retried.
    Glyph& glyph = glyphs_[codepoint];
    if (!face_ || scale_ <= 0.0f) return glyph;
    const stbtt_fontinfo& info = face_->info();
    // A code point the font lacks gets glyph index 0, which is the font's missing-character glyph.
    const int index = stbtt_FindGlyphIndex(&info, static_cast<int>(codepoint));
    int advance = 0;
    int bearing = 0;
    stbtt_GetGlyphHMetrics(&info, index, &advance, &bearing);
    glyph.advance = advance * scale_;
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    stbtt_GetGlyphBitmapBox(&info, index, scale_, scale_, &x0, &y0, &x1, &y1);
    glyph.left = x0;
    glyph.top = y0;
    glyph.width = x1 - x0;
    glyph.height = y1 - y0;
    // Glyphs with an empty box, such as a space, keep their advance but store no coverage;
    // drawTextAt's loops then do nothing for them.
    if (glyph.width > 0 && glyph.height > 0) {
        glyph.coverage.resize(static_cast<std::size_t>(glyph.width) * glyph.height);
        stbtt_MakeGlyphBitmap(&info, glyph.coverage.data(), glyph.width, glyph.height, glyph.width, scale_, scale_,
                              index);
    }
    return glyph;
}

float Font::kerning(uint32_t first, uint32_t second) const {
    if (!face_) return 0.0f;
    return stbtt_GetCodepointKernAdvance(&face_->info(), static_cast<int>(first), static_cast<int>(second)) * scale_;
}

int Font::textWidth(std::string_view utf8) const {
    float pen = 0.0f;
    uint32_t previous = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const uint32_t c = nextCodepoint(utf8, i);
        if (previous != 0) pen += kerning(previous, c);
        pen += glyph(c).advance;
        previous = c;
    }
    // Rounded up so the measured width never falls short of the drawn text.
    return static_cast<int>(std::ceil(pen));
}

uint32_t nextCodepoint(std::string_view text, std::size_t& position) {
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t first = byte(position++);
    if (first < 0x80) return first;
    // The lead byte gives the number of continuation bytes; a stray continuation byte (0x80 to
    // 0xBF) gets -1.
    int extra = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : -1;
    // Invalid or cut-off sequences become '?' after consuming only the lead byte.
    if (extra < 0 || position + extra > text.size()) return '?';
    // Keeps the payload bits of the lead byte: mask 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra bytes.
    // For C3 A9 this gives 3, then (3 << 6) | 0x29 = 0xE9.
    uint32_t c = first & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        const uint8_t next = byte(position);
        if ((next & 0xC0) != 0x80) return '?';
        c = c << 6 | (next & 0x3F);
        ++position;
    }
    return c;
}

}  // namespace ui
