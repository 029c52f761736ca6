// White noise with an optional sample-and-hold, an optional one-pole low-pass
// followed by a high-pass, and one or two outputs with their own levels (the
// level inputs are squared). Output 1 exists once something connects to it.
//
// Each instance has its own generator, so the sources of the patch never
// share or disturb each other's sequences.
#pragma once

#include <array>
#include <cstdint>

#include "engine/module_base.h"

class Vx_DSP_Noise : public Vx_ModuleBase {
public:
    enum InputPort : int {
        kLevel0Port = 0,
        kLevel1Port = 1,
        kLowPassPort = 4,   // pole of the low-pass, 0 = off
        kHighPassPort = 5,  // coefficient of the high-pass, 0 = off
        kHoldPort = 6,      // samples at 44.1 kHz each value is held
        kEnablePort = 9,
    };

    Vx_DSP_Noise(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void onConnect(int outPort, int targetIndex) override;
    void handleEvent(const Vx_Event& event, int position) override;
    void catchUp() override;

private:
    static constexpr int kUnannounced = -1;

    void chooseRenderer();
    void setLevel(int output, float level);
    void setHold(float samplesAt44k);
    void announce(int output, int activity);

    template <int kOutputs, bool kFiltered, bool kHeld>
    void renderNoise(int position, int count);
    // While nothing reads the source, only the generator and the hold move
    // on; the filter is brought up to date when a reader wakes or a setting
    // changes. A filter forgets where it started after warmUpSamples_, so
    // only that much of the sequence is played through it again.
    void skipUnread(int count);
    void advanceGenerator(int64_t samples);
    template <bool kPlain>
    void stepMany(uint64_t draws);
    void settleFilter();
    void replayFilter(uint32_t u, uint32_t v, uint32_t holdCounter, float held, int64_t samples);
    void filterSpan(float x, int64_t samples);
    bool plainStep() const;
    void step(uint32_t& u, uint32_t& v) const;
    void stepBack(uint32_t& u, uint32_t& v) const;
    void updateWarmUp();
    // The generator and filter run over `count` samples; with kWrite false
    // nothing is written (a chunk nobody reads still moves the state on).
    template <int kOutputs, bool kFiltered, bool kHeld, bool kWrite>
    void run(float* out0, float* out1, int count);
    void renderSilent(int position, int count);

    uint32_t u_ = 0;
    uint32_t v_ = 0;
    std::array<float, 2> gains_{1.0f, 1.0f};  // the squared levels
    float lowPass_ = 0.0f;   // a
    float highPass_ = 0.0f;  // b
    float lowPassed_ = 0.0f;  // y
    float tracked_ = 0.0f;    // t, the part of y the high-pass removes
    // Unsigned: an endless hold is INT_MAX samples, and its counter starts
    // there and steps once past it before a fresh value is drawn.
    uint32_t hold_ = 1;
    uint32_t holdCounter_ = 1;
    float held_ = 0.0f;
    bool enabled_ = true;
    bool twoOutputs_ = false;
    std::array<int, 2> wanted_{kUnannounced, kUnannounced};
    std::array<int, 2> announced_{kUnannounced, kUnannounced};
    int sleepCountdown_ = 0;

    // Samples the filter state (lowPassed_, tracked_) lags the generator by,
    // and the generator as it was where the filter state still holds.
    static constexpr int64_t kLongestWarmUp = 1 << 14;
    int64_t warmUpSamples_ = 0;  // above kLongestWarmUp the filter never lags
    int64_t lag_ = 0;
    struct Generator {
        uint32_t u, v, holdCounter;
        float held;
    };
    Generator filterPoint_{};

    // The state a chunk skipped while no reader rendered started from, to render it after all.
    struct State {
        uint32_t u, v;
        float lowPassed, tracked;
        uint32_t holdCounter;
        float held;
        int64_t lag;
        Generator filterPoint;
    };
    State owedState_{};
    EngineTime owedClock_ = 0;
    int owedPosition_ = 0;
    int owedCount_ = 0;
};
