// Expression through the whole plug-in: MPE member channels scaled like the
// global bender and channel aftertouch, controller 74 on the voice level, and
// the harmonics sequencer limiting every oscillator it is wired to.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "support/plugin_fixture.h"
#include "support/signal_measures.h"

namespace {

constexpr int kBlock = 128;
constexpr double kRate = 44100.0;
constexpr int kMpeActive = 304;
constexpr int kBendRange = 146;
constexpr int kAftToFilter = 155;
constexpr int kAftToLfo = 156;
constexpr int kNoteA4 = 69;

int idOf(Vx_DSP_VST& plugin, const std::string& name) {
    for (int id = 0; id < kHostParameterCount; ++id) {
        char text[32] = {};
        plugin.getParameterName(id, text);
        if (name == text) return id;
    }
    ADD_FAILURE() << "no parameter named " << name;
    return 0;
}

Vx_ModuleBase* firstModuleOf(Vx_Engine& engine, int code) {
    for (int i = 0; i < engine.moduleCount(); ++i) {
        if (engine.module(i)->instanceCode() == code) return engine.module(i);
    }
    return nullptr;
}

// "Initialize*" (a morph saw through an open filter) in a running plug-in.
class PlayingPlugin {
public:
    explicit PlayingPlugin(const std::vector<std::pair<std::string, float>>& settings = {}) {
        plugin_->setSampleRate(static_cast<float>(kRate));
        plugin_->setBlockSize(kBlock);
        plugin_->setProgram(127);
        for (const auto& [name, value] : settings) plugin_->setParameter(idOf(*plugin_, name), value);
        plugin_->resume();
        render(4);
    }

    Vx_DSP_VST* operator->() { return plugin_.get(); }

    void play(std::vector<MidiList::Message> messages) {
        MidiList list(std::move(messages));
        plugin_->processEvents(list.get());
    }

    // The left output over `seconds`.
    std::vector<float> render(double seconds) {
        std::vector<float> left(kBlock), right(kBlock), all;
        float* outputs[] = {left.data(), right.data()};
        const int blocks = static_cast<int>(seconds * kRate / kBlock);
        for (int b = 0; b < blocks; ++b) {
            plugin_->processReplacing(nullptr, outputs, kBlock);
            all.insert(all.end(), left.begin(), left.end());
        }
        return all;
    }
    std::vector<float> render(int blocks) { return render(blocks * kBlock / kRate); }

    // The latest sample of a module's output, in the engine's buffer.
    float signalOf(int code, int port) {
        Vx_ModuleBase* module = firstModuleOf(plugin_->engine(), code);
        EXPECT_NE(module, nullptr) << code;
        if (module == nullptr) return 0.0f;
        const int length = plugin_->engine().bufferLength();
        const int position = plugin_->engine().position();
        return module->outputBuffer(port)[(position + length - 1) % length];
    }

private:
    std::unique_ptr<Vx_DSP_VST> plugin_ = std::make_unique<Vx_DSP_VST>(testHostCallback);
};

struct BendCase {
    const char* range;
    float rangeValue;
    double semitones;
};

// A full member-channel bend plays where the full global bend plays, at every range.
class MemberBend : public ::testing::TestWithParam<BendCase> {};

TEST_P(MemberBend, EqualsTheGlobalBender) {
    const BendCase& c = GetParam();
    const double expected = 440.0 * std::pow(2.0, c.semitones * (16383.0 / 8192.0 - 1.0) / 12.0);

    PlayingPlugin global;
    global->setParameter(kBendRange, c.rangeValue);
    global.play({{0, 0x90, kNoteA4, 100}, {0, 0xE0, 127, 127}});
    global.render(0.3);
    const double globalHz = crossingFrequency(global.render(0.5), kRate);
    EXPECT_NEAR(globalHz, expected, 0.5) << c.range << ", global bender";
    RecordProperty("global_bend_hz", std::to_string(globalHz));

    PlayingPlugin mpe;
    mpe->setParameter(kBendRange, c.rangeValue);
    mpe->setParameter(kMpeActive, 1.0f);
    mpe.render(2);  // the allocator switches to MPE and the member channels are reset
    mpe.play({{0, 0x91, kNoteA4, 100}, {0, 0xE1, 127, 127}});
    mpe.render(0.3);
    const double memberHz = crossingFrequency(mpe.render(0.5), kRate);
    EXPECT_NEAR(memberHz, expected, 0.5) << c.range << ", member channel 2";
    RecordProperty("member_bend_hz", std::to_string(memberHz));
}

INSTANTIATE_TEST_SUITE_P(Ranges, MemberBend,
                         ::testing::Values(BendCase{"2nd", 0.0f, 2}, BendCase{"5th", 0.25f, 5},
                                           BendCase{"Oct", 0.5f, 12}, BendCase{"Oct2", 0.75f, 24},
                                           BendCase{"Oct3", 1.0f, 36}),
                         [](const auto& param) { return std::string(param.param.range); });

struct PressureCase {
    const char* target;
    int globalCode, globalPort;  // where channel aftertouch arrives (summed with the rest)
    int memberPort;              // the member channel's own signal out of the voice's MPE switch
};

// Full member pressure moves the cutoff and the LFO depth as far as full
// channel aftertouch does, through the same "Aft to" amounts.
class MemberPressure : public ::testing::TestWithParam<PressureCase> {};

TEST_P(MemberPressure, EqualsChannelAftertouch) {
    constexpr int kMpeSwitch = 6499;
    const PressureCase& c = GetParam();
    PlayingPlugin mpe({{"Aft to Filter", 0.6f}, {"Aft to LFO", 0.8f}, {"MPE Active", 1.0f}});
    mpe.play({{0, 0x91, kNoteA4, 100}});
    mpe.render(0.2);
    const float globalAtRest = mpe.signalOf(c.globalCode, c.globalPort);
    EXPECT_EQ(mpe.signalOf(kMpeSwitch, c.memberPort), 0.0f);

    mpe.play({{0, 0xD0, 127, 0}});  // channel aftertouch on the master channel
    mpe.render(0.2);
    const float byAftertouch = mpe.signalOf(c.globalCode, c.globalPort) - globalAtRest;
    ASSERT_GT(byAftertouch, 0.0f) << c.target;

    mpe.play({{0, 0xD0, 0, 0}, {0, 0xD1, 127, 0}});  // the same pressure on the note's own channel
    mpe.render(0.2);
    EXPECT_NEAR(mpe.signalOf(c.globalCode, c.globalPort), globalAtRest, 1e-6f) << c.target;
    EXPECT_NEAR(mpe.signalOf(kMpeSwitch, c.memberPort), byAftertouch, 1e-4f) << c.target;
}

INSTANTIATE_TEST_SUITE_P(Targets, MemberPressure,
                         ::testing::Values(PressureCase{"filter", 6019, 0, 1}, PressureCase{"LFO", 6019, 10, 3}),
                         [](const auto& param) { return std::string(param.param.target); });

// Controller 74 on a member channel raises the voice level: audibly, and by
// no more than +6 dB at its top.
TEST(MemberTimbre, RaisesTheVoiceLevelByAStatedAmount) {
    PlayingPlugin mpe({{"MPE Active", 1.0f}});
    mpe.play({{0, 0x91, kNoteA4, 100}, {0, 0xB1, 74, 0}});
    mpe.render(0.3);
    const double atRest = rms(mpe.render(0.3));
    mpe.play({{0, 0xB1, 74, 127}});
    mpe.render(0.3);
    const double atTop = rms(mpe.render(0.3));
    const double gainDb = 20.0 * std::log10(atTop / atRest);
    EXPECT_NEAR(gainDb, 20.0 * std::log10(1.5), 0.05);
    RecordProperty("controller_74_gain_db", std::to_string(gainDb));
    EXPECT_LE(gainDb, 6.0);
}

struct HarmonicsCase {
    const char* oscillator;
    std::vector<std::pair<std::string, float>> settings;
};

// Second harmonic against the fundamental, in dB, of A4 held.
double secondHarmonicDb(const HarmonicsCase& c, bool sequencerOn) {
    std::vector<std::pair<std::string, float>> settings = c.settings;
    settings.push_back({"Harm.Seq OnOff", sequencerOn ? 1.0f : 0.0f});
    for (int step = 1; step <= 16; ++step) settings.push_back({"Harm Seq " + std::to_string(step), 0.0f});  // "1"
    PlayingPlugin plugin(settings);
    plugin.play({{0, 0x90, kNoteA4, 100}});
    plugin.render(0.3);
    const std::vector<float> held = plugin.render(0.5);
    const double f0 = crossingFrequency(held, kRate);
    return 20.0 * std::log10(partialAmplitude(held, 2.0 * f0, kRate) / partialAmplitude(held, f0, kRate));
}

class HarmonicsSequencer : public ::testing::TestWithParam<HarmonicsCase> {};

TEST_P(HarmonicsSequencer, StepOneTurnsASawIntoASineAndOffLimitsNothing) {
    const HarmonicsCase& c = GetParam();
    EXPECT_GT(secondHarmonicDb(c, false), -8.0) << c.oscillator << ": a saw's second harmonic is at -6 dB";
    EXPECT_LT(secondHarmonicDb(c, true), -50.0) << c.oscillator;
}

INSTANTIATE_TEST_SUITE_P(
    Oscillators, HarmonicsSequencer,
    ::testing::Values(HarmonicsCase{"morph", {}},
                      HarmonicsCase{"unison",
                                    {{"Osc:A Level", 0.0f},
                                     {"Osc:B Level", 0.5f},
                                     {"Osc:B Unison", 1.0f},
                                     {"Unison Voices", 0.0f},
                                     {"Unison Wave", 1 / 14.0f}}}),
    [](const auto& param) { return std::string(param.param.oscillator); });

}  // namespace
