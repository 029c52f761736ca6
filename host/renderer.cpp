/*
 * Renders a MIDI song through one or more plug-in parts into an audio writer, one block at a time.
 * renderParts first checks that the parts agree on sample rate and block size. It then times the
 * song's messages once with the lead part's timeline and builds a PartPlayer per part, which keeps
 * only its channel's messages and a cursor over them. Each pass of the loop clears the shared mix,
 * lets every player add its block, writes the block (cut short at the end of song plus tail) and
 * reports progress. The length helpers compute the same frame count before a render, so a caller
 * can refuse an overlong one.
 */
#include "host/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/render_schedule.h"

namespace render {

namespace {

// MIDI channel 10 counted from zero; instrumentChannels leaves it out.
constexpr int kDrumChannel = 9;

// Low nibble of the status byte: 0x93 gives channel 3.
int channelOf(uint8_t status) { return status & 0x0F; }
bool isProgramChange(const TimedMessage& message) { return (message.bytes[0] & 0xF0) == 0xC0; }

// One part's messages and its walk through the blocks.
class PartPlayer {
public:
    PartPlayer(const RenderPart& part, std::span<const TimedMessage> songMessages)
        : plugin_(*part.plugin), messages_(partMessages(part, songMessages)), cursor_(messages_, plugin_.blockSize()) {
        // Sized by the largest number of this part's messages that fall inside one block.
        plugin_.reserveMidiEvents(maxMessagesPerBlock(messages_, plugin_.blockSize()));
    }

    // Renders the next block and adds it to mix; returns the messages sent.
    size_t renderBlock(const SongTimeline& timeline, std::vector<std::vector<float>>& mix) {
        const int64_t blockStart = cursor_.blockStart();
        const auto block = cursor_.takeBlock();
        int segmentStart = 0;
        size_t first = 0;
        // Splits the block at program changes. With block size 512 starting at frame 1024, a
        // program change at frame 1124 renders frames 0...100 with the earlier messages, then
        // 100...512 starting with the program change.
        for (size_t i = 0; i <= block.size(); ++i) {
            const bool end = i == block.size();
            // Only a program change strictly after the segment's start splits it; one right at the
            // start goes out with the segment it opens.
            if (!end && !(isProgramChange(block[i]) && block[i].frame > blockStart + segmentStart)) continue;
            const int segmentEnd = end ? plugin_.blockSize() : static_cast<int>(block[i].frame - blockStart);
            // Messages [first, i) belong to this segment, and its samples land in the mix from
            // offset segmentStart.
            renderSegment(timeline, blockStart + segmentStart, segmentEnd - segmentStart, block.subspan(first, i - first),
                          mix, segmentStart);
            segmentStart = segmentEnd;
            // The program change at i becomes the first message of the next segment.
            first = i;
        }
        // Counts every message of the block, whatever segment it was sent in.
        return block.size();
    }

private:
    static std::vector<TimedMessage> partMessages(const RenderPart& part, std::span<const TimedMessage> all) {
        std::vector<TimedMessage> mine;
        for (const TimedMessage& message : all)
            if (!part.channel || channelOf(message.bytes[0]) == *part.channel) mine.push_back(message);
        return mine;
    }

    void renderSegment(const SongTimeline& timeline, int64_t start, int frames, std::span<const TimedMessage> messages,
                       std::vector<std::vector<float>>& mix, int offset) {
        // A segment of zero frames is skipped, so the plug-in is never asked to process nothing.
        if (frames <= 0) return;
        // The transport is set to the segment's own first frame, so audio after a mid-block
        // program change is timed from that frame.
        plugin_.setTransport(start, timeline.positionAtFrame(start));
        plugin_.sendMidi(messages, start);
        plugin_.process(frames);
        for (size_t c = 0; c < mix.size(); ++c) {
            const auto output = plugin_.output(static_cast<int>(c));
            // Output c of this part is added onto mix channel c at the segment's offset within the
            // block, summing all parts.
            for (int f = 0; f < frames; ++f) mix[c][static_cast<size_t>(offset + f)] += output[static_cast<size_t>(f)];
        }
    }

    PluginInstance& plugin_;
    // Must stay declared before cursor_, which is constructed from it; in the other order the
    // cursor would be built over an unconstructed vector.
    std::vector<TimedMessage> messages_;
    BlockCursor cursor_;
};

void checkParts(std::span<const RenderPart> parts) {
    if (parts.empty()) throw std::invalid_argument("nothing to render with: no plug-in");
    for (const RenderPart& part : parts) {
        // Every part is compared with the first, whose rate and block size then time the whole
        // render.
        if (part.plugin->blockSize() != parts[0].plugin->blockSize() ||
            part.plugin->sampleRate() != parts[0].plugin->sampleRate())
            throw std::invalid_argument("the plug-ins of one render must share sample rate and block size");
    }
}

int64_t tailFramesAt(int sampleRate, double tailSeconds) {
    // Negative tails become 0 and huge ones are capped at 1e9 seconds; 2.5 s at 44100 Hz gives
    // 110250 frames.
    return std::llround(std::clamp(tailSeconds, 0.0, 1e9) * sampleRate);
}

// "2 h 5 min", "47 s", "143 years": enough to see why a render was refused.
std::string describeDuration(double seconds) {
    const auto wholeAndPart = [](double value, double unit, const char* big, const char* small) {
        const double whole = std::floor(value / unit);
        // The second unit is a sixtieth of the first. For 7500 s: whole 2, remainder 300 / 60
        // gives 5, so "2 h 5 min". For 125 s, "2 min 5 s".
        const double part = std::floor(std::fmod(value, unit) / (unit / 60));
        return std::to_string(int64_t(whole)) + " " + big + (part > 0 ? " " + std::to_string(int64_t(part)) + " " + small : "");
    };
    constexpr double kYear = 365.25 * 86400;
    if (seconds >= kYear) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3g years", seconds / kYear);
        return text;
    }
    if (seconds >= 3600) return wholeAndPart(seconds, 3600, "h", "min");
    if (seconds >= 60) return wholeAndPart(seconds, 60, "min", "s");
    char text[32];
    std::snprintf(text, sizeof text, "%.3g s", seconds);
    return text;
}

void refuseUnrenderable(int64_t totalFrames) {
    // kUnreachableTime is the cap the length computation returns, so reaching it means the song
    // cannot be timed.
    if (totalFrames >= kUnreachableTime) throw RenderError("the MIDI file's timing puts its events beyond any render length");
    if (totalFrames <= 0) throw RenderError("nothing to render: the song has no events and the tail is 0");
}

}  // namespace

int64_t songLengthFrames(const MidiFile& song, int sampleRate, double tailSeconds) {
    const SongTimeline timeline(song, sampleRate);
    // The last message's tick marks the song's end; an empty song ends at frame 0 and lasts only
    // its tail.
    const int64_t throughLastMessage = song.messages.empty() ? 0 : timeline.frameAtTick(song.messages.back().tick);
    // A one-message span at that frame lets renderLengthFrames apply the same rule it applies in
    // renderParts.
    const TimedMessage last{throughLastMessage, {0, 0, 0}, 0};
    return renderLengthFrames(song.messages.empty() ? std::span<const TimedMessage>{} : std::span(&last, 1),
                              tailFramesAt(sampleRate, tailSeconds));
}

void checkRenderLength(const MidiFile& song, int sampleRate, double tailSeconds, double maxSeconds) {
    const int64_t totalFrames = songLengthFrames(song, sampleRate, tailSeconds);
    refuseUnrenderable(totalFrames);
    // For example, 441000 frames at 44100 Hz is 10 s.
    const double seconds = double(totalFrames) / sampleRate;
    if (seconds > maxSeconds)
        throw RenderError("the song asks for a render of " + describeDuration(seconds) + ", longer than the limit of " +
                          describeDuration(maxSeconds) + " (raise it with --max-length SECONDS)");
}

int outputChannelCount(const vst::AEffect& effect) {
    if (effect.numOutputs <= 0) throw PluginError("the plug-in has no audio outputs");
    // A plug-in with six outputs writes two; a mono one writes one.
    return std::min(effect.numOutputs, 2);
}

std::vector<int> instrumentChannels(const MidiFile& song) {
    std::vector<bool> plays(16, false);
    for (const MidiMessage& message : song.messages)
        if ((message.status & 0xF0) == 0x90 && message.data2 > 0) plays[static_cast<size_t>(channelOf(message.status))] = true;
    std::vector<int> channels;
    for (int channel = 0; channel < 16; ++channel)
        if (plays[static_cast<size_t>(channel)] && channel != kDrumChannel) channels.push_back(channel);
    return channels;
}

RenderResult renderParts(std::span<const RenderPart> parts, const MidiFile& song, double tailSeconds,
                         AudioFileWriter& writer, const ProgressCallback& progress) {
    checkParts(parts);
    PluginInstance& lead = *parts[0].plugin;
    // Uses the lead's rate; checkParts has made it every part's rate.
    const SongTimeline timeline(song, lead.sampleRate());
    const std::vector<TimedMessage> messages = scheduleMessages(song, timeline);
    const int64_t totalFrames = renderLengthFrames(messages, tailFramesAt(lead.sampleRate(), tailSeconds));
    // Refused before any plug-in is resumed or any frame written.
    refuseUnrenderable(totalFrames);
    const int channelCount = outputChannelCount(lead.effect());
    const auto blockSize = static_cast<size_t>(lead.blockSize());

    std::vector<PartPlayer> players;
    // Reserved so that emplace_back never relocates players already built.
    players.reserve(parts.size());
    for (const RenderPart& part : parts) players.emplace_back(part, messages);
    // Plug-ins resume only after every player is built and has reserved its MIDI room.
    for (const RenderPart& part : parts) part.plugin->resume();

    std::vector<std::vector<float>> mix(static_cast<size_t>(channelCount), std::vector<float>(blockSize));
    std::vector<const float*> channels(mix.size());
    RenderResult result;
    while (result.frames < totalFrames) {
        // Each block starts from silence, because players add into the mix rather than overwrite
        // it.
        for (auto& channel : mix) std::fill(channel.begin(), channel.end(), 0.0f);
        for (PartPlayer& player : players) result.messagesSent += static_cast<int64_t>(player.renderBlock(timeline, mix));

        // Every block is rendered whole, but the last write is cut to the frames left: 1000 frames
        // in 512-frame blocks write 512, then 488.
        const int framesToWrite = static_cast<int>(std::min<int64_t>(lead.blockSize(), totalFrames - result.frames));
        for (size_t c = 0; c < mix.size(); ++c) channels[c] = mix[c].data();
        writer.write(channels, framesToWrite);

        result.frames += framesToWrite;
        if (progress) progress(result.frames, totalFrames);
    }

    for (const RenderPart& part : parts) part.plugin->suspend();
    return result;
}

RenderResult renderSong(PluginInstance& plugin, const MidiFile& song, double tailSeconds, AudioFileWriter& writer,
                        const ProgressCallback& progress) {
    // No channel, so the single plug-in receives every message.
    const RenderPart whole[] = {{&plugin, std::nullopt}};
    return renderParts(whole, song, tailSeconds, writer, progress);
}

}  // namespace render
