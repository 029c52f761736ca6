#include "demo_midi/demo_song.h"

#include <algorithm>
#include <cmath>

#include "demo_midi/midi_writer.h"

namespace demo_midi {

namespace {

constexpr int kBass = 0, kPad = 1, kLead = 2, kArpeggio = 3, kTexture = 4;
constexpr int kFilterCutoffCc = 74;  // the shipped controller map's filter cutoff
constexpr int kModWheelCc = 1;

// Each part's velocities scaled, so the parts balance and the song (programs
// of about -20 LUFS each, three to five at once) comes to about -16 LUFS with
// its peaks below -1 dBTP. The arpeggio's program ignores velocity. Retune
// when the bank's levels change; the demo_song_level test measures it.
constexpr double kPartVelocityScale[5] = {0.8, 0.7, 0.75, 1.0, 1.0};  // bass, pad, lead, arpeggio, texture

void playNote(Track& track, int part, int start, int length, int key, int velocity) {
    const double scaled = std::round(velocity * kPartVelocityScale[part]);
    track.note(part, start, length, key, static_cast<int>(std::clamp(scaled, 1.0, 127.0)));
}

// Sections, in bars: intro 0-3 (pad, texture), A 4-11 (bass, arpeggio from 8),
// B 12-19 (lead, a second bass), C 20-27 (a second lead and pad), end 28-29.
constexpr int kSectionA = 4, kArpeggioEntry = 8, kSectionB = 12, kSectionC = 20, kEnding = 28;

// Am7, Fmaj7, C, G: one bar each, round and round.
struct Chord {
    int bassRoot;
    int pad[4];
    int arpeggio[3];
};
constexpr Chord kChords[4] = {
    {33, {57, 60, 64, 67}, {69, 72, 76}},  // A minor 7
    {29, {53, 57, 60, 64}, {65, 69, 72}},  // F major 7
    {36, {52, 55, 60, 64}, {67, 72, 76}},  // C major
    {31, {55, 59, 62, 67}, {67, 71, 74}},  // G major
};
const Chord& chordOfBar(int bar) { return bar >= kEnding ? kChords[0] : kChords[bar % 4]; }

int barStart(int bar) { return bar * kBar; }
// Program changes sit in the rest the part leaves just before its new sound.
int programChangeTick(int bar) { return bar == 0 ? 0 : barStart(bar) - kEighth; }

// A controller moving in a straight line, one value per sixteenth.
void sweep(Track& track, int channel, int controller, int startTick, int endTick, int from, int to) {
    const int steps = std::max(1, (endTick - startTick) / kSixteenth);
    for (int step = 0; step <= steps; ++step) {
        const int value = from + (to - from) * step / steps;
        track.controller(channel, startTick + step * (endTick - startTick) / steps, controller, value);
    }
}

Track bassTrack() {
    Track track;
    track.name("Bass");
    // Section A: driving eighths; from B a syncopated line in sixteenths.
    const int eighths[8] = {0, 0, 12, 0, 7, 0, 12, 7};
    const int eighthVelocities[8] = {112, 86, 102, 90, 106, 88, 100, 92};
    struct Hit {
        int sixteenth, length, offset, velocity;
    };
    const Hit syncopated[] = {{0, 3, 0, 114}, {3, 2, 0, 92},  {6, 2, 12, 104}, {8, 2, 0, 96},
                              {10, 2, 7, 100}, {12, 1, 0, 88}, {14, 2, 12, 98}};
    for (int bar = kSectionA; bar < kEnding; ++bar) {
        const int root = chordOfBar(bar).bassRoot;
        const bool beforeChange = bar == kSectionB - 1;  // leaves the last beat free for the program change
        if (bar < kSectionB) {
            for (int e = 0; e < (beforeChange ? 6 : 8); ++e)
                playNote(track, kBass, barStart(bar) + e * kEighth, kEighth * 4 / 5, root + eighths[e], eighthVelocities[e]);
        } else {
            for (const Hit& hit : syncopated)
                playNote(track, kBass, barStart(bar) + hit.sixteenth * kSixteenth, hit.length * kSixteenth - 24,
                           root + hit.offset, hit.velocity);
        }
    }
    playNote(track, kBass, barStart(kEnding), 2 * kBar - kEighth, chordOfBar(kEnding).bassRoot, 108);
    return track;
}

Track padTrack() {
    Track track;
    track.name("Pad");
    for (int bar = 0; bar < kEnding; ++bar) {
        const int length = bar == kSectionC - 1 ? 3 * kTicksPerQuarter : kBar - 30;
        for (const int key : chordOfBar(bar).pad) playNote(track, kPad, barStart(bar), length, key, bar < kSectionA ? 72 : 80);
    }
    for (const int key : chordOfBar(kEnding).pad) playNote(track, kPad, barStart(kEnding), 2 * kBar - kEighth, key, 84);
    // The intro opens the pad's filter up to about where pads keep it
    // (cutoff 45 of 100) and brings in its mod wheel.
    sweep(track, kPad, kFilterCutoffCc, 0, barStart(kSectionA), 20, 57);
    sweep(track, kPad, kModWheelCc, barStart(2), barStart(kSectionA), 0, 64);
    sweep(track, kPad, kModWheelCc, barStart(kSectionA), barStart(kSectionA + 2), 64, 0);
    return track;
}

// Eight bars of melody, in eighths: key (0 for a rest), length, velocity.
struct MelodyNote {
    int key, eighths, velocity;
};
const std::vector<MelodyNote>& melody() {
    static const std::vector<MelodyNote> notes = {
        {76, 2, 100}, {74, 1, 84}, {72, 1, 88}, {69, 4, 96},   // Am
        {72, 3, 92}, {69, 1, 80}, {72, 2, 88}, {77, 2, 104},   // F
        {76, 6, 106}, {74, 1, 82}, {72, 1, 86},                // C
        {74, 2, 94}, {71, 2, 86}, {67, 4, 90},                 // G
        {76, 1, 96}, {76, 1, 84}, {79, 2, 102}, {81, 4, 112},  // Am
        {79, 2, 98}, {77, 2, 92}, {76, 2, 96}, {72, 2, 88},    // F
        {76, 8, 108},                                          // C
        {74, 2, 96}, {71, 2, 88}, {72, 2, 92}, {0, 2, 0},      // G, a rest for the change of sound
    };
    return notes;
}

Track leadTrack() {
    Track track;
    track.name("Lead");
    for (const int section : {kSectionB, kSectionC}) {
        int tick = barStart(section);
        for (const MelodyNote& note : melody()) {
            const int length = note.eighths * kEighth;
            if (note.key > 0) playNote(track, kLead, tick, length - 30, note.key, note.velocity);
            tick += length;
        }
    }
    playNote(track, kLead, barStart(kEnding), 2 * kBar - kEighth, 69, 104);
    // The second time round: the held C bends up a whole step and back.
    const int bendStart = barStart(kSectionC + 6) + 4 * kEighth;
    for (int step = 0; step <= 16; ++step) track.bend(kLead, bendStart + step * 30, 8192 + step * 4095 / 16);
    for (int step = 1; step <= 16; ++step) track.bend(kLead, bendStart + 600 + step * 15, 12287 - step * 4095 / 16);
    // The mod wheel swells through the second melody and the last note.
    sweep(track, kLead, kModWheelCc, barStart(kSectionC), barStart(kSectionC + 4), 0, 90);
    sweep(track, kLead, kModWheelCc, barStart(kSectionC + 4), barStart(kEnding), 90, 0);
    sweep(track, kLead, kModWheelCc, barStart(kEnding), barStart(kEnding + 1), 0, 110);
    return track;
}

// Held chords: the arpeggiator and sequencers of the program play them in
// time with the host's tempo. Through B the filter opens from about where
// plucks keep it (cutoff 40 of 100) and closes again.
Track arpeggioTrack() {
    Track track;
    track.name("Arpeggio");
    for (int bar = kArpeggioEntry; bar < kEnding; ++bar)
        for (const int key : chordOfBar(bar).arpeggio) playNote(track, kArpeggio, barStart(bar), kBar - 20, key, 92);
    sweep(track, kArpeggio, kFilterCutoffCc, barStart(kSectionB), barStart(kSectionB + 4), 51, 100);
    sweep(track, kArpeggio, kFilterCutoffCc, barStart(kSectionB + 4), barStart(kSectionC), 100, 51);
    return track;
}

Track textureTrack() {
    Track track;
    track.name("Texture");
    for (const auto& [start, bars] : {std::pair{0, kSectionA}, std::pair{kEnding - 2, 4}})
        for (const int key : {45, 52}) playNote(track, kTexture, barStart(start), bars * kBar - kEighth, key, 90);
    return track;
}

Track tempoTrack() {
    Track track;
    track.name("Orvalis 2 demo song");
    track.timeSignature44(0);
    track.tempo(0, kSongTempoBpm);
    return track;
}

}  // namespace

const std::vector<SongSound>& songSounds() {
    static const std::vector<SongSound> sounds = {
        {"bass", kBass, 0, {{"BS Rubber Saw", "BS Pluck Finger"}, "BS ", 0}},
        {"second bass", kBass, kSectionB, {{"BS Acid Squelch", "BS Funk Clav Bass"}, "BS ", 1}},
        {"pad", kPad, 0, {{"PD Warm Strings Pad", "PD Analog Sweep"}, "PD ", 0}},
        {"second pad", kPad, kSectionC, {{"PD Ensemble 80s", "PD Shimmer Air"}, "PD ", 1}},
        {"lead", kLead, 0, {{"LD Solo Saw", "LD Square Whistle"}, "LD ", 0}},
        {"second lead", kLead, kSectionC, {{"LD Phasing Lead", "LD Sync Scream"}, "LD ", 1}},
        {"arpeggio", kArpeggio, 0, {{"SQ Up Arp Pluck", "SQ UpDown Synth"}, "SQ ", 0}},
        {"texture", kTexture, 0, {{"FX Wind Tunnel", "FX Underwater"}, "FX ", 0}},
    };
    return sounds;
}

std::vector<ChosenSound> chooseSongSounds(const std::vector<std::string>& programNames) {
    std::vector<ChosenSound> chosen;
    for (const SongSound& sound : songSounds()) chosen.push_back({&sound, chooseProgram(programNames, sound.wish)});
    return chosen;
}

std::vector<uint8_t> demoSongFile(const std::vector<ChosenSound>& sounds) {
    std::vector<Track> tracks = {tempoTrack(), bassTrack(), padTrack(), leadTrack(), arpeggioTrack(), textureTrack()};
    for (const ChosenSound& chosen : sounds) {
        Track& part = tracks[static_cast<size_t>(chosen.sound->channel) + 1];
        part.program(chosen.sound->channel, programChangeTick(chosen.sound->fromBar), chosen.choice.program);
    }
    return midiFile(tracks);
}

}  // namespace demo_midi
