// The render loop: plays a MIDI song into an opened plug-in block by block
// and writes what it produces.
#pragma once

#include <cstdint>
#include <functional>

#include "host/audio_file_writer.h"
#include "host/midi_file.h"
#include "host/plugin_instance.h"

namespace render {

struct RenderResult {
    int64_t frames = 0;
    int64_t messagesSent = 0;
};

using ProgressCallback = std::function<void(int64_t framesDone, int64_t framesTotal)>;

// Channels written for a plug-in: its first two outputs, or one for a mono
// plug-in. Throws PluginError when it has no outputs.
int outputChannelCount(const vst::AEffect& effect);

// Resumes the plug-in (already opened at its sample rate and block size),
// renders the song and tailSeconds after its last message into the writer,
// then suspends the plug-in. The writer is left open.
RenderResult renderSong(PluginInstance& plugin, const MidiFile& song, double tailSeconds, AudioFileWriter& writer,
                        const ProgressCallback& progress = {});

}  // namespace render
