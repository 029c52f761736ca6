// A module that renders a function of engine time on each of its outputs: the
// signal inputs of a module under test. Unset outputs render 0.
#pragma once

#include <algorithm>
#include <array>
#include <functional>

#include "engine/engine.h"
#include "engine/module_base.h"

class FunctionSource : public Vx_ModuleBase {
public:
    using Signal = std::function<float(EngineTime)>;
    static constexpr int kMaxOutputs = 4;

    FunctionSource(Vx_Engine& engine, bool inVoiceBlock, int outputs = 1)
        : Vx_ModuleBase(engine, inVoiceBlock), outputs_(std::clamp(outputs, 1, kMaxOutputs)) {
        for (int port = 0; port < outputs_; ++port) allocateOutput(port);
        signals_.fill([](EngineTime) { return 0.0f; });
        setRender(&FunctionSource::renderAll);
    }

    Signal& signal(int port) { return signals_[static_cast<std::size_t>(port)]; }

    void renderAll(int position, int count) {
        for (int port = 0; port < outputs_; ++port) {
            float* out = outputBuffer(port) + position;
            const Signal& f = signals_[static_cast<std::size_t>(port)];
            for (int i = 0; i < count; ++i) out[i] = f(cursor() + static_cast<EngineTime>(i));
        }
    }

private:
    int outputs_;
    std::array<Signal, kMaxOutputs> signals_;
};
