#include "plugin/parameters.h"

#include <cmath>

#include "engine/engine.h"

Vx_Parameters::Vx_Parameters(Vx_Engine& engine) : engine_(engine) {}

int32_t Vx_Parameters::roundForDisplay(float tenfold) {
    return static_cast<int32_t>(std::floor(static_cast<double>(tenfold) + 1000.5)) - 1000;
}

float Vx_Parameters::engineValueOf(int /*id*/, float normalised) const {
    // Until the element table gives each id its engine range and value curve,
    // every parameter travels as its normalised value.
    return normalised;
}

void Vx_Parameters::send(EngineTime time, int id, float engineValue) {
    cells_[id] = engineValue;
    sendParameterEvent(time, id, 0, roundForDisplay(engineValue * 10.0f), engineValue);
}

void Vx_Parameters::sendParameterEvent(EngineTime time, int id, int tag, int32_t integer, float value) {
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
    if (count == 0 || copy == 0) {
        links_[id].push_back({static_cast<int16_t>(moduleIndex), static_cast<uint16_t>(port),
                              static_cast<int16_t>(count), static_cast<int16_t>(stride)});
    }
    module.setInput(port, &cells_[id]);
}

void Vx_Parameters::sendAllEngineValues() {
    for (int id = 0; id < kElementIdCount; ++id) {
        sendParameterEvent(engine_.clock(), id, 0, roundForDisplay(cells_[id] * 10.0f), cells_[id]);
    }
}

void Vx_Parameters::clearLinks() {
    for (auto& list : links_) list.clear();
}
