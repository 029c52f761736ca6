// An engine around one module under test, with a recorder on the module's
// chosen output ports (each recorded under its own port number), a client
// that can answer with a host transport, and MIDI word packing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "support/probe_module.h"

// Packed as the plug-in schedules MIDI: status | data1 << 8 | data2 << 16.
constexpr int32_t midiWord(int status, int data1, int data2) { return status | data1 << 8 | data2 << 16; }
// Packs note-on status 0x90 with the channel in the low nibble; for example noteOn(60) gives 0x90
// | 0x3C << 8 | 0x64 << 16 = 0x643C90. Channels stay in 0..15 only so that they do not spill into
// the status nibble.
constexpr int32_t noteOn(int note, int velocity = 100, int channel = 0) {
    return midiWord(0x90 | channel, note, velocity);
}
// Note-off always carries release velocity 64, so noteOff(60) is 0x403C80.
constexpr int32_t noteOff(int note, int channel = 0) { return midiWord(0x80 | channel, note, 64); }
// controller(7, 100) packs 0xB0, 7 and 100 into 0x6407B0.
constexpr int32_t controller(int number, int value, int channel = 0) {
    return midiWord(0xB0 | channel, number, value);
}

// Counts every transport query, including the ones it declines. When `answers` is false it returns
// false and leaves the caller's transport untouched; otherwise it copies `reported` into it.
class TransportClient : public TestClient {
public:
    bool hostTransport(Vx_HostTransport& transport) override {
        ++queries;
        if (!answers) return false;
        transport = reported;
        return true;
    }

    Vx_HostTransport reported;
    bool answers = false;
    int queries = 0;
};

// Builds its engine in the constructor, and the engine gets its graph through this harness's
// build. So after construction the module and recorder exist, and `module()` and `recorder()` can
// be used.
template <class Kind>
class ModuleHarness {
public:
    // Each port in `recordedOutputs` feeds the recorder port of the same number, so events on the
    // recorder keep the module's output numbering.
    struct Options {
        std::vector<int> recordedOutputs;
        std::function<void(Kind&)> wire;  // runs while the graph is built, before start
        bool inVoiceBlock = false;
        int hostBlock = 64;
        double hostRate = 44100.0;
    };

    // `client.build` is set before the engine exists, so whenever the engine asks the client for
    // its graph, this harness's build runs and fills `module_` and `recorder_`.
    explicit ModuleHarness(Options options) : options_(std::move(options)) {
        client.build = [this](Vx_Engine& built) { return build(built); };
        engine = std::make_unique<Vx_Engine>(client, options_.hostRate);
        engine->setBlockSize(options_.hostBlock);
        engine->resume();
    }
    // The client's build lambda captures `this`, so a copy would build into the original harness.
    ModuleHarness(const ModuleHarness&) = delete;
    ModuleHarness& operator=(const ModuleHarness&) = delete;

    Kind& module() { return *module_; }
    RecorderModule& recorder() { return *recorder_; }
    EngineTime now() const { return engine->clock(); }
    bool asleep() const { return (engine->stateWord(module_->index()) & Vx_Engine::kAsleep) != 0; }

    // Schedules at the current clock; the tag defaults to 0, unlike sendAt's caller-chosen time.
    void send(int port, int32_t integer, float value = 0.0f, int tag = 0) { sendAt(now(), port, integer, value, tag); }
    void sendAt(EngineTime time, int port, int32_t integer, float value = 0.0f, int tag = 0) {
        module_->schedule(time, port, tag, integer, value, nullptr);
    }

    // Runs host blocks until at least `samples` internal samples have passed.
    void runSamples(EngineTime samples) {
        // Only whole host blocks run, so the clock may end past `end`; a count of zero or less
        // runs nothing.
        const EngineTime end = now() + samples;
        while (now() < end) runBlock();
    }
    void runBlock() {
        std::vector<float> left(static_cast<std::size_t>(options_.hostBlock));
        std::vector<float> right(left.size());
        float* outputs[] = {left.data(), right.data()};
        engine->processBlock(outputs, options_.hostBlock);
    }

    std::vector<ReceivedEvent> eventsOn(int port) const {
        std::vector<ReceivedEvent> events;
        for (const ReceivedEvent& event : recorder_->received) {
            if (event.port == port) events.push_back(event);
        }
        return events;
    }
    std::vector<int32_t> integersOn(int port) const {
        std::vector<int32_t> integers;
        for (const ReceivedEvent& event : eventsOn(port)) integers.push_back(event.integer);
        return integers;
    }
    // Times of the events on a port that carry `integer`.
    std::vector<EngineTime> timesOf(int port, int32_t integer) const {
        std::vector<EngineTime> times;
        for (const ReceivedEvent& event : eventsOn(port)) {
            if (event.integer == integer) times.push_back(event.time);
        }
        return times;
    }
    // After this, eventsOn and the helpers built on it report only events scheduled later.
    void forgetRecorded() { recorder_->received.clear(); }

    TransportClient client;
    std::unique_ptr<Vx_Engine> engine;

private:
    // Creates the module first and the recorder second, and fails the build if either create
    // returns null. `wire` runs after the recorder links, so it can add its own wiring on top of
    // them.
    bool build(Vx_Engine& built) {
        module_ = built.create<Kind>(options_.inVoiceBlock);
        recorder_ = built.create<RecorderModule>(false);
        if (module_ == nullptr || recorder_ == nullptr) return false;
        for (int port : options_.recordedOutputs) module_->connect(*recorder_, recorder_->index(), port, port, 0, 0, 0);
        if (options_.wire) options_.wire(*module_);
        return true;
    }

    Options options_;
    Kind* module_ = nullptr;
    RecorderModule* recorder_ = nullptr;
};
