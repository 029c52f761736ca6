// The report playing the real plug-in: a program whose levels add up past
// the limit over eight voices is flagged, a moderate one is not, and the
// settings it reads from the plug-in's display texts name the filter and
// effects in use.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <unistd.h>

#include "tests/support/fixture_bank.h"
#include "tools/sound_report/bank_analysis.h"
#include "tools/sound_report/bank_rules.h"

namespace {

using namespace sound_report;

// Program 0 runs one oscillator at half level under a low master volume with distortion, equaliser
// and reverb; program 1 runs two oscillators at full level under full master volume.
constexpr const char* kPrograms =
    "[program 0] KY Moderate\n"
    "Osc:A Morph = on\nOsc:A Level = 50\nMaster Volume = 30\n"
    "Filter Type = SV:BPF\n"
    "Dist OnOff = on\nDist Gain % = 20\nLow Gain = 60\n"
    "Reverb Active = on\nReverb Level = 20\nReverb Decay = 10\n"
    "[program 1] LD Far Too Hot\n"
    "Osc:A Morph = on\nOsc:A Level = 100\nOsc:B Morph = on\nOsc:B Level = 100\nMaster Volume = 100\n"
    "Vel to Amp = 0\n"
    "Reverb Level = 0\n"  // "Reverb Active" is global: program 0 switches it on for all
    "[unlisted like 0] Spare {number}\n";

// Unlike the rule table's helper, this one does not check that each problem's text quotes the
// name.
std::set<Rule> rulesBroken(const ProgramReport& report) {
    std::set<Rule> rules;
    for (const Problem& problem : programProblems(report)) rules.insert(problem.rule);
    return rules;
}

TEST(ReportOnPlugin, FlagsLevelsThatSumPastTheLimitAndReadsTheSettings) {
    const auto folder = std::filesystem::temp_directory_path() / ("orvalis-report-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string bank = (folder / "bank.fxb").string();
    // The programs are compiled on top of the factory text's defaults, so every setting not
    // written here keeps its factory value.
    ASSERT_TRUE(fixture_bank::compile(MAKE_FACTORY_BANK_PATH, ORVALIS_FACTORY_PROGRAMS_PATH, kPrograms, bank));

    AnalysisOptions options;
    options.pluginPath = ORVALIS_PLUGIN_PATH;
    options.bankPath = bank;
    // Only the two fixture programs are analysed, and pictures are turned off.
    options.programs = {0, 1};
    options.pictures = false;
    const BankReport report = analyseBank(options);
    // The bank is removed once analysis has returned, after it has been read.
    std::filesystem::remove_all(folder);
    ASSERT_EQ(report.programs.size(), 2u);
    const ProgramReport& moderate = report.programs[0];
    const ProgramReport& hot = report.programs[1];

    EXPECT_EQ(moderate.settings.name, "KY Moderate");
    // Keys is the category expected for this KY-prefixed name.
    EXPECT_EQ(moderate.category, Category::Keys);
    EXPECT_EQ(moderate.settings.text("Filter Type"), "SV:BPF");
    // Low Gain set to 60 puts the equaliser in use, and effects are listed in Distortion,
    // Equaliser, Reverb order.
    EXPECT_EQ(effectsUsed(moderate.settings), (std::vector<Effect>{Effect::Distortion, Effect::Equaliser, Effect::Reverb}));
    // Reverb is active for program 1 through program 0's global switch, yet at level 0 it must not
    // count; any effect listed fails with its name.
    for (const Effect effect : effectsUsed(hot.settings)) ADD_FAILURE() << effectName(effect) << " in use";
    // SV:BPF appears once in the bank's filter list.
    EXPECT_EQ(std::count(report.filterTypes.begin(), report.filterTypes.end(), "SV:BPF"), 1);

    // Loudness, TruePeak and Alike are left out, so the moderate program may break those.
    for (const Rule rule : {Rule::NonFinite, Rule::Release, Rule::Silence, Rule::Headroom, Rule::LevelSum})
        EXPECT_FALSE(rulesBroken(moderate).contains(rule)) << "rule " << int(rule);
    // A level sum above -20 dB shows that the moderate program makes sound at all.
    EXPECT_GT(moderate.levelSumDb, -20.0) << "it sounds";
    EXPECT_TRUE(rulesBroken(hot).contains(Rule::LevelSum)) << hot.levelSumDb << " dB";
    EXPECT_TRUE(rulesBroken(hot).contains(Rule::Headroom)) << hot.fullChordPeak;
    // With only two programs analysed, each is the other's nearest, and the distance between them
    // is the same both ways.
    EXPECT_NEAR(moderate.nearestDistanceDb, hot.nearestDistanceDb, 1e-9);
    EXPECT_EQ(moderate.nearestProgram, 1);
}

}  // namespace
