// Writing rendered audio to a file. With libsndfile (Linux builds): WAV as
// 32-bit float, FLAC as 24-bit PCM, chosen by the file extension. Without it
// (Windows builds) a small built-in writer produces 32-bit float WAV only.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace render {

class AudioFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class AudioFormat { Wav, Flac };

// Format named by the path's extension (.wav, .flac; any letter case), if any.
std::optional<AudioFormat> formatForPath(const std::string& path);
// Whether this build can write the format.
bool canWrite(AudioFormat format);

class AudioFileWriter {
public:
    virtual ~AudioFileWriter() = default;
    // One pointer per channel, each to `frames` samples.
    virtual void write(std::span<const float* const> channels, int frames) = 0;
    // Finishes the file; errors surface here rather than being lost in a destructor.
    virtual void close() = 0;
};

// Keeps what is written in memory, one sample vector per channel.
class MemoryAudio : public AudioFileWriter {
public:
    void write(std::span<const float* const> channels, int frames) override;
    void close() override {}

    std::vector<std::vector<float>> samples;
};

// Opens the file for writing in the format; throws AudioFileError.
std::unique_ptr<AudioFileWriter> openAudioFile(const std::string& path, AudioFormat format, int channels,
                                               int sampleRate);

// The built-in 32-bit float WAV writer (used by openAudioFile when libsndfile is absent).
std::unique_ptr<AudioFileWriter> openFloatWavFile(const std::string& path, int channels, int sampleRate);

}  // namespace render
