// A wavetable oscillator over up to 16 wave slots, each slot one band-limited
// wave with its own harmonic limit. It moves between the slots in one of seven
// ways: a new slot at every cycle, a crossfade under the morph input or under
// its own free-running position (linear or with a steep fourth-power law), a
// slot taken from the morph input at every cycle, or slot 0 alone. It drifts in
// pitch on request, can be hard-synced to a second signal and starts a note at
// phase 0 or at a random phase.
//
// The render routine is picked by mode, by whether the pitch input streams and
// by whether sync is on. Switched on, the oscillator renders and announces a
// live output; switched off it writes silence for one buffer length, announces
// a static output and sleeps until its next event.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "engine/module_base.h"

class Vx_DSP_OSC_Morph : public Vx_ModuleBase {
public:
    static constexpr int kSlots = 16;

    enum InputPort : int {
        kPitchPort = 0,    // buffer, pitch value; status events tell whether it streams
        kRestartPort = 1,  // event integer: see Restart
        kSyncPort = 2,     // buffer; a live status event turns hard sync on
        kMorphPort = 3,    // buffer, morph position in slots, read by magnitude
        kEnablePort = 4,
        kFrequencyModePort = 5,  // see FrequencyMode
        kDriftDepthPort = 7,
        kDriftRatePort = 8,  // value x 10 = seconds per drift target
        kModePort = 9,
        kAutoMorphTimePort = 10,  // value x 10 = seconds per slot
        kSlotCountPort = 11,
        kFirstWavePort = 20,   // wave number of slot s on port 20 + s
        kFirstLimitPort = 40,  // harmonic-limit index of slot s on port 40 + s
        kCeilingPort = 59,     // Hz
        kRatioPort = 60,       // frequency multiplier
    };
    enum Mode : int { kWaveTrain, kMorph, kMorph2, kAutoMorph, kAutoMorph2, kStep, kWave1, kModeCount };
    // Any other non-zero restart value restarts at phase 0.
    enum Restart : int32_t { kNoRestart = 0, kRandomPhase = 20 };
    // Any other value is linear at 10000 Hz per unit.
    enum FrequencyMode : int32_t { kExponential = 0, kLinearTensOfHz = 2 };

    Vx_DSP_OSC_Morph(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void resume() override;
    void handleEvent(const Vx_Event& event, int position) override;

private:
    using Routine = void (Vx_DSP_OSC_Morph::*)(int, int);

    enum Recompute : int { kKeepIncrement = 0, kEverySpan = 1, kNextSpanOnly = -1 };
    enum Announcement : int { kStopPending = -1, kAnnouncedStatic = 0, kAnnouncedLive = 1 };

    void reset();
    // The first two return true when they took the event; the last one whether
    // the renderer has to be chosen again.
    bool applySlotEvent(const Vx_Event& event);
    bool applySettingEvent(const Vx_Event& event);
    bool applySwitchEvent(const Vx_Event& event);
    void restart(int32_t kind);
    bool setEnabled(bool enabled);
    void setFrequencyMode(int32_t mode);
    void setDriftDepth(float value);
    void setDriftRate(float value);
    void setAutoMorphTime(float value);
    void setSlotCount(int32_t count);
    void setRatio(float value);
    void chooseRenderer();
    static Routine routineFor(bool synced, bool streaming, Mode mode);

    // The work every span starts with: announcement, drift, increments, levels.
    template <bool kStreaming>
    void beginSpan(int position, int count);
    template <bool kStreaming>
    void computeIncrements(int position, int count);
    void advanceDrift();
    void chooseLevels(float firstPitch);
    void pointTables(int levels);
    float pitchAt(int position) const;
    float incrementOf(float pitch) const;

    template <Mode kMode, bool kSynced, bool kStreaming>
    void renderMode(int position, int count);
    template <Mode kMode, bool kStreaming>
    void renderSynced(int position, int count);
    template <Mode kMode, bool kStreaming>
    void renderPiece(int first, int count);
    template <Mode kMode, class Steps>
    void renderShape(int first, int end, Steps steps);
    void renderSilence(int position, int count);

    template <bool kSynced, bool kStreaming, std::size_t... kModes>
    static constexpr std::array<Routine, kModeCount> routinesFor(std::index_sequence<kModes...>);

    std::array<int, kSlots> waves_{};
    std::array<int, kSlots> limits_{};
    // Entries 0..15 hold slots 0..15, entries 16..31 repeat them; with n slots,
    // entries n and n + 1 hold slots 0 and 1, so a crossfade past the last slot
    // lands on the first.
    std::array<const float*, 2 * kSlots> tables_{};
    int slotCount_ = 0;
    float slotCountAsFloat_ = 0.0f;  // wrap length of the automatic morph position
    int cachedLevels_ = 0;           // 0 forces the tables to be pointed again
    float ceiling_ = 0.0f;

    double phase_ = 0.0;  // [0, 1)
    float morphPosition_ = 0.0f;   // [0, slot count), automatic modes
    float morphIncrement_ = 0.0f;  // slots per sample
    int trainSlot_ = 0;
    Mode mode_ = kWaveTrain;

    float ratio_ = 1.0f;
    int32_t frequencyMode_ = kExponential;
    float linearScale_ = 0.0f;       // increment per unit of a linear frequency
    float linearMultiplier_ = 0.0f;  // Hz per unit of a linear frequency
    bool pitchStreaming_ = false;
    Recompute recompute_ = kNextSpanOnly;
    float staticIncrement_ = 0.0f;  // cycles per sample of a static pitch, before drift
    // Cycles per sample at each buffer position while the pitch streams; null
    // when it could not be allocated, and the pitch is then read once per span.
    std::unique_ptr<float[]> increments_;

    bool syncOn_ = false;
    float previousSync_ = 0.0f;
    float syncOffset_ = 0.0f;  // a tenth of the static increment: scales the phase a sync restart starts at

    bool enabled_ = true;
    Announcement announced_ = kAnnouncedStatic;
    int releaseCountdown_ = 0;

    float driftDepth_ = 0.0f;
    float driftValue_ = 1.0f;  // multiplies the increment
    float driftStep_ = 0.0f;   // per buffer
    int driftPeriod_ = 1;      // buffers per drift target
    int driftCountdown_ = 0;
};
