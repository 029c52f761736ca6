// Writes the MIDI files the project ships. Run by hand from the repository
// root (`cmake --build build --target make_demo_midi`); the outputs are committed.
//
//   make_demo_midi resources/demo.mid
//     the short phrase orvalis-render plays in checks: format 1, three tracks,
//     4/4 at 96 BPM and 112 BPM from bar 5; chords on channel 1 (note-offs as
//     velocity-0 note-ons in running status), a melody on channel 2 with a
//     pitch bend in bar 3 and a mod-wheel swell in bars 4-5. Six bars, about
//     14.3 seconds; the last bar holds eight voices and every note ends.
//
//   make_demo_midi --song resources/factory_programs.txt resources/demo_song.mid
//     the demo song (tools/demo_midi/demo_song.h), its programs chosen by name
//     from the factory program text; prints which program plays what.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo_midi/demo_song.h"
#include "demo_midi/midi_writer.h"
#include "demo_midi/program_names.h"

namespace {

using namespace demo_midi;

Track tempoTrack() {
    Track track;
    track.name("Orvalis demo");
    track.timeSignature44(0);
    track.tempo(0, 96.0);
    track.tempo(4 * kBar, 112.0);
    return track;
}

Track chordTrack() {
    struct Chord {
        std::vector<int> keys;
        std::vector<int> velocities;
    };
    const Chord chords[] = {
        {{45, 52, 55, 60}, {84, 70, 72, 76}},                          // A minor 7
        {{41, 48, 52, 57}, {80, 68, 74, 70}},                          // F major 7
        {{48, 55, 60, 64}, {88, 72, 70, 78}},                          // C major
        {{43, 50, 55, 59}, {82, 66, 71, 75}},                          // G major
        {{50, 57, 60, 65}, {90, 74, 78, 80}},                          // D minor 7
        {{45, 52, 57, 59, 60, 64, 67}, {96, 80, 76, 62, 70, 74, 68}},  // A minor add 9, seven notes
    };
    Track track(true);
    track.name("Chords");
    track.controller(0, 0, 7, 80);
    for (int bar = 0; bar < 6; ++bar) {
        const Chord& chord = chords[bar];
        const int length = kBar - 20;  // a short gap so one chord ends before the next begins
        for (size_t i = 0; i < chord.keys.size(); ++i) track.note(0, bar * kBar, length, chord.keys[i], chord.velocities[i]);
    }
    return track;
}

Track melodyTrack() {
    struct Note {
        int key;
        int eighths;  // length in eighth notes
        int velocity;
    };
    // One bar per line; a whole note ends the phrase.
    const Note phrase[] = {
        {76, 2, 92}, {72, 1, 70}, {74, 1, 74}, {76, 2, 86}, {79, 2, 96},                // E C D E G
        {81, 4, 104}, {79, 2, 84}, {77, 1, 72}, {76, 1, 68},                            // A G F E
        {76, 2, 88}, {74, 1, 66}, {72, 1, 70}, {74, 4, 94},                             // E D C D (bent)
        {71, 2, 78}, {74, 2, 82}, {79, 4, 100},                                         // B D G (swell)
        {77, 1, 86}, {76, 1, 76}, {74, 1, 80}, {72, 1, 72}, {69, 2, 90}, {72, 2, 84},  // F E D C A C
        {69, 8, 110},                                                                   // A
    };
    Track track;
    track.name("Melody");
    track.controller(1, 0, 1, 0);
    int tick = 0;
    for (const Note& note : phrase) {
        const int length = note.eighths * kEighth;
        track.note(1, tick, length - 30, note.key, note.velocity);
        tick += length;
    }

    // Bar 3, last half note: bend up a whole step and back before it ends.
    const int bendStart = 2 * kBar + 2 * kTicksPerQuarter;
    for (int step = 0; step <= 16; ++step) track.bend(1, bendStart + step * 30, 8192 + step * 4095 / 16);
    for (int step = 1; step <= 8; ++step) track.bend(1, bendStart + 600 + step * 30, 12287 - step * 4095 / 8);

    // Mod wheel swells through bar 4 and fades through bar 5.
    for (int step = 0; step <= 8; ++step) track.controller(1, 3 * kBar + step * kTicksPerQuarter / 2, 1, step * 12);
    for (int step = 1; step <= 8; ++step) track.controller(1, 4 * kBar + step * kTicksPerQuarter / 2, 1, 96 - step * 12);
    return track;
}

const char* howChosen(ChosenBy by) {
    switch (by) {
        case ChosenBy::Name: return "";
        case ChosenBy::Prefix: return " (none of its names is in the bank: taken by its prefix)";
        case ChosenBy::Initial: return " (nothing in the bank fits: the initial program)";
    }
    return "";
}

void writeSong(const std::string& programsPath, const std::string& outputPath) {
    std::ifstream text(programsPath);
    if (!text) throw std::runtime_error("cannot read " + programsPath);
    const std::vector<std::string> names = readProgramNames(text);
    const std::vector<ChosenSound> sounds = chooseSongSounds(names);
    writeFile(outputPath, demoSongFile(sounds));
    for (const ChosenSound& chosen : sounds) {
        std::printf("channel %d from bar %2d, %-12s program %3d \"%s\"%s\n", chosen.sound->channel + 1,
                    chosen.sound->fromBar + 1, chosen.sound->role.c_str(), chosen.choice.program,
                    names[static_cast<size_t>(chosen.choice.program)].c_str(),
                    howChosen(chosen.choice.by));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        if (arguments.size() == 1 && arguments[0].rfind("--", 0) != 0) {
            writeFile(arguments[0], midiFile({tempoTrack(), chordTrack(), melodyTrack()}));
            return 0;
        }
        if (arguments.size() == 3 && arguments[0] == "--song") {
            writeSong(arguments[1], arguments[2]);
            return 0;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_demo_midi: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: make_demo_midi OUTPUT.mid\n       make_demo_midi --song PROGRAMS.txt OUTPUT.mid\n");
    return 2;
}
