// What each instance of the plug-in costs in resident memory: loads one
// instance after another (each opened, resumed, playing a chord with every
// effect on for a second), and prints the process's resident set after each,
// and what the last one added. Arguments: another plug-in file (ours when its
// name holds "Orvalis2") and the number of instances. Run with
// LD_PRELOAD=build/bench/libresident_blocks.so, it also lists each large
// block's resident part as the instances are destroyed (see resident_blocks.cpp).
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/plugin_instance.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : ORVALIS_PLUGIN_PATH;
    const bool ours = path.find("Orvalis2") != std::string::npos;
    const int instances = argc > 2 ? std::stoi(argv[2]) : 4;
    std::vector<std::unique_ptr<render::PluginInstance>> loaded;
    long before = residentKilobytes();
    std::printf("host alone: %.1f MB\n", before / 1024.0);
    for (int n = 1; n <= instances; ++n) {
        auto plugin = std::make_unique<render::PluginInstance>(path);
        plugin->open(kRate, kBlock);
        if (ours) {
            plugin->dispatch(vst::effSetProgram, 0, 127);
            // Distortion, equaliser, delay, chorus, phaser, ensemble and reverb on.
            const int ids[] = {222, 224, 225, 227, 237, 231, 238, 239, 282, 278, 279, 270, 271};
            const float values[] = {1, 0.6f, 1, 0, 1, 0.6f, 1, 0.8f, 1, 1, 1, 1, 0.6f};
            for (std::size_t i = 0; i < std::size(ids); ++i) plugin->setParameter(ids[i], values[i]);
        }
        plugin->resume();
        plugin->reserveMidiEvents(8);
        std::vector<render::TimedMessage> chord;
        for (int k = 0; k < 8; ++k) chord.push_back({0, {0x90, static_cast<uint8_t>(48 + 3 * k), 100}, 3});
        plugin->sendMidi(chord, 0);
        for (int b = 0; b < kRate / kBlock; ++b) plugin->process(kBlock);
        loaded.push_back(std::move(plugin));
        const long now = residentKilobytes();
        std::printf("%d instance%s: %.1f MB (+%.1f MB)\n", n, n == 1 ? "" : "s", now / 1024.0, (now - before) / 1024.0);
        before = now;
    }
    return 0;
}
