// Four step clocks (arpeggiator, pitch/amplitude, filter and harmonics
// sequencers) at note-value rates of the tempo, plus note-start triggers. The
// first note-on of a phrase (no key held before) re-aligns every clock that is
// not free-running so that its first step falls on the note and the following
// ones a whole number of steps after it; a tempo or rate change keeps that
// grid. A tick is an event with integer 1, value 1.0, ended one sample later
// by integer 0, value 0; the triggers have the same shape.
#pragma once

#include <array>
#include <cstdint>

#include "engine/module_base.h"

class Vx_DSP_Midi_Sync_Tempo : public Vx_ModuleBase {
public:
    static constexpr int kClocks = 4;
    static constexpr int kRateCount = 11;
    // Steps per beat of the sync-rate list "4b,2b,1b,1/2,1/4,1/8,1/4T,1/8T,1/16,1/32,1/16T,".
    static constexpr std::array<double, kRateCount> kStepsPerBeat = {
        0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 1.5, 3.000003, 4.0, 8.0, 5.9999986};

    enum InputPort : int {
        kMidiIn = 0,              // the merged MIDI stream
        kTempoIn = 1,             // tenths of BPM (value); the clocks run only while this is connected
        kFirstRateIn = 2,         // 2...5: rate index of clocks 1...4 (integer)
        kFirstFreeRunningIn = 12, // 12...15: non-zero: the clock ignores phrase starts
        kFirstMultiplierIn = 22,  // 22...25: extra rate factor (value)
    };
    enum OutputPort : int {
        kNoteStartOut = 0,
        kFirstClockOut = 1,   // 1...4
        kFirstResetOut = 11,  // 11...14: the clock was re-aligned to a phrase start
    };

    Vx_DSP_Midi_Sync_Tempo(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    // Held keys lose their note-offs across a suspend and the engine clock starts
    // again, so the key count and the phrase start are forgotten.
    void suspend() override;
    void onConnect(int outPort, int targetIndex) override;
    void handleEvent(const Vx_Event& event, int position) override;

private:
    struct Clock {
        bool enabled = false;  // its output is connected
        bool freeRunning = false;
        bool resetPending = true;
        bool recompute = false;
        double stepsPerBeat = 1.0;
        double multiplier = 1.0;
        double increment = 0.0;  // steps per internal sample
        double phase = 0.0;      // before the next sample; a step falls where it reaches 1
    };

    void renderClocks(int position, int count);
    void runClock(int clock, int count);
    void recompute(Clock& clock);
    void alignToPhrase(Clock& clock, EngineTime now);
    void trackMidi(int32_t word);
    void startPhrase();
    void emitPulse(int outPort, EngineTime time);
    void setTempo(float tenths);
    void markAllForRecompute();
    bool tempoConnected() const;

    std::array<Clock, kClocks> clocks_{};
    double tempo_ = 0.0;  // tenths of BPM; 0 until the first tempo arrives
    EngineTime phraseStart_ = 0;
    int heldKeys_ = 0;
};
