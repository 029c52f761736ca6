/*
 * Converts between normalised host values and engine values using each id's descriptor range and
 * value curve, and builds host names and display texts. Each element id owns one float cell.
 * addParameterLink hands a module input a pointer to that cell and may record a Link.
 * sendParameterEvent then walks those Links and asks the engine to deliver the event to each. send
 * writes the cell before delivering, and sendAllEngineValues replays every cell at the engine
 * clock.
 */
#include "plugin/parameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/engine.h"
#include "platform/audio_effect.h"

namespace {

// Copies at most length characters and always writes a terminator, so text must hold length + 1
// bytes.
void copyLimited(char* text, const char* source, int length) {
    int n = 0;
    while (n < length && source[n] != 0) {
        text[n] = source[n];
        ++n;
    }
    text[n] = 0;
}

// Whole part of a value that may lie far outside any sensible range.
int wholePart(double v) { return static_cast<int>(std::clamp(v, -1.0e9, 1.0e9)); }

}  // namespace

Vx_Parameters::Vx_Parameters(Vx_Engine& engine) : engine_(engine), tables_(Vx_ParameterTables::shared()) {}

// The offset lets truncation round halves upward for inputs above -1000: 12.5 gives 1013 − 1000 =
// 13, and −2.5 gives 998 − 1000 = −2.
int32_t Vx_Parameters::roundForDisplay(float tenfold) {
    return wholePart(static_cast<double>(tenfold) + 1000.5) - 1000;
}

bool Vx_Parameters::isGlobal(int id) const {
    const ElementDescriptor* d = descriptor(id);
    return d != nullptr && d->isGlobal();
}

float Vx_Parameters::snap(int id, float normalised) const {
    return isElementId(id) ? snapToItems(tables_.optionCount(id), normalised) : normalised;
}

float Vx_Parameters::snapToItems(int items, float normalised) {
    if (items == 1) return 0.0f;
    if (items < 2) return normalised;
    const int steps = items - 1;
    return static_cast<float>(wholePart(steps * static_cast<double>(normalised) + 0.5)) / static_cast<float>(steps);
}

float Vx_Parameters::engineValueOf(int id, float normalised) const {
    const ElementDescriptor* d = descriptor(id);
    if (d == nullptr) return 0.0f;
    const float curved = value_curve::apply(tables_.valueCurve(id), normalised);
    // The descriptor range is scaled by 0.1: a range of 0..100 at a curved 0.5 gives 5.0.
    return (d->engineMin + (d->engineMax - d->engineMin) * curved) * 0.1f;
}

float Vx_Parameters::normalisedOf(int id, float engineValue) const {
    const ElementDescriptor* d = descriptor(id);
    if (d == nullptr) return 0.0f;
    const float range = d->engineMax - d->engineMin;
    // The factor 10 undoes the 0.1 of engineValueOf. A zero range or a non-finite quotient yields
    // 0 before the curve is inverted.
    float v = range != 0.0f ? (10.0f * engineValue - d->engineMin) / range : 0.0f;
    v = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    return value_curve::invert(tables_.valueCurve(id), v);
}

void Vx_Parameters::nameOf(int id, char* text) const {
    if (!isHostParameter(id)) {
        // Ids beyond the host parameters, and descriptors without a name, get fixed placeholder
        // names.
        copyLimited(text, "z-", kNameLength);
        return;
    }
    const ElementDescriptor* d = descriptor(id);
    copyLimited(text, d != nullptr && d->name[0] != 0 ? d->name : "z|", kNameLength);
}

// Each item, the last included, must end in a comma; an unterminated item returns false. For
// "Saw,Square," item 1 gives "Square", cut to capacity − 1 characters.
bool Vx_Parameters::optionItem(const char* options, int item, char* text, int capacity) {
    if (item < 0 || options == nullptr) return false;
    const char* start = options;
    for (int i = 0; i < item; ++i) {
        start = std::strchr(start, ',');
        if (start == nullptr) return false;
        ++start;
    }
    const char* end = std::strchr(start, ',');
    if (end == nullptr) return false;
    const int length = std::min(static_cast<int>(end - start), capacity - 1);
    std::memcpy(text, start, static_cast<std::size_t>(length));
    text[length] = 0;
    return true;
}

void Vx_Parameters::displayOf(int id, float stored, char* text) const {
    text[0] = 0;
    const ElementDescriptor* d = isHostParameter(id) ? descriptor(id) : nullptr;
    if (d == nullptr || element_kind::hasNoDisplay(d->kind)) return;
    // Number fields show text only through their editor control.
    if (element_kind::isNumberField(d->kind)) return;
    const int items = tables_.optionCount(id);
    if (element_kind::isOptionMenu(d->kind) && items > 0) {
        // A hair above the truncation keeps k / (n - 1), stored as a float, on item k.
        const int item = wholePart(static_cast<double>(items - 1) * stored + 1e-5);
        if (optionItem(d->options, item, text, kDisplayLength + 1)) return;
    }
    // Reached when no option text exists. The value passes through the same curve as engine
    // values, but onto the display range.
    const float shown = d->displayMin + (d->displayMax - d->displayMin) * value_curve::apply(tables_.valueCurve(id), stored);
    AudioEffectX::float2string(shown, text, kDisplayLength + 1);
}

void Vx_Parameters::send(EngineTime time, int id, float engineValue) {
    cells_[id] = engineValue;
    sendParameterEvent(time, id, 0, roundForDisplay(engineValue * 10.0f), engineValue);
}

void Vx_Parameters::sendParameterEvent(EngineTime time, int id, int tag, int32_t integer, float value) {
    // The flag is stripped before the range check, so a flagged id still reaches its links, but
    // with a null cell pointer.
    const bool withoutPointer = (id & param_id::kNullPointerFlag) != 0;
    id &= ~param_id::kNullPointerFlag;
    if (!isElementId(id)) return;
    void* pointer = withoutPointer ? nullptr : &cells_[id];
    for (const Link& link : links_[id]) {
        engine_.deliver(link.moduleIndex, link.count, link.stride, time, link.port, tag, integer, value, pointer);
    }
}

void Vx_Parameters::addParameterLink(Vx_ModuleBase& module, int moduleIndex, int id, int port, int count,
                                     int stride, int copy) {
    if (!isElementId(id)) return;
    // Only links with a zero count or a zero copy take part in event delivery, yet every link
    // gives the module the cell pointer.
    if (count == 0 || copy == 0) {
        links_[id].push_back({static_cast<int16_t>(moduleIndex), static_cast<uint16_t>(port),
                              static_cast<int16_t>(count), static_cast<int16_t>(stride)});
    }
    module.setInput(port, &cells_[id]);
}

void Vx_Parameters::sendAllEngineValues() {
    for (int id = 0; id < kElementIdCount; ++id) {
        // Ids never sent still go out with their zero cell value; ids without links deliver
        // nothing.
        sendParameterEvent(engine_.clock(), id, 0, roundForDisplay(cells_[id] * 10.0f), cells_[id]);
    }
}

void Vx_Parameters::clearLinks() {
    for (auto& list : links_) list.clear();
}
