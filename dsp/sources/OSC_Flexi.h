// A two-wave table oscillator with nineteen ways of making a sample: one wave
// with a phase offset, a pulse from one wave, waves A and B at a fixed ratio
// combined by sum, difference, mix, alternation or ring modulation, shaping
// or phase distortion by a nine-level cyclic envelope or by wave B, direct
// table indexing by an external signal, and noise. The width input plays a
// different part in each mode (phase offset, pulse width, mix, ring depth,
// distortion depth, table index or noise level).
//
// Wave B runs at r times the oscillator frequency, phase-locked to A; the
// phase runs up to the number of cycles N after which B and the envelope
// realign, so both stay continuous. Pitch drift, restart, hard sync and the
// on/off switch behave as in the morph oscillator.
//
// Render routines: asleep until an event selects one; while on, the mode's
// piece renderer (chosen by mode, pitch activity and envelope shape) runs
// directly or between the sync points of the sync renderer; switched off, a
// silent renderer writes zeros for one buffer length, announces the stop and
// sleeps.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/module_base.h"

class Vx_DSP_OSC_Flexi : public Vx_ModuleBase {
public:
    enum InputPort : int {
        kPitchPort = 0,    // buffer + status events
        kRestartPort = 1,  // 0 ignored, 20 random phase, other phase 0
        kSyncPort = 2,     // buffer + status events; a live input turns sync on
        kWidthPort = 3,    // buffer, read per sample
        kOnOffPort = 4,
        kFrequencyModePort = 5,  // 0 exponential, 2 linear 10 Hz per unit, other linear 10 kHz per unit
        kDriftDepthPort = 7,
        kDriftRatePort = 8,  // value x 10 = seconds
        kModePort = 9,
        kPhaseDistortionModePort = 10,
        kOffsetBPort = 11,
        kDriftCentrePort = 12,
        kWaveAPort = 14,
        kWaveBPort = 15,
        kHarmonicLimitAPort = 16,  // index into the harmonic limit list
        kHarmonicLimitBPort = 17,
        kEnvelopeShapePort = 19,
        kFirstEnvelopeLevelPort = 20,  // levels 1..9 on ports 20..28
        kCeilingPort = 59,             // Hz
        kFrequencyRatioPort = 60,
    };
    enum Mode : int {
        kSingle = 0,
        kShapedA,
        kShapedB,
        kBiWave,
        kPulse,
        kDualSum,
        kDualDifference,
        kDualMix,
        kDualWidthSum,
        kDualWidthDifference,
        kRingDepth,
        kRingWidth,
        kRingWidthPlusA,
        kPhaseDistortionWave,
        kPhaseDistortionEnvelopeA,
        kPhaseDistortionEnvelopeB,
        kEnvelope,
        kExternalIndex,
        kNoise,
        kModeCount
    };
    static constexpr int kEnvelopeLevels = 9;
    static constexpr int kOffsetBCount = 64;
    static constexpr int kRandomPhaseRestart = 20;

    Vx_DSP_OSC_Flexi(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void resume() override;
    void setInput(int port, float* pointer) override;
    void handleEvent(const Vx_Event& event, int position) override;

private:
    using Piece = void (Vx_DSP_OSC_Flexi::*)(int position, int count);
    // Piece renderers of one mode: [pitch streaming][envelope shaped].
    using ModePieces = std::array<std::array<Piece, 2>, 2>;

    // What the per-sample loop of a piece reads, gathered at the piece's start.
    struct SpanTables {
        const float* a;
        const float* b;
        const float* levels;
        double ratio;
        int mask;
        int offset;
    };
    enum class Announced { kStopped, kStreaming, kMustStop };

    void reset();
    bool applyWaveEvent(const Vx_Event& event);
    bool applyDriftEvent(const Vx_Event& event);
    bool applyShapeEvent(const Vx_Event& event);
    bool applyFrequencyEvent(const Vx_Event& event);
    void applyPitchActivity(int tag);
    void applyFrequencyMode(int32_t mode);
    void applyOnOff(int32_t on);
    void restart(int32_t kind);
    void setPhaseFromOutside(double phase);
    void chooseRenderer();

    template <int kMode>
    static constexpr ModePieces piecesOf();
    template <std::size_t... kModes>
    static constexpr std::array<ModePieces, kModeCount> buildPieceTable(std::index_sequence<kModes...>);

    // Every render call: announce, and step the drift once per engine buffer.
    void beginSpan(int position);
    void stepDrift();
    // Every piece: phase increments and band-limited tables for the piece.
    template <bool kStreaming>
    void prepareIncrements(int position, int count);
    float fundamentalHz(float pitch) const;
    SpanTables selectTables(int position) const;

    void renderFree(int position, int count);
    void renderSynced(int position, int count);
    void renderSilent(int position, int count);
    template <int kMode, bool kStreaming, bool kShaped>
    void renderPhasePiece(int position, int count);
    template <bool kStreaming>
    void renderBiWavePiece(int position, int count);
    void renderExternalIndexPiece(int position, int count);
    void renderNoisePiece(int position, int count);
    template <int kMode, bool kShaped>
    static float phaseSample(const SpanTables& tables, double phase, float width);

    static const std::array<ModePieces, kModeCount> kPieces;

    // Inputs; an unconnected one reads a silent buffer.
    const float* pitch_ = nullptr;
    const float* sync_ = nullptr;
    const float* width_ = nullptr;
    std::vector<float> silence_;
    std::vector<float> increments_;  // per sample of a piece while the pitch streams

    Piece piece_ = nullptr;
    bool enabled_ = true;
    Announced announced_ = Announced::kStopped;
    int releaseCountdown_ = 0;

    int mode_ = kSingle;
    int waveA_ = 0;
    int waveB_ = 0;
    int limitA_ = 1024;
    int limitB_ = 1024;
    float ceiling_ = 22000.0f;
    double ratioB_ = 1.0;         // wave B's frequency over the oscillator's
    double realignCycles_ = 1.0;  // N: the phase runs in [0, N)
    int distortionMask_ = 2047;
    int distortionOffset_ = 0;
    std::array<float, kEnvelopeLevels> levels_{};
    bool envelopeShaped_ = false;

    double phase_ = 0.0;
    uint32_t cycleCounter_ = 0;  // BiWave: parity picks the wave; it is never reset
    bool cycleStartPending_ = false;
    uint32_t noiseU_ = 0;
    uint32_t noiseV_ = 0;

    bool pitchStreaming_ = false;
    int recompute_ = -1;  // 1 every piece, -1 once, 0 never
    float staticIncrement_ = 0.0f;
    double frequencyRatio_ = 1.0;
    int frequencyMode_ = 0;
    float linearScale_ = 0.0f;       // cycles per sample per unit of a linear pitch
    float linearMultiplier_ = 0.0f;  // Hz per unit of a linear pitch

    bool syncOn_ = false;
    double previousSync_ = 0.0;
    double syncOffset_ = 0.0;

    float driftDepth_ = 0.0f;
    float driftValue_ = 1.0f;
    float driftStep_ = 0.0f;
    float driftCentre_ = 1.0f;
    int driftPeriod_ = 1;  // in buffers
    int driftCountdown_ = 0;
};
