#include "editor/controls/CNumberEntry.h"

#include <algorithm>
#include <cstdio>

Vx_CNumberEntry::Vx_CNumberEntry(const Vx_ElementSetup& setup, bool displayOnly)
    : Vx_Control(setup), look_(Vx_TextLook::of(setup.layout)), displayOnly_(displayOnly) {}

std::string Vx_CNumberEntry::text() const {
    const ElementDescriptor& d = descriptor();
    const float shown = d.displayMin + (d.displayMax - d.displayMin) * value();
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%1.*f", std::clamp(variant(), 0, 4), static_cast<double>(shown));
    return buffer;
}

void Vx_CNumberEntry::draw(ui::DrawContext& context) { look_.draw(context, frameRect(), text()); }
