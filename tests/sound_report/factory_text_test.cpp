// The factory bank compiler refuses text it cannot read, naming the line,
// so a misspelt parameter or menu item never reaches the built-in bank.
// (The real factory text is compiled by every build.)
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// Status is the compiler's exit code, or -1 when it did not exit normally.
struct Outcome {
    int status;
    std::string message;
};

Outcome compile(const std::string& text) {
    const auto folder = std::filesystem::temp_directory_path() / ("orvalis-factory-text-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto source = folder / "programs.txt", bank = folder / "bank.fxb", errors = folder / "errors.txt";
    // The temporary stream is flushed and closed at the end of this statement, before the compiler
    // reads the file.
    std::ofstream(source) << text;
    const std::string command = std::string("'") + MAKE_FACTORY_BANK_PATH + "' '" + source.string() + "' '" +
                                bank.string() + "' 2>'" + errors.string() + "'";
    const int raw = std::system(command.c_str());
    std::ifstream in(errors);
    // Whatever the compiler wrote to stderr becomes the message.
    Outcome outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
                    std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
    // The folder is removed only after the errors file has been read.
    std::filesystem::remove_all(folder);
    return outcome;
}

TEST(FactoryText, EveryNameMustBeARealParameterOrItem) {
    // The smallest text that compiles: one listed program, one setting, and the unlisted pattern
    // covering every other slot.
    const std::string good = "[program 127] Initialize*\nOsc:A Morph = on\n[unlisted like 127] Spare {number}\n";
    // The streamed message is evaluated only when the assertion fails, so the second compile runs
    // only to show its errors.
    ASSERT_EQ(compile(good).status, 0) << compile(good).message;

    const struct {
        const char* fault;
        std::string line;  // added as line 3 of a program
        const char* message;
    } cases[] = {
        {"misspelt parameter", "F.Cutof = 50", "line 3: no parameter is called \"F.Cutof\""},
        {"misspelt item", "Filter Type = SV:LPX", "line 3: \"SV:LPX\" is not one of"},
        {"out of range", "F.Resonance = 140", "line 3: 140 lies outside"},
        {"not a number", "F.Resonance = loud", "line 3: \"loud\" is not a number"},
        {"no value", "F.Resonance", "line 3: write: parameter name = value"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = compile("[program 127] Initialize*\nOsc:A Morph = on\n" + c.line +
                                        "\n[unlisted like 127] Spare {number}\n");
        EXPECT_EQ(outcome.status, 1) << c.fault;
        // Only a substring is matched, so a message may go on to list the allowed items or range.
        EXPECT_NE(outcome.message.find(c.message), std::string::npos) << c.fault << ": " << outcome.message;
    }

    const struct {
        const char* fault;
        std::string text;
        const char* message;
    } banks[] = {
        {"name over 24 characters", "[program 0] BS A Name Much Too Long To Fit\n", "a program name has 1 to 24 characters"},
        {"program listed twice", "[program 0] BS One\n[program 0] BS Two\n", "program 0 is listed twice"},
        {"a program missing", "[program 0] BS One\n", "program 1 is not listed"},
    };
    // With no unlisted pattern, the first slot left unfilled is reported, here program 1.
    for (const auto& c : banks) {
        const Outcome outcome = compile(c.text);
        EXPECT_EQ(outcome.status, 1) << c.fault;
        EXPECT_NE(outcome.message.find(c.message), std::string::npos) << c.fault << ": " << outcome.message;
    }
}

}  // namespace
