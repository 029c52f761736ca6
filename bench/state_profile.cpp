// Drives the plug-in into one of the states voices_bench times, then renders
// a stretch of it with the profiler's collection switched on, so that
// `valgrind --tool=callgrind --collect-atstart=no` counts only that stretch.
//
//   state_profile idle|voices effects(0|1) [seconds] [PLUGIN]
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/every_effect.h"
#include "host/plugin_instance.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: state_profile idle|voices effects(0|1) [seconds] [PLUGIN]\n");
        return 2;
    }
    const bool voices = std::string(argv[1]) == "voices";
    const bool effects = std::atoi(argv[2]) != 0;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 1.0;
    const std::string path = argc > 4 ? argv[4] : ORVALIS_PLUGIN_PATH;

    render::PluginInstance plugin(path);
    plugin.open(kRate, kBlock);
    plugin.dispatch(vst::effSetProgram, 0, 127);  // "Initialize*"
    if (effects) {
        for (const bench::Setting& s : bench::kEveryEffect) plugin.setParameter(s.id, s.value);
    }
    plugin.resume();
    plugin.reserveMidiEvents(8);
    if (voices) {
        std::vector<render::TimedMessage> chord;
        for (int n = 0; n < 8; ++n) chord.push_back({0, {0x90, static_cast<uint8_t>(48 + 3 * n), 100}, 3});
        plugin.sendMidi(chord, 0);
    }
    const int settle = (voices ? 2 : 20) * kRate / kBlock;
    for (int b = 0; b < settle; ++b) plugin.process(kBlock);

    const int blocks = static_cast<int>(seconds * kRate / kBlock);
    CALLGRIND_TOGGLE_COLLECT;
    for (int b = 0; b < blocks; ++b) plugin.process(kBlock);
    CALLGRIND_TOGGLE_COLLECT;
    return 0;
}
