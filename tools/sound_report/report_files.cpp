/*
 * Turns a BankReport into files. markdownReport and csvReport lay out the same row of formatted
 * figures per program, built by rowOf under one shared column list. The Markdown version adds a
 * spectrogram link to each row and ends with the problem list. writeSpectrogramPng paints a
 * spectrogram with a fixed colour ramp. writeReport creates the folder, then writes report.md,
 * report.csv and one NNN.png for each program that has a picture; any failed write throws.
 */
#include "tools/sound_report/report_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "tools/sound_report/bank_rules.h"

namespace sound_report {

namespace {

std::string fixed(double value, int decimals) {
    // Infinities are written as "inf" or "-inf" rather than left to snprintf.
    if (!std::isfinite(value)) return value > 0 ? "inf" : "-inf";
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Loudness at or below -199 LUFS is shown as "silent".
std::string loudnessText(double lufs) { return lufs <= -199.0 ? "silent" : fixed(lufs, 1); }
// A negative release time is shown as "endless".
std::string releaseText(double seconds) { return seconds < 0.0 ? "endless" : fixed(seconds, 2); }
std::string pictureName(int program) {
    char name[16];
    // Zero-padded to three digits, so program 7 becomes "007.png", the name the Markdown table
    // links to.
    std::snprintf(name, sizeof name, "%03d.png", program);
    return name;
}

std::string effectsText(const ProgramSettings& settings) {
    std::string text;
    // Effect names are separated by single spaces, in the order effectsUsed returns them.
    for (const Effect effect : effectsUsed(settings)) text += std::string(text.empty() ? "" : " ") + effectName(effect);
    return text;
}

// Shows number and name when the nearest program is in this report, only the number when it was
// not analysed, and nothing when nearestProgram is negative.
std::string nearestText(const BankReport& bank, const ProgramReport& report) {
    if (report.nearestProgram < 0) return "";
    for (const ProgramReport& other : bank.programs)
        if (other.settings.program == report.nearestProgram)
            return std::to_string(other.settings.program) + " " + other.settings.name;
    return std::to_string(report.nearestProgram);
}

// One row of figures; the Markdown and CSV tables share it.
std::vector<std::string> rowOf(const BankReport& bank, const ProgramReport& r) {
    // The cells must stay in the same order as kColumns, since both tables pair them by position.
    // "returns to silence" is "yes" only when both the phrase and the probe returned to silence.
    return {std::to_string(r.settings.program),
            r.settings.name,
            std::string(categoryName(r.category)),
            loudnessText(r.loudness.integratedLufs),
            fixed(r.loudness.truePeakDbtp, 1),
            fixed(r.centroidHz, 0),
            fixed(r.attackSeconds * 1000.0, 0),
            releaseText(r.releaseSeconds),
            fixed(r.releaseBudgetSeconds, 2),
            r.returnsToSilence && r.probeReturnsToSilence ? "yes" : "no",
            loudnessText(r.probeLoudness.integratedLufs),
            fixed(r.fullChordPeak, 2),
            fixed(r.levelSumDb, 1),
            r.levelSumDb > kLevelSumLimitDb ? "over +12 dB" : "",
            nearestText(bank, r),
            fixed(r.nearestDistanceDb, 2),
            r.settings.text("Filter Type"),
            effectsText(r.settings),
            std::to_string(r.nonFiniteSamples)};
}

// Nineteen columns, one per cell of rowOf; the Markdown table adds a twentieth for the
// spectrogram.
const std::vector<std::string> kColumns = {
    "program", "name", "category", "loudness LUFS", "true peak dBTP", "centroid Hz", "attack ms", "release s",
    "release allowed s", "returns to silence", "probe LUFS", "8-note chord peak", "level sum dB", "level flag",
    "nearest", "distance dB", "filter", "effects", "non-finite samples"};

// Quotes a field only when it holds a comma, a quote or a newline, and doubles any quote inside:
// a"b becomes "a""b".
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Escapes pipes so that a name containing one cannot split a table cell.
std::string markdownCell(const std::string& text) {
    std::string cell;
    for (const char c : text) cell += c == '|' ? std::string("\\|") : std::string(1, c);
    return cell;
}

// The file is opened in binary mode so "\n" is written unchanged. Checking the stream after close
// catches a failure to open, write or flush.
void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Black through blue, red and yellow to white over -100..0 dBFS.
void colourOf(float levelDb, unsigned char* rgb) {
    const float x = std::clamp((levelDb + 100.0f) / 100.0f, 0.0f, 1.0f);
    const float stops[5][3] = {{0, 0, 0}, {0.1f, 0.1f, 0.6f}, {0.8f, 0.1f, 0.3f}, {1.0f, 0.8f, 0.1f}, {1, 1, 1}};
    const float at = x * 4.0f;
    const int low = std::min(static_cast<int>(at), 3);
    const float t = at - float(low);
    for (int c = 0; c < 3; ++c)
        rgb[c] = static_cast<unsigned char>(255.0f * (stops[low][c] + (stops[low + 1][c] - stops[low][c]) * t));
}

}  // namespace

std::string markdownReport(const BankReport& bank, bool wholeBank) {
    std::ostringstream out;
    out << "# Orvalis 2 sound report\n\n"
        << bank.programs.size() << " programs, each played with its category's phrase at 120 BPM (loudness, peak, "
        << "centroid, attack, release) and with the common probe, a held C major chord and a bass note (probe "
        << "loudness, nearest program). Loudness target " << fixed(kTargetLufs, 0) << " LUFS ±" << fixed(kWindowLu, 0)
        << " LU, effects and textures down to " << fixed(kEffectsLowerByLu, 0) << " LU lower; true peak at most "
        << fixed(kTruePeakLimitDbtp, 0) << " dBTP; programs closer than " << fixed(kAlikeBelowDb, 1)
        << " dB sound alike. Analysis took " << fixed(bank.seconds, 1) << " s.\n\n";
    out << '|';
    for (const auto& column : kColumns) out << ' ' << column << " |";
    out << " spectrogram |\n|";
    // Uses <= so the separator row has a cell for the extra spectrogram column as well.
    for (size_t c = 0; c <= kColumns.size(); ++c) out << "---|";
    out << '\n';
    for (const ProgramReport& report : bank.programs) {
        out << '|';
        for (const auto& cell : rowOf(bank, report)) out << ' ' << markdownCell(cell) << " |";
        out << " ![](" << pictureName(report.settings.program) << ") |\n";
    }

    out << "\n## Problems\n\n";
    const auto problems = problemLines(bank, wholeBank);
    for (const std::string& problem : problems) out << "- " << problem << '\n';
    // Writes "None." when no problem was found.
    if (problems.empty()) out << "None.\n";
    return out.str();
}

std::string csvReport(const BankReport& bank) {
    std::ostringstream out;
    for (size_t c = 0; c < kColumns.size(); ++c) out << (c ? "," : "") << csvField(kColumns[c]);
    out << '\n';
    for (const ProgramReport& report : bank.programs) {
        const auto row = rowOf(bank, report);
        for (size_t c = 0; c < row.size(); ++c) out << (c ? "," : "") << csvField(row[c]);
        out << '\n';
    }
    return out.str();
}

void writeSpectrogramPng(const Spectrogram& picture, const std::string& path) {
    std::vector<unsigned char> pixels(static_cast<size_t>(picture.columns * picture.rows * 3));
    // levelDb is read column by column (index c × rows + r), while the pixels are laid out row by
    // row with three bytes each, as the PNG writer expects.
    for (int c = 0; c < picture.columns; ++c)
        for (int r = 0; r < picture.rows; ++r) {
            const int y = picture.rows - 1 - r;  // low frequencies at the bottom
            colourOf(picture.levelDb[static_cast<size_t>(c * picture.rows + r)],
                     &pixels[static_cast<size_t>((y * picture.columns + c) * 3)]);
        }
    // The stride is columns × 3 bytes; stbi_write_png returns 0 when it fails.
    if (stbi_write_png(path.c_str(), picture.columns, picture.rows, 3, pixels.data(), picture.columns * 3) == 0)
        throw std::runtime_error("cannot write " + path);
}

void writeReport(const BankReport& bank, const std::string& folder, bool wholeBank) {
    const std::filesystem::path root(folder);
    // Creates any missing parent folders and does nothing if the folder already exists. A failure
    // throws, and main reports it with status 1.
    std::filesystem::create_directories(root);
    writeText(root / "report.md", markdownReport(bank, wholeBank));
    writeText(root / "report.csv", csvReport(bank));
    // A program whose picture has no columns gets no PNG file.
    for (const ProgramReport& report : bank.programs)
        if (report.picture.columns > 0)
            writeSpectrogramPng(report.picture, (root / pictureName(report.settings.program)).string());
}

}  // namespace sound_report
