#include "host/renderer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/render_schedule.h"

namespace render {

int outputChannelCount(const vst::AEffect& effect) {
    if (effect.numOutputs <= 0) throw PluginError("the plug-in has no audio outputs");
    return std::min(effect.numOutputs, 2);
}

RenderResult renderSong(PluginInstance& plugin, const MidiFile& song, double tailSeconds, AudioFileWriter& writer,
                        const ProgressCallback& progress) {
    const SongTimeline timeline(song, plugin.sampleRate());
    const std::vector<TimedMessage> messages = scheduleMessages(song, timeline);
    const int64_t tailFrames = std::llround(tailSeconds * plugin.sampleRate());
    const int64_t totalFrames = renderLengthFrames(messages, tailFrames);
    const int channelCount = outputChannelCount(plugin.effect());

    plugin.reserveMidiEvents(maxMessagesPerBlock(messages, plugin.blockSize()));
    plugin.resume();

    BlockCursor cursor(messages, plugin.blockSize());
    std::vector<const float*> channels(static_cast<size_t>(channelCount));
    RenderResult result;
    while (result.frames < totalFrames) {
        const int64_t blockStart = cursor.blockStart();
        plugin.setTransport(blockStart, timeline.positionAtFrame(blockStart));
        const auto blockMessages = cursor.takeBlock();
        plugin.sendMidi(blockMessages, blockStart);
        plugin.process(plugin.blockSize());

        const int framesToWrite = static_cast<int>(std::min<int64_t>(plugin.blockSize(), totalFrames - result.frames));
        for (int c = 0; c < channelCount; ++c) channels[static_cast<size_t>(c)] = plugin.output(c).data();
        writer.write(channels, framesToWrite);

        result.frames += framesToWrite;
        result.messagesSent += static_cast<int64_t>(blockMessages.size());
        if (progress) progress(result.frames, totalFrames);
    }

    plugin.suspend();
    return result;
}

}  // namespace render
