// The unison oscillator: up to seven copies of one band-limited wave, spread
// in pitch around the played note and summed into one output. Voices above
// the first alternate above and below the note, each pair further out.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "dsp/sources/oscillator_parts.h"
#include "engine/module_base.h"

class Vx_DSP_OSC_Unison : public Vx_ModuleBase {
public:
    static constexpr int kVoices = 7;
    static constexpr int32_t kRandomRestart = 20;
    static constexpr int kPulseWave = 14;
    enum InputPort : int {
        kPitchPort = 0,
        kRestartPort = 1,
        kSyncPort = 2,
        kVoiceCountPort = 3,
        kOnOffPort = 4,
        kFrequencyModePort = 5,
        kDriftDepthPort = 7,
        kDriftRatePort = 8,
        kFirstWavePort = 10,  // voice k: port 10 + k
        kDetunePort = 17,
        kStretchPort = 18,
        kFirstLimitPort = 20,       // harmonic-limit index of voice k: port 20 + k
        kFirstPulseWidthPort = 30,  // voice k: port 30 + k
        kCeilingPort = 59,
        kRatioPort = 60,
        kBalancingPort = 61,
    };

    Vx_DSP_OSC_Unison(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void resume() override;
    void setInput(int port, float* pointer) override;
    void handleEvent(const Vx_Event& event, int position) override;

private:
    enum Announced : int { kMustAnnounceStop = -1, kStopped = 0, kStreaming = 1 };

    struct Voice {
        int wave = 0;
        int limit = 1024;
        double phase = 0.0;
        double increment = 0.0;
        const float* table = nullptr;
        const float* pulseWidth = nullptr;
    };

    bool applyVoiceEvent(const Vx_Event& event);
    bool applySettingEvent(const Vx_Event& event);
    void restart(int32_t trigger);
    void spreadPhases(double first);
    void setVoiceCount(int32_t count);
    void switchOff();
    void reselect();
    void prepareVoices(int position);

    void renderVoices(int position, int count);
    void renderSynced(int position, int count);
    void renderSilent(int position, int count);
    template <bool kPulse>
    void addVoice(Voice& voice, float* out, int position, int count);

    std::array<Voice, kVoices> voices_{};
    int voiceCount_ = 1;
    float levelFactor_ = 1.0f;
    bool balancing_ = false;
    float detune_ = 0.0f;   // D
    float stretch_ = 0.0f;  // S
    double ratio_ = 1.0;
    float ceiling_ = 22000.0f;
    Vx_FrequencyLaw law_;
    Vx_OscillatorDrift drift_;

    const float* pitch_;
    const float* sync_ = nullptr;
    bool syncOn_ = false;
    float previousSync_ = 0.0f;
    double syncOffset_ = 0.0;  // a tenth of the base increment

    bool enabled_ = true;
    int announced_ = kStopped;
    int releaseCountdown_ = 0;
};
