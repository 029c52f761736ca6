/*
 * Tests the render writers against libsndfile and against the raw bytes of the files they produce.
 * formatForPath chooses a format only from the final extension, ignoring case. openFloatWavFile
 * writes 32-bit float WAV, and openAudioFile with Flac writes 24-bit samples that clip at full
 * scale. Both take blocks through write, which receives one pointer per channel, and need close
 * before the file is read back. A folder that does not exist makes either opener throw
 * AudioFileError.
 */
#include "host/audio_file_writer.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <vector>

#include "tests/host/test_files.h"

namespace {

using render::AudioFormat;

// What libsndfile reports for a file: its header info and all frames, interleaved channel by
// channel.
struct ReadBack {
    SF_INFO info{};
    std::vector<float> interleaved;
};

// On failure it records a test failure and returns empty info, so the later ASSERT on the frame
// count stops that test instead of reading past an empty vector.
ReadBack readWithSndfile(const std::string& path) {
    ReadBack result;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &result.info);
    if (file == nullptr) {
        ADD_FAILURE() << "libsndfile cannot read " << path << ": " << sf_strerror(nullptr);
        return result;
    }
    // Interleaved storage needs frames times channels floats, for example 96 × 2 = 192 for the
    // stereo ramp.
    result.interleaved.resize(static_cast<size_t>(result.info.frames * result.info.channels));
    sf_readf_float(file, result.interleaved.data(), result.info.frames);
    sf_close(file);
    return result;
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads four bytes starting at `at`, lowest byte first; at() throws on a file that is too short,
// so a truncated header fails instead of reading out of range.
uint32_t littleEndian32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes.at(at)) | uint32_t(bytes.at(at + 1)) << 8 | uint32_t(bytes.at(at + 2)) << 16 |
           uint32_t(bytes.at(at + 3)) << 24;
}

// Writes two blocks of a ramp (left) and its negation (right).
void writeRamp(render::AudioFileWriter& writer, int channels, int framesPerBlock) {
    // Sample n of the ramp is n / 64 − 0.5, counted across both blocks: with 48 frames it runs
    // from −0.5 to 95/64 − 0.5 ≈ 0.984, and with 64 frames it reaches 127/64 − 0.5 ≈ 1.484.
    std::vector<float> left(static_cast<size_t>(framesPerBlock));
    std::vector<float> right(static_cast<size_t>(framesPerBlock));
    for (int block = 0; block < 2; ++block) {
        for (int f = 0; f < framesPerBlock; ++f) {
            left[size_t(f)] = float(block * framesPerBlock + f) / 64.0f - 0.5f;
            right[size_t(f)] = -left[size_t(f)];
        }
        // Both pointers are always filled, but the span keeps only the first `channels`, so a mono
        // file gets just the left ramp.
        const float* pointers[] = {left.data(), right.data()};
        writer.write(std::span<const float* const>(pointers, size_t(channels)), framesPerBlock);
    }
    writer.close();
}

TEST(AudioFileWriter, FormatComesFromTheExtension) {
    const struct {
        const char* path;
        std::optional<AudioFormat> format;
    } cases[] = {
        {"out.wav", AudioFormat::Wav},       {"OUT.WAV", AudioFormat::Wav},    {"a/b.flac", AudioFormat::Flac},
        {"x.FlAc", AudioFormat::Flac},       {"x.mp3", std::nullopt},          {"wav", std::nullopt},
        {"dir.wav/file", std::nullopt},      {"x.wav.tmp", std::nullopt},
    };
    // Only the last path component's final extension counts: "wav" has no dot, "dir.wav/file" has
    // no extension in its file name, and "x.wav.tmp" ends in .tmp.
    for (const auto& c : cases) EXPECT_EQ(render::formatForPath(c.path), c.format) << c.path;
}

TEST(AudioFileWriter, BuiltInFloatWavReadsBackExactly) {
    ScratchFolder scratch;
    for (const int channels : {1, 2}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const std::string path = scratch.file("ramp" + std::to_string(channels) + ".wav");
        // Two blocks of 48 frames give the 96 frames checked below.
        writeRamp(*render::openFloatWavFile(path, channels, 32000), channels, 48);

        // Strict readers trust the RIFF and data sizes; libsndfile forgives them, so check by hand.
        const auto fileSize = uint32_t(std::filesystem::file_size(path));
        const std::vector<uint8_t> bytes = readBytes(path);
        // The RIFF size at byte 4 counts everything after the 8-byte "RIFF" and size fields.
        EXPECT_EQ(littleEndian32(bytes, 4), fileSize - 8);
        // With the data chunk last, its size field sits just before the samples: mono holds 96 × 4
        // = 384 bytes, so the field is read at fileSize − 388.
        EXPECT_EQ(littleEndian32(bytes, fileSize - 96 * 4 * uint32_t(channels) - 4), 96 * 4 * uint32_t(channels));

        const ReadBack back = readWithSndfile(path);
        EXPECT_EQ(back.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        EXPECT_EQ(back.info.samplerate, 32000);
        EXPECT_EQ(back.info.channels, channels);
        ASSERT_EQ(back.info.frames, 96);
        for (int f = 0; f < 96; ++f) {
            const float expected = float(f) / 64.0f - 0.5f;
            EXPECT_EQ(back.interleaved[size_t(f * channels)], expected);
            if (channels == 2) {
                EXPECT_EQ(back.interleaved[size_t(f * 2 + 1)], -expected);
            }
        }
    }
}

TEST(AudioFileWriter, FlacIs24BitAndClipsOvers) {
    ScratchFolder scratch;
    const std::string path = scratch.file("ramp.flac");
    writeRamp(*render::openAudioFile(path, AudioFormat::Flac, 2, 48000), 2, 64);
    const ReadBack back = readWithSndfile(path);
    EXPECT_EQ(back.info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    ASSERT_EQ(back.info.frames, 128);
    // Stereo interleaving puts frame 10's left sample at index 20, where it should hold 10/64 −
    // 0.5 = −0.34375.
    EXPECT_NEAR(back.interleaved[2 * 10], 10.0f / 64.0f - 0.5f, 1e-6f);
    // Frame 127 holds 1.484 on the left and -1.484 on the right: clipped, not wrapped.
    EXPECT_NEAR(back.interleaved[2 * 127], 1.0f, 1e-6f);
    // The right channel holds the negated ramp, so it clips at the bottom of the range.
    EXPECT_NEAR(back.interleaved[2 * 127 + 1], -1.0f, 1e-6f);
}

TEST(AudioFileWriter, UnwritablePathIsAnError) {
    for (const AudioFormat format : {AudioFormat::Wav, AudioFormat::Flac}) {
        // The .wav name stays the same for Flac as well, so this checks that the format argument
        // is used and the extension is ignored.
        EXPECT_THROW(render::openAudioFile("/nonexistent/folder/out.wav", format, 2, 44100), render::AudioFileError);
    }
    EXPECT_THROW(render::openFloatWavFile("/nonexistent/folder/out.wav", 2, 44100), render::AudioFileError);
}

}  // namespace
