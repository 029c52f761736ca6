// The global control hub: turns groups of global parameters into the values
// the sound modules need. It chooses the tempo (host, manual or tapped), and
// derives the master level, the oscillator pitch offsets (bend, tuning,
// octave switches, tempo-synchronised pitch), the LFO rates and wave shapes,
// the envelope releases, the filter code, the distortion drive, the echo tap
// times, the reverb controls, and three slow random drifts for the ensemble.
//
// Every input event updates the held inputs and marks the outputs that depend
// on it; the render routine then emits the marked outputs at the cursor, in
// port order, and sleeps. While the ensemble is on the module stays awake to
// time its drifts. Indices from events are clamped on arrival; a value that
// is not a finite number, or a tempo that is not positive, is refused and the
// last good one stays.
#pragma once

#include <array>
#include <cstdint>

#include "engine/glue/FixedValueToINT_FLOAT.h"
#include "engine/module_base.h"

class Vx_DSP_Orvalis_Control : public Vx_ModuleBase {
public:
    enum InputPort : int {
        kHostTempoIn = 0,      // tenths of BPM from the host tempo module
        kManualTempoIn = 1,    // tenths of BPM
        kTempoTapIn = 2,       // a press has a non-zero integer
        kTempoSyncIn = 3,      // on: the host tempo is used
        kMasterVolumeIn = 4,
        kUnisonIn = 5,         // integer 1: unison off
        kLfo1SyncIn = 6,
        kLfo1SyncRateIn = 7,   // sync-rate list index
        kLfo1RateIn = 8,       // free rate, tenths of Hz
        kLfo2RateIn = 9,
        kLfo3RateIn = 10,
        kLfo4RateIn = 11,
        kLfo1ShapeIn = 12,     // "Sin,Ramp,Tri,Sqr,Saw," index
        kEnsembleOnIn = 14,
        kEnsembleDepthIn = 15,
        kWheelTargetIn = 18,   // "LFO,Filter,Chorus," index
        kAmpReleaseIn = 19,
        kFilterReleaseIn = 20,
        kEnvReleaseIn = 21,    // off: both envelopes end quickly
        kPitchSeqOnIn = 22,
        kEnvPickUpIn = 23,
        kFilterTypeIn = 24,    // option index of the 19 filter types
        kDistTypeIn = 25,      // 20...23
        kDistGainIn = 26,
        kMasterTuneIn = 28,    // pitch units
        kTuneResetIn = 29,     // a press has a non-zero integer
        kOscAPitchIn = 30,     // semitones / 10
        kOscBPitchIn = 31,     // semitones / 10
        kOscBTuneIn = 32,      // pitch units
        kOscBLowIn = 33,
        kOscBKeyIn = 34,
        kOscBSyncIn = 35,
        kOscBSyncRateIn = 36,  // sync-rate list index
        kWheelOscBPitchIn = 37,
        kBenderIn = 39,        // -1...1
        kBendRangeIn = 40,     // "2nd,5th,Oct,Oct2,Oct3," index
        kReverbFilterIn = 41,  // "LPF,BPF,Notch,HPF," index
        kReverbDecayIn = 42,
        kReverbFlutterIn = 43,
        kDelaySyncIn = 44,
        kDelayHostSyncIn = 45, // beat table index
        kDelaySpeedIn = 46,    // echo time units (10 s)
        kDelayRx2In = 47,
        kReverbTypeIn = 48,    // "R1,...,R7,Std," index
        kReverbActiveIn = 49,
        kReverbLevelIn = 50,
        kReverbDampIn = 51,
        kLfo2ShapeIn = 52,
        kLfo2SyncIn = 53,
        kLfo2SyncRateIn = 54,
        kLfo3ShapeIn = 55,
        kLfo3SyncIn = 56,
        kLfo3SyncRateIn = 57,
        kLfo4ShapeIn = 58,
        kLfo4SyncIn = 59,
        kLfo4SyncRateIn = 60,
        kDelayEchoesIn = 61,   // echo pattern index
    };

    enum OutputPort : int {
        kTempoOut = 0,              // tenths of BPM
        kLevelOut = 1,
        kBendFactorOut = 2,         // pitch units per unit of bend
        kFirstLfoRateOut = 3,       // 3...6: LFOs 1...4, tenths of Hz
        kFirstLfoShapeOut = 7,      // 7...10: wave numbers of LFOs 1...4
        kChorusWheelGainOut = 12,
        kLfoWheelGainOut = 13,
        kFirstDriftOut = 14,        // 14...16: the ensemble drifts
        kAmpReleaseOut = 19,
        kFilterReleaseOut = 20,
        kPickUpOut = 23,
        kFilterCodeOut = 24,
        kDriveOut = 26,
        kOscAPitchOut = 30,
        kOscBPitchOut = 31,
        kOscBKeyTrackOut = 32,      // integer 1: oscillator B follows the keys
        kDelayLeftOut = 44,         // echo time units
        kDelayRightOut = 45,
        kDelayFeedbackOut = 46,
        kReverbOnOut = 49,
        kReverbLevelOut = 50,
        kReverbFilterFrequencyOut = 51,
        kReverbGroupOut = 52,       // comb table group: type row x 2
        kReverbFilterCodeOut = 53,
        kReverbDecayOut = 54,
        kReverbFlutterOut = 55,
        kReverbResonanceOut = 56,
        kReverbRowOut = 57,         // type row
    };

    static constexpr int kLfoCount = 4;
    static constexpr int kDriftCount = 3;
    static constexpr int kTapSlots = 4;
    // The parameter "Tune Reset" writes back to.
    static constexpr int kMasterTuneParameter = 5;

    Vx_DSP_Orvalis_Control(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    // The engine clock starts again after a suspend: the last tap is forgotten.
    void suspend() override;
    void handleEvent(const Vx_Event& event, int position) override;

private:
    struct Held {
        int32_t integer = 0;
        float value = 0.0f;
    };
    using Emission = Vx_ValueEvent;
    using Compute = Emission (Vx_DSP_Orvalis_Control::*)(int outPort) const;

    static const std::array<Compute, kMaxPorts>& computeTable();

    void resetState();
    bool accept(const Vx_Event& event);
    void react(const Vx_Event& event);
    void armRender();
    void selectTempo();
    void tapTempo(EngineTime now);
    void forgetTaps();
    void resetTune();

    void emitChanged(int position, int count);
    void driftAndEmitChanged(int position, int count);
    void emitMarked();
    void refreshTempoDisplay();
    void advanceDrifts(int count);
    float drawDrift(int drift);

    bool isOn(int port) const { return held_[port].integer != 0; }
    float value(int port) const { return held_[port].value; }
    int item(int port) const { return held_[port].integer; }
    double bendOffset() const;
    double tempoSyncedRate(int syncRatePort) const;
    bool reverbOn() const;

    Emission tempoOut(int outPort) const;
    Emission levelOut(int outPort) const;
    Emission bendFactorOut(int outPort) const;
    Emission lfoRateOut(int outPort) const;
    Emission lfoShapeOut(int outPort) const;
    Emission wheelGainOut(int outPort) const;
    Emission releaseOut(int outPort) const;
    Emission pickUpOut(int outPort) const;
    Emission filterCodeOut(int outPort) const;
    Emission driveOut(int outPort) const;
    Emission oscAPitchOut(int outPort) const;
    Emission oscBPitchOut(int outPort) const;
    Emission oscBKeyTrackOut(int outPort) const;
    Emission delayTapOut(int outPort) const;
    Emission reverbOnOut(int outPort) const;
    Emission reverbLevelOut(int outPort) const;
    Emission reverbFilterFrequencyOut(int outPort) const;
    Emission reverbTypeCodeOut(int outPort) const;
    Emission reverbFilterCodeOut(int outPort) const;
    Emission reverbScaledOut(int outPort) const;
    Emission reverbResonanceOut(int outPort) const;

    std::array<Held, kMaxPorts> held_{};
    uint64_t marked_ = 0;  // bit p: output p awaits its emission
    double tempo_ = 0.0;   // the tempo in use, tenths of BPM

    std::array<double, kTapSlots> taps_{};
    int tapCount_ = 0;
    bool tapStarted_ = false;
    EngineTime lastTap_ = 0;

    std::array<EngineTime, kDriftCount> driftPeriods_{};
    std::array<EngineTime, kDriftCount> driftCounters_{};
    float lastSecondDrift_ = 0.0f;
};
