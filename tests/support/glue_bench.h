// A bench for the value and glue modules: the test builds a small graph, the
// bench resumes an engine on it at a fixed host block size and runs blocks.
// Its client also keeps what the engine hands to the host's MIDI output.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "support/probe_module.h"

class GlueClient : public TestClient {
public:
    void sendMidiToHost(const Vx_MidiOutEvent* events, int count) override {
        hostMidi.emplace_back(events, events + count);
    }
    std::vector<std::vector<Vx_MidiOutEvent>> hostMidi;  // one list per block that sent any
};

class GlueBench {
public:
    static constexpr double kHostRate = 44100.0;

    // `build` creates and wires the modules (the last one created is the
    // engine's output module); the engine then starts them. It runs once,
    // here: the benches never change the rate or block size that would rebuild.
    void start(std::function<void(Vx_Engine&)> build, int hostFrames = 16) {
        client.build = [build = std::move(build)](Vx_Engine& e) {
            build(e);
            return true;
        };
        hostFrames_ = hostFrames;
        engine = std::make_unique<Vx_Engine>(client, kHostRate);
        engine->setBlockSize(hostFrames);
        engine->resume();
    }

    void runBlocks(int blocks = 1) {
        std::vector<float> left(static_cast<std::size_t>(hostFrames_)), right(left.size());
        float* outputs[] = {left.data(), right.data()};
        for (int b = 0; b < blocks; ++b) engine->processBlock(outputs, hostFrames_);
    }

    bool asleep(const Vx_ModuleBase& module) const {
        return (engine->stateWord(module.index()) & Vx_Engine::kAsleep) != 0;
    }
    EngineTime clock() const { return engine->clock(); }
    int bufferLength() const { return engine->bufferLength(); }

    GlueClient client;
    std::unique_ptr<Vx_Engine> engine;

private:
    int hostFrames_ = 16;
};
