// Eight table oscillators on one base frequency, each on its own output with
// its own wave, harmonic limit, level, frequency ratio and phase offset. The
// global instance is the modulation bank: LFO 1 to 4 on outputs 0..3, a
// 440 Hz reference tone on output 4 and the chorus's two slow sines on 5, 6.
//
// An output whose level is static zero goes quiet: it writes zeros for one
// buffer length, then costs nothing; with no output left to render the module
// sleeps until its next event.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/sources/OSC_Unison.h"
#include "engine/engine.h"
#include "engine/module_base.h"

class Vx_DSP_OSC_Multi_Out_x8 : public Vx_ModuleBase {
public:
    static constexpr int kOutputs = 8;
    static constexpr int32_t kNoiseWave = 20;
    static constexpr int32_t kRandomRestart = 20;
    static constexpr int kPulseWave = 14;
    enum InputPort : int {
        kPitchPort = 0,
        kRestartPort = 1,
        kSyncPort = 2,
        kOutputCountPort = 3,
        kOnOffPort = 4,
        kFrequencyModePort = 5,
        kAudioRatePitchPort = 6,
        kDriftDepthPort = 7,
        kDriftRatePort = 8,
        kFirstWavePort = 9,          // output k: port 9 + k
        kFirstLimitPort = 19,        // harmonic-limit index of output k: port 19 + k
        kFirstLevelPort = 29,        // level buffer of output k
        kFirstRatioPort = 39,        // frequency ratio buffer of output k
        kFirstPhaseOffsetPort = 49,  // phase offset buffer of output k
        kPulseWidthPort = 57,
        kRenderSilentPort = 58,
        kCeilingPort = 59,
        kRatioPort = 60,
        kSyncEnablePort = 61,
        kRestartEnablePort = 62,
    };
    // A non-zero event on these resets output k's phase; they fill the gaps between the ranges above.
    static constexpr std::array<int, kOutputs> kPhaseResetPorts = {17, 18, 27, 28, 37, 38, 47, 48};

    Vx_DSP_OSC_Multi_Out_x8(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void resume() override;
    void setInput(int port, float* pointer) override;
    void handleEvent(const Vx_Event& event, int position) override;
    void onConnect(int outPort, int targetIndex) override;
    void catchUp() override;

private:
    static constexpr int kUnannounced = -1;
    static constexpr int kMaxReaders = 8;
    static constexpr std::size_t kSpan = Vx_Engine::kMaxChunk + kBufferPadding;

    struct Output {
        int wave = 0;
        int limit = 1024;
        double phase = 0.0;
        const float* level = nullptr;
        const float* ratio = nullptr;
        const float* offset = nullptr;
        bool levelConnected = false;
        bool active = false;
        bool ratioStreams = false;
        bool offsetStreams = false;
        int silence = 0;  // samples of zeros still to write once inactive
        int announced = kUnannounced;
        // The modules that read this output (more than kMaxReaders: never skipped).
        std::array<int16_t, kMaxReaders> readers{};
        int readerCount = 0;
        // Skipped in the chunk at owedClock_ while every reader slept, from this phase.
        bool owed = false;
        double owedPhase = 0.0;
    };
    // What every output of a span reads.
    struct Span {
        int position;
        int count;
        double increment;  // base cycles per sample before the output's ratio
        float bandLimitHz;  // base frequency for the band limit before the output's ratio
    };
    using OutputRoutine = void (Vx_DSP_OSC_Multi_Out_x8::*)(Output&, float*, const float*, const Span&);
    using SpanRoutine = void (Vx_DSP_OSC_Multi_Out_x8::*)(int, int);

    bool applyOutputEvent(const Vx_Event& event, int position);
    bool applySettingEvent(const Vx_Event& event);
    void restart(int32_t trigger);
    void setAllPhases(double phase);
    void switchOff();
    void reselect();
    void announce(int output, SignalActivity activity);

    void renderStatic(int position, int count);
    void renderAudioRate(int position, int count);
    void renderSynced(int position, int count);
    void renderSilent(int position, int count);
    template <bool kPitchStreams>
    void renderSpan(int position, int count);
    bool renderOutput(int k, const Span& span, bool pitchStreams);
    void renderNoise(Output& output, float* out, const Span& span);
    bool skippedUnread(Output& output, const Span& span, bool pitchStreams);
    bool readersAsleep(const Output& output) const;
    template <bool kRatioStreams, bool kOffsetStreams, bool kPulse, bool kPitchStreams>
    void renderTable(Output& output, float* out, const float* table, const Span& span);

    std::array<Output, kOutputs> outputs_{};
    int outputCount_ = kOutputs;
    float ceiling_ = 22000.0f;
    double ratio_ = 1.0;
    Vx_FrequencyLaw law_;
    Vx_OscillatorDrift drift_;

    const float* pitch_;
    const float* pulseWidth_;
    const float* sync_ = nullptr;
    bool pitchStreams_ = false;
    int recompute_ = -1;  // 1: every span (streaming pitch); -1: once; 0: the base increment holds
    double base_ = 0.0;
    // Per-sample base increments while the pitch streams at audio rate.
    std::array<double, kSpan> pitchIncrements_{};

    bool audioRatePitch_ = true;
    bool renderSilentOutputs_ = false;
    bool syncEnabled_ = true;
    bool syncStreams_ = false;
    bool restartEnabled_ = true;
    float previousSync_ = 0.0f;
    double syncOffset_ = 0.0;
    SpanRoutine unsynced_ = &Vx_DSP_OSC_Multi_Out_x8::renderStatic;  // what renders between sync restarts

    // The noise wave's generator, one per instance.
    uint32_t noiseU_ = 0x9E20CB8Fu;
    uint32_t noiseV_ = 0x5DA37416u;

    bool enabled_ = true;
    int releaseCountdown_ = 0;
    EngineTime owedClock_ = 0;
    Span owedSpan_{};
};
