/*
 * Draws into an opaque framebuffer with every write limited to clip_. Rectangles and images are
 * blended pixel by pixel; polygons, strokes and ellipses are first turned into a CoverageMask
 * sized by maskAreaOf and then filled by fillMask; text is blitted from the Font's cached glyph
 * coverage. All paths end in blend, which mixes straight-alpha colours with rounded 0..255
 * arithmetic and always writes an opaque pixel. ClipScope narrows clip_ temporarily, and drawText
 * relies on it to keep text inside its box.
 */
#include "ui/draw_context.h"

#include <algorithm>
#include <cmath>

#include "ui/coverage_mask.h"

namespace ui {

namespace {

// (a * b + 127) / 255 for a, b in 0..255, exactly.
inline unsigned multiply255(unsigned a, unsigned b) {
    // For example 128 * 255 gives t = 32768, then (32768 + 128) >> 8 = 128, so multiplying by 255
    // returns the other value unchanged.
    const unsigned t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

inline uint32_t blend(uint32_t destination, uint32_t source, unsigned alpha) {
    if (alpha == 0) return destination;
    // The alpha byte is forced to 0xFF on every path. Each channel's two rounded terms are at most
    // alpha and 255 - alpha, so their sum never spills into the next byte.
    if (alpha == 255) return source | 0xFF000000u;
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const unsigned s = (source >> shift) & 0xFF;
        const unsigned d = (destination >> shift) & 0xFF;
        out |= (multiply255(s, alpha) + multiply255(d, 255 - alpha)) << shift;
    }
    return out;
}

// A disc at the joint of two strokes fills the notch between them.
void addJoint(CoverageMask& mask, PointF at, float radius) {
    PointF circle[kCirclePoints];
    circlePolygon(at, radius, radius, circle);
    mask.addPositivePolygon(circle);
}

}  // namespace

// Limiting the clip to the framebuffer keeps every row and column touched inside the pixel buffer.
DrawContext::DrawContext(Framebuffer& target, Rect clip) : target_(target), clip_(clip.intersect(target.bounds())) {}

void DrawContext::blendPixel(uint32_t& pixel, Color color, unsigned coverage) {
    // Colour alpha is scaled by coverage: alpha 128 at coverage 255 blends at 128, and at coverage
    // 128 at 64.
    pixel = blend(pixel, packPixel(color), multiply255(color.a, coverage));
}

void DrawContext::fillRect(const Rect& rect, Color color) {
    const Rect area = rect.intersect(clip_);
    if (area.empty() || color.a == 0) return;
    for (int y = area.top; y < area.bottom; ++y) {
        uint32_t* row = target_.row(y);
        for (int x = area.left; x < area.right; ++x) blendPixel(row[x], color, 255);
    }
}

void DrawContext::frameRect(const Rect& rect, Color color, int lineWidth) {
    if (rect.empty() || lineWidth <= 0) return;
    const int w = std::min(lineWidth, std::min(rect.width(), rect.height()));
    fillRect({rect.left, rect.top, rect.right, rect.top + w}, color);
    fillRect({rect.left, rect.bottom - w, rect.right, rect.bottom}, color);
    // The side bands run from below the top band to above the bottom band, so they never repeat
    // the corners.
    fillRect({rect.left, rect.top + w, rect.left + w, rect.bottom - w}, color);
    fillRect({rect.right - w, rect.top + w, rect.right, rect.bottom - w}, color);
}

void DrawContext::drawBitmap(const Bitmap& bitmap, const Rect& source, Point at, uint8_t opacity) {
    const Rect inImage = source.intersect({0, 0, bitmap.width(), bitmap.height()});
    if (inImage.empty()) return;
    // Keeps the image's offset inside source: with source.left = -2 and at.x = 10, image column 0
    // lands at x = 12, and dx = -12 maps that screen column back to it.
    const Rect placed = inImage.offset(at.x - source.left, at.y - source.top);
    const Rect area = placed.intersect(clip_);
    if (area.empty()) return;
    const int dx = inImage.left - placed.left;
    const int dy = inImage.top - placed.top;
    for (int y = area.top; y < area.bottom; ++y) {
        uint32_t* row = target_.row(y);
        const uint32_t* from = bitmap.row(y + dy);
        for (int x = area.left; x < area.right; ++x) {
            const uint32_t s = from[x + dx];
            row[x] = blend(row[x], s, multiply255(s >> 24, opacity));
        }
    }
}

void DrawContext::drawBitmapRotated(const Bitmap& bitmap, const Rect& source, PointF centre, float cosine,
                                    float sine) {
    const Rect inImage = source.intersect({0, 0, bitmap.width(), bitmap.height()});
    if (inImage.empty()) return;
    const float halfW = inImage.width() * 0.5f;
    const float halfH = inImage.height() * 0.5f;
    // Half the diagonal, rounded up, bounds where any turned corner can reach, so the square area
    // around centre holds the whole image.
    const float reach = std::ceil(std::sqrt(halfW * halfW + halfH * halfH));
    const Rect area = Rect{static_cast<int>(std::floor(centre.x - reach)), static_cast<int>(std::floor(centre.y - reach)),
                           static_cast<int>(std::ceil(centre.x + reach)), static_cast<int>(std::ceil(centre.y + reach))}
                          .intersect(clip_);
    const auto sample = [&](int x, int y) -> uint32_t {
        // Texels outside the source read as fully transparent, so the turned image's edges fade
        // out instead of repeating.
        if (x < 0 || y < 0 || x >= inImage.width() || y >= inImage.height()) return 0;
        return bitmap.row(inImage.top + y)[inImage.left + x];
    };
    for (int y = area.top; y < area.bottom; ++y) {
        uint32_t* row = target_.row(y);
        for (int x = area.left; x < area.right; ++x) {
            // Back from the screen into the image: turn the other way.
            const float px = x + 0.5f - centre.x;
            const float py = y + 0.5f - centre.y;
            // Subtracting 0.5 aligns pixel centres, so a screen pixel centre maps exactly onto an
            // image pixel centre when there is no rotation.
            const float u = px * cosine + py * sine + halfW - 0.5f;
            const float v = -px * sine + py * cosine + halfH - 0.5f;
            const int u0 = static_cast<int>(std::floor(u));
            const int v0 = static_cast<int>(std::floor(v));
            // Fractions in 1/256 steps; the four weights always sum to 65536. At u = 3.25 and a
            // whole v, fu = 64, which takes 3/4 from column 3 and 1/4 from column 4.
            const auto fu = static_cast<unsigned>((u - u0) * 256.0f);
            const auto fv = static_cast<unsigned>((v - v0) * 256.0f);
            unsigned channel[4] = {};
            const uint32_t corners[4] = {sample(u0, v0), sample(u0 + 1, v0), sample(u0, v0 + 1), sample(u0 + 1, v0 + 1)};
            const unsigned weights[4] = {(256 - fu) * (256 - fv), fu * (256 - fv), (256 - fu) * fv, fu * fv};
            for (int k = 0; k < 4; ++k) {
                const unsigned a = corners[k] >> 24;
                // Colours are weighted by their alpha so transparent texels add no colour; the
                // largest product, 255 * 255 * 65536, still fits in 32 bits.
                for (int c = 0; c < 3; ++c) channel[c] += ((corners[k] >> (8 * c)) & 0xFF) * a * weights[k] >> 8;
                channel[3] += a * weights[k] >> 8;
            }
            const unsigned alpha = channel[3] >> 8;
            if (alpha == 0) continue;
            uint32_t s = 0;
            // Dividing by the summed alpha removes the alpha weighting again; the min guards
            // against rounding pushing a channel above 255.
            for (int c = 0; c < 3; ++c) s |= std::min(channel[c] / channel[3], 255u) << (8 * c);
            row[x] = blend(row[x], s, std::min(alpha, 255u));
        }
    }
}

Rect DrawContext::maskAreaOf(std::span<const PointF> points, float margin) const {
    if (points.empty()) return {};
    float left = points[0].x, right = points[0].x, top = points[0].y, bottom = points[0].y;
    for (const PointF& p : points) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    // Rounds outward with one more column and row than the rounded-up extent, then clips, so a
    // mask never covers pixels outside clip_.
    const Rect bounds{static_cast<int>(std::floor(left - margin)), static_cast<int>(std::floor(top - margin)),
                      static_cast<int>(std::ceil(right + margin)) + 1, static_cast<int>(std::ceil(bottom + margin)) + 1};
    return bounds.intersect(clip_);
}

void DrawContext::fillMask(const CoverageMask& mask, Color color) {
    const Rect& area = mask.area();
    for (int y = area.top; y < area.bottom; ++y) {
        // One row buffer is reused for every row and call, so filling allocates only when a mask
        // is wider than any before.
        mask.coverageOfRow(y, rowCoverage_);
        uint32_t* row = target_.row(y);
        for (int x = area.left; x < area.right; ++x) {
            const unsigned coverage = rowCoverage_[x - area.left];
            if (coverage != 0) blendPixel(row[x], color, coverage);
        }
    }
}

void DrawContext::fillPolygon(std::span<const PointF> points, Color color) {
    const Rect area = maskAreaOf(points, 0.0f);
    if (area.empty() || color.a == 0) return;
    CoverageMask mask(area);
    mask.addPolygon(points);
    fillMask(mask, color);
}

void DrawContext::strokePolyline(std::span<const PointF> points, float width, Color color, bool closed) {
    const float half = width * 0.5f;
    const Rect area = maskAreaOf(points, half + 1.0f);
    // Returning here before segments is computed keeps points.size() - 1 from wrapping when there
    // are fewer than two points.
    if (area.empty() || points.size() < 2 || color.a == 0 || width <= 0.0f) return;
    CoverageMask mask(area);
    const std::size_t segments = closed ? points.size() : points.size() - 1;
    for (std::size_t i = 0; i < segments; ++i) {
        const PointF a = points[i];
        const PointF b = points[(i + 1) % points.size()];
        const float dx = b.x - a.x;
        const float dy = b.y - a.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        if (length <= 0.0f) continue;
        // The normal is perpendicular to the segment with length half: from (0,0) to (10,0) at
        // width 4 it is (0, 2), giving the rectangle (0,2), (10,2), (10,-2), (0,-2). Ends stay
        // flat with no caps.
        const float nx = -dy / length * half;
        const float ny = dx / length * half;
        const PointF quad[4] = {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}};
        mask.addPositivePolygon(quad);
        // Discs are added only where two segments meet, including the closing joint, and only for
        // strokes wider than 1.5 pixels.
        if (half > 0.75f && (closed || i + 1 < segments)) addJoint(mask, b, half);
    }
    fillMask(mask, color);
}

void DrawContext::drawLine(PointF from, PointF to, float width, Color color) {
    const PointF points[2] = {from, to};
    // Two points with closed false make one segment and no joints: a plain rectangle.
    strokePolyline(points, width, color);
}

void DrawContext::fillEllipse(PointF centre, float radiusX, float radiusY, Color color) {
    PointF outline[kCirclePoints];
    circlePolygon(centre, radiusX, radiusY, outline);
    fillPolygon(outline, color);
}

void DrawContext::frameEllipse(PointF centre, float radiusX, float radiusY, float width, Color color) {
    PointF outer[kCirclePoints];
    PointF inner[kCirclePoints];
    const float half = width * 0.5f;
    circlePolygon(centre, radiusX + half, radiusY + half, outer);
    // The inner radius stops at 0, so a ring wider than twice the radius becomes a filled ellipse.
    circlePolygon(centre, std::max(radiusX - half, 0.0f), std::max(radiusY - half, 0.0f), inner);
    const Rect area = maskAreaOf(outer, 1.0f);
    if (area.empty()) return;
    // The inner outline runs the other way and cuts the hole.
    std::reverse(std::begin(inner), std::end(inner));
    CoverageMask mask(area);
    mask.addPolygon(outer);
    mask.addPolygon(inner);
    fillMask(mask, color);
}

void DrawContext::drawTextAt(const Font& font, std::string_view utf8, Point baseline, Color color) {
    float pen = static_cast<float>(baseline.x);
    uint32_t previous = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const uint32_t c = nextCodepoint(utf8, i);
        // Kerning applies only between two code points, never before the first.
        if (previous != 0) pen += font.kerning(previous, c);
        const Font::Glyph& glyph = font.glyph(c);
        // The pen is rounded to a whole pixel and glyph.top is relative to the baseline, so it is
        // negative for parts above it.
        const int originX = static_cast<int>(std::floor(pen + 0.5f)) + glyph.left;
        const int originY = baseline.y + glyph.top;
        const Rect area = Rect::ofSize(originX, originY, glyph.width, glyph.height).intersect(clip_);
        for (int y = area.top; y < area.bottom; ++y) {
            uint32_t* row = target_.row(y);
            const uint8_t* coverage = glyph.coverage.data() + static_cast<std::size_t>(y - originY) * glyph.width;
            for (int x = area.left; x < area.right; ++x) {
                const unsigned c8 = coverage[x - originX];
                if (c8 != 0) blendPixel(row[x], color, c8);
            }
        }
        pen += glyph.advance;
        previous = c;
    }
}

void DrawContext::drawText(const Font& font, std::string_view utf8, const Rect& box, Align align, Color color) {
    if (utf8.empty() || box.empty()) return;
    const int width = font.textWidth(utf8);
    int x = box.left;
    // Centring splits the free space with integer division: a box 100 wide holding text 40 wide
    // starts 30 pixels in. Text wider than the box starts left of it and is clipped.
    if (align == Align::Center) x = box.left + (box.width() - width) / 2;
    if (align == Align::Right) x = box.right - width;
    const int textHeight = font.ascent() + font.descent();
    // With box height 20, ascent 12 and descent 4, the baseline sits at top + 2 + 12 = top + 14.
    const int baseline = box.top + (box.height() - textHeight) / 2 + font.ascent();
    ClipScope scope(*this, box);
    drawTextAt(font, utf8, {x, baseline}, color);
}

}  // namespace ui
