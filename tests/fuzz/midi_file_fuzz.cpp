// Standard MIDI Files as the render host reads them: the reader, the tempo
// map's frame times, the render length check and the transport positions.
#include <cstdint>
#include <span>
#include <stdexcept>

#include "host/midi_file.h"
#include "host/render_schedule.h"
#include "host/renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    render::MidiFile song;
    try {
        song = render::parseMidiFile(std::span(data, size));
    } catch (const render::MidiFileError&) {
        return 0;
    }
    for (const int rate : {22050, 192000}) {
        const render::SongTimeline timeline(song, rate);
        const auto messages = render::scheduleMessages(song, timeline);
        int64_t previous = 0;
        for (const render::TimedMessage& message : messages) {
            // Frames are never negative and never go back in time.
            if (message.frame < previous || message.frame > render::kUnreachableTime) __builtin_trap();
            previous = message.frame;
        }
        render::maxMessagesPerBlock(messages, 512);
        timeline.positionAtFrame(previous);
        timeline.positionAtFrame(previous / 2);
        try {
            render::checkRenderLength(song, rate, 2.0, 3600.0);
        } catch (const render::RenderError&) {
            // too long or empty: refused before rendering
        }
    }
    return 0;
}
