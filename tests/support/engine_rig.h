// An engine around one module under test. The host plays blocks of 128 at
// 44.1 kHz, which the engine renders as one 512-sample chunk at position 0, so
// each block() is one whole buffer of the watched module's output.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/module_base.h"
#include "support/probe_module.h"

class EngineRig {
public:
    static constexpr int kHostBlock = 128;
    static constexpr int kChunk = 512;

    std::vector<float> block() {
        std::vector<float> left(kHostBlock), right(kHostBlock);
        float* outputs[] = {left.data(), right.data()};
        engine->processBlock(outputs, kHostBlock);
        const float* out = watched_->outputBuffer(watchedOutput_);
        return {out, out + kChunk};
    }
    // Output samples; `start`, if given, receives the engine time of the first.
    std::vector<float> run(int blocks, EngineTime* start = nullptr) {
        if (start != nullptr) *start = engine->clock();
        std::vector<float> all;
        for (int b = 0; b < blocks; ++b) {
            const std::vector<float> one = block();
            all.insert(all.end(), one.begin(), one.end());
        }
        return all;
    }
    bool asleep() const { return (engine->stateWord(watched_->index()) & Vx_Engine::kAsleep) != 0; }
    double rate() const { return engine->internalRate(); }
    // The tags of the events the watched module sent to a recorder, in order.
    std::vector<int> statusTags() const {
        std::vector<int> tags;
        for (const ReceivedEvent& event : recorder->received) tags.push_back(event.tag);
        return tags;
    }

    std::unique_ptr<Vx_Engine> engine;
    RecorderModule* recorder = nullptr;

protected:
    // `build` wires the graph and returns the module to watch, or nullptr if
    // creating a module failed.
    void start(std::function<Vx_ModuleBase*(Vx_Engine&)> build, int watchedOutput = 0) {
        watchedOutput_ = watchedOutput;
        client_.build = [this, build = std::move(build)](Vx_Engine& built) {
            watched_ = build(built);
            return watched_ != nullptr;
        };
        engine = std::make_unique<Vx_Engine>(client_, 44100.0);
        engine->setBlockSize(kHostBlock);
        engine->resume();
    }

private:
    TestClient client_;
    Vx_ModuleBase* watched_ = nullptr;
    int watchedOutput_ = 0;
};
