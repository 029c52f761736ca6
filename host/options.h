// Command line of orvalis-render.
#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace render {

// A command line that cannot be run; reported with exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Action { Render, ListParameters, Info, Help, Screenshot, Editor };

// The editor's sizes and panels, as --size and --panel name them.
enum class EditorSize { SD, HD, UHD };
enum class EditorPanel { Osc, Lfo, Arp, Env, Keyboard, Credits };

struct Options {
    Action action = Action::Render;
    std::string midiPath;
    std::string outputPath;
    std::optional<std::string> pluginPath;
    std::optional<std::string> presetPath;  // .fxp or .fxb
    std::optional<int> program;
    std::optional<std::string> programName;  // --program given as a name
    int sampleRate = 44100;
    int blockSize = 512;
    double tailSeconds = 2.0;
    // A render longer than this is refused before anything is written: a
    // hostile or broken file could otherwise ask for years of audio.
    double maxLengthSeconds = 3600.0;
    bool quiet = false;
    // Every channel through one plug-in instance (an MPE performance spreads
    // one instrument over many channels); otherwise each channel has its own.
    bool singleInstance = false;
    std::string screenshotPath;  // --screenshot FILE.png
    EditorSize editorSize = EditorSize::SD;
    std::optional<EditorPanel> editorPanel;
};

inline constexpr int kMinSampleRate = 22050;
inline constexpr int kMaxSampleRate = 192000;
inline constexpr int kMaxBlockSize = 4096;
inline constexpr double kMaxTailSeconds = 600.0;
inline constexpr double kLongestMaxLengthSeconds = 24 * 3600.0;

// Parses the arguments after the program name; throws UsageError.
Options parseOptions(std::span<const std::string> arguments);

std::string usageText();

// File name of our own plug-in on this platform.
std::string defaultPluginFileName();

// The plug-in to load: --plugin if given, else our plug-in next to the
// executable, else in the current directory. Without --plugin and with
// neither file present, returns nothing.
std::optional<std::string> resolvePluginPath(const Options& options, const std::string& executablePath);

}  // namespace render
