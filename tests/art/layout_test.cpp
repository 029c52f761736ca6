// The editor's layout as the element table places it, measured with the
// embedded images: every control inside its panel, none over another, the main
// area clear of the switchable panels, and the keyboard under them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/art/png_size.h"
#include "tools/art/layout.h"

namespace {

// The layout is built once per suite and shared read-only by every test; layout() is valid only
// between SetUpTestSuite and TearDownTestSuite.
class EditorLayout : public ::testing::Test {
protected:
    static void SetUpTestSuite() { layout_ = new art::Layout(art::walkLayout(art_test::assetSize)); }
    static void TearDownTestSuite() { delete layout_; }

    static const art::Layout& layout() { return *layout_; }

    // Labels an element for failure messages by its index and id, using the tooltip when the name
    // is null or empty.
    static std::string describe(const art::PlacedElement& e) {
        const ElementDescriptor& d = *e.descriptor;
        return "descriptor " + std::to_string(e.index) + " (id " + std::to_string(d.id()) + " " +
               (d.name != nullptr && d.name[0] != '\0' ? d.name : d.tooltip) + ")";
    }

    static bool isKey(const art::PlacedElement& e) { return e.descriptor->kind == element::kKey; }

    // The switchable panels 1-3 all sit in one place; the keyboard lies under it.
    static art::Rect switchableArea() { return layout().absolute(1); }

private:
    static inline art::Layout* layout_ = nullptr;
};

// The window's rectangle in window coordinates, against which absolute panel and element
// rectangles are checked.
constexpr art::Rect kWindow{0, 0, art::kWindowSize.width, art::kWindowSize.height};

TEST_F(EditorLayout, ThePanelsLieInsideTheWindowAtHome) {
    for (const art::PlacedPanel& panel : layout().panels) {
        if (panel.id == 80) continue;  // the image pop-up's holder, sized when it opens
        const art::Rect home = layout().absolute(panel.id);
        EXPECT_FALSE(home.empty()) << "panel " << panel.id;
        EXPECT_TRUE(kWindow.contains(home)) << "panel " << panel.id;
    }
    const art::Rect first = switchableArea();
    // Panels 2 and 3 must match panel 1's rectangle in all four fields, since they are shown in
    // the same place.
    for (int id : {2, 3}) {
        const art::Rect other = layout().absolute(id);
        EXPECT_TRUE(other.x == first.x && other.y == first.y && other.width == first.width && other.height == first.height)
            << "panel " << id << " does not cover the same place as panel 1";
    }
}

TEST_F(EditorLayout, EveryVisibleControlLiesInsideItsPanel) {
    for (const art::PlacedElement& e : layout().elements) {
        if (!art::isVisible(e)) continue;
        const art::Rect area = layout().absolute(e.container);
        // Element rectangles are relative to their container, so the container is moved to the
        // origin before the containment check.
        const art::Rect own{0, 0, area.width, area.height};
        if (e.container == art::kMainArea && !e.rect.intersects(own)) continue;  // a hidden parameter, kept outside
        EXPECT_TRUE(own.contains(e.rect)) << describe(e) << " at " << e.rect.x << "," << e.rect.y << " size "
                                          << e.rect.width << "x" << e.rect.height << " leaves panel " << e.container;
    }
}

TEST_F(EditorLayout, NoControlOverlapsAnother) {
    const auto& elements = layout().elements;
    // Each pair is visited once, and only elements of the same container are compared because
    // their rectangles share an origin.
    for (size_t i = 0; i < elements.size(); ++i) {
        const art::PlacedElement& a = elements[i];
        if (!art::isVisible(a)) continue;
        for (size_t j = i + 1; j < elements.size(); ++j) {
            const art::PlacedElement& b = elements[j];
            if (!art::isVisible(b) || a.container != b.container) continue;
            if (isKey(a) && isKey(b)) continue;  // keys interlock by their shapes
            EXPECT_FALSE(a.rect.intersects(b.rect)) << describe(a) << " overlaps " << describe(b);
        }
    }
}

TEST_F(EditorLayout, TheMainAreaStaysClearOfTheSwitchablePanels) {
    const art::Rect panels = switchableArea();
    for (const art::PlacedElement& e : layout().elements) {
        // Only visible main-area elements that reach into the window can be covered by the panels.
        if (e.container != art::kMainArea || !art::isVisible(e) || !e.rect.intersects(kWindow)) continue;
        // Keys are the one exception: they must lie wholly inside the switchable area, while every
        // other element must not touch it.
        if (isKey(e)) {
            EXPECT_TRUE(panels.contains(e.rect)) << "a key of the keyboard lies outside the panels' place";
        } else {
            EXPECT_FALSE(e.rect.intersects(panels)) << describe(e) << " would be hidden by the panels";
        }
    }
}

TEST_F(EditorLayout, HiddenParametersStayOutsideTheWindow) {
    for (const art::PlacedElement& e : layout().elements) {
        // Descriptors placed at x -1000 are the ones this test treats as hidden.
        if (e.descriptor->x != -1000) continue;
        // Moves the relative rectangle by its container's absolute position to get window
        // coordinates.
        const art::Rect at = e.rect.offset(layout().absolute(e.container).x, layout().absolute(e.container).y);
        EXPECT_FALSE(at.intersects(kWindow)) << describe(e);
    }
}

}  // namespace
