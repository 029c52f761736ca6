/*
 * Picks the strip frame from the clamped value: with 10 frames, 0.5 gives frame 4 (9 × 0.5,
 * truncated).
 */
#include "editor/controls/GUI_dBMeter.h"

#include <algorithm>

void Vx_GUI_dBMeter::draw(ui::DrawContext& context) {
    if (!strip_.bitmap()) return;
    const float level = std::clamp(value(), 0.0f, 1.0f);
    const int frame = static_cast<int>(static_cast<float>(strip_.frames() - 1) * level);
    context.drawBitmap(*strip_.bitmap(), strip_.frameRect(frame), frameOrigin());
}
