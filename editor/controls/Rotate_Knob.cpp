#include "editor/controls/Rotate_Knob.h"

#include <cmath>

namespace {

// Sine and cosine from short series, so every build turns the image alike.
void sineCosine(float degrees, float& sine, float& cosine) {
    double turns = degrees / 360.0;
    turns -= std::floor(turns);
    double x = turns * 6.283185307179586 - 3.141592653589793;  // -pi..pi
    const double x2 = x * x;
    double s = x, c = 1.0, term_s = x, term_c = 1.0;
    for (int n = 1; n < 12; ++n) {
        term_s *= -x2 / ((2 * n) * (2 * n + 1));
        term_c *= -x2 / ((2 * n - 1) * (2 * n));
        s += term_s;
        c += term_c;
    }
    // The series ran from -pi: turn by half a circle back.
    sine = static_cast<float>(-s);
    cosine = static_cast<float>(-c);
}

}  // namespace

Vx_Rotate_Knob::Vx_Rotate_Knob(const Vx_ElementSetup& setup, int frames)
    : Vx_Knob(setup, frames), startDegrees_(static_cast<float>(setup.layout.animation.x)),
      endDegrees_(static_cast<float>(setup.layout.animation.y)) {}

void Vx_Rotate_Knob::draw(ui::DrawContext& context) {
    if (!strip_.bitmap()) return;
    float sine = 0.0f;
    float cosine = 1.0f;
    sineCosine(startDegrees_ + (endDegrees_ - startDegrees_) * displayed_, sine, cosine);
    const ui::Rect r = frameRect();
    context.drawBitmapRotated(*strip_.bitmap(), strip_.frameRect(0),
                              {r.left + r.width() * 0.5f, r.top + r.height() * 0.5f}, cosine, sine);
}
