// orvalis-render: renders a MIDI file through a VST 2 instrument into an audio file.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "host/audio_file_writer.h"
#include "host/editor_session.h"
#include "host/fx_file.h"
#include "host/midi_file.h"
#include "host/options.h"
#include "host/plugin_instance.h"
#include "host/program_choice.h"
#include "host/renderer.h"
#include "platform/dynamic_library.h"

namespace {

using namespace render;

// Exit status for a failure while loading or rendering; main returns it for any exception other
// than a usage error.
constexpr int kExitFailure = 1;
// Exit status for a bad command line, returned only for UsageError so scripts can tell the two
// kinds of failure apart.
constexpr int kExitUsage = 2;

// Checked before drawing progress, so the carriage-return redraws never end up in a redirected
// log.
bool stderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

// A one-line bar redrawn in place; only drawn when its percentage changes.
class ProgressBar {
public:
    void update(int64_t done, int64_t total) {
        // Integer percentage of frames done, e.g. 250 of 1000 gives 25; a total of zero or less
        // counts as complete at 100.
        const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
        // Skipping unchanged percentages limits the bar to at most 101 draws, however many blocks
        // are rendered.
        if (percent == lastPercent_) return;
        lastPercent_ = percent;
        constexpr int kWidth = 40;
        // With a 40-character bar, 25 percent fills 10 cells with '#' and leaves 30 as '.'; the
        // leading carriage return overwrites the previous drawing.
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(size_t(filled), '#').c_str(),
                     std::string(size_t(kWidth - filled), '.').c_str(), percent);
        std::fflush(stderr);
    }
    void finish() {
        // Ends the bar's line only if something was drawn, so quiet runs and runs without a
        // terminal print no empty line.
        if (lastPercent_ >= 0) std::fputc('\n', stderr);
    }

private:
    // -1 means nothing drawn yet; it also makes the first update draw even at 0 percent.
    int lastPercent_ = -1;
};

// Names the three categories listed by word; any other category value is printed as its number.
std::string categoryName(intptr_t category) {
    switch (category) {
        case vst::kPlugCategUnknown: return "unknown";
        case vst::kPlugCategEffect: return "effect";
        case vst::kPlugCategSynth: return "synth";
        default: return std::to_string(category);
    }
}

// Builds the hexadecimal value followed by the name of each listed flag bit that is set, separated
// by spaces; set bits without a name show only in the hex part.
std::string describeFlags(int32_t flags) {
    static const std::pair<int32_t, const char*> kNames[] = {
        {vst::effFlagsHasEditor, "editor"},           {vst::effFlagsCanReplacing, "replacing"},
        {vst::effFlagsProgramChunks, "chunks"},       {vst::effFlagsIsSynth, "synth"},
        {vst::effFlagsNoSoundInStop, "silent-stop"},  {vst::effFlagsCanDoubleReplacing, "double"},
    };
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(flags));
    std::string text = hex;
    for (const auto& [bit, name] : kNames)
        if ((flags & bit) != 0) text += std::string(" ") + name;
    return text;
}

// Prints one "key: value" line per field, mixing fields read from the AEffect structure with
// answers from dispatcher calls.
void printInfo(PluginInstance& plugin) {
    const vst::AEffect& effect = plugin.effect();
    std::cout << "name: " << plugin.effectName() << '\n'
              << "vendor: " << plugin.vendorString() << '\n'
              << "product: " << plugin.productString() << '\n'
              << "vendor-version: " << plugin.dispatch(vst::effGetVendorVersion) << '\n'
              << "unique-id: " << fourCharacterCode(effect.uniqueID) << '\n'
              << "version: " << effect.version << '\n'
              << "vst-version: " << plugin.dispatch(vst::effGetVstVersion) << '\n'
              << "category: " << categoryName(plugin.dispatch(vst::effGetPlugCategory)) << '\n'
              << "programs: " << effect.numPrograms << '\n'
              << "params: " << effect.numParams << '\n'
              << "inputs: " << effect.numInputs << '\n'
              << "outputs: " << effect.numOutputs << '\n'
              << "flags: " << describeFlags(effect.flags) << '\n'
              << "initial-delay: " << effect.initialDelay << '\n'
              << "midi-input-channels: " << plugin.dispatch(vst::effGetNumMidiInputChannels) << '\n'
              << "midi-output-channels: " << plugin.dispatch(vst::effGetNumMidiOutputChannels) << '\n';
}

void printParameters(PluginInstance& plugin) {
    for (int i = 0; i < plugin.effect().numParams; ++i) {
        const std::string display = plugin.parameterDisplay(i);
        std::string options;
        // Collects the menu items with a comma after each; a parameter without menu items leaves
        // the last column empty.
        for (const std::string& item : plugin.menuItems(i)) options += item + ',';
        std::cout << i << '\t' << plugin.parameterName(i) << '\t' << display << '\t' << plugin.parameterLabel(i)
                  << '\t' << options << '\n';
    }
}

// Turns a missing plug-in into a PluginError, so it reaches main as an ordinary failure with exit
// status 1.
std::string findPlugin(const Options& options) {
    const auto path = resolvePluginPath(options, platform::currentExecutablePath());
    if (!path)
        throw PluginError("cannot find " + defaultPluginFileName() +
                          " next to orvalis-render or in the current directory (use --plugin PATH)");
    return *path;
}

void renderToFile(std::span<const RenderPart> parts, const MidiFile& song, const Options& options) {
    // The output channel count follows the first part's plug-in; renderSongFile loads every part
    // from the same file with the same options and always passes at least one part.
    const int channels = outputChannelCount(parts[0].plugin->effect());
    // formatForPath is dereferenced without a check because parseOptions already rejected output
    // paths whose type it does not recognize.
    auto writer = openAudioFile(options.outputPath, *formatForPath(options.outputPath), channels, options.sampleRate);
    ProgressBar bar;
    // The progress callback below still runs when this is false; it just draws nothing.
    const bool showProgress = !options.quiet && stderrIsTerminal();
    try {
        const auto result = renderParts(parts, song, options.tailSeconds, *writer, [&](int64_t done, int64_t total) {
            if (showProgress) bar.update(done, total);
        });
        // Closing inside the try means a failing close also goes through the catch below and
        // removes the file.
        writer->close();
        bar.finish();
        if (!options.quiet)
            std::cout << "wrote " << options.outputPath << ": " << double(result.frames) / options.sampleRate
                      << " s, " << channels << (channels == 1 ? " channel, " : " channels, ") << options.sampleRate
                      << " Hz, " << result.messagesSent << " MIDI events"
                      << (parts.size() > 1 ? ", " + std::to_string(parts.size()) + " instances mixed" : "") << '\n';
    } catch (...) {
        bar.finish();
        // Destroys the writer before removing its file, so nothing of the writer is left using the
        // file when it is deleted.
        writer.reset();
        std::error_code ignored;
        std::filesystem::remove(options.outputPath, ignored);  // leave no half-written file behind
        // Rethrows the original exception so main still reports it with its own message and exit
        // status.
        throw;
    }
}

// Opens the plug-in at the requested rate and block size before program and preset are applied;
// each call loads a separate instance.
std::unique_ptr<PluginInstance> preparedPlugin(const std::string& path, const Options& options) {
    auto plugin = std::make_unique<PluginInstance>(path);
    plugin->open(options.sampleRate, options.blockSize);
    applyProgramAndPreset(*plugin, options);
    return plugin;
}

// One instance for the whole song when at most one channel plays (exactly the
// single-instrument render), else one per playing channel.
void renderSongFile(const std::string& pluginPath, const MidiFile& song, const Options& options) {
    // With --single-instance the list stays empty, which the size check below turns into one
    // instance for the whole song.
    const std::vector<int> channels = options.singleInstance ? std::vector<int>{} : instrumentChannels(song);
    // Owns the instances; parts holds raw pointers into it, so both must stay alive until
    // renderToFile returns.
    std::vector<std::unique_ptr<PluginInstance>> plugins;
    std::vector<RenderPart> parts;
    if (channels.size() <= 1) {
        plugins.push_back(preparedPlugin(pluginPath, options));
        // The part carries no channel, marking the single instance that plays the whole song.
        parts.push_back({plugins.back().get(), std::nullopt});
    } else {
        for (const int channel : channels) {
            plugins.push_back(preparedPlugin(pluginPath, options));
            parts.push_back({plugins.back().get(), channel});
        }
    }
    renderToFile(parts, song, options);
}

void run(const Options& options) {
    MidiFile song;
    // The MIDI file is read and its length checked before the plug-in is searched for, so a bad
    // song fails without loading any plug-in code.
    if (options.action == Action::Render) {
        song = readMidiFile(options.midiPath);
        checkRenderLength(song, options.sampleRate, options.tailSeconds, options.maxLengthSeconds);
    }
    const std::string pluginPath = findPlugin(options);
    if (options.action == Action::Render) {
        renderSongFile(pluginPath, song, options);
        return;
    }
    // Every other action works on one prepared instance, so --program and --load also take effect
    // for info, parameter lists, screenshots and the editor.
    const auto plugin = preparedPlugin(pluginPath, options);
    switch (options.action) {
        case Action::Info: printInfo(*plugin); break;
        case Action::ListParameters: printParameters(*plugin); break;
        case Action::Screenshot: writeEditorScreenshot(*plugin, options); break;
        case Action::Editor: runEditorWindow(*plugin, options); break;
        // Render has already returned above and Help never reaches run; listing them keeps the
        // switch covering every action.
        case Action::Render:
        case Action::Help: break;
    }
}

int fail(int status, const std::string& message) {
    // Flushes standard output first so lines already printed appear before the error message.
    std::cout.flush();
    std::cerr << "orvalis-render: " << message << '\n';
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Skips argv[0] when present; with an argc of zero the range is empty instead of starting past
    // the end.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    try {
        const Options options = parseOptions(arguments);
        if (options.action == Action::Help) {
            std::cout << usageText();
            return 0;
        }
        run(options);
        return 0;
    } catch (const UsageError& error) {
        return fail(kExitUsage, std::string(error.what()) + "; try --help");
    } catch (const std::exception& error) {
        return fail(kExitFailure, error.what());
    }
}
