// A delay-line pitch shifter: two read taps one window apart slide through the
// line as a 32-bit phase turns, and a crossfade driven by that phase hands the
// output from one tap to the other before the sliding tap jumps back. The
// ensemble runs three of these with small, slowly wandering amounts so that the
// shifted copies beat against the dry signal.
//
// The line is reserved once, at construction, for the largest size the
// engine's rate needs, and only as much of it is written as the taps' reach
// (base offset plus two windows) needs; switching off keeps it and switching
// on again clears it logically and parks the phase at half a turn, so the
// audio thread never touches the allocator. A settled amount of 0 lets the
// phase drift to half a turn, where the output is a plain delay of half a
// window.
//
// Once the input is silent and the output has stayed below -120 dBFS for a
// whole line, nothing is rendered: the output is told static and the phase
// alone keeps turning, so a later note finds the taps where they would be.
#pragma once

#include <cstdint>

#include "dsp/effects/delay_lines.h"
#include "dsp/effects/tail_watch.h"
#include "engine/module_base.h"

class Vx_DSP_PitchShifter : public Vx_ModuleBase {
public:
    enum InputPort : int {
        kAudioPort = 0,       // status tag tells whether it streams
        kBaseOffsetPort = 1,  // event float, 10 ms units, whole units only
        kAmountPort = 2,      // per sample; status tag tells whether it streams
        kFeedbackPort = 3,    // event float, 0 = none
        kWindowPort = 4,      // event float, 5 ms units
        kModePort = 5,        // event integer: 0 pass through, 4 shift
        kLawPort = 6,         // event integer: 0 steep exponential, 1 semitone exponential, 2 linear
        kOnPort = 7,          // event integer
        kResetPort = 8,       // event integer > 0 clears the line
        kBypassPort = 9,      // event integer
    };
    enum Mode : int { kModePassThrough = 0, kModeShift = 4 };
    enum Law : int { kLawSteep = 0, kLawSemitone = 1, kLawLinear = 2, kLawCount = 3 };
    static constexpr uint32_t kHalfTurn = 0x80000000u;

    Vx_DSP_PitchShifter(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void clear() override;
    void handleEvent(const Vx_Event& event, int position) override;

    // Line length for an internal rate: 65536, doubled above 48 kHz, 96 kHz and 192 kHz.
    static int lineLengthFor(int internalRate);
    // The shift ratio minus one for an amount under a law (law clamped to the table).
    static double ratioFor(int law, double amount);

    int lineLength() const { return lineLength_; }
    int window() const { return window_; }
    uint32_t phase() const { return phase_; }
    uint32_t phaseStep() const { return step_; }

private:
    enum Activity : int { kUndetermined = -1, kStatic = 0, kActive = 1 };

    // Returns false when the event changes nothing that decides the routine.
    bool applyEvent(const Vx_Event& event, int position);
    void applyAmountStatus(int tag, int position);
    void applyWindow(float units);
    void applyBaseOffset(float units);
    void switchOn(bool on);
    void chooseRoutine();
    bool inputSilent() const;
    float amountAt(int position) const;
    void updateStep(float amount);
    void clearLine();
    void setOutputActivity(int activity);
    const float* signal(int port) const;

    template <bool kFeedback, bool kResting>
    void renderShift(int position, int count);
    void recoverIfNonFinite(float* out, int count);
    void renderPassThrough(int position, int count);
    void renderSilence(int position, int count);
    template <bool kResting>
    void renderQuiet(int position, int count);
    void countDownToSleep(int count);

    Vx_DelayLines line_;
    int lineLength_;
    uint32_t mask_;  // of the whole line: base offsets wrap within it
    int window_ = 1;        // d, samples between the taps
    uint32_t base_ = 0;     // samples added to both taps
    uint32_t phase_ = kHalfTurn;
    uint32_t step_ = 0;     // per-sample phase increment, wrapping

    float heldAmount_ = 1.0f;
    bool amountStreams_ = false;
    float feedback_ = 0.0f;
    int law_ = kLawSemitone;
    int mode_ = 1;
    int on_ = 1;
    int bypass_ = 0;
    int inputTag_ = 0;
    bool inputHeard_ = false;  // silent only once the input said so
    float heldInput_ = 0.0f;
    int outputTag_ = kUndetermined;
    int countdown_ = 0;
    bool quiet_ = false;  // the tail has died away: only the phase turns
    int quietZeros_ = 0;  // zeros still to write after going quiet
    Vx_TailWatch tail_;
};
