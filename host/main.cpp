// orvalis-render: renders a MIDI file through a VST 2 instrument into an audio file.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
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
#include "host/renderer.h"
#include "platform/dynamic_library.h"

namespace {

using namespace render;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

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
        const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
        if (percent == lastPercent_) return;
        lastPercent_ = percent;
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(size_t(filled), '#').c_str(),
                     std::string(size_t(kWidth - filled), '.').c_str(), percent);
        std::fflush(stderr);
    }
    void finish() {
        if (lastPercent_ >= 0) std::fputc('\n', stderr);
    }

private:
    int lastPercent_ = -1;
};

std::string categoryName(intptr_t category) {
    switch (category) {
        case vst::kPlugCategUnknown: return "unknown";
        case vst::kPlugCategEffect: return "effect";
        case vst::kPlugCategSynth: return "synth";
        default: return std::to_string(category);
    }
}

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

// VST 2 has no call for a parameter's option list, but a menu shows few
// texts across its range while a continuous parameter shows many: sweeping
// the range finds the items. The value is put back afterwards.
std::string optionList(PluginInstance& plugin, int index) {
    constexpr int kSweepSteps = 256;
    constexpr std::size_t kMostItems = kSweepSteps / 4;
    const float saved = plugin.getParameter(index);
    std::vector<std::string> items;
    for (int k = 0; k < kSweepSteps && items.size() <= kMostItems; ++k) {
        plugin.setParameter(index, static_cast<float>(k) / (kSweepSteps - 1));
        std::string text = plugin.parameterDisplay(index);
        if (items.empty() || items.back() != text) items.push_back(std::move(text));
    }
    plugin.setParameter(index, saved);
    if (items.size() < 2 || items.size() > kMostItems) return {};
    std::string list;
    for (const std::string& item : items) list += item + ',';
    return list;
}

void printParameters(PluginInstance& plugin) {
    for (int i = 0; i < plugin.effect().numParams; ++i) {
        const std::string display = plugin.parameterDisplay(i);
        const std::string options = optionList(plugin, i);
        std::cout << i << '\t' << plugin.parameterName(i) << '\t' << display << '\t' << plugin.parameterLabel(i)
                  << '\t' << options << '\n';
    }
}

void selectProgram(PluginInstance& plugin, int program) {
    const int count = plugin.effect().numPrograms;
    if (program >= count)
        throw UsageError("--program " + std::to_string(program) + " is out of range (the plug-in has " +
                         std::to_string(count) + " programs)");
    plugin.dispatch(vst::effSetProgram, 0, program);
}

int programNumber(PluginInstance& plugin, const std::string& name) {
    for (int p = 0; p < plugin.effect().numPrograms; ++p) {
        if (plugin.programName(p) == name) return p;
    }
    throw UsageError("--program: the plug-in has no program named \"" + name + "\"");
}

// A bank replaces every program, so the program is chosen after it; a preset
// goes into the program chosen before it.
void applyProgramAndPreset(PluginInstance& plugin, const Options& options) {
    std::optional<FxFile> preset;
    if (options.presetPath) preset = readFxFile(*options.presetPath);
    if (preset && preset->isBank()) applyFxFile(plugin, *preset);
    if (options.program) selectProgram(plugin, *options.program);
    if (options.programName) selectProgram(plugin, programNumber(plugin, *options.programName));
    if (preset && !preset->isBank()) applyFxFile(plugin, *preset);
}

std::string findPlugin(const Options& options) {
    const auto path = resolvePluginPath(options, platform::currentExecutablePath());
    if (!path)
        throw PluginError("cannot find " + defaultPluginFileName() +
                          " next to orvalis-render or in the current directory (use --plugin PATH)");
    return *path;
}

void renderToFile(PluginInstance& plugin, const MidiFile& song, const Options& options) {
    const int channels = outputChannelCount(plugin.effect());
    auto writer = openAudioFile(options.outputPath, *formatForPath(options.outputPath), channels, options.sampleRate);
    ProgressBar bar;
    const bool showProgress = !options.quiet && stderrIsTerminal();
    try {
        const auto result = renderSong(plugin, song, options.tailSeconds, *writer, [&](int64_t done, int64_t total) {
            if (showProgress) bar.update(done, total);
        });
        writer->close();
        bar.finish();
        if (!options.quiet)
            std::cout << "wrote " << options.outputPath << ": " << double(result.frames) / options.sampleRate
                      << " s, " << channels << (channels == 1 ? " channel, " : " channels, ") << options.sampleRate
                      << " Hz, " << result.messagesSent << " MIDI events\n";
    } catch (...) {
        bar.finish();
        writer.reset();
        std::error_code ignored;
        std::filesystem::remove(options.outputPath, ignored);  // leave no half-written file behind
        throw;
    }
}

void run(const Options& options) {
    MidiFile song;
    if (options.action == Action::Render) song = readMidiFile(options.midiPath);

    PluginInstance plugin(findPlugin(options));
    plugin.open(options.sampleRate, options.blockSize);
    applyProgramAndPreset(plugin, options);

    switch (options.action) {
        case Action::Info: printInfo(plugin); break;
        case Action::ListParameters: printParameters(plugin); break;
        case Action::Render: renderToFile(plugin, song, options); break;
        case Action::Screenshot: writeEditorScreenshot(plugin, options); break;
        case Action::Editor: runEditorWindow(plugin, options); break;
        case Action::Help: break;
    }
}

int fail(int status, const std::string& message) {
    std::cout.flush();
    std::cerr << "orvalis-render: " << message << '\n';
    return status;
}

}  // namespace

int main(int argc, char** argv) {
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
