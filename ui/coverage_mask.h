// Anti-aliased shapes: the exact area of a polygon inside every pixel,
// accumulated from its edges (signed areas summed along each row). Only
// additions, multiplications and floor are used, so every build computes
// the same coverage bit for bit.
#pragma once

#include <span>
#include <vector>

#include "ui/geometry.h"

namespace ui {

class CoverageMask {
public:
    // A mask over `area` (framebuffer pixels); shapes outside it are cut off.
    explicit CoverageMask(Rect area);

    const Rect& area() const { return area_; }
    // Adds a closed polygon. Overlapping polygons of the same orientation saturate.
    void addPolygon(std::span<const PointF> points);
    // A polygon added with its orientation made positive, so it never cancels another.
    void addPositivePolygon(std::span<const PointF> points);
    // Coverage 0..255 of each pixel of row y (area_.top <= y < area_.bottom), left to right.
    void coverageOfRow(int y, std::vector<uint8_t>& out) const;

private:
    void addEdge(PointF a, PointF b);
    void accumulate(PointF a, PointF b);

    Rect area_;
    int stride_;
    std::vector<float> cells_;
};

// The outline of a circle as a polygon of `kCirclePoints` points.
constexpr int kCirclePoints = 64;
void circlePolygon(PointF centre, float radiusX, float radiusY, PointF* out);

}  // namespace ui
