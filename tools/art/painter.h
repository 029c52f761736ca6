// Drawing helpers over cairo for the art generator: one palette, the embedded
// font, text, rounded boxes and PNG encoding. Every image is drawn in SD
// units on a surface scaled to its size, so the three sizes come from one
// drawing.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace art {

struct Colour {
    double r, g, b, a = 1.0;
};

namespace palette {
constexpr Colour kOrange{1.0, 96 / 255.0, 0.0};  // the element table's text colour
constexpr Colour kOrangeLight{1.0, 0.62, 0.30};
constexpr Colour kPanel{0.086, 0.094, 0.110};     // the instrument body
constexpr Colour kSection{0.118, 0.129, 0.149};   // raised section plates
constexpr Colour kSectionEdge{0.200, 0.216, 0.243};
constexpr Colour kInset{0.035, 0.039, 0.047};     // displays and tracks
constexpr Colour kLabel{0.847, 0.812, 0.765};     // control names
constexpr Colour kDim{0.45, 0.44, 0.42};
}  // namespace palette

enum class Weight { Regular, Bold };

// Loads the two faces once; every painter uses them.
void loadFonts(const std::string& regularFile, const std::string& boldFile);
void releaseFonts();

// One image being drawn: a surface of the scaled size, drawn in SD units.
class Painter {
public:
    Painter(double widthSD, double heightSD, double scale);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    cairo_t* cr() const { return cr_; }
    double scale() const { return scale_; }

    void setColour(const Colour& c) const;
    void roundedRect(double x, double y, double w, double h, double radius) const;
    void fillRounded(double x, double y, double w, double h, double radius, const Colour& c) const;
    void strokeRounded(double x, double y, double w, double h, double radius, const Colour& c, double width) const;
    // A vertical gradient from `top` to `bottom` over the box.
    void fillRoundedGradient(double x, double y, double w, double h, double radius, const Colour& top,
                             const Colour& bottom) const;

    // Text: width in SD units; `draw*` place the baseline so the text's cap
    // height is centred on `centreY`.
    double textWidth(std::string_view text, double size, Weight weight, double tracking = 0) const;
    void drawText(std::string_view text, double x, double centreY, double size, Weight weight, const Colour& c,
                  double tracking = 0) const;
    void drawTextCentred(std::string_view text, double centreX, double centreY, double size, Weight weight,
                         const Colour& c, double tracking = 0) const;

    std::vector<uint8_t> png() const;

private:
    void selectFont(double size, Weight weight) const;

    cairo_surface_t* surface_;
    cairo_t* cr_;
    double scale_;
};

}  // namespace art
