/*
 * Computes anti-aliased coverage by adding each polygon edge's signed area into a grid of float
 * cells, one row per mask row. addPolygon and addPositivePolygon split shapes into edges, addEdge
 * cuts and clamps them to the mask's columns, and accumulate spreads each edge's area over the
 * cells it crosses. coverageOfRow then sums the cells from left to right, so the running sum at a
 * pixel is the area inside the shapes. circlePolygon supplies ellipse outlines from one shared
 * table of unit-circle points.
 */
#include "ui/coverage_mask.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// cos and sin of 2 pi / 64, written out so no maths library is asked.
constexpr double kStepCos = 0.99518472667219688624;
constexpr double kStepSin = 0.09801714032956060199;

// Each point is the previous one rotated by one step, so point i lies at angle i times 2 pi / 64,
// up to rounding.
struct UnitCircle {
    PointF points[kCirclePoints];
    UnitCircle() {
        double c = 1.0;
        double s = 0.0;
        for (PointF& p : points) {
            p = {static_cast<float>(c), static_cast<float>(s)};
            const double nextC = c * kStepCos - s * kStepSin;
            s = s * kStepCos + c * kStepSin;
            c = nextC;
        }
    }
};

// Twice the polygon's area, signed by its winding: (0,0), (1,0), (1,1), (0,1) gives +2, and the
// reverse order gives -2.
float signedArea(std::span<const PointF> points) {
    float area = 0.0f;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const PointF& a = points[i];
        const PointF& b = points[(i + 1) % points.size()];
        area += a.x * b.y - b.x * a.y;
    }
    return area;
}

}  // namespace

void circlePolygon(PointF centre, float radiusX, float radiusY, PointF* out) {
    static const UnitCircle unit;
    for (int i = 0; i < kCirclePoints; ++i) {
        out[i] = {centre.x + unit.points[i].x * radiusX, centre.y + unit.points[i].y * radiusY};
    }
}

// Two spare cells per row take the writes accumulate makes at columns width and width + 1, which
// lie past the last column read.
CoverageMask::CoverageMask(Rect area)
    : area_(area.empty() ? Rect{} : area),
      stride_(area_.width() + 2),
      cells_(static_cast<std::size_t>(stride_) * std::max(area_.height(), 0), 0.0f) {}

void CoverageMask::addPolygon(std::span<const PointF> points) {
    if (points.size() < 3 || area_.empty()) return;
    for (std::size_t i = 0; i < points.size(); ++i) addEdge(points[i], points[(i + 1) % points.size()]);
}

void CoverageMask::addPositivePolygon(std::span<const PointF> points) {
    // A zero-area polygon keeps its order; a reversed copy makes every polygon added here
    // contribute with the same sign.
    if (signedArea(points) >= 0.0f) {
        addPolygon(points);
        return;
    }
    std::vector<PointF> reversed(points.rbegin(), points.rend());
    addPolygon(reversed);
}

// Edges left of the mask still cover everything to their right: the part of
// an edge beyond the left or right side is moved onto that side.
void CoverageMask::addEdge(PointF a, PointF b) {
    const float left = 0.0f;
    const float right = static_cast<float>(area_.width());
    a = {a.x - area_.left, a.y - area_.top};
    b = {b.x - area_.left, b.y - area_.top};
    // A horizontal edge adds no area, and accumulate would divide by its zero height.
    if (a.y == b.y) return;
    for (const float side : {left, right}) {
        // An edge that crosses a side strictly is split at the crossing; each piece then lies on
        // one side, so the recursion ends and clamping only flattens pieces lying wholly outside.
        if ((a.x < side) != (b.x < side) && a.x != side && b.x != side) {
            const float t = (side - a.x) / (b.x - a.x);
            const PointF cut{side, a.y + (b.y - a.y) * t};
            addEdge({a.x + area_.left, a.y + area_.top}, {cut.x + area_.left, cut.y + area_.top});
            addEdge({cut.x + area_.left, cut.y + area_.top}, {b.x + area_.left, b.y + area_.top});
            return;
        }
    }
    a.x = std::clamp(a.x, left, right);
    b.x = std::clamp(b.x, left, right);
    accumulate(a, b);
}

// The signed area each pixel gains right of the edge, row by row.
void CoverageMask::accumulate(PointF p0, PointF p1) {
    float direction = 1.0f;
    // Edges running downward add positive area and upward ones negative, so a closed outline sums
    // to its own area.
    if (p0.y > p1.y) {
        std::swap(p0, p1);
        direction = -1.0f;
    }
    const int height = area_.height();
    const float dxdy = (p1.x - p0.x) / (p1.y - p0.y);
    float x = p0.x;
    // Advances x to where the edge meets row 0 when it starts above the mask.
    if (p0.y < 0.0f) x -= p0.y * dxdy;
    const int firstRow = std::max(0, static_cast<int>(std::floor(p0.y)));
    const int endRow = std::min(height, static_cast<int>(std::ceil(p1.y)));
    for (int y = firstRow; y < endRow; ++y) {
        float* row = cells_.data() + static_cast<std::size_t>(y) * stride_;
        const float dy = std::min(static_cast<float>(y + 1), p1.y) - std::max(static_cast<float>(y), p0.y);
        const float xNext = x + dxdy * dy;
        const float d = dy * direction;
        const float x0 = std::min(x, xNext);
        const float x1 = std::max(x, xNext);
        const float x0Floor = std::floor(x0);
        const int x0i = static_cast<int>(x0Floor);
        const float x1Ceil = std::ceil(x1);
        const int x1i = static_cast<int>(x1Ceil);
        // The edge stays within one pixel column in this row: pixel x0i gets the part right of the
        // edge's mean x, and the next cell gets the rest. For a full-height vertical edge at x =
        // 2.25, row[2] gains 0.75 and row[3] gains 0.25.
        if (x1i <= x0i + 1) {
            const float xm = 0.5f * (x + xNext) - x0Floor;
            row[x0i] += d - d * xm;
            row[x0i + 1] += d * xm;
        } else {
            const float s = 1.0f / (x1 - x0);
            const float x0f = x0 - x0Floor;
            const float a0 = 0.5f * s * (1.0f - x0f) * (1.0f - x0f);
            const float x1f = x1 - x1Ceil + 1.0f;
            const float am = 0.5f * s * x1f * x1f;
            row[x0i] += d * a0;
            if (x1i == x0i + 2) {
                row[x0i + 1] += d * (1.0f - a0 - am);
            } else {
                const float a1 = s * (1.5f - x0f);
                row[x0i + 1] += d * (a1 - a0);
                for (int xi = x0i + 2; xi < x1i - 1; ++xi) row[xi] += d * s;
                const float a2 = a1 + static_cast<float>(x1i - x0i - 3) * s;
                row[x1i - 1] += d * (1.0f - a2 - am);
            }
            row[x1i] += d * am;
        }
        x = xNext;
    }
}

void CoverageMask::coverageOfRow(int y, std::vector<uint8_t>& out) const {
    const int width = area_.width();
    out.resize(static_cast<std::size_t>(std::max(width, 0)));
    if (y < area_.top || y >= area_.bottom) {
        std::fill(out.begin(), out.end(), 0);
        return;
    }
    const float* row = cells_.data() + static_cast<std::size_t>(y - area_.top) * stride_;
    float sum = 0.0f;
    for (int x = 0; x < width; ++x) {
        sum += row[x];
        // fabs counts both windings alike, and clamping to 1 makes overlapping same-winding shapes
        // saturate rather than exceed full coverage.
        const float coverage = std::min(std::fabs(sum), 1.0f);
        out[x] = static_cast<uint8_t>(coverage * 255.0f + 0.5f);
    }
}

}  // namespace ui
