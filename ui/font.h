// Text in a TrueType font (stb_truetype). A FontFace holds the font file; a
// Font is that face at one pixel size with its rendered glyphs cached.
// Glyphs are not hinted and pens stand on whole pixels, so every build draws
// the same pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/geometry.h"
#include "ui/stb.h"

namespace ui {

class FontFace {
public:
    // The font file's bytes must outlive the face. Null when they are not a font.
    static std::shared_ptr<FontFace> load(std::span<const uint8_t> file);
    const stbtt_fontinfo& info() const { return info_; }

private:
    stbtt_fontinfo info_{};
};

class Font {
public:
    struct Glyph {
        int left = 0;   // from the pen to the glyph's first column
        int top = 0;    // from the baseline to its first row (negative: above)
        int width = 0;
        int height = 0;
        float advance = 0.0f;
        std::vector<uint8_t> coverage;
    };

    // `size`: the em height in pixels, as a font size in points at 72 dpi.
    Font(std::shared_ptr<const FontFace> face, float size);

    float size() const { return size_; }
    int ascent() const { return ascent_; }
    int descent() const { return descent_; }  // below the baseline, positive
    int lineHeight() const { return lineHeight_; }
    int textWidth(std::string_view utf8) const;
    const Glyph& glyph(uint32_t codepoint) const;
    // Kerning between two characters, in pixels.
    float kerning(uint32_t first, uint32_t second) const;

private:
    std::shared_ptr<const FontFace> face_;
    float size_;
    float scale_ = 0.0f;
    int ascent_ = 0;
    int descent_ = 0;
    int lineHeight_ = 0;
    mutable std::unordered_map<uint32_t, Glyph> glyphs_;
};

// Reads one UTF-8 character at `position` and moves past it; invalid bytes read as '?'.
uint32_t nextCodepoint(std::string_view text, std::size_t& position);

}  // namespace ui
