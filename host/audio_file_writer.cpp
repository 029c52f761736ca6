/*
 * Writes rendered audio through one of two writers chosen when the program is built: a
 * libsndfile-backed writer when ORVALIS_RENDER_HAS_SNDFILE is set, otherwise a hand-written 32-bit
 * float WAV writer. Both turn the per-channel sample planes of each write() call into one
 * interleaved scratch buffer. The WAV writer puts a header with zero sizes at open, appends
 * little-endian samples, and on close() seeks back to rewrite the header from the counted frames.
 * Errors surface only through close(); the destructors release the file without reporting.
 * formatForPath and canWrite let callers pick a format, and MemoryAudio collects samples in memory
 * instead.
 */
#include "host/audio_file_writer.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#if ORVALIS_RENDER_HAS_SNDFILE
#include <sndfile.h>
#endif

namespace render {

namespace {

// Returns the text after the last dot, lowercased, or an empty string when there is no dot or the
// last dot lies in a directory name; e.g. "out/Take.FLAC" gives "flac", while "dir.v2/take" gives
// "" because the dot comes before the slash.
std::string lowerCaseExtension(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot + 1);
    // The lambda takes unsigned char because std::tolower is undefined for negative char values
    // other than EOF.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Lays samples out frame by frame: sample f of channel c goes to index f × channelCount + c, so
// with two channels frame 3 of channel 1 lands at 7. Every channel pointer must hold at least
// frames samples; out is reused across calls, so it only reallocates when a block needs more room.
void interleave(std::span<const float* const> channels, int frames, std::vector<float>& out) {
    const size_t channelCount = channels.size();
    out.resize(static_cast<size_t>(frames) * channelCount);
    for (size_t c = 0; c < channelCount; ++c)
        for (int f = 0; f < frames; ++f) out[static_cast<size_t>(f) * channelCount + c] = channels[c][f];
}

// RIFF WAVE with IEEE float samples: "fmt " (18 bytes), "fact", then "data".
class FloatWavWriter final : public AudioFileWriter {
public:
    FloatWavWriter(const std::string& path, int channels, int sampleRate)
        : path_(path), channels_(channels), sampleRate_(sampleRate) {
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr) throw AudioFileError("cannot write '" + path + "': " + std::strerror(errno));
        // Samples therefore start right after the 58 header bytes, and close() overwrites the same
        // bytes in place once the frame count is known.
        writeHeader();  // sizes are filled in by close()
    }
    ~FloatWavWriter() override {
        if (file_ != nullptr) std::fclose(file_);
    }

    void write(std::span<const float* const> channels, int frames) override {
        interleave(channels, frames, scratch_);
        bytes_.clear();
        // Each float's bit pattern goes through putU32, so the file is little-endian whatever the
        // host's byte order.
        for (const float sample : scratch_) putU32(bytes_, std::bit_cast<uint32_t>(sample));
        if (std::fwrite(bytes_.data(), 1, bytes_.size(), file_) != bytes_.size()) fail();
        framesWritten_ += static_cast<uint64_t>(frames);
    }

    void close() override {
        if (file_ == nullptr) return;
        // The RIFF and data size fields are 32-bit, so the data may be at most UINT32_MAX - 58
        // bytes; in stereo at 8 bytes per frame that is about 536 million frames.
        if (dataBytes() > UINT32_MAX - kHeaderBytes) fail("file would exceed the 4 GiB WAV limit");
        if (std::fseek(file_, 0, SEEK_SET) != 0) fail();
        writeHeader();
        // file_ is cleared before a possible throw, so the destructor never closes the same handle
        // a second time.
        const bool ok = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!ok) fail();
    }

private:
    // 12 bytes for the RIFF tag, size and WAVE tag, 26 for the fmt chunk (8 + 18), 12 for fact (8
    // + 4) and 8 for the data chunk's tag and size.
    static constexpr uint32_t kHeaderBytes = 12 + 26 + 12 + 8;
    static constexpr uint16_t kFormatIeeeFloat = 3;

    uint64_t dataBytes() const { return framesWritten_ * static_cast<uint64_t>(channels_) * 4; }

    void writeHeader() {
        // At open framesWritten_ is zero, and close() rejects sizes that would not fit 32 bits
        // before this runs.
        const auto dataSize = static_cast<uint32_t>(dataBytes());
        const auto blockAlign = static_cast<uint16_t>(channels_ * 4);
        std::vector<uint8_t> header;
        putTag(header, "RIFF");
        // The RIFF size counts everything after its own 8 bytes: 58 - 8 + dataSize.
        putU32(header, kHeaderBytes - 8 + dataSize);
        putTag(header, "WAVE");
        putTag(header, "fmt ");
        putU32(header, 18);
        putU16(header, kFormatIeeeFloat);
        putU16(header, static_cast<uint16_t>(channels_));
        putU32(header, static_cast<uint32_t>(sampleRate_));
        // Byte rate is sample rate × block align, e.g. 48000 Hz stereo gives 48000 × 8 = 384000.
        putU32(header, static_cast<uint32_t>(sampleRate_) * blockAlign);
        putU16(header, blockAlign);
        putU16(header, 32);
        putU16(header, 0);  // no extension bytes
        putTag(header, "fact");
        putU32(header, 4);
        putU32(header, static_cast<uint32_t>(framesWritten_));
        putTag(header, "data");
        putU32(header, dataSize);
        if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) fail();
    }

    static void putTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }
    static void putU16(std::vector<uint8_t>& out, uint16_t value) {
        out.push_back(static_cast<uint8_t>(value & 0xFFu));
        out.push_back(static_cast<uint8_t>(value >> 8));
    }
    static void putU32(std::vector<uint8_t>& out, uint32_t value) {
        putU16(out, static_cast<uint16_t>(value & 0xFFFFu));
        putU16(out, static_cast<uint16_t>(value >> 16));
    }

    // Without a reason it reports strerror(errno), so it must run right after the failing C call,
    // before anything else can change errno.
    [[noreturn]] void fail(const char* reason = nullptr) {
        const std::string why = reason != nullptr ? reason : std::strerror(errno);
        throw AudioFileError("cannot write '" + path_ + "': " + why);
    }

    std::string path_;
    int channels_;
    int sampleRate_;
    std::FILE* file_ = nullptr;
    uint64_t framesWritten_ = 0;
    std::vector<float> scratch_;
    std::vector<uint8_t> bytes_;
};

#if ORVALIS_RENDER_HAS_SNDFILE
class SndFileWriter final : public AudioFileWriter {
public:
    SndFileWriter(const std::string& path, AudioFormat format, int channels, int sampleRate)
        : path_(path) {
        SF_INFO info{};
        info.samplerate = sampleRate;
        info.channels = channels;
        // FLAC is stored as 24-bit PCM, WAV as 32-bit float.
        info.format = format == AudioFormat::Flac ? (SF_FORMAT_FLAC | SF_FORMAT_PCM_24)
                                                  : (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        file_ = sf_open(path.c_str(), SFM_WRITE, &info);
        // Passing a null handle to sf_strerror reports why the last sf_open failed.
        if (file_ == nullptr) throw AudioFileError("cannot write '" + path + "': " + sf_strerror(nullptr));
        // Integer formats clip overs instead of wrapping them around.
        sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
    ~SndFileWriter() override {
        if (file_ != nullptr) sf_close(file_);
    }

    void write(std::span<const float* const> channels, int frames) override {
        interleave(channels, frames, scratch_);
        // sf_writef_float counts frames, not samples, so any short write is reported as an error.
        if (sf_writef_float(file_, scratch_.data(), frames) != frames)
            throw AudioFileError("cannot write '" + path_ + "': " + sf_strerror(file_));
    }

    void close() override {
        if (file_ == nullptr) return;
        const int result = sf_close(file_);
        // Cleared before throwing, so the destructor does not close again.
        file_ = nullptr;
        if (result != 0) throw AudioFileError("cannot write '" + path_ + "': " + sf_error_number(result));
    }

private:
    std::string path_;
    SNDFILE* file_ = nullptr;
    std::vector<float> scratch_;
};
#endif

}  // namespace

// The extension is compared lowercased, so "A.WAV" maps to Wav; a missing or other extension gives
// nullopt.
std::optional<AudioFormat> formatForPath(const std::string& path) {
    const std::string extension = lowerCaseExtension(path);
    if (extension == "wav") return AudioFormat::Wav;
    if (extension == "flac") return AudioFormat::Flac;
    return std::nullopt;
}

bool canWrite(AudioFormat format) {
#if ORVALIS_RENDER_HAS_SNDFILE
    (void)format;
    return true;
#else
    return format == AudioFormat::Wav;
#endif
}

std::unique_ptr<AudioFileWriter> openFloatWavFile(const std::string& path, int channels, int sampleRate) {
    return std::make_unique<FloatWavWriter>(path, channels, sampleRate);
}

// canWrite is checked first, so a FLAC request in a build without libsndfile fails before any file
// is created.
std::unique_ptr<AudioFileWriter> openAudioFile(const std::string& path, AudioFormat format, int channels,
                                               int sampleRate) {
    if (!canWrite(format)) throw AudioFileError("this build cannot write FLAC files; write a .wav file instead");
#if ORVALIS_RENDER_HAS_SNDFILE
    return std::make_unique<SndFileWriter>(path, format, channels, sampleRate);
#else
    return openFloatWavFile(path, channels, sampleRate);
#endif
}

// Each call appends every channel's frames to that channel's vector, so successive writes
// concatenate; the vector count follows the channel count of the latest call.
void MemoryAudio::write(std::span<const float* const> channels, int frames) {
    samples.resize(channels.size());
    for (size_t c = 0; c < channels.size(); ++c) samples[c].insert(samples[c].end(), channels[c], channels[c] + frames);
}

}  // namespace render
