// Parameters as the host and the engine see them: names, display texts,
// snapping to option items, value curves into engine values, global storage,
// values written back by modules, and when the host is told of automation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "plugin/parameters.h"
#include "support/plugin_fixture.h"

namespace {

std::string display(Vx_DSP_VST& plugin, int id) {
    char text[64] = "unchanged";
    plugin.getParameterDisplay(id, text);
    return text;
}

std::string name(Vx_DSP_VST& plugin, int id) {
    char text[64] = "unchanged";
    plugin.getParameterName(id, text);
    return text;
}

class PluginParameters : public ::testing::Test {
protected:
    std::unique_ptr<Vx_DSP_VST> plugin = std::make_unique<Vx_DSP_VST>(testHostCallback);
};

struct DisplayCase {
    int id;
    float value;
    const char* text;
};

TEST_F(PluginParameters, DisplayTextsFollowKindRangeAndCurve) {
    const DisplayCase cases[] = {
        {4, 0.5f, "25.00000"},     // "Master Volume": square curve
        {5, 0.75f, "1.000000"},    // "Master Tune": -2..2
        {7, 0.0f, "-100.000"},     // "Bender": sign takes a character
        {15, 0.5f, "1.251875"},    // "LFO Rate": fourth power over 0.002..20
        {80, 0.5f, "75.00000"},    // "M:A Drift Rate": inverse square
        {269, 0.25f, "75.00000"},  // "Delay:Quality" runs backwards
        {6, 1.0f, "2500.000"},     // "Porta Glide"
        {19, 0.5f, "Tri"},         // "LFO Shape"
        {17, 0.4f, "1/4"},         // "LFO Sync Rate"
        {162, 0.4f, "2"},          // "Arp Range": 0.4 snaps to the second of four
        {55, 1.0f, "Bypass"},
        {105, 14 / 18.0f, "PhzDist "},  // item texts stop at eight characters
        {316, 0.3f, "3.000000"},        // a spare
        {400, 0.5f, ""},                // editor-only ids show nothing
    };
    for (const DisplayCase& c : cases) {
        plugin->setParameter(c.id, c.value);
        EXPECT_EQ(display(*plugin, c.id), c.text) << "id " << c.id;
    }
}

TEST_F(PluginParameters, EveryOptionItemShowsAtItsOwnValue) {
    char expected[16];
    for (int id = 0; id < kHostParameterCount; ++id) {
        const ElementDescriptor* d = plugin->parameters().descriptor(id);
        ASSERT_NE(d, nullptr) << id;
        for (int item = 0; Vx_Parameters::optionItem(d->options, item, expected, 9); ++item) {
            const int items = static_cast<int>(std::count(d->options, d->options + std::strlen(d->options), ','));
            plugin->setParameter(id, static_cast<float>(item) / static_cast<float>(items - 1));
            EXPECT_EQ(display(*plugin, id), expected) << "id " << id << " item " << item;
        }
    }
}

TEST(ParameterSnapping, SnapsToTheNearestItemHalvesUpwards) {
    const struct {
        int items;
        float value;
        float snapped;
    } cases[] = {
        {4, 0.4f, 1 / 3.0f}, {4, 0.5f, 2 / 3.0f}, {4, 1.0f, 1.0f}, {4, -0.2f, 0.0f},
        {1, 0.7f, 0.0f},     {0, 0.37f, 0.37f},   {11, 0.43f, 0.4f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(Vx_Parameters::snapToItems(c.items, c.value), c.snapped) << c.items << " " << c.value;
    }
}

TEST_F(PluginParameters, HostReadsBackTheSnappedValue) {
    plugin->setParameter(162, 0.4f);
    EXPECT_FLOAT_EQ(plugin->getParameter(162), 1 / 3.0f);
    plugin->setParameter(4, 0.37f);  // no options: stored as given
    EXPECT_EQ(plugin->getParameter(4), 0.37f);
    EXPECT_EQ(plugin->getParameter(400), 0.0f);
}

TEST_F(PluginParameters, NamesAreTheTablesOrMarkers) {
    EXPECT_EQ(name(*plugin, 4), "Master Volume");
    EXPECT_EQ(name(*plugin, 103), "FlexiA Drift Depth");
    EXPECT_EQ(name(*plugin, 384), "zFuture");
    EXPECT_EQ(name(*plugin, 385), "z-");
    EXPECT_EQ(name(*plugin, 400), "z-");
    EXPECT_TRUE(plugin->canParameterBeAutomated(315));
    EXPECT_FALSE(plugin->canParameterBeAutomated(316));
}

TEST_F(PluginParameters, NonFiniteValuesNeverArrive) {
    plugin->setParameter(4, 0.5f);
    plugin->resume();
    const float cell = plugin->parameters().cell(4);
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        plugin->setParameter(4, bad);
        plugin->setElementValue(4, bad);
        plugin->resume();  // hands over what other threads set
        EXPECT_EQ(plugin->getParameter(4), 0.5f) << bad;
        EXPECT_EQ(plugin->parameters().cell(4), cell) << bad;
    }
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        plugin->setEngineValue(4, bad, true);
        EXPECT_EQ(plugin->getParameter(4), 0.5f) << bad;
        EXPECT_EQ(plugin->parameters().cell(4), cell) << bad;
    }
}

// The host's own entry point takes its 385 parameters only, each value
// limited to 0..1 before it is snapped, stored or played.
TEST_F(PluginParameters, TheHostReachesItsParametersOnlyAndWithinZeroToOne) {
    vst::AEffect* effect = plugin->getAeffect();
    const struct {
        int id;
        float value;
        float stored;
    } cases[] = {
        {4, 2.0f, 1.0f},   {4, -1.0f, 0.0f}, {4, 1e30f, 1.0f}, {4, -1e30f, 0.0f},
        {9, 1e30f, 1.0f},  {55, 7.0f, 1.0f}, {55, -3.0f, 0.0f},  // an option list: limited, then snapped
        {162, 1.4f, 1.0f}, {384, 5.0f, 1.0f},
    };
    for (const auto& c : cases) {
        effect->setParameter(effect, c.id, c.value);
        EXPECT_EQ(plugin->getParameter(c.id), c.stored) << c.id << " at " << c.value;
        plugin->resume();
        EXPECT_EQ(plugin->parameters().cell(c.id), plugin->parameters().engineValueOf(c.id, c.stored)) << c.id;
    }
    // Ids above 384 are the editor's: the host's setParameter does not reach them.
    for (int id : {385, 386, 387, 391, 435, 445, 491, 492, -1}) {
        const float before = Vx_Parameters::isElementId(id) ? plugin->parameters().cell(id) : 0.0f;
        effect->setParameter(effect, id, 1.0f);
        plugin->resume();
        if (Vx_Parameters::isElementId(id)) {
            EXPECT_EQ(plugin->parameters().cell(id), before) << id;
        }
        EXPECT_EQ(effect->getParameter(effect, id), 0.0f) << id;
    }
}

TEST_F(PluginParameters, GlobalValuesBelongToNoProgram) {
    constexpr int kReverbActive = 270;  // global
    constexpr int kReverbLevel = 271;   // per program
    plugin->setProgram(9);
    const float levelOfNine = plugin->getParameter(kReverbLevel);
    plugin->setProgram(5);
    plugin->setParameter(kReverbActive, 1.0f);
    plugin->setParameter(kReverbLevel, 0.8f);
    plugin->setProgram(9);
    EXPECT_EQ(plugin->getParameter(kReverbActive), 1.0f);
    EXPECT_EQ(plugin->getParameter(kReverbLevel), levelOfNine);
    plugin->setProgram(5);
    EXPECT_EQ(plugin->getParameter(kReverbLevel), 0.8f);
}

TEST_F(PluginParameters, EngineValueWrittenBackBecomesTheStoredValue) {
    // "Master Volume" engine 0..10 with a square curve: 0.25 is normalised 0.5.
    plugin->setEngineValue(4, 0.25f, false);
    EXPECT_FLOAT_EQ(plugin->getParameter(4), 0.5f);
    EXPECT_EQ(plugin->parameters().cell(4), 0.25f);
    // "LFO Rate" over 0.002..20 with a fourth-power curve.
    plugin->setParameter(15, 0.3f);
    plugin->resume();  // the engine takes what other threads set
    const float engineValue = plugin->parameters().cell(15);
    plugin->setEngineValue(15, engineValue, false);
    EXPECT_NEAR(plugin->getParameter(15), 0.3f, 1e-5f);
    // Values beyond the range are limited.
    plugin->setEngineValue(4, 7.0f, false);
    EXPECT_EQ(plugin->getParameter(4), 1.0f);
    plugin->setEngineValue(408, 1.0f, false);  // no descriptor: nothing happens
    EXPECT_EQ(plugin->parameters().cell(408), 0.0f);
}

TEST(ParameterEvents, MasterVolumeAtHalfSendsItsEngineValue) {
    RecordingPlugin plugin({4});
    plugin->setParameter(4, 0.5f);
    plugin.runBlock();  // a change from outside the audio thread arrives with the next block
    const auto events = plugin.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].value, 0.25f);
    EXPECT_EQ(events[0].integer, 3);  // 2.5 rounds up
    EXPECT_EQ(plugin->parameters().cell(4), 0.25f);
}

// The program name field's value is a program number: any float the editor
// hands over stays within the programs before it becomes an integer.
TEST(ParameterEvents, ProgramNumberOfTheNameFieldStaysAProgramNumber) {
    RecordingPlugin plugin({param_id::kProgramNameField});
    for (float value : {1e13f, -1e13f, 200.0f, 5.0f}) plugin->setElementValue(param_id::kProgramNameField, value);
    plugin.runBlock();
    const auto events = plugin.take();
    ASSERT_EQ(events.size(), 4u);
    const int32_t expected[] = {127, 0, 127, 5};
    for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].integer, expected[i]) << i;
}

TEST(ParameterEvents, WrittenBackValueNotifiesOnlyWhenAsked) {
    RecordingPlugin plugin({400});
    plugin->setEngineValue(400, 12.0f, false);
    EXPECT_TRUE(plugin.take().empty());
    plugin->setEngineValue(400, 12.0f, true);
    const auto events = plugin.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].integer, 120);
    EXPECT_EQ(events[0].value, 12.0f);
}

TEST(ParameterEvents, NullPointerBitIsMaskedBeforeTheLookup) {
    RecordingPlugin plugin({12});
    plugin->sendParameterEvent(plugin->engine().clock(), 12 | param_id::kNullPointerFlag, 0, 1, 0.1f);
    plugin->sendParameterEvent(plugin->engine().clock(), 9999, 0, 1, 0.1f);  // ignored
    EXPECT_EQ(plugin.take().size(), 1u);
}

TEST(ParameterAutomation, HostIsNotToldWhileTheGraphStartsUp) {
    auto plugin = std::make_unique<Vx_DSP_VST>(testHostCallback);
    plugin->setBlockSize(64);
    plugin->resume();  // builds the graph: the host-idle marker is up until the first block
    testHostLog().automated.clear();
    plugin->setParameterAutomated(9, 0.5f);
    EXPECT_TRUE(testHostLog().automated.empty());
    EXPECT_EQ(plugin->getParameter(9), 0.5f);

    std::vector<float> left(64), right(64);
    float* outputs[] = {left.data(), right.data()};
    plugin->processReplacing(nullptr, outputs, 64);
    plugin->setParameterAutomated(9, 0.6f);
    plugin->setParameterAutomated(400, 0.6f);  // not a host parameter
    EXPECT_EQ(testHostLog().automated, std::vector<int>{9});
}

TEST(PluginGraph, ResumeBuildsTheWholeNetlist) {
    auto plugin = std::make_unique<Vx_DSP_VST>(testHostCallback);
    plugin->resume();
    EXPECT_EQ(plugin->engine().moduleCount(), 348);
    EXPECT_EQ(plugin->buildGraph(), 348);  // and again on a rebuild
}

}  // namespace

namespace {

TEST(HostNumberText, FillsEightCharactersAndNoMore) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.0f, "0.000000"},       {25.0f, "25.00000"},    {-2.5f, "-2.50000"},  {9.9999999f, "10.00000"},
        {99999.99f, "99999.99"},  {1234567.0f, "1234567"}, {-0.0000001f, "0.000000"},
        {123456789.0f, "Huge!"},  {-12345678.0f, "Huge!"}, {NAN, "NaN"},
    };
    for (const auto& c : cases) {
        char text[vst::kParamTextCapacity];
        AudioEffectX::float2string(c.value, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.value;
    }
}

}  // namespace
