// The editor's embedded assets: every image the element table names, at the
// three sizes, found by name whatever its case.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/element_table.h"
#include "platform/asset_pack.h"
#include "platform/resources.h"
#include "tests/art/png_size.h"
#include "tools/art/layout.h"

namespace {

using art_test::assetSize;
using art_test::bigEndian;

// Each scale pairs a file-name prefix with twice its factor, so the checks stay in integers: the
// empty prefix is 1x, "x2" is 1.5x and "x3" is 3x.
struct Scale {
    const char* prefix;
    int twice;  // the scale times two: 2, 3, 6
};
// The empty-prefix entry compares the SD image with itself, which is how the loop also checks the
// SD strip's frame division.
constexpr Scale kScales[] = {{"", 2}, {"x2", 3}, {"x3", 6}};

// Lays out the element table, measuring each image through its PNG header; a name that is missing
// or not a PNG measures {0, 0}.
art::Layout tableLayout() {
    return art::walkLayout([](std::string_view name) {
        return assetSize(name);
    });
}

TEST(EditorAssets, TheBackgroundHasTheWindowSizes) {
    EXPECT_EQ(assetSize("BGD.png").width, 1000);
    EXPECT_EQ(assetSize("BGD.png").height, 490);
    EXPECT_EQ(assetSize("x2BGD.png").width, 1500);
    EXPECT_EQ(assetSize("x2BGD.png").height, 735);
    EXPECT_EQ(assetSize("x3BGD.png").width, 3000);
    EXPECT_EQ(assetSize("x3BGD.png").height, 1470);
}

// Every image the table names exists at every scale as that scale of the SD
// image, and its strip divides into the frames the element shows.
TEST(EditorAssets, EveryImageOfTheTableAtEveryScale) {
    const art::Layout layout = tableLayout();
    int checked = 0;
    for (const art::PlacedElement& e : layout.elements) {
        const char* image = e.descriptor->image;
        // Elements without an image, null or empty, have nothing to check.
        if (image == nullptr || image[0] == '\0') continue;
        const art::Size sd = assetSize(image);
        // Stops the test when the SD image is missing, since every scaled size would otherwise be
        // compared with zero.
        ASSERT_GT(sd.width, 0) << image;
        for (const Scale& scale : kScales) {
            const std::string name = std::string(scale.prefix) + image;
            const art::Size size = assetSize(name);
            // Integer division truncates: an SD width of 33 is expected as 49 at x2 (33 x 3 / 2)
            // and 99 at x3.
            EXPECT_EQ(size.width, sd.width * scale.twice / 2) << name;
            EXPECT_EQ(size.height, sd.height * scale.twice / 2) << name;
            // Frames stack vertically, so every scale's height must split evenly by the element's
            // frame count.
            EXPECT_EQ(size.height % e.frames, 0) << name << " does not divide into " << e.frames << " frames";
        }
        ++checked;
    }
    // Without this, a layout that yields no imaged elements would pass with nothing checked.
    EXPECT_GT(checked, 0);
    for (const art::PlacedPanel& panel : layout.panels) {
        // Panels are only checked to exist at each scale, not for their ratio to the SD image.
        if (panel.image[0] == '\0') continue;
        for (const Scale& scale : kScales) EXPECT_GT(assetSize(std::string(scale.prefix) + panel.image).width, 0) << panel.image;
    }
}

// Round knobs are strips of square frames, as many as the table's knob-frames
// directive gives (the bender's strip has its own count and shape).
TEST(EditorAssets, KnobStripsHoldTheTablesFrameCounts) {
    const art::Layout layout = tableLayout();
    for (const art::PlacedElement& e : layout.elements) {
        // Only elements of kind 6 or below that show Knob.png are checked; any other strip is
        // skipped.
        if (e.descriptor->kind > 6 || std::strcmp(e.descriptor->image, "Knob.png") != 0) continue;
        const art::Size strip = assetSize(e.descriptor->image);
        // A strip of e.frames square frames of width w is e.frames x w high, e.g. 10 frames 40
        // wide give 400.
        EXPECT_EQ(strip.height, e.frames * strip.width) << e.descriptor->image << " should hold " << e.frames
                                                         << " square frames";
    }
}

TEST(EditorAssets, NamesAreFoundWithoutRegardToCase) {
    // The exact spelling fixes the reference bytes; other casings must return the very same
    // pointer and length, not a copy.
    const auto exact = platform::editorResource("x2Knob.png");
    ASSERT_FALSE(exact.empty());
    for (const char* name : {"x2knob.png", "X2KNOB.PNG", "x2Knob.PNG"}) {
        const auto found = platform::editorResource(name);
        EXPECT_EQ(found.data(), exact.data()) << name;
        EXPECT_EQ(found.size(), exact.size()) << name;
    }
}

TEST(EditorAssets, UnknownNamesAreEmpty) {
    // Each near miss, including the empty name, a trailing space, an unsupported prefix and the
    // pack's own file name, must find nothing.
    for (const char* name : {"", "Knob", "Knob.png ", "x4Knob.png", "Nothing.png", "EditorAssets.pack"}) {
        EXPECT_TRUE(platform::editorResource(name).empty()) << '"' << name << '"';
    }
}

TEST(EditorAssets, TheFontIsEmbedded) {
    const auto font = platform::editorResource("LiberationSans-Regular.ttf");
    ASSERT_GE(font.size(), 4u);
    EXPECT_EQ(bigEndian(font.data()), 0x00010000u);  // a TrueType outline font
}

// A pack built by hand: one file "a.png" holding "xyz".
std::vector<uint8_t> smallPack() {
    std::vector<uint8_t> pack = {'O', 'V', 'A', 'P', 1, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 'a', '.', 'p', 'n', 'g',
                                 29, 0, 0, 0, 3, 0, 0, 0, 'x', 'y', 'z'};
    return pack;
}

TEST(AssetPack, FindsAFileInAWellFormedPack) {
    const std::vector<uint8_t> pack = smallPack();
    // The entry is stored lower-case, so this upper-case lookup also checks that matching ignores
    // case.
    const auto found = platform::asset_pack::find(pack, "A.PNG");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(std::memcmp(found.data(), "xyz", 3), 0);
}

TEST(AssetPack, DamagedPacksYieldNothing) {
    struct Damage {
        const char* what;
        size_t at;
        uint8_t value;
    };
    const Damage damages[] = {
        {"wrong magic", 0, 'X'},
        {"unknown version", 4, 2},
        {"name longer than the pack", 12, 200},
        {"file beyond the end", 21, 40},
        {"size beyond the end", 25, 4},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> pack = smallPack();
        // Each damage starts from a fresh pack, so exactly one byte differs from the well-formed
        // one.
        pack[d.at] = d.value;
        EXPECT_TRUE(platform::asset_pack::find(pack, "a.png").empty()) << d.what;
    }
    // Every prefix shorter than the full pack, from the empty one up, must also find nothing.
    for (size_t size = 0; size < smallPack().size(); ++size) {
        std::vector<uint8_t> truncated = smallPack();
        truncated.resize(size);
        EXPECT_TRUE(platform::asset_pack::find(truncated, "a.png").empty()) << "cut at " << size;
    }
}

}  // namespace
