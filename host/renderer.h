// The render loop: plays a MIDI song into opened plug-ins block by block
// and writes what they produce. One plug-in can play the whole song, or each
// MIDI channel can play through an instance of its own, mixed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "host/audio_file_writer.h"
#include "host/midi_file.h"
#include "host/plugin_instance.h"

namespace render {

// A render that cannot be done as asked (too long, nothing to render).
class RenderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RenderResult {
    int64_t frames = 0;
    int64_t messagesSent = 0;
};

using ProgressCallback = std::function<void(int64_t framesDone, int64_t framesTotal)>;

// One plug-in instance and the MIDI channel (0..15) it plays; without a
// channel it receives every message of the song.
struct RenderPart {
    PluginInstance* plugin = nullptr;
    std::optional<int> channel;
};

// Channels written for a plug-in: its first two outputs, or one for a mono
// plug-in. Throws PluginError when it has no outputs.
int outputChannelCount(const vst::AEffect& effect);

// The MIDI channels (0..15) that play a note, in ascending order; channel 10
// (index 9), the drum channel, is left out.
std::vector<int> instrumentChannels(const MidiFile& song);

// Frames a render of the song takes at the rate: through its last message,
// then tailSeconds. At most kUnreachableTime (a song longer than 64-bit
// arithmetic can time).
int64_t songLengthFrames(const MidiFile& song, int sampleRate, double tailSeconds);

// Throws RenderError, with the length in words, when the render of the song
// would be longer than maxSeconds or has no frames at all.
void checkRenderLength(const MidiFile& song, int sampleRate, double tailSeconds, double maxSeconds);

// Resumes the plug-ins (already opened at one sample rate and block size),
// renders the song and tailSeconds after its last message, writes the sum of
// their outputs, then suspends them. Throws RenderError before anything is
// written when the song is too long for 64-bit time or has no frames. Each part gets its messages at their
// exact frames; a program change starts a new processing call, so it takes
// effect at its own frame rather than at the start of its block. The writer
// is left open.
RenderResult renderParts(std::span<const RenderPart> parts, const MidiFile& song, double tailSeconds,
                         AudioFileWriter& writer, const ProgressCallback& progress = {});

// The whole song through one plug-in.
RenderResult renderSong(PluginInstance& plugin, const MidiFile& song, double tailSeconds, AudioFileWriter& writer,
                        const ProgressCallback& progress = {});

}  // namespace render
