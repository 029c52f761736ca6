/*
 * Vx_FileSelector is tested against a scripted dialog. request() starts the dialog, each tick()
 * polls it, and a finished poll goes to the Chosen callback, with the request's extension added
 * when the chosen name has none. ScriptedDialog lets the test decide when poll() reports done and
 * what it returns, and it counts starts and abandons. The Selector rig wires one ScriptedDialog
 * into one selector and records every delivered answer in order.
 */
#include "editor/file_selector.h"

#include <gtest/gtest.h>

namespace {

// Answers each request with the next scripted path once the test lets it finish.
struct ScriptedDialog : Vx_FileDialog {
    bool available = true;
    bool finished = false;
    std::optional<std::string> answer;
    int started = 0;
    int abandoned = 0;
    // With available false, start fails and the selector must refuse the request and stay idle.
    bool start(const Vx_FileRequest&) override {
        if (!available) return false;
        ++started;
        return true;
    }
    // Until finished is set, poll reports nothing pending; after that it hands back the scripted
    // answer, nullopt included.
    bool poll(std::optional<std::string>& path) override {
        if (!finished) return false;
        path = answer;
        return true;
    }
    void abandon() override { ++abandoned; }
};

struct Selector {
    // dialog is declared before selector, so it is built first; the unique_ptr then owns it and
    // the raw pointer stays only for scripting.
    ScriptedDialog* dialog = new ScriptedDialog;
    Vx_FileSelector selector{std::unique_ptr<Vx_FileDialog>(dialog)};
    std::vector<std::optional<std::string>> answers;
    Vx_FileSelector::Chosen record() {
        return [this](const std::optional<std::string>& path) { answers.push_back(path); };
    }
    // Every request saves into "/u/Presets/" with the ".fxp" extension and an empty name.
    Vx_FileRequest request() const { return {Vx_FileRequest::Mode::Save, "Save", "Orvalis2 Preset (.fxp)", ".fxp", "/u/Presets/", ""}; }
};

// A name with no extension gets ".fxp". A name already ending in ".fxp" is kept as it is. A cancel
// and an empty path both arrive as nullopt.
TEST(FileSelector, TheAnswerComesFromALaterTickWithTheExtensionWhenTheNameHasNone) {
    struct Case {
        std::optional<std::string> chosen;
        std::optional<std::string> delivered;
    };
    const Case cases[] = {
        {"/u/Presets/My Lead", "/u/Presets/My Lead.fxp"},
        {"/u/Presets/My Lead.fxp", "/u/Presets/My Lead.fxp"},
        {"/u/Presets/Old.v2/Pad", "/u/Presets/Old.v2/Pad.fxp"},  // a dot in a folder is not an extension
        {std::nullopt, std::nullopt},                              // cancelled
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        Selector s;
        ASSERT_TRUE(s.selector.request(s.request(), s.record()));
        // A tick before the dialog has finished must not call the callback.
        s.selector.tick();
        EXPECT_TRUE(s.answers.empty());
        s.dialog->answer = c.chosen;
        s.dialog->finished = true;
        s.selector.tick();
        ASSERT_EQ(s.answers.size(), 1u);
        EXPECT_EQ(s.answers[0], c.delivered);
        EXPECT_FALSE(s.selector.busy());
    }
}

// The refused second request must not start the dialog again, so started stays 1. After abandon, a
// finish that comes later is dropped.
TEST(FileSelector, ASecondRequestFailsWhileOneIsOpenAndClosingDropsTheAnswer) {
    Selector s;
    ASSERT_TRUE(s.selector.request(s.request(), s.record()));
    EXPECT_FALSE(s.selector.request(s.request(), s.record()));
    EXPECT_EQ(s.dialog->started, 1);
    s.selector.abandon();
    EXPECT_EQ(s.dialog->abandoned, 1);
    s.dialog->finished = true;
    s.selector.tick();
    EXPECT_TRUE(s.answers.empty());
    EXPECT_TRUE(s.selector.request(s.request(), s.record()));  // free again

    Selector unavailable;
    unavailable.dialog->available = false;
    EXPECT_FALSE(unavailable.selector.request(unavailable.request(), unavailable.record()));
    EXPECT_FALSE(unavailable.selector.busy());
    // A selector built with no dialog cannot ask, so request fails.
    EXPECT_FALSE(Vx_FileSelector().request(s.request(), s.record()));  // no way of asking
}

}  // namespace
