// sound_report: plays every factory program (or some) through the plug-in and
// writes a Markdown and CSV table of loudness, peaks, timbre and timing, with
// a spectrogram per program.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "host/options.h"
#include "platform/dynamic_library.h"
#include "tools/sound_report/bank_analysis.h"
#include "tools/sound_report/bank_rules.h"
#include "tools/sound_report/report_files.h"

namespace {

using namespace sound_report;

// The help text. main prints it when any argument is --help or -h, before any other option is
// parsed, so help still works next to a bad option.
constexpr const char* kUsage =
    "usage: sound_report [options]\n"
    "\n"
    "Plays the plug-in's programs, each with a phrase suited to its category (the\n"
    "prefix of its name) and with a common probe, and writes report.md, report.csv\n"
    "and a spectrogram NNN.png per program into the output folder.\n"
    "\n"
    "options:\n"
    "  --plugin PATH      the plug-in (default: Orvalis2.so next to this program)\n"
    "  --load FILE        a bank (.fxb) or preset (.fxp) loaded before each program\n"
    "  --programs LIST    programs to play, e.g. 0-15,127 (default: all)\n"
    "  --out FOLDER       where the report goes (default: out/sound-report)\n"
    "  --threads N        programs analysed side by side (default 2)\n"
    "  --no-pictures      skip the spectrograms\n"
    "  --check            exit with status 1 when the programs break a bank rule\n"
    "  --quiet            no progress\n";

// Everything taken from the command line. The analysis options go to analyseBank, the host options
// serve only to find the plug-in, and the rest sets where the report goes and how the program
// exits.
struct Command {
    AnalysisOptions analysis;
    render::Options host;
    std::string folder = "out/sound-report";
    bool check = false;
    bool quiet = false;
};

// Accepts only a whole, non-negative decimal with nothing before or after it. "12" gives 12, while
// "", "-3", "12a", " 12" or a number too large for int throw a UsageError, which main turns into
// exit status 2.
int parseNumber(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0)
        throw render::UsageError("not a program number: '" + text + "'");
    return value;
}

// Splits the list on commas and expands each item, so "0-2,7" gives 0, 1, 2, 7. A reversed range
// such as "5-3" adds nothing, and a number given twice is kept twice.
std::vector<int> parseProgramList(const std::string& list) {
    std::vector<int> programs;
    size_t start = 0;
    // The loop runs while start <= size so the last item, which has no comma after it, is still
    // read. For the same reason an empty list or a trailing comma yields an empty item, which
    // parseNumber rejects.
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, comma - start);
        const size_t dash = item.find('-');
        const int first = parseNumber(item.substr(0, dash));
        // An item without a dash is a single program; "3-" throws because its second part is
        // empty.
        const int last = dash == std::string::npos ? first : parseNumber(item.substr(dash + 1));
        for (int p = first; p <= last; ++p) programs.push_back(p);
        start = comma + 1;
    }
    return programs;
}

// Options are read left to right and a repeated option overwrites the earlier value. The value
// lambda moves i past the value it takes, so that value is never read as an option, and throws
// when the line ends first.
Command parseCommand(const std::vector<std::string>& arguments) {
    Command command;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size()) throw render::UsageError(option + " needs a value");
            return arguments[++i];
        };
        // For --threads, parseNumber already rejects negative numbers, so the max only lifts 0 to
        // 1.
        if (option == "--plugin") command.host.pluginPath = value();
        else if (option == "--load") command.analysis.bankPath = value();
        else if (option == "--programs") command.analysis.programs = parseProgramList(value());
        else if (option == "--out") command.folder = value();
        else if (option == "--threads") command.analysis.threads = std::max(1, parseNumber(value()));
        else if (option == "--no-pictures") command.analysis.pictures = false;
        else if (option == "--check") command.check = true;
        else if (option == "--quiet") command.quiet = true;
        else throw render::UsageError("unknown option '" + option + "'");
    }
    // The plug-in path is resolved only after every option is read, so --plugin may come anywhere
    // on the line. Not finding the plug-in is a usage error (status 2).
    const auto plugin = render::resolvePluginPath(command.host, platform::currentExecutablePath());
    if (!plugin) throw render::UsageError("cannot find " + render::defaultPluginFileName() + "; use --plugin PATH");
    command.analysis.pluginPath = *plugin;
    return command;
}

// Progress goes to stderr with a carriage return, so each count overwrites the last one on the
// same line; the newline written afterwards ends that line.
int run(const Command& command) {
    const BankReport bank = analyseBank(command.analysis, [&](int done, int total) {
        if (!command.quiet) std::fprintf(stderr, "\ranalysed %d of %d programs", done, total);
    });
    if (!command.quiet) std::fputc('\n', stderr);
    // An empty program list means every program was played. Only then do the report and the
    // problem lines include the bank-wide checks for unused filter types and effects.
    const bool wholeBank = command.analysis.programs.empty();
    writeReport(bank, command.folder, wholeBank);
    const auto problems = problemLines(bank, wholeBank);
    if (!command.quiet)
        std::cout << "wrote " << command.folder << "/report.md: " << bank.programs.size() << " programs in "
                  << bank.seconds << " s, " << problems.size() << " problems\n";
    // report.md lists the problems in every case; --check only repeats them on stderr and makes
    // them exit status 1.
    if (command.check)
        for (const std::string& problem : problems) std::cerr << "sound_report: " << problem << '\n';
    return command.check && !problems.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Drops argv[0] when there is one, so only the options remain.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    for (const std::string& argument : arguments)
        if (argument == "--help" || argument == "-h") {
            std::cout << kUsage;
            return 0;
        }
    // Exit statuses: 0 on success, 1 for a --check failure or any other exception, 2 for a usage
    // error.
    try {
        return run(parseCommand(arguments));
    } catch (const render::UsageError& error) {
        std::cerr << "sound_report: " << error.what() << "; try --help\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "sound_report: " << error.what() << '\n';
        return 1;
    }
}
