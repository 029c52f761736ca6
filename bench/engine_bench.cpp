// The engine's fixed costs: an idle graph of full size, and the path of a
// timed event from scheduling to handling.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/engine.h"
#include "engine/placeholder.h"

namespace {

constexpr int kGraphSize = 348;
constexpr int kVoiceBlockStart = 42;
constexpr int kVoiceBlockSize = 8 * 34;

// Counts the events it handles; renders nothing.
class Sink : public Vx_ModuleBase {
public:
    using Vx_ModuleBase::Vx_ModuleBase;
    void handleEvent(const Vx_Event&, int) override { ++handled; }
    long handled = 0;
};

class BenchClient : public Vx_EngineClient {
public:
    explicit BenchClient(bool sinks) : sinks_(sinks) {}
    bool buildGraph(Vx_Engine& engine) override {
        for (int i = 0; i < kGraphSize; ++i) {
            const bool voice = i >= kVoiceBlockStart && i < kVoiceBlockStart + kVoiceBlockSize;
            const bool made = sinks_ ? engine.create<Sink>(voice) != nullptr
                                     : engine.create<Vx_DSP_Placeholder>(voice, 2) != nullptr;
            if (!made) return false;
        }
        return true;
    }

private:
    bool sinks_;
};

struct Rig {
    explicit Rig(bool sinks, int blockSize) : client(sinks), engine(client, 44100.0), left(blockSize), right(blockSize) {
        engine.setBlockSize(blockSize);
        engine.resume();
        run();
    }
    void run() {
        float* outputs[] = {left.data(), right.data()};
        engine.processBlock(outputs, static_cast<int>(left.size()));
    }
    BenchClient client;
    Vx_Engine engine;
    std::vector<float> left, right;
};

// A full-size graph with every module asleep or parked: the cost of a block
// when nothing plays.
void BM_IdleGraphBlock(benchmark::State& state) {
    Rig rig(false, static_cast<int>(state.range(0)));
    for (auto _ : state) rig.run();
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)) / 44100.0,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IdleGraphBlock)->Arg(64)->Arg(512);

// Events scheduled in shuffled time order into one module, then delivered.
void BM_ScheduleAndDeliver(benchmark::State& state) {
    Rig rig(true, 128);
    const int count = static_cast<int>(state.range(0));
    Vx_ModuleBase* target = rig.engine.module(0);
    for (auto _ : state) {
        const EngineTime base = rig.engine.clock();
        for (int n = 0; n < count; ++n) {
            target->schedule(base + static_cast<EngineTime>((n * 7919) % 512), 0, 0, n, 0.0f, nullptr);
        }
        rig.run();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ScheduleAndDeliver)->Arg(16)->Arg(256);

// One emitted event fanned out to eight voice copies, as a note reaches a voice block.
void BM_FanOutToVoices(benchmark::State& state) {
    Rig rig(true, 128);
    Vx_ModuleBase* source = rig.engine.module(0);
    source->connect(*rig.engine.module(kVoiceBlockStart), kVoiceBlockStart, 0, 0, 8, 34, 0);
    for (auto _ : state) {
        for (int n = 0; n < 32; ++n) source->emit(rig.engine.clock(), 0, 0, n, 0.0f, nullptr);
        rig.run();
    }
    state.SetItemsProcessed(state.iterations() * 32 * 8);
}
BENCHMARK(BM_FanOutToVoices);

}  // namespace
