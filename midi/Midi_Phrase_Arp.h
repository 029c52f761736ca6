// The arpeggiator, between the MIDI merger and the voice allocator. While it
// is off every message passes through unchanged. While it runs it takes the
// notes out of the stream, keeps the held keys in the order they were
// pressed, and plays one of them on every tick of its tempo clock, walking
// the list and its octaves in the chosen mode.
#pragma once

#include <array>
#include <cstdint>

#include "engine/module_base.h"

class Vx_DSP_Midi_Phrase_Arp : public Vx_ModuleBase {
public:
    enum InputPort : int {
        kMidiIn = 0,      // packed MIDI words from the merger
        kClock = 2,       // tempo clock: a tick has a non-zero integer, its end integer 0
        kTempo = 3,       // tenths of BPM (12.0 = 120 BPM)
        kNoteLength = 4,  // fraction of a step, 0.1 ... 1.0; 1.0 plays legato
        kMode = 5,        // 1 Up ... 7 Random; 0 passes everything through
        kRange = 6,       // extra octaves 0 ... 3
        kSpeed = 10,      // index into the sync-rate list
        kOnOff = 11,
        kHold = 12,
        kHoldPedal = 15,  // "Note Hold" pedal: becomes controller 64 while off
    };
    enum OutputPort : int {
        kMidiOut = 0,
        kLegatoOut = 9,  // 1 while off or playing shorter than a step, else 0
    };
    enum Mode : int { kPassThrough = 0, kUp, kDown, kUpDown, kDownUp, kUpDown2, kDownUp2, kRandom, kModeCount };

    static constexpr int kMaxHeldNotes = 32;
    static constexpr int kMaxPendingOffs = 32;
    static constexpr int kMaxRange = 3;

    Vx_DSP_Midi_Phrase_Arp(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void suspend() override;
    void handleEvent(const Vx_Event& event, int position) override;

private:
    struct HeldNote {
        uint8_t note;
        uint8_t velocity;
        uint8_t channel;
    };
    struct PendingOff {
        EngineTime time;
        int32_t word;
    };

    bool running() const { return on_ && mode_ != kPassThrough; }

    // --- note input
    void handleMidi(const Vx_Event& event);
    void takeNoteOn(int note, int velocity, int channel);
    // False when the note-off belongs to a key the arpeggiator never took.
    bool takeNoteOff(int note);
    void forget(int note);
    void dropReleasedKeys();
    void clearNotes();

    // --- settings
    void handleSetting(const Vx_Event& event);
    void setHold(bool hold);
    void setMode(int mode);
    // Stops the arpeggio when a setting just took it out of play.
    void stopIfNoLongerRunning(bool wasRunning);
    void sendHoldPedal(bool down);
    void sendLegatoFlagIfChanged();

    // --- steps
    void playStep();
    bool chooseNote(HeldNote& held, int& note);
    void restartWalk();
    void advance();
    bool moveOnce();
    double stepLength() const;

    // --- note-offs
    void addPendingOff(EngineTime time, int32_t word);
    // Sends every pending note-off, none later than `latest`.
    void releaseAllPending(EngineTime latest);
    int earliestPending() const;
    void removePending(int slot);
    void releaseDueNotes(int position, int count);

    std::array<HeldNote, kMaxHeldNotes> held_{};
    int heldCount_ = 0;
    std::array<uint8_t, 128> pressCount_{};  // per note: presses not yet released
    int pressedKeys_ = 0;
    std::array<PendingOff, kMaxPendingOffs> pending_{};
    int pendingCount_ = 0;

    bool on_ = false;
    bool hold_ = false;
    int mode_ = kUp;
    int range_ = 0;
    int speedIndex_ = 4;  // "1/4": one step per beat
    float noteLength_ = 1.0f;
    float tempo_ = 12.0f;

    bool walkRestartPending_ = true;  // the next step starts the walk afresh
    int position_ = 0;
    int direction_ = 1;
    int octave_ = 0;  // semitones, 0 ... 12 * range

    int lastLegatoSent_ = -1;
};
