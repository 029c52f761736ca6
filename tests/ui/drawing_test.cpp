// Drawing into the framebuffer: exact anti-aliased coverage at fractional
// edges and at the clip's sides, blending, images with alpha, text kept in its box.
#include <gtest/gtest.h>

#include <cmath>

#include "support/synthetic_assets.h"
#include "ui/coverage_mask.h"
#include "ui/draw_context.h"
#include "ui/font.h"
#include "platform/resources.h"

namespace {

constexpr ui::Color kWhite{255, 255, 255, 255};

// When white is drawn on a fresh framebuffer, whose red is 0 as these tests expect, the red
// channel reads directly as coverage from 0 to 255.
int red(const ui::Framebuffer& fb, int x, int y) { return fb.pixel(x, y).r; }

// Builds a mask over area from one polygon and returns the coverage bytes of row y.
std::vector<uint8_t> coverageRow(const std::vector<ui::PointF>& polygon, ui::Rect area, int y) {
    ui::CoverageMask mask(area);
    mask.addPolygon(polygon);
    std::vector<uint8_t> row;
    mask.coverageOfRow(y, row);
    return row;
}

// Every rectangle spans y 0..2, so row 1 is fully inside vertically and each pixel holds its
// horizontal share times 255. For example, 1.5..3.5 covers half of pixel 1 (128), all of pixel 2
// and half of pixel 3, and 1.25..1.75 covers half of pixel 1 alone. Parts outside the 6-pixel mask
// are cut off.
TEST(CoverageMask, FractionalEdgesCoverTheirShareOfAPixel) {
    struct Case {
        float left, right;
        std::vector<uint8_t> expected;  // pixels 0..5 of one row
    };
    const Case cases[] = {
        {1.0f, 4.0f, {0, 255, 255, 255, 0, 0}},
        {1.5f, 3.5f, {0, 128, 255, 128, 0, 0}},
        {1.25f, 1.75f, {0, 128, 0, 0, 0, 0}},
        {-3.0f, 2.5f, {255, 255, 128, 0, 0, 0}},   // begins left of the mask
        {4.5f, 9.0f, {0, 0, 0, 0, 128, 255}},      // ends right of it
    };
    for (const Case& c : cases) {
        const std::vector<ui::PointF> rectangle = {{c.left, 0.0f}, {c.right, 0.0f}, {c.right, 2.0f}, {c.left, 2.0f}};
        EXPECT_EQ(coverageRow(rectangle, {0, 0, 6, 2}, 1), c.expected) << c.left << ".." << c.right;
    }
}

// The slanted edge runs from (-4,0) to (4,8), so x = y - 4. At row 0 it lies wholly left of the
// mask, and its crossing must still count for the pixels right of it. At row 7 only the
// lower-right half of pixel 3 is inside.
TEST(CoverageMask, AnEdgeCrossingTheLeftSideStillCoversWhatLiesRightOfIt) {
    // A triangle whose slanted edge leaves the mask on the left.
    const std::vector<ui::PointF> triangle = {{-4.0f, 0.0f}, {4.0f, 0.0f}, {4.0f, 8.0f}};
    ui::CoverageMask mask({0, 0, 4, 8});
    mask.addPolygon(triangle);
    std::vector<uint8_t> row;
    mask.coverageOfRow(7, row);  // at y 7..8 the edge is at x 3..4
    EXPECT_EQ(row, (std::vector<uint8_t>{0, 0, 0, 128}));
    mask.coverageOfRow(0, row);  // at the top everything right of x -3.5 is inside
    EXPECT_EQ(row, (std::vector<uint8_t>{255, 255, 255, 255}));
}

// The disc's area is pi times 400, about 1256.6 pixels, and the summed coverage must be within 1 %
// of it. For the ring, pixel 52 spans 20..21 from the centre.
TEST(DrawContext, DiscsAndRingsCoverTheirArea) {
    ui::Framebuffer fb(64, 64);
    ui::DrawContext context(fb, fb.bounds());
    context.fillEllipse({32.0f, 32.0f}, 20.0f, 20.0f, kWhite);
    double covered = 0.0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) covered += red(fb, x, y) / 255.0;
    }
    EXPECT_NEAR(covered, M_PI * 400.0, M_PI * 400.0 * 0.01);

    ui::Framebuffer ring(64, 64);
    ui::DrawContext ringContext(ring, ring.bounds());
    ringContext.frameEllipse({32.0f, 32.0f}, 20.0f, 20.0f, 2.0f, kWhite);
    EXPECT_EQ(red(ring, 32, 32), 0);    // the hole stays clear
    EXPECT_GE(red(ring, 52, 32), 240);  // the outline lies on the radius
}

// The clip spans x and y 5..10, right side exclusive. The rectangle, line and disc all reach past
// it, so every outside pixel must stay 0, while (7,7) lies under the full fill.
TEST(DrawContext, DrawingStaysInsideTheClip) {
    ui::Framebuffer fb(20, 20);
    ui::DrawContext context(fb, {5, 5, 10, 10});
    context.fillRect({0, 0, 20, 20}, kWhite);
    context.drawLine({0.0f, 7.0f}, {20.0f, 7.0f}, 3.0f, kWhite);
    context.fillEllipse({2.0f, 2.0f}, 6.0f, 6.0f, kWhite);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 5 && x < 10 && y >= 5 && y < 10;
            if (!inside) {
                EXPECT_EQ(red(fb, x, y), 0) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(red(fb, 7, 7), 255);
}

// The rectangle {1,0,2,1} covers only pixel 1. With alpha 128, red = 200 * 127/255 = 100, green =
// 50 and blue = 200 * 128/255 = 100. The bitmap drawn at x 2 replaces pixel 2 with its opaque
// white, and its alpha-0 pixel leaves pixel 3 unchanged.
TEST(DrawContext, HalfTransparentColoursAndImagesBlendOverWhatIsThere) {
    ui::Framebuffer fb(4, 1);
    ui::DrawContext context(fb, fb.bounds());
    context.fillRect({0, 0, 4, 1}, {200, 100, 0, 255});
    context.fillRect({0, 0, 1, 1}, {0, 0, 0, 0});      // clear: nothing happens
    context.fillRect({1, 0, 2, 1}, {0, 0, 200, 128});  // about half
    const ui::Bitmap image(2, 1, {ui::packPixel({255, 255, 255, 255}), ui::packPixel({255, 255, 255, 0})});
    context.drawBitmap(image, {2, 0});
    EXPECT_EQ(fb.pixel(0, 0), (ui::Color{200, 100, 0, 255}));
    EXPECT_EQ(fb.pixel(1, 0), (ui::Color{100, 50, 100, 255}));
    EXPECT_EQ(fb.pixel(2, 0), (ui::Color{255, 255, 255, 255}));
    EXPECT_EQ(fb.pixel(3, 0), (ui::Color{200, 100, 0, 255}));  // transparent image pixel
}

// The box is 40 by 14 pixels. Every inked pixel must lie inside it whatever the text's length, and
// more than 40 inked pixels show that text was drawn at all.
TEST(Font, TextIsDrawnWithinItsBoxAndMeasuresByItsGlyphs) {
    const auto face = ui::FontFace::load(synthetic_assets::lookup("LiberationSans-Regular.ttf"));
    ASSERT_NE(face, nullptr);
    const ui::Font font(face, 11.0f);
    EXPECT_GT(font.textWidth("Master Volume"), font.textWidth("Master"));
    EXPECT_EQ(font.textWidth(""), 0);

    ui::Framebuffer fb(120, 30);
    ui::DrawContext context(fb, fb.bounds());
    const ui::Rect box{10, 8, 50, 22};
    context.drawText(font, "A long program name", box, ui::Align::Left, kWhite);
    int inked = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 120; ++x) {
            if (red(fb, x, y) == 0) continue;
            ++inked;
            EXPECT_TRUE(box.contains({x, y})) << x << "," << y;
        }
    }
    EXPECT_GT(inked, 40);
}

// Empty input and bytes that are no PNG both decode to an empty bitmap.
TEST(Bitmap, AMissingOrBrokenImageIsEmptyAndAStripOfItAnswersSafely) {
    const uint8_t notPng[] = {1, 2, 3, 4, 5};
    EXPECT_TRUE(ui::Bitmap::decode({}).empty());
    EXPECT_TRUE(ui::Bitmap::decode(notPng).empty());

    // The cases are empty bitmaps with 101 or 0 frames, no image at all, and a 10x3 image split
    // into 7 frames. Each must report at least one frame and a frame height equal to height
    // divided by frames (0 without an image), give alpha 0 outside the image, and give a frame
    // rectangle with a non-negative top for a frame far past the end.
    struct Case {
        ui::BitmapRef image;
        int frames;
    };
    const Case cases[] = {
        {std::make_shared<const ui::Bitmap>(), 101},
        {std::make_shared<const ui::Bitmap>(), 0},
        {nullptr, 2},
        {std::make_shared<const ui::Bitmap>(ui::Bitmap::decode(synthetic_assets::makePng(10, 3, 1, false, 0))), 7},
    };
    for (const Case& c : cases) {
        const ui::FilmStrip strip(c.image, c.frames);
        EXPECT_GE(strip.frames(), 1);
        EXPECT_EQ(strip.frameHeight(), c.image ? c.image->height() / strip.frames() : 0);
        EXPECT_EQ(strip.alphaAt(50, 0, 0), 0);
        const ui::Rect r = strip.frameRect(1000);
        EXPECT_GE(r.top, 0);
    }
}

// Two round frames of 30 by 30 are stacked to a height of 60. (15,15) is the centre of frame 0's
// disc and (0,0) lies outside it. The colour 0x00336699 reads back with red 0x99 and blue 0x33, so
// its lowest byte becomes red.
TEST(Bitmap, APngDecodesToItsPixelsAndItsAlpha) {
    const auto file = synthetic_assets::makePng(30, 60, 2, true, 0x00336699u);
    int w = 0;
    int h = 0;
    ASSERT_TRUE(ui::Bitmap::readSize(file, w, h));
    EXPECT_EQ(w, 30);
    EXPECT_EQ(h, 60);
    const ui::Bitmap image = ui::Bitmap::decode(file);
    ASSERT_EQ(image.width(), 30);
    EXPECT_EQ(image.alphaAt(15, 15), 255);  // inside the disc of frame 0
    EXPECT_EQ(image.alphaAt(0, 0), 0);      // its corner
    EXPECT_EQ(ui::unpackPixel(image.row(15)[15]), (ui::Color{0x99, 0x66, 0x33, 255}));
}

}  // namespace
