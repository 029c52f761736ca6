// The bank's rules on hand-made measurements: which rule each fault breaks,
// and what a program that keeps to them looks like.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "tools/sound_report/bank_rules.h"

namespace {

using namespace sound_report;

// A pad that keeps every rule.
ProgramReport goodPad() {
    // Every field here sits inside its limit, and the "none" case below expects no rule broken, so
    // each case that changes one or two fields shows exactly which rule that change breaks.
    ProgramReport r;
    r.settings.program = 20;
    r.settings.name = "PD Calm Water";
    r.category = Category::Pad;
    r.releaseBudgetSeconds = 2.0;
    r.loudness = {kTargetLufs, -6.0, 0.4};
    r.probeLoudness = {kTargetLufs - 1.0, -7.0, 0.35};
    r.releaseSeconds = 1.2;
    r.probeReleaseSeconds = 1.1;
    r.returnsToSilence = r.probeReturnsToSilence = true;
    r.tailSeconds = 3.0;
    r.fullChordPeak = 0.8;
    r.fullNotePeak = 0.3;
    r.levelSumDb = 7.6;
    r.nearestProgram = 21;
    r.nearestDistanceDb = 6.0;
    return r;
}

// Collects the set of rules the report breaks, so one problem or several for the same rule count
// once.
std::set<Rule> rulesBroken(const ProgramReport& report) {
    std::set<Rule> rules;
    for (const Problem& problem : programProblems(report)) {
        rules.insert(problem.rule);
        // Each problem's text must quote the program's name in double quotes, so a line in the
        // report can be traced back to its program.
        EXPECT_NE(problem.text.find("\"" + report.settings.name + "\""), std::string::npos) << problem.text;
    }
    return rules;
}

// Each case starts from the good pad, applies its change, and lists the rules that change must
// break; an empty set means the change stays within the rules.
TEST(BankRules, EachFaultBreaksItsRule) {
    const struct {
        const char* fault;
        std::function<void(ProgramReport&)> change;
        std::set<Rule> broken;
    } cases[] = {
        {"none", [](ProgramReport&) {}, {}},
        {"phrase 2.5 LU too loud", [](ProgramReport& r) { r.loudness.integratedLufs = kTargetLufs + 2.5; }, {Rule::Loudness}},
        {"phrase at the window's edge", [](ProgramReport& r) { r.loudness.integratedLufs = kTargetLufs - kWindowLu; }, {}},
        {"a quiet pad", [](ProgramReport& r) { r.loudness.integratedLufs = kTargetLufs - 5.0; }, {Rule::Loudness}},
        {"a quiet texture may sit lower",
         [](ProgramReport& r) {
             // With an effects name and category, the same 5 LU shortfall that breaks Loudness for
             // the pad is expected to pass.
             r.settings.name = "FX Far Rain";
             r.category = Category::Effects;
             r.loudness.integratedLufs = kTargetLufs - 5.0;
         },
         {}},
        {"probe far off", [](ProgramReport& r) { r.probeLoudness.integratedLufs = kTargetLufs - 9.0; }, {Rule::Loudness}},
        {"true peak over -1 dBTP", [](ProgramReport& r) { r.probeLoudness.truePeakDbtp = -0.5; }, {Rule::TruePeak}},
        {"NaN in a render", [](ProgramReport& r) { r.nonFiniteSamples = 3; }, {Rule::NonFinite}},
        {"rings past its release", [](ProgramReport& r) { r.releaseSeconds = 2.5; }, {Rule::Release}},
        {"never falls silent",
         [](ProgramReport& r) {
             // A release of -1 paired with a probe that never falls silent breaks both Release and
             // Silence.
             r.probeReleaseSeconds = -1.0;
             r.probeReturnsToSilence = false;
         },
         {Rule::Release, Rule::Silence}},
        {"a drone may ring past its release but must end",
         [](ProgramReport& r) {
             // The category stays Pad and only the name changes, yet only Silence is expected: for
             // this drone the release limit is waived, but it must still fall silent.
             r.settings.name = "FX Drone Hall";
             r.releaseSeconds = -1.0;
             r.returnsToSilence = false;
         },
         {Rule::Silence}},
        {"8-note chord clips", [](ProgramReport& r) { r.fullChordPeak = 1.05; }, {Rule::Headroom}},
        {"levels sum past +12 dB", [](ProgramReport& r) { r.levelSumDb = kLevelSumLimitDb + 0.5; }, {Rule::LevelSum}},
        {"a copy of another program", [](ProgramReport& r) { r.nearestDistanceDb = kAlikeBelowDb - 0.5; }, {Rule::Alike}},
    };
    // A fresh good pad for every case keeps one case's change from leaking into the next.
    for (const auto& c : cases) {
        ProgramReport report = goodPad();
        c.change(report);
        // On failure the message names the fault, because several cases may expect the same set of
        // rules.
        EXPECT_EQ(rulesBroken(report), c.broken) << c.fault;
    }
}

TEST(BankRules, TheBankUsesEveryFilterTypeAndEffect) {
    BankReport bank;
    // The bank offers three filter types, but the two programs below use only two of them.
    bank.filterTypes = {"SV:LPF", "SV:HPF", "Comb"};
    // One program uses SV:LPF with no effects; the other uses Comb with every effect switch set.
    for (const auto& [filter, effects] : {std::pair<std::string, bool>{"SV:LPF", false}, {"Comb", true}}) {
        ProgramReport r = goodPad();
        // The expected unused list includes the equaliser, so these gain texts must count as a
        // flat setting.
        r.settings.display = {{"Filter Type", filter}, {"Low Gain", "50.00000"}, {"Mid Gain", "85.70000"},
                              {"High Gain", "50.00000"}};
        // Distortion, reverb and phaser are on at nonzero levels, but the delay is on at level 0,
        // which the message below counts as not in use.
        if (effects)
            r.settings.display.insert({{"Dist OnOff", "1.000000"}, {"Dist Gain %", "30.00000"},
                                       {"Reverb Active", "1.000000"}, {"Reverb Level", "20.00000"},
                                       {"Phaser On/Off", "1.000000"}, {"Delay On/Off", "1.000000"},
                                       {"Delay Level %", "0.000000"}});
        bank.programs.push_back(r);
    }
    // SV:HPF is the one offered filter type that no program uses.
    EXPECT_EQ(unusedFilterTypes(bank), std::vector<std::string>{"SV:HPF"});
    EXPECT_EQ(unusedEffects(bank), (std::vector<std::string>{"equaliser", "echo", "chorus", "ensemble"}))
        << "an effect switched on at level 0, or an equaliser left flat, is not in use";

    // Five lines is consistent with one unused filter type plus four unused effects, since both
    // programs keep every rule.
    const auto lines = problemLines(bank, true);
    EXPECT_EQ(lines.size(), 5u);
    // With false, the programs are treated as only part of the bank, so usage is not checked and
    // no lines remain.
    EXPECT_TRUE(problemLines(bank, false).empty()) << "a part of the bank need not use everything";
}

}  // namespace
