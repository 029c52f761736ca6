// Renders a fixed set of songs through the plug-in and either keeps them as
// references or compares them with references kept earlier, so that a change
// meant only for speed can show that it leaves the output alone.
//
//   reference_renders write DIR [PLUGIN]    renders every case into DIR/<case>.f32
//   reference_renders compare DIR [PLUGIN]  renders again; prints each case's largest
//                                           difference in dBFS; exit 1 above -100 dBFS
// PLUGIN defaults to the plug-in of this build.
//
// The cases: the demo song ("Initialize*", effects off and all on), and every effect's test phrase
// (a held chord and its tail) with that effect on, then all of them on. A
// difference this far down also bounds pitch: 0.05 cent on a 1 kHz tone drifts
// a whole second's phase by 0.18 rad, a difference of about -15 dBFS.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/audio_file_writer.h"
#include "host/midi_file.h"
#include "host/plugin_instance.h"
#include "host/renderer.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 256;
constexpr double kLimitDb = -100.0;

struct Setting {
    int id;
    float value;
};

struct EffectCase {
    const char* name;
    std::vector<Setting> on;
    std::vector<Setting> extreme;
};

const std::vector<EffectCase>& effectCases() {
    static const std::vector<EffectCase> cases = {
        {"distortion", {{222, 1.0f}, {224, 0.6f}}, {{224, 1.0f}, {286, 1.0f}}},
        {"equaliser", {{222, 1.0f}, {225, 1.0f}, {227, 0.0f}}, {{226, 0.0f}, {225, 1.0f}}},
        {"delay", {{237, 1.0f}, {231, 0.6f}}, {{235, 1.0f}, {232, 0.0f}, {231, 1.0f}}},
        {"chorus", {{238, 1.0f}, {239, 0.8f}}, {{243, 1.0f}, {242, 1.0f}, {240, 1.0f}}},
        {"phaser", {{282, 1.0f}}, {{266, 1.0f}, {264, 1.0f}, {267, 1.0f}}},
        {"ensemble", {{278, 1.0f}, {279, 1.0f}}, {{280, 1.0f}, {281, 1.0f}}},
        {"reverb", {{270, 1.0f}, {271, 0.6f}}, {{272, 1.0f}, {271, 1.0f}, {273, 1.0f}}},
    };
    return cases;
}

using Samples = std::vector<float>;  // interleaved left, right

// A chord held for half a second, its release and 2.5 s of tail, then a second
// chord after a second of silence (an effect that slept must wake for it).
Samples renderPhrase(const std::string& plugin, const std::vector<Setting>& settings) {
    render::PluginInstance instance(plugin);
    instance.open(kRate, kBlock);
    instance.dispatch(vst::effSetProgram, 0, 127);
    for (const Setting& s : settings) instance.setParameter(s.id, s.value);
    instance.resume();
    instance.reserveMidiEvents(8);
    const auto chord = [](uint8_t status, uint8_t velocity) {
        std::vector<render::TimedMessage> notes;
        for (uint8_t key : {57, 64, 69}) notes.push_back({0, {status, key, velocity}, 3});
        return notes;
    };
    Samples all;
    const int blocks = kRate * 6 / kBlock;
    const int releaseBlock = 2 + kRate / 2 / kBlock;
    const int secondChord = kRate * 4 / kBlock;
    for (int b = 0; b < blocks; ++b) {
        if (b == 2 || b == secondChord) instance.sendMidi(chord(0x90, 100), 0);
        if (b == releaseBlock || b == secondChord + kRate / 4 / kBlock) instance.sendMidi(chord(0x80, 0), 0);
        instance.process(kBlock);
        for (int i = 0; i < kBlock; ++i) {
            all.push_back(instance.output(0)[static_cast<std::size_t>(i)]);
            all.push_back(instance.output(1)[static_cast<std::size_t>(i)]);
        }
    }
    return all;
}

Samples renderDemo(const std::string& plugin, const std::string& song, const std::vector<Setting>& settings) {
    render::PluginInstance instance(plugin);
    instance.open(kRate, 512);
    instance.dispatch(vst::effSetProgram, 0, 127);
    for (const Setting& s : settings) instance.setParameter(s.id, s.value);
    render::MemoryAudio audio;
    render::renderSong(instance, render::readMidiFile(song), 2.0, audio);
    Samples all;
    const auto& left = audio.samples.at(0);
    const auto& right = audio.samples.at(1);
    for (std::size_t i = 0; i < left.size(); ++i) {
        all.push_back(left[i]);
        all.push_back(right[i]);
    }
    return all;
}

struct Case {
    std::string name;
    std::function<Samples()> render;
};

std::vector<Case> allCases(const std::string& plugin, const std::string& song) {
    std::vector<Case> cases;
    std::vector<Setting> everyEffect;
    for (const EffectCase& effect : effectCases()) {
        cases.push_back({std::string("phrase-") + effect.name, [=] { return renderPhrase(plugin, effect.on); }});
        std::vector<Setting> extreme = effect.on;
        extreme.insert(extreme.end(), effect.extreme.begin(), effect.extreme.end());
        cases.push_back({std::string("extreme-") + effect.name, [=] { return renderPhrase(plugin, extreme); }});
        everyEffect.insert(everyEffect.end(), effect.on.begin(), effect.on.end());
    }
    cases.push_back({"phrase-every-effect", [=] { return renderPhrase(plugin, everyEffect); }});
    cases.push_back({"demo", [=] { return renderDemo(plugin, song, {}); }});
    cases.push_back({"demo-every-effect", [=] { return renderDemo(plugin, song, everyEffect); }});
    return cases;
}

bool writeSamples(const std::string& path, const Samples& samples) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return static_cast<bool>(file);
}

bool readSamples(const std::string& path, Samples& samples) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return false;
    samples.resize(static_cast<std::size_t>(file.tellg()) / sizeof(float));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return static_cast<bool>(file);
}

double decibels(double amplitude) { return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : -400.0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (std::string(argv[1]) != "write" && std::string(argv[1]) != "compare")) {
        std::fprintf(stderr, "usage: %s write|compare DIR [PLUGIN]\n", argv[0]);
        return 2;
    }
    const bool writing = std::string(argv[1]) == "write";
    const std::string dir = argv[2];
    bool pass = true;
    double worst = -400.0;
    const std::string plugin = argc == 4 ? argv[3] : ORVALIS_PLUGIN_PATH;
    for (const Case& c : allCases(plugin, ORVALIS_DEMO_SONG)) {
        const Samples now = c.render();
        const std::string path = dir + "/" + c.name + ".f32";
        if (writing) {
            if (!writeSamples(path, now)) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
            double peak = 0.0;
            for (float v : now) peak = std::max(peak, static_cast<double>(std::fabs(v)));
            std::printf("%-22s %8zu frames  peak %7.1f dBFS\n", c.name.c_str(), now.size() / 2, decibels(peak));
            continue;
        }
        Samples before;
        if (!readSamples(path, before)) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        if (before.size() != now.size()) {
            std::printf("%-22s length %zu, was %zu\n", c.name.c_str(), now.size(), before.size());
            pass = false;
            continue;
        }
        double largest = 0.0;
        bool finite = true;
        for (std::size_t i = 0; i < now.size(); ++i) {
            finite = finite && std::isfinite(now[i]);
            largest = std::max(largest, std::fabs(static_cast<double>(now[i]) - before[i]));
        }
        const double db = finite ? decibels(largest) : 0.0;
        worst = std::max(worst, db);
        const bool ok = db < kLimitDb;
        pass = pass && ok;
        std::printf("%-22s max difference %7.1f dBFS %s\n", c.name.c_str(), db, ok ? "" : "  <-- above the limit");
    }
    if (!writing) std::printf("worst %.1f dBFS: %s\n", worst, pass ? "same output" : "OUTPUT CHANGED");
    return pass ? 0 : 1;
}
