// Eight held voices of "Initialize*" rendered through the whole plug-in, as a
// host drives it, and the same notes through a peer VST 2 instrument in the
// same run. Counters: seconds of audio rendered per second of processor time
// (the real-time factor), and our factor over the peer's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

// A plug-in playing eight held notes, past their attack.
std::unique_ptr<render::PluginInstance> playingChord(const std::string& path, bool ourProgram) {
    auto plugin = std::make_unique<render::PluginInstance>(path);
    plugin->open(kRate, kBlock);
    if (ourProgram) plugin->dispatch(vst::effSetProgram, 0, 127);  // "Initialize*"
    plugin->resume();
    plugin->reserveMidiEvents(8);
    plugin->sendMidi(chordOfEight(), 0);
    for (int b = 0; b < kRate / kBlock; ++b) plugin->process(kBlock);
    return plugin;
}

void reportRealtime(benchmark::State& state) {
    state.counters["realtime_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
}

void EightHeldVoices(benchmark::State& state) {
    auto plugin = playingChord(ORVALIS_PLUGIN_PATH, true);
    for (auto _ : state) plugin->process(kBlock);
    reportRealtime(state);
}
BENCHMARK(EightHeldVoices)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void EightHeldVoicesPeer(benchmark::State& state) {
    if (!std::filesystem::exists(kPeerPlugin)) {
        state.SkipWithError("the peer instrument is not installed");
        return;
    }
    auto plugin = playingChord(kPeerPlugin, false);
    for (auto _ : state) plugin->process(kBlock);
    reportRealtime(state);
}
BENCHMARK(EightHeldVoicesPeer)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// Both in one loop, block by block, so that a busy machine slows both alike.
void SideBySideRatio(benchmark::State& state) {
    if (!std::filesystem::exists(kPeerPlugin)) {
        state.SkipWithError("the peer instrument is not installed");
        return;
    }
    auto ours = playingChord(ORVALIS_PLUGIN_PATH, true);
    auto peer = playingChord(kPeerPlugin, false);
    using Clock = std::chrono::steady_clock;
    Clock::duration ourTime{};
    Clock::duration peerTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        ours->process(kBlock);
        const auto middle = Clock::now();
        peer->process(kBlock);
        ourTime += middle - start;
        peerTime += Clock::now() - middle;
    }
    const double audio = static_cast<double>(state.iterations()) * kBlock / kRate;
    const double ourFactor = audio / std::chrono::duration<double>(ourTime).count();
    const double peerFactor = audio / std::chrono::duration<double>(peerTime).count();
    state.counters["ours_realtime"] = ourFactor;
    state.counters["peer_realtime"] = peerFactor;
    state.counters["ours_over_peer"] = ourFactor / peerFactor;
}
BENCHMARK(SideBySideRatio)->Unit(benchmark::kMicrosecond);

}  // namespace
