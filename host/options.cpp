/*
 * Turns the command-line arguments into an Options value and locates the plug-in. parseOptions
 * drives an ArgumentWalker over the arguments: anything not shaped like an option becomes a
 * positional, options go to applyOption, which may take the following argument as its value, and
 * --help abandons everything to return a Help request. The actions other than rendering exclude
 * one another, and only after all options are read does assignPositionals decide how many
 * positionals the chosen action needs and check the output file type. resolvePluginPath and
 * usageText serve main after parsing.
 */
#include "host/options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "host/audio_file_writer.h"

namespace render {

namespace {

// from_chars accepts an optional minus and digits only, so '+5', ' 5' and '44100Hz' fail, the last
// through stop != end; a number too large for int is reported as not a whole number. A parsed
// value is then checked against low..high, so --block 0 fails on the low of 1.
int parseInteger(const std::string& option, const std::string& text, int low, int high) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        throw UsageError(option + " expects a whole number, got '" + text + "'");
    if (value < low || value > high)
        throw UsageError(option + " " + text + " is out of range (" + std::to_string(low) + ".." +
                         std::to_string(high) + ")");
    return value;
}

double parseSeconds(const std::string& option, const std::string& text, double high) {
    char* stop = nullptr;
    // strtod accepts forms like 1.5 or 2e1; requiring stop at the end rejects trailing text, and
    // isfinite rejects inf and nan, which strtod would otherwise parse.
    const double value = std::strtod(text.c_str(), &stop);
    if (text.empty() || stop != text.c_str() + text.size() || !std::isfinite(value))
        throw UsageError(option + " expects a number of seconds, got '" + text + "'");
    if (value < 0.0 || value > high)
        throw UsageError(option + " " + text + " is out of range (0.." + std::to_string(int(high)) + ")");
    return value;
}

// Walks the arguments; options take their value as the next argument or after '='.
class ArgumentWalker {
public:
    explicit ArgumentWalker(std::span<const std::string> arguments) : arguments_(arguments) {}

    bool done() const { return next_ >= arguments_.size(); }
    // Callers check done() first; take itself does not check bounds.
    const std::string& take() { return arguments_[next_++]; }

    std::string valueOf(const std::string& option, std::optional<std::string>& inlineValue) {
        // An inline value is handed out once and cleared, which lets applyOption tell afterwards
        // whether the option consumed its '=' value.
        if (inlineValue) return *std::exchange(inlineValue, std::nullopt);
        // Without an inline value the next argument is taken as it is, even if it starts with '-',
        // so '--plugin --info' sets the plug-in path to '--info'.
        if (done()) throw UsageError(option + " needs a value");
        return take();
    }

private:
    std::span<const std::string> arguments_;
    size_t next_ = 0;
};

void setAction(Options& options, Action action, const std::string& option) {
    // Render is the default, so the first action option always succeeds; repeating the same action
    // is allowed, a second, different one is an error.
    if (options.action != Action::Render && options.action != action)
        throw UsageError(option + " cannot be combined with --info, --list-params, --screenshot or --editor");
    options.action = action;
}

template <typename T, std::size_t N>
T parseChoice(const std::string& option, const std::string& text, const std::pair<const char*, T> (&choices)[N]) {
    // On no match, the names are joined with '|' in table order for the message, e.g. "--size
    // expects SD|HD|4K, got '8K'"; matching is exact and case-sensitive.
    std::string names;
    for (const auto& [name, value] : choices) {
        if (text == name) return value;
        names += names.empty() ? name : std::string("|") + name;
    }
    throw UsageError(option + " expects " + names + ", got '" + text + "'");
}

EditorSize parseEditorSize(const std::string& option, const std::string& text) {
    // The option text 4K maps to EditorSize::UHD.
    static const std::pair<const char*, EditorSize> kSizes[] = {
        {"SD", EditorSize::SD}, {"HD", EditorSize::HD}, {"4K", EditorSize::UHD}};
    return parseChoice(option, text, kSizes);
}

EditorPanel parseEditorPanel(const std::string& option, const std::string& text) {
    static const std::pair<const char*, EditorPanel> kPanels[] = {
        {"osc", EditorPanel::Osc}, {"lfo", EditorPanel::Lfo},           {"arp", EditorPanel::Arp},
        {"env", EditorPanel::Env}, {"keyboard", EditorPanel::Keyboard}, {"credits", EditorPanel::Credits}};
    return parseChoice(option, text, kPanels);
}

// A program is chosen by number, or by name when the text is not a number.
void setProgram(Options& options, const std::string& option, const std::string& text) {
    // A leading minus is skipped when checking for digits, so '-3' takes the number path and is
    // rejected by the range check instead of becoming a name.
    const std::size_t digits = !text.empty() && text.front() == '-' ? 1 : 0;
    // '12' selects program 12, an empty text is an error, and 'Bass 1' or '12a' is taken as a
    // program name.
    const bool number = text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
    if (number) {
        // The accepted range is 0 to 1 << 20, that is 1048576.
        options.program = parseInteger(option, text, 0, 1 << 20);
    } else if (text.empty()) {
        throw UsageError(option + " needs a program number or name");
    } else {
        options.programName = text;
    }
}

// Applies one option; returns false for --help (parsing stops there).
bool applyOption(Options& options, const std::string& argument, ArgumentWalker& walker) {
    std::string option = argument;
    std::optional<std::string> inlineValue;
    // Splits at the first '=': '--rate=48000' gives option '--rate' and inline value '48000'; the
    // value may itself contain further '=' signs.
    if (const auto equals = argument.find('='); equals != std::string::npos) {
        option = argument.substr(0, equals);
        inlineValue = argument.substr(equals + 1);
    }
    // Deferred so only options that need a value consume one; flag and action options never take
    // the next argument.
    const auto value = [&] { return walker.valueOf(option, inlineValue); };

    // --help wins as soon as it is reached, even with an inline value; arguments after it are
    // never looked at.
    if (option == "--help" || option == "-h") return false;
    if (option == "--rate") options.sampleRate = parseInteger(option, value(), kMinSampleRate, kMaxSampleRate);
    else if (option == "--block") options.blockSize = parseInteger(option, value(), 1, kMaxBlockSize);
    else if (option == "--program") setProgram(options, option, value());
    else if (option == "--tail") options.tailSeconds = parseSeconds(option, value(), kMaxTailSeconds);
    else if (option == "--max-length")
        options.maxLengthSeconds = parseSeconds(option, value(), kLongestMaxLengthSeconds);
    else if (option == "--load") options.presetPath = value();
    else if (option == "--plugin") options.pluginPath = value();
    else if (option == "--list-params") setAction(options, Action::ListParameters, option);
    else if (option == "--info") setAction(options, Action::Info, option);
    else if (option == "--screenshot") {
        setAction(options, Action::Screenshot, option);
        // --screenshot both sets the action and takes the PNG path as its value.
        options.screenshotPath = value();
    } else if (option == "--editor") setAction(options, Action::Editor, option);
    else if (option == "--size") options.editorSize = parseEditorSize(option, value());
    else if (option == "--panel") options.editorPanel = parseEditorPanel(option, value());
    else if (option == "--quiet" || option == "-q") options.quiet = true;
    else if (option == "--single-instance") options.singleInstance = true;
    else throw UsageError("unknown option '" + option + "'");

    // Options that take no value; if one of them came with '=', inlineValue is still set because
    // nothing consumed it.
    const bool takesValue = option != "--list-params" && option != "--info" && option != "--quiet" && option != "-q" &&
                            option != "--single-instance" && option != "--editor";
    // '--quiet=1' fails here; for value options the lambda has already cleared inlineValue, so
    // this never fires for them.
    if (inlineValue && !takesValue) throw UsageError(option + " takes no value");
    return true;
}

// Error messages mention .flac only when this build can write it.
std::string writableTypes() { return canWrite(AudioFormat::Flac) ? ".wav or .flac" : ".wav"; }

void checkOutputPath(const std::string& path) {
    // An unrecognized extension and a recognized but unwritable one get different messages.
    const auto format = formatForPath(path);
    if (!format) throw UsageError("unknown output file type '" + path + "' (use " + writableTypes() + ")");
    if (!canWrite(*format)) throw UsageError("this build writes only .wav files, not '" + path + "'");
}

void assignPositionals(Options& options, const std::vector<std::string>& positionals) {
    // The other actions run without a MIDI or output file, so any positional is an error there.
    if (options.action != Action::Render) {
        if (!positionals.empty())
            throw UsageError("--info, --list-params, --screenshot and --editor take no MIDI or output file");
        return;
    }
    // Rendering needs exactly two positionals, in order: the MIDI input, then the audio output.
    if (positionals.size() != 2) throw UsageError("expected an input MIDI file and an output audio file");
    options.midiPath = positionals[0];
    options.outputPath = positionals[1];
    // The output type is checked now, so an unwritable extension fails before any MIDI is read or
    // plug-in loaded.
    checkOutputPath(options.outputPath);
}

}  // namespace

Options parseOptions(std::span<const std::string> arguments) {
    Options options;
    std::vector<std::string> positionals;
    ArgumentWalker walker(arguments);
    // Set by '--'; after it every argument is positional, even those starting with '-'.
    bool optionsEnded = false;
    while (!walker.done()) {
        const std::string& argument = walker.take();
        // A lone '-' and anything not starting with '-' are positionals.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            positionals.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (!applyOption(options, argument, walker)) {
            // A fresh Options is returned so nothing parsed before --help leaks into the result,
            // and positionals are not checked.
            Options help;
            help.action = Action::Help;
            return help;
        }
    }
    // Positionals are assigned only after all options because their meaning depends on the action,
    // so options and positionals may be mixed in any order.
    assignPositionals(options, positionals);
    return options;
}

std::string defaultPluginFileName() {
#ifdef _WIN32
    return "Orvalis2.dll";
#else
    return "Orvalis2.so";
#endif
}

std::optional<std::string> resolvePluginPath(const Options& options, const std::string& executablePath) {
    // An explicit --plugin path is returned as given, without checking that it exists.
    if (options.pluginPath) return options.pluginPath;
    namespace fs = std::filesystem;
    std::vector<fs::path> candidates;
    // The executable's folder is tried first, then the current folder; an empty executable path
    // drops the first candidate.
    if (!executablePath.empty()) candidates.push_back(fs::path(executablePath).parent_path() / defaultPluginFileName());
    candidates.push_back(fs::current_path() / defaultPluginFileName());
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        // The error_code overload makes an inaccessible candidate count as not found instead of
        // throwing.
        if (fs::is_regular_file(candidate, error)) return candidate.string();
    }
    return std::nullopt;
}

std::string usageText() {
    const std::string plugin = defaultPluginFileName();
    const bool flac = canWrite(AudioFormat::Flac);
    // The usage and format lines change with FLAC support, matching the extensions checkOutputPath
    // accepts.
    return std::string("usage: orvalis-render [options] input.mid ") + (flac ? "output.wav|output.flac\n" : "output.wav\n") +
           "       orvalis-render [options] --info | --list-params\n"
           "       orvalis-render [options] --screenshot FILE.png [--size SD|HD|4K] [--panel PANEL]\n"
           "       orvalis-render [options] --editor\n"
           "\n"
           "Renders a Standard MIDI File (format 0 or 1) through a VST 2 instrument into a\n"
           "stereo audio file: " + (flac ? ".wav (32-bit float) or .flac (24-bit).\n" : ".wav (32-bit float).\n") +
           "\n"
           "options:\n"
           "  --plugin PATH     VST 2 plug-in to load. Without it, " + plugin + " is taken from\n"
           "                    the folder of this program, else from the current folder.\n"
           "  --rate HZ         sample rate, 22050..192000 (default 44100)\n"
           "  --block N         frames per processing block, 1..4096 (default 512)\n"
           "  --program N|NAME  select program N, or the program of that name, before\n"
           "                    rendering\n"
           "  --load FILE       load a preset (.fxp) or bank (.fxb) file; a preset goes into\n"
           "                    the selected program, a bank is loaded before --program applies\n"
           "  --tail SECONDS    render this long after the last MIDI event (default 2)\n"
           "  --max-length SECONDS\n"
           "                    the longest render allowed (default 3600, at most\n"
           "                    86400); a longer song is an error before anything is\n"
           "                    written\n"
           "  --single-instance play every MIDI channel through one plug-in instance\n"
           "                    (MPE files); by default each channel that plays notes gets\n"
           "                    an instance of its own, following its program changes,\n"
           "                    and the instances are mixed; channel 10 is left out then\n"
           "  --info            print the plug-in's identity as 'key: value' lines and exit\n"
           "  --list-params     print one line per parameter, tab-separated:\n"
           "                    index, name, display text, label, and for menus the\n"
           "                    items found across the range; then exit\n"
           "  --screenshot FILE draw the plug-in's editor without a window and write it as\n"
           "                    a PNG file (Orvalis 2 only)\n"
           "  --size SD|HD|4K   the editor's size for --screenshot and --editor (default SD)\n"
           "  --panel PANEL     the panel shown in the screenshot: osc, lfo, arp, env,\n"
           "                    keyboard or credits\n"
           "  --editor          open the plug-in's editor in a window of its own until it\n"
           "                    is closed\n"
           "  --quiet           no progress or summary output\n"
           "  --help            show this text\n"
           "\n"
           "exit status: 0 success, 1 failure while loading or rendering, 2 bad command line\n";
}

}  // namespace render
