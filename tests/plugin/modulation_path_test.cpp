// Modulation through the whole graph: the control hub resolves a tempo-synced
// LFO rate, the smoother carries it, and the LFO bank plays it.
#include <gtest/gtest.h>

#include "support/plugin_fixture.h"

namespace {

constexpr int kLfoBankCode = 6317;
constexpr int kBlock = 128;  // one 512-sample chunk per block, at buffer position 0

Vx_ModuleBase* moduleOfInstance(Vx_Engine& engine, int code) {
    for (int i = 0; i < engine.moduleCount(); ++i) {
        if (engine.module(i)->instanceCode() == code) return engine.module(i);
    }
    return nullptr;
}

// Frequency from the rising zero crossings, each placed between its two samples.
double measuredHz(const std::vector<float>& signal, double rate) {
    double first = -1.0;
    double last = -1.0;
    int cycles = -1;
    for (std::size_t k = 1; k < signal.size(); ++k) {
        if (!(signal[k - 1] < 0.0f && signal[k] >= 0.0f)) continue;
        const double crossing = static_cast<double>(k - 1) + signal[k - 1] / (signal[k - 1] - signal[k]);
        if (first < 0.0) first = crossing;
        last = crossing;
        ++cycles;
    }
    return cycles > 0 ? cycles * rate / (last - first) : 0.0;
}

TEST(ModulationPath, SyncedQuarterNoteLfoAt120BpmRunsAtTwoHertz) {
    auto plugin = std::make_unique<Vx_DSP_VST>(testHostCallback);  // no host tempo: 120 BPM
    plugin->setProgram(127);
    plugin->setParameter(16, 1.0f);  // "LFO Sync"
    plugin->setParameter(17, 0.4f);  // "LFO Sync Rate" 1/4
    plugin->setParameter(19, 0.0f);  // "LFO Shape" Sin
    plugin->setParameter(18, 0.5f);  // "LFO Level": a playing voice reads the bank
    plugin->setBlockSize(kBlock);
    plugin->resume();
    Vx_ModuleBase* bank = moduleOfInstance(plugin->engine(), kLfoBankCode);
    ASSERT_NE(bank, nullptr);
    std::vector<float> left(kBlock), right(kBlock), lfo;
    float* outputs[] = {left.data(), right.data()};
    // A held note that hears the LFO: unread, the bank only moves its phases on.
    MidiList note({{0, 0x90, 60, 100}});
    plugin->processEvents(note.get());
    for (int block = 0; block < 4 * 44100 / kBlock; ++block) {
        plugin->processReplacing(nullptr, outputs, kBlock);
        if (block < 44100 / kBlock) continue;  // let the rate settle
        const float* out = bank->outputBuffer(0);
        lfo.insert(lfo.end(), out, out + 4 * kBlock);
    }
    EXPECT_NEAR(measuredHz(lfo, 176400.0), 2.000, 0.0005);
}

}  // namespace
