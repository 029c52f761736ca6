// Drawing into a framebuffer, limited to a clip rectangle: rectangles,
// images, anti-aliased lines, polygons and ellipses, and text. Coordinates
// are framebuffer pixels.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "ui/bitmap.h"
#include "ui/font.h"
#include "ui/framebuffer.h"
#include "ui/geometry.h"

namespace ui {

enum class Align { Left, Center, Right };

class CoverageMask;

class DrawContext {
public:
    DrawContext(Framebuffer& target, Rect clip);

    const Rect& clip() const { return clip_; }
    // Narrows the clip for the life of the returned guard.
    class ClipScope {
    public:
        ClipScope(DrawContext& context, const Rect& clip) : context_(context), saved_(context.clip_) {
            context_.clip_ = saved_.intersect(clip);
        }
        ~ClipScope() { context_.clip_ = saved_; }
        ClipScope(const ClipScope&) = delete;
        ClipScope& operator=(const ClipScope&) = delete;

    private:
        DrawContext& context_;
        Rect saved_;
    };

    void fillRect(const Rect& rect, Color color);
    void frameRect(const Rect& rect, Color color, int lineWidth = 1);
    // Part `source` of the image with its top-left corner at `at`, blended by its alpha.
    void drawBitmap(const Bitmap& bitmap, const Rect& source, Point at, uint8_t opacity = 255);
    void drawBitmap(const Bitmap& bitmap, Point at) { drawBitmap(bitmap, {0, 0, bitmap.width(), bitmap.height()}, at); }
    // Part `source` of the image turned about its centre by the angle whose
    // cosine and sine are given (clockwise on screen), centred on `centre`;
    // sampled bilinearly.
    void drawBitmapRotated(const Bitmap& bitmap, const Rect& source, PointF centre, float cosine, float sine);

    void fillPolygon(std::span<const PointF> points, Color color);
    void strokePolyline(std::span<const PointF> points, float width, Color color, bool closed = false);
    void drawLine(PointF from, PointF to, float width, Color color);
    void fillEllipse(PointF centre, float radiusX, float radiusY, Color color);
    void frameEllipse(PointF centre, float radiusX, float radiusY, float width, Color color);

    // One line of text in `box`, vertically centred, aligned as asked.
    void drawText(const Font& font, std::string_view utf8, const Rect& box, Align align, Color color);
    // Text from its baseline origin.
    void drawTextAt(const Font& font, std::string_view utf8, Point baseline, Color color);

private:
    void blendPixel(uint32_t& pixel, Color color, unsigned coverage);
    void fillMask(const CoverageMask& mask, Color color);
    Rect maskAreaOf(std::span<const PointF> points, float margin) const;

    Framebuffer& target_;
    Rect clip_;
    std::vector<uint8_t> rowCoverage_;
};

}  // namespace ui
