// Test modules: a probe that records what the engine does to it, and a
// recorder that captures every event scheduled on it as it arrives.
#pragma once

#include <functional>
#include <vector>

#include "engine/engine.h"
#include "engine/module_base.h"

struct ReceivedEvent {
    EngineTime time;
    int port;
    int tag;
    int32_t integer;
    float value;
    int position;  // buffer position at which it was handled (-1 when only scheduled)
    bool operator==(const ReceivedEvent&) const = default;
};

struct RenderCall {
    int position;
    int count;
    EngineTime cursor;
};

// Renders while awake, writing `fill(absolute internal sample)` to outputs 0 and 1,
// and records every render call and handled event.
class ProbeModule : public Vx_ModuleBase {
public:
    ProbeModule(Vx_Engine& engine, bool inVoiceBlock, bool sleepsAtOnce = false)
        : Vx_ModuleBase(engine, inVoiceBlock) {
        allocateOutput(0);
        allocateOutput(1);
        if (!sleepsAtOnce) setRender(&ProbeModule::renderActive);
    }

    void handleEvent(const Vx_Event& event, int position) override {
        handled.push_back({event.time, event.port, event.tag, event.integer, event.value, position});
        if (wakeOnEvent) wakeToRender();
    }

    void renderActive(int position, int count) {
        renders.push_back({position, count, cursor()});
        for (int i = 0; i < count; ++i) {
            const float sample = fill(cursor() + static_cast<EngineTime>(i));
            outputBuffer(0)[position + i] = sample;
            outputBuffer(1)[position + i] = -sample;
        }
    }

    void goToSleep() { setRender(&Vx_ModuleBase::sleep); }
    void wakeToRender() { setRender(&ProbeModule::renderActive); }

    float (*fill)(EngineTime) = [](EngineTime) { return 1.0f; };
    bool wakeOnEvent = false;
    std::vector<RenderCall> renders;
    std::vector<ReceivedEvent> handled;
};

// Captures events the moment they are scheduled, without using the pool.
// It stays awake, as the module reading the outputs it stands in for would,
// so sources never skip chunks the test reads.
class RecorderModule : public Vx_ModuleBase {
public:
    RecorderModule(Vx_Engine& engine, bool inVoiceBlock) : Vx_ModuleBase(engine, inVoiceBlock) {
        setRender(&RecorderModule::reading);
    }
    void reading(int, int) {}
    void schedule(EngineTime time, int port, int tag, int32_t integer, float value, void*) override {
        received.push_back({time, port, tag, integer, value, -1});
        if (arrivalOrder != nullptr) arrivalOrder->push_back(index());
    }
    std::vector<ReceivedEvent> received;
    std::vector<int>* arrivalOrder = nullptr;
};

// An engine owner for tests: the graph is whatever `build` makes.
class TestClient : public Vx_EngineClient {
public:
    bool buildGraph(Vx_Engine& engine) override { return build ? build(engine) : false; }
    void loadProgram(int program) override { loads.push_back(program); }
    void sendAllNotesOff(EngineTime time) override { allNotesOff.push_back(time); }

    std::function<bool(Vx_Engine&)> build;
    std::vector<int> loads;
    std::vector<EngineTime> allNotesOff;
};
