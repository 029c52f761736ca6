// The whole plug-in as a host drives it, side by side with a peer VST 2
// instrument in the same process: "Initialize*" idle and with eight held
// voices, every effect off and every effect on. Both render in one loop,
// block by block, each timed on the processor clock of this thread, so that a
// busy machine slows both alike. Counters: seconds of audio per second of
// processor time (the real-time factor) for each, and ours over the peer's.
// ORVALIS_BENCH_PEER=FILE puts another build of this plug-in in the peer's
// place (same program and settings), to measure a change side by side.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/every_effect.h"
#include "host/plugin_instance.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr const char* kPeerPlugin = "/usr/lib/vst/amsynth_vst.so";

std::vector<render::TimedMessage> chordOfEight() {
    std::vector<render::TimedMessage> notes;
    for (int n = 0; n < 8; ++n) {
        notes.push_back({0, {0x90, static_cast<uint8_t>(48 + 3 * n), 100}, 3});
    }
    return notes;
}

// A plug-in well into its state: eight held notes past their attack, or idle
// for long enough that every tail has decayed.
std::unique_ptr<render::PluginInstance> prepared(const std::string& path, bool ours, bool effects, bool voices) {
    auto plugin = std::make_unique<render::PluginInstance>(path);
    plugin->open(kRate, kBlock);
    if (ours) {
        plugin->dispatch(vst::effSetProgram, 0, 127);  // "Initialize*"
        if (effects) {
            for (const bench::Setting& s : bench::kEveryEffect) plugin->setParameter(s.id, s.value);
        }
    }
    plugin->resume();
    plugin->reserveMidiEvents(8);
    if (voices) plugin->sendMidi(chordOfEight(), 0);
    // Idle is measured once every tail has died away: effects whose input
    // fell silent settle one after another down the chain.
    const int seconds = voices ? 2 : 20;
    for (int b = 0; b < seconds * kRate / kBlock; ++b) plugin->process(kBlock);
    return plugin;
}

// The peer: amsynth, or another build of ours.
struct Peer {
    std::string path = kPeerPlugin;
    bool ours = false;
};
Peer peer() {
    if (const char* other = std::getenv("ORVALIS_BENCH_PEER")) return {other, true};
    return {};
}

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// range(0): eight held voices; range(1): every effect on (ours; the peer plays its default program).
void SideBySide(benchmark::State& state) {
    const Peer other = peer();
    if (!std::filesystem::exists(other.path)) {
        state.SkipWithError("the peer instrument is not installed");
        return;
    }
    const bool voices = state.range(0) != 0;
    const bool effects = state.range(1) != 0;
    auto ours = prepared(ORVALIS_PLUGIN_PATH, true, effects, voices);
    auto peer = prepared(other.path, other.ours, effects, voices);
    double ourTime = 0.0;
    double peerTime = 0.0;
    for (auto _ : state) {
        const double start = threadSeconds();
        ours->process(kBlock);
        const double middle = threadSeconds();
        peer->process(kBlock);
        ourTime += middle - start;
        peerTime += threadSeconds() - middle;
    }
    const double audio = static_cast<double>(state.iterations()) * kBlock / kRate;
    const double ourFactor = audio / ourTime;
    const double peerFactor = audio / peerTime;
    state.counters["ours_realtime"] = ourFactor;
    state.counters["peer_realtime"] = peerFactor;
    state.counters["ours_over_peer"] = ourFactor / peerFactor;
}
BENCHMARK(SideBySide)
    ->ArgNames({"voices", "effects"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
