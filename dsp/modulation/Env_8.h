// A multi-stage envelope: up to eight stages, each with a target level, a time
// and one of nine curve shapes, an optional sustain point and loop, pick-up
// from the current level, a trigger mode and key-scaled times.
//
// Stage k runs from the level before it (the start level for stage 0) to
// level[k] in max(1, int(time[k] x u)) samples, u being the samples per time
// unit (10 x rate x 2^key-scale with the built-in wiring, so a time in tenths
// of seconds lasts that long). With a sustain point s the envelope holds
// level[s - 1] while the gate is on, and releases through stages s and on when
// it closes, from wherever it has got to.
//
// Built linked to the voice allocator it is the voice's amplitude envelope:
// once its stages are over, two buffers of its final level are written and
// every connected completion condition holds, it tells the allocator that the
// voice has ended. The allocator's all-notes-off makes it fade out in 19 ms.
//
// Output 0 carries signal status events: active while a stage moves, static
// (at the exact sample the output becomes constant) otherwise.
#pragma once

#include <array>
#include <cstdint>

#include "engine/module_base.h"

class Vx_DSP_Midi_to_Poly_Gen2;

class Vx_DSP_Env_8 : public Vx_ModuleBase {
public:
    static constexpr int kMaxStages = 8;
    static constexpr int kShapeCount = 9;
    static constexpr int kConditionCount = 3;

    enum Shape : int {
        kLinear = 0,
        kExp = 1,
        kInvExp = 2,
        kExp2 = 3,
        kInvExp2 = 4,
        kSCurve1 = 5,
        kInvSCurve1 = 6,
        kSCurve2 = 7,
        kInvSCurve2 = 8,
    };

    enum InputPort : int {
        kGatePort = 0,            // integer > 0 opens the gate, <= 0 closes it
        kTriggerModePort = 1,     // non-zero: a rising gate restarts, a falling one is ignored while stages run
        kPickUpPort = 2,          // non-zero: a restart starts from the current output
        kTimeMultiplierPort = 3,  // signal, read at its status events (0.1 when not connected)
        kLevelScalePort = 4,      // signal, read at each span start (1.0 when not connected)
        kSustainPort = 5,         // 1..8 holds level[value - 1]; 0: no sustain
        kLoopPort = 6,            // 1-based loop stage; 0: no loop
        kLoopFromLevelPort = 7,   // non-zero: a loop restarts from the sustain (or last) level
        kStartLevelPort = 8,
        kFirstLevelPort = 9,      // 9..16
        kFirstTimePort = 17,      // 17..24, seconds x 0.1 with the built-in time base
        kFirstShapePort = 25,     // 25..32, Shape
        kLastStagePort = 33,      // stage count = value + 1
        kEnablePort = 34,
        kTimeBasePort = 35,       // 0: rate x 100 per time unit, otherwise rate x 0.1
        kKeyTimeScalePort = 37,   // times are multiplied by 2^value
        kFirstLivenessPort = 38,  // 38, 39: when both sources report static, fade out
        kSecondLivenessPort = 39,
        kFirstConditionPort = 40,  // 40..42: the voice may end only while each connected one is a static zero
        kFirstSelectionPort = 43,  // 43..48: only make the envelope choose its renderer again
        kLastSelectionPort = 48,
        kReleaseModePort = 49,  // ReleaseMode
        kGateLockPort = 50,     // non-zero: note-ons are ignored
        kVoiceEndPort = 59,     // when connected, parking counts as the voice's end
    };
    enum ReleaseMode : int { kNormalRelease = 0, kGateWithFastRelease = 240, kGateOnly = 255 };

    Vx_DSP_Env_8(Vx_Engine& engine, bool inVoiceBlock);
    // The voice's amplitude envelope: ends `voice` through the allocator (which may be null).
    Vx_DSP_Env_8(Vx_Engine& engine, bool inVoiceBlock, Vx_ModuleBase* allocator, int voice);

    void start() override;
    void suspend() override;
    void park() override;
    void fastRelease() override;
    void setInput(int port, float* pointer) override;
    void handleEvent(const Vx_Event& event, int position) override;

private:
    static constexpr int kIdle = 9;
    static constexpr int kNone = -1;

    enum class Stream { kUnknown, kActive, kStatic };

    // --- events
    void openGate(int position);
    void closeGate();
    bool applyStageEvent(const Vx_Event& event);
    void applyModeEvent(const Vx_Event& event, int position);
    void setSustain(int32_t value);
    void setLoop(int32_t value);
    void setLevel(int stage, float value);
    void setTime(int stage, float value);
    void setCondition(int index, int tag, int position);
    void setLiveness(int index, int tag);
    void recomputeTimeUnit();
    void chooseRenderer();

    // --- timing
    int rawStageSamples(int stage) const;
    // Every stage lasts at least one sample.
    int stageSamples(int stage) const;
    void recomputeTotal();
    bool loopUsable() const;

    // --- stage transitions
    bool effectiveGate();
    void startFromTop();
    void jumpToLoop();
    void beginRelease();
    void beginStage(int samples);
    void advanceStage();
    void finishStages();
    int renderStage(int at, int count);
    void holdSustain(int at, int count);
    void renderTail(int at, int count);

    // --- fast release and the end of the voice
    void startFastRelease(double seconds, float fromLevel);
    void renderFastRelease(int at, int count);
    void reportVoiceEnd();
    void resetAfterEnd();
    bool conditionsMet() const;

    // --- render routines
    void renderMain(int position, int count);
    void renderGate(int position, int count);
    void renderSilent(int position, int count);

    // --- output
    void beginSpan(int position);
    void fill(int at, int count, float value);
    void announceActive(int at);
    // True when the constant had to be told (it is new, or the output was moving).
    bool announceStatic(int at, float value);
    EngineTime timeAt(int at) const;
    void countDownAndSleep(int count);

    // Stage tables.
    std::array<float, kMaxStages> level_{};
    std::array<float, kMaxStages> time_{};
    std::array<int, kMaxStages> shape_{};
    float startLevel_ = 0.0f;
    int stageCount_ = kMaxStages;
    int sustain_ = 2;  // hold point: level[sustain - 1] holds, stage `sustain` releases; kNone
    int loop_ = kNone;

    // The running stage.
    int cur_ = kIdle;
    double theta_ = 0.0;
    double step_ = 1.0;
    int remaining_ = 0;
    float stageStart_ = 0.0f;
    float delta_ = 0.0f;
    float current_ = 0.0f;  // the last sample written
    float finalLevel_ = 0.0f;

    // Gate and restarts.
    int gate_ = 0;
    int previousGate_ = -1;
    bool restartRequested_ = true;

    // Level scale: read at each span, frozen when a stage starts.
    float levelScale_ = 1.0f;
    float frozenScale_ = 1.0f;

    // Timing.
    double rate_ = 0.0;
    double timeBase_ = 0.0;
    double timeMultiplier_ = 0.1;
    double timeScale_ = 1.0;
    double samplesPerUnit_ = 0.0;
    bool lengthsChanged_ = true;
    int64_t totalSamples_ = 1;
    int minimumRestart_ = 0;

    // Switches from events.
    bool triggerMode_ = false;
    bool pickUp_ = false;
    bool loopFromLevel_ = false;
    bool enabled_ = true;
    bool levelInputZero_ = false;
    bool gateLocked_ = false;
    int releaseMode_ = kNormalRelease;
    std::array<bool, kConditionCount> conditions_{true, true, true};
    std::array<bool, kConditionCount> conditionConnected_{};
    std::array<int, 2> liveness_{kSignalActive, kSignalActive};

    // Fast release.
    bool fastReleasing_ = false;
    int fastCountdown_ = 0;
    float fastDecrement_ = 0.0f;

    // Output protocol.
    int postEndCountdown_ = 0;
    Stream stream_ = Stream::kUnknown;
    float announcedConstant_ = 0.0f;
    int spanPosition_ = 0;

    // The allocator link.
    Vx_DSP_Midi_to_Poly_Gen2* allocator_ = nullptr;
    int voice_ = 0;
    bool linked_ = false;
    bool voiceEndConnected_ = false;
    bool endReported_ = false;
};
