// Every effect of the chain, switched on through its parameter, changes what a
// short phrase sounds like; at its extreme settings none produces a non-finite
// sample or grows without bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "dsp/effects/AllPass_Cascade.h"
#include "dsp/effects/Chorus3v.h"
#include "dsp/effects/Dly_Bank8.h"
#include "dsp/effects/Phaser.h"
#include "support/plugin_fixture.h"

namespace {

// Renders a three-second chord phrase from program 127 with no settings and then with each effect
// case's settings, requiring a measurable RMS difference, then checks that with the extreme
// settings added every sample stays finite and the peak below 64. EffectsSleep switches on the
// union of the cases' settings, finds the delay bank, chorus, all-pass cascade and phaser modules
// by type, and renders after the release until each reports its asleep bit. It then plays the
// chord again and requires the woken modules to start with a sample step under twice the first
// onset's.
constexpr int kBlock = 256;

// A parameter id and the value passed to setParameter.
struct Setting {
    int id;
    float value;
};

struct EffectCase {
    const char* name;
    std::vector<Setting> on;       // switches the effect on at moderate settings
    std::vector<Setting> extreme;  // and then to its limits
};

// A phrase: a chord held for half a second, then its release and tail.
std::vector<float> renderPhrase(const std::vector<Setting>& settings, bool& finite, float& peak) {
    // A fresh plugin for each render, so no state carries from one phrase to the next.
    auto plugin = std::make_unique<Vx_DSP_VST>(testHostCallback);
    plugin->setSampleRate(44100.0f);
    plugin->setBlockSize(kBlock);
    plugin->setProgram(127);
    // Applied in order, so a later setting overrides an earlier one with the same id.
    for (const Setting& s : settings) plugin->setParameter(s.id, s.value);
    plugin->resume();
    std::vector<float> left(kBlock), right(kBlock), all;
    float* outputs[] = {left.data(), right.data()};
    // Note-on messages for notes 57, 64 and 69 at velocity 100, all at the block's first sample.
    MidiList chord({{0, 0x90, 57, 100}, {0, 0x90, 64, 100}, {0, 0x90, 69, 100}});
    MidiList release({{0, 0x80, 57, 0}, {0, 0x80, 64, 0}, {0, 0x80, 69, 0}});
    finite = true;
    peak = 0.0f;
    // 44100 × 3 / 256 = 516 blocks, about three seconds.
    for (int b = 0; b < 44100 * 3 / kBlock; ++b) {
        if (b == 2) plugin->processEvents(chord.get());
        // 44100 / 2 / 256 = 86, so the release comes at block 88, about half a second after the
        // chord.
        if (b == 2 + 44100 / 2 / kBlock) plugin->processEvents(release.get());
        plugin->processReplacing(nullptr, outputs, kBlock);
        for (int i = 0; i < kBlock; ++i) {
            for (float v : {left[static_cast<std::size_t>(i)], right[static_cast<std::size_t>(i)]}) {
                finite = finite && std::isfinite(v);
                peak = std::max(peak, std::fabs(v));
            }
            // Interleaved left then right, so both renders have the same 516 × 256 × 2 length that
            // rmsDifference pairs sample by sample.
            all.push_back(left[static_cast<std::size_t>(i)]);
            all.push_back(right[static_cast<std::size_t>(i)]);
        }
    }
    return all;
}

double rmsDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double sum = 0.0;
    // The difference is taken in float, then squared in double.
    for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * static_cast<double>(a[i] - b[i]);
    return std::sqrt(sum / static_cast<double>(a.size()));
}

class EffectsPath : public ::testing::TestWithParam<EffectCase> {};

TEST_P(EffectsPath, SwitchedOnItChangesThePhraseAndStaysBounded) {
    const EffectCase& c = GetParam();
    bool finite = true;
    float peak = 0.0f;
    // finite and peak are overwritten by each render, so each check reads only the latest one.
    const std::vector<float> dry = renderPhrase({}, finite, peak);
    ASSERT_TRUE(finite);
    const std::vector<float> wet = renderPhrase(c.on, finite, peak);
    EXPECT_TRUE(finite) << c.name;
    EXPECT_GT(rmsDifference(dry, wet), 1e-3) << c.name << " changes nothing";
    std::vector<Setting> extreme = c.on;
    // The extreme settings follow the moderate ones, overriding those with the same id, e.g.
    // delay's 231 goes from 0.6 to 1.0.
    extreme.insert(extreme.end(), c.extreme.begin(), c.extreme.end());
    // The samples are discarded; only finite and peak are checked.
    renderPhrase(extreme, finite, peak);
    EXPECT_TRUE(finite) << c.name << " at its limits";
    // Endless echo repeats are allowed, but the echo line holds at most +-32.
    EXPECT_LT(peak, 64.0f) << c.name << " at its limits";
}

// With every effect on, the effects with memory stop rendering once the tail
// of a chord has died away below -120 dBFS, and the next chord wakes them at
// once and starts as cleanly as the first one did.
TEST(EffectsSleep, AfterTheTailTheyStopAndTheNextChordWakesThem) {
    auto plugin = std::make_unique<Vx_DSP_VST>(testHostCallback);
    plugin->setSampleRate(44100.0f);
    plugin->setBlockSize(kBlock);
    plugin->setProgram(127);
    // The union of every case's switching-on settings.
    const Setting everyEffect[] = {{222, 1.0f}, {224, 0.6f}, {225, 1.0f}, {227, 0.0f}, {237, 1.0f},
                                   {231, 0.6f}, {238, 1.0f}, {239, 0.8f}, {282, 1.0f}, {278, 1.0f},
                                   {279, 1.0f}, {270, 1.0f}, {271, 0.6f}};
    for (const Setting& s : everyEffect) plugin->setParameter(s.id, s.value);
    plugin->resume();
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[] = {left.data(), right.data()};
    MidiList chord({{0, 0x90, 57, 100}, {0, 0x90, 64, 100}, {0, 0x90, 69, 100}});
    MidiList release({{0, 0x80, 57, 0}, {0, 0x80, 64, 0}, {0, 0x80, 69, 0}});
    Vx_Engine& engine = plugin->engine();
    std::vector<int> memoryEffects;
    // Module indexes are collected by dynamic type, since the asleep bit is read per index.
    for (int i = 0; i < engine.moduleCount(); ++i) {
        Vx_ModuleBase* m = engine.module(i);
        if (dynamic_cast<Vx_DSP_Dly_Bank8*>(m) != nullptr || dynamic_cast<Vx_DSP_Chorus3v*>(m) != nullptr ||
            dynamic_cast<Vx_DSP_AllPass_Cascade*>(m) != nullptr || dynamic_cast<Vx_DSP_Phaser*>(m) != nullptr) {
            memoryEffects.push_back(i);
        }
    }
    ASSERT_FALSE(memoryEffects.empty());
    const auto allAsleep = [&] {
        return std::all_of(memoryEffects.begin(), memoryEffects.end(),
                           [&](int i) { return (engine.stateWord(i) & Vx_Engine::kAsleep) != 0; });
    };
    // The largest step between neighbouring samples over the first blocks of a chord.
    const auto onsetStep = [&] {
        plugin->processEvents(chord.get());
        float largest = 0.0f;
        // previous starts at 0 on each call, so the jump from silence to the first sample counts,
        // and only the left channel is measured.
        float previous = 0.0f;
        for (int b = 0; b < 8; ++b) {
            plugin->processReplacing(nullptr, outputs, kBlock);
            for (float v : left) {
                largest = std::max(largest, std::fabs(v - previous));
                previous = v;
            }
        }
        return largest;
    };
    const float firstOnset = onsetStep();
    // 86 blocks hold the chord for about half a second before the release.
    for (int b = 0; b < 44100 / 2 / kBlock; ++b) plugin->processReplacing(nullptr, outputs, kBlock);
    plugin->processEvents(release.get());
    int blocks = 0;
    // 44100 × 60 / 256 = 10335 blocks, about one minute.
    const int limit = 44100 * 60 / kBlock;
    while (!allAsleep() && blocks < limit) {
        plugin->processReplacing(nullptr, outputs, kBlock);
        ++blocks;
    }
    ASSERT_TRUE(allAsleep()) << "still rendering a minute after the release";
    // The last block rendered before everything slept must already be below 1e-5.
    for (float v : left) EXPECT_LT(std::fabs(v), 1e-5f);
    const float secondOnset = onsetStep();
    EXPECT_FALSE(allAsleep());
    EXPECT_GT(secondOnset, 0.0f);
    EXPECT_LT(secondOnset, 2.0f * firstOnset) << "the woken effects click";
}

// Each instance is named after its case, e.g.
// EffectsPath/Effects.SwitchedOnItChangesThePhraseAndStaysBounded/delay.
INSTANTIATE_TEST_SUITE_P(
    Effects, EffectsPath,
    ::testing::Values(
        EffectCase{"distortion", {{222, 1.0f}, {224, 0.6f}}, {{224, 1.0f}, {286, 1.0f}}},
        EffectCase{"equaliser", {{222, 1.0f}, {225, 1.0f}, {227, 0.0f}}, {{226, 0.0f}, {225, 1.0f}}},
        EffectCase{"delay", {{237, 1.0f}, {231, 0.6f}}, {{235, 1.0f}, {232, 0.0f}, {231, 1.0f}}},
        EffectCase{"chorus", {{238, 1.0f}, {239, 0.8f}}, {{243, 1.0f}, {242, 1.0f}, {240, 1.0f}}},
        EffectCase{"phaser", {{282, 1.0f}}, {{266, 1.0f}, {264, 1.0f}, {267, 1.0f}}},
        EffectCase{"ensemble", {{278, 1.0f}, {279, 1.0f}}, {{280, 1.0f}, {281, 1.0f}}},
        EffectCase{"reverb", {{270, 1.0f}, {271, 0.6f}}, {{272, 1.0f}, {271, 1.0f}, {273, 1.0f}}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
