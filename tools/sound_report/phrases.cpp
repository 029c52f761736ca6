/*
 * Builds the MIDI phrases the sound report plays. Each phrase is a set of notes or raw channel
 * messages added to a PhraseBuilder. The builder sorts them by tick and packs them into a
 * one-track, format-0 song at 120 BPM and 480 ticks per quarter, together with when the first note
 * starts, the first note ends and the last note ends, in seconds. A table ties each name prefix to
 * a category, its display name and the phrase kind played for it. categoryOf, categoryName and
 * phraseFor read that table, and categoryPhrase, probePhrase and the full-velocity builders
 * produce the songs.
 */
#include "tools/sound_report/phrases.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace sound_report {

namespace {

constexpr int kTicksPerQuarter = 480;
constexpr int kEighth = kTicksPerQuarter / 2;
constexpr int kSixteenth = kTicksPerQuarter / 4;
constexpr int kBar = 4 * kTicksPerQuarter;
// At 120 BPM one tick is 60 / 120 / 480 ≈ 1.04 ms, so a quarter lasts 0.5 s and a bar 2 s.
constexpr double kSecondsPerTick = 60.0 / kTempoBpm / kTicksPerQuarter;

struct CategoryFacts {
    std::string_view prefix;
    Category category;
    std::string_view name;
    PhraseKind phrase;
};

// Prefixes include their trailing space, so "BS Deep" is bass but "BSDeep" is not. categoryOf
// skips the last entry, whose prefix is empty; it is there so factsOf can find Uncategorised.
// Every Category value has an entry, which factsOf relies on because it dereferences the search
// result without checking it.
constexpr CategoryFacts kCategories[] = {
    {"BS ", Category::Bass, "bass", PhraseKind::BassLine},
    {"LD ", Category::Lead, "lead", PhraseKind::LeadLine},
    {"PD ", Category::Pad, "pad", PhraseKind::SustainedChord},
    {"KY ", Category::Keys, "keys and plucks", PhraseKind::Chords},
    {"BR ", Category::BrassStrings, "brass and strings", PhraseKind::Chords},
    {"BL ", Category::Bells, "bells and mallets", PhraseKind::Chords},
    {"SQ ", Category::Sequence, "arpeggio and sequence", PhraseKind::Arpeggio},
    {"FX ", Category::Effects, "effects and textures", PhraseKind::SustainedChord},
    {"MP ", Category::Mpe, "MPE performance", PhraseKind::MpeGestures},
    {"", Category::Uncategorised, "uncategorised", PhraseKind::Chords},
};

const CategoryFacts& factsOf(Category category) {
    return *std::find_if(std::begin(kCategories), std::end(kCategories),
                         [category](const CategoryFacts& facts) { return facts.category == category; });
}

// A note in ticks: start, length, key, velocity, MIDI channel (0-based).
struct Note {
    int start;
    int length;
    int key;
    int velocity;
    int channel = 0;
};

// Collects messages in whatever order they are added; build puts them in playing order.
class PhraseBuilder {
public:
    void notes(std::initializer_list<Note> list) {
        for (const Note& note : list) add(note);
    }
    // Each note becomes a note-on at its start and a note-off (status 0x80, velocity 0) at start +
    // length, both on the note's channel.
    void add(const Note& note) {
        message(note.start, static_cast<uint8_t>(0x90 | note.channel), note.key, note.velocity);
        message(note.start + note.length, static_cast<uint8_t>(0x80 | note.channel), note.key, 0);
    }
    void message(int tick, uint8_t status, int data1, int data2) {
        // Program change (0xC0) and channel pressure (0xD0) carry one data byte, so they get size
        // 2 and a zeroed second byte; every other status is stored as three bytes.
        const bool twoBytes = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0;
        messages_.push_back({tick, status, static_cast<uint8_t>(data1), static_cast<uint8_t>(twoBytes ? 0 : data2),
                             static_cast<uint8_t>(twoBytes ? 2 : 3)});
    }

    Phrase build() {
        // Note-offs before note-ons at the same tick, so a repeated key restarts.
        std::stable_sort(messages_.begin(), messages_.end(), [](const auto& a, const auto& b) {
            // Only note-ons with velocity above 0 sort last within a tick. As a result, the bend,
            // pressure and CC 74 sent at an MPE note's start tick also come before that note-on.
            // stable_sort keeps the order of insertion among the rest.
            return a.tick != b.tick ? a.tick < b.tick : isNoteOn(a) < isNoteOn(b);
        });
        Phrase phrase;
        phrase.song.format = 0;
        phrase.song.ticksPerQuarter = kTicksPerQuarter;
        phrase.song.trackCount = 1;
        phrase.song.messages = messages_;
        // Tempo is stored as microseconds per quarter: 60,000,000 / 120 = 500,000.
        phrase.song.tempoChanges = {{0, static_cast<uint32_t>(60'000'000 / kTempoBpm)}};
        phrase.song.timeSignatures = {{0, 4, 4}};
        // -1 means "not seen yet". firstOff counts only true note-offs (status 0x80). A song with
        // no notes leaves both at -1, and the clamps below turn that into 0 s.
        int64_t firstOn = -1, firstOff = -1, lastOff = 0;
        for (const auto& m : messages_) {
            if (isNoteOn(m) && firstOn < 0) firstOn = m.tick;
            if (!isNoteOn(m) && (m.status & 0xF0) == 0x80) {
                if (firstOff < 0) firstOff = m.tick;
                lastOff = std::max(lastOff, m.tick);
            }
        }
        phrase.firstNoteOnSeconds = double(std::max<int64_t>(firstOn, 0)) * kSecondsPerTick;
        phrase.firstNoteOffSeconds = double(std::max<int64_t>(firstOff, 0)) * kSecondsPerTick;
        phrase.lastNoteOffSeconds = double(lastOff) * kSecondsPerTick;
        return phrase;
    }

private:
    static bool isNoteOn(const render::MidiMessage& m) { return (m.status & 0xF0) == 0x90 && m.data2 > 0; }

    std::vector<render::MidiMessage> messages_;
};

// Eighths and quarters between G1 and C3; the F2 runs into the Bb1 (legato).
Phrase bassLine() {
    // Most notes sound 4/5 of an eighth (192 of 240 ticks), so they are detached. The note at 7e
    // lasts e + 60 ticks and overlaps the next note by 60 ticks.
    const int e = kEighth, s = kEighth * 4 / 5;
    PhraseBuilder p;
    p.notes({{0, s, 36, 110}, {e, s, 36, 90}, {2 * e, s, 43, 100}, {3 * e, s, 36, 92}, {4 * e, 2 * e - 40, 39, 112},
             {6 * e, s, 41, 96}, {7 * e, e + 60, 43, 104}, {8 * e, 2 * e - 40, 34, 118}, {10 * e, s, 36, 94},
             {11 * e, s, 48, 100}, {12 * e, 2 * e - 40, 36, 108}, {14 * e, 2 * e - 40, 31, 100}});
    return p.build();
}

// A melody between Bb3 and G4 with a slur and a held last note.
Phrase leadLine() {
    const int e = kEighth;
    PhraseBuilder p;
    // The note at 3e lasts e + 60 ticks, so it overlaps the note at 4e by 60 ticks. The last note
    // holds four eighths (one second).
    p.notes({{0, 2 * e - 30, 72, 100}, {2 * e, e - 30, 75, 90}, {3 * e, e + 60, 77, 96}, {4 * e, 2 * e - 30, 79, 110},
             {6 * e, e - 30, 77, 88}, {7 * e, e - 30, 75, 92}, {8 * e, 3 * e - 30, 72, 104}, {11 * e, e - 30, 70, 86},
             {12 * e, 4 * e, 72, 112}});
    return p.build();
}

// Five keys start together at tick 0 and are held for two bars (4 s).
Phrase sustainedChord() {
    PhraseBuilder p;
    for (const int key : {48, 52, 55, 59, 62}) p.add({0, 2 * kBar, key, 90});
    return p.build();
}

// C, A minor, F, G: half notes with a short gap.
Phrase chords() {
    const int chordKeys[4][4] = {{60, 64, 67, 72}, {57, 60, 64, 69}, {53, 57, 60, 65}, {55, 59, 62, 67}};
    PhraseBuilder p;
    // A chord starts every half note (960 ticks) and lasts 900, which leaves the 60-tick gap.
    for (int c = 0; c < 4; ++c)
        for (const int key : chordKeys[c]) p.add({c * 2 * kTicksPerQuarter, 2 * kTicksPerQuarter - 60, key, 96});
    return p.build();
}

// Only holds a three-note chord for two bars; the phrase itself has no moving notes.
Phrase arpeggio() {
    PhraseBuilder p;
    for (const int key : {48, 51, 55}) p.add({0, 2 * kBar, key, 100});
    return p.build();
}

// Three notes on member channels 2-4, each with its own bend, pressure and
// timbre (CC 74) moving in sixteenths.
Phrase mpeGestures() {
    PhraseBuilder p;
    const int keys[3] = {48, 55, 63};
    for (int n = 0; n < 3; ++n) {
        // Channel n + 1 (0-based) puts the notes on member channels 2-4; channel 0 carries none of
        // them.
        const int channel = n + 1;
        const int start = n * kTicksPerQuarter;
        const auto status = [channel](int kind) { return static_cast<uint8_t>(kind | channel); };
        p.message(start, status(0xE0), 0, 64);   // bend centre
        p.message(start, status(0xD0), 0, 0);    // no pressure yet
        p.message(start, status(0xB0), 74, 64);  // timbre centre
        p.add({start, 2 * kBar - start, keys[n], 96, channel});
        // The notes start a quarter apart and all end at two bars, so each gets fewer steps. Note
        // 0 has 3840 / 120 = 32 sixteenths, note 1 (start 480) has 28 and note 2 (start 960) has
        // 24.
        const int steps = (2 * kBar - start) / kSixteenth;
        for (int k = 1; k < steps; ++k) {
            const int tick = start + k * kSixteenth;
            const double x = double(k) / steps;
            // x rises from 1/steps towards 1, so the bend moves from the centre 8192 to nearly
            // 1200 above it, or below it for the middle note. For example, a bend of 9392 goes out
            // as low 7 bits 9392 & 127 = 48 and high bits 9392 >> 7 = 73.
            const int bend = 8192 + static_cast<int>(1200 * (n == 1 ? -x : x));  // a gentle slide up or down
            p.message(tick, status(0xE0), bend & 0x7F, bend >> 7);
            // Pressure climbs towards 110. CC 74 moves from 64 towards 124, or towards 4 for the
            // third note.
            p.message(tick, status(0xD0), static_cast<int>(110 * x), 0);
            p.message(tick, status(0xB0), 74, 64 + static_cast<int>(60 * x * (n == 2 ? -1 : 1)));
        }
    }
    return p.build();
}

}  // namespace

// Prefixes are tried in table order and the first match wins. A name shorter than a prefix never
// matches, because substr then returns the shorter name.
Category categoryOf(std::string_view programName) {
    for (const CategoryFacts& facts : kCategories)
        if (!facts.prefix.empty() && programName.substr(0, facts.prefix.size()) == facts.prefix) return facts.category;
    return Category::Uncategorised;
}

std::string_view categoryName(Category category) { return factsOf(category).name; }
PhraseKind phraseFor(Category category) { return factsOf(category).phrase; }

// The empty string is reached only for a value outside the enum.
std::string_view phraseName(PhraseKind phrase) {
    switch (phrase) {
        case PhraseKind::BassLine: return "bass line";
        case PhraseKind::LeadLine: return "lead line";
        case PhraseKind::SustainedChord: return "sustained chord";
        case PhraseKind::Chords: return "chords";
        case PhraseKind::Arpeggio: return "held arpeggio";
        case PhraseKind::MpeGestures: return "MPE gestures";
    }
    return "";
}

// A value outside the enum falls back to the chords phrase.
Phrase categoryPhrase(PhraseKind kind) {
    switch (kind) {
        case PhraseKind::BassLine: return bassLine();
        case PhraseKind::LeadLine: return leadLine();
        case PhraseKind::SustainedChord: return sustainedChord();
        case PhraseKind::Chords: return chords();
        case PhraseKind::Arpeggio: return arpeggio();
        case PhraseKind::MpeGestures: return mpeGestures();
    }
    return chords();
}

// Ends the chord at 2 s and starts the bass note at 3.5 s, leaving 1.5 s between them.
// firstNoteOffSeconds is therefore 2 s and lastNoteOffSeconds 4.5 s.
Phrase probePhrase() {
    PhraseBuilder p;
    for (const int key : {60, 64, 67}) p.add({0, 4 * kTicksPerQuarter, key, 100});
    p.add({7 * kTicksPerQuarter, 2 * kTicksPerQuarter, 36, 100});
    return p.build();
}

// All eight keys start at tick 0 at velocity 127 and end together after three quarters.
Phrase fullVelocityChord() {
    PhraseBuilder p;
    for (const int key : {36, 48, 55, 60, 64, 67, 72, 84}) p.add({0, 3 * kTicksPerQuarter, key, 127});
    return p.build();
}

Phrase fullVelocityNote() {
    PhraseBuilder p;
    p.add({0, 2 * kTicksPerQuarter, 60, 127});
    return p.build();
}

}  // namespace sound_report
