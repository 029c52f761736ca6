// Gain stages: out = (A + B) · C, with C squared while the flag on port 10 is
// set. Port 9 switches the stage off (zeros); connecting port 19 or 20 limits
// every output sample to [minimum, maximum], set by events on those ports.
//
// This header also holds the core that every level, crossfade, pan and sum
// module shares (Vx_LevelStage): its signal inputs follow their sources'
// status events, and the kind turns inputs and controls into either a live
// renderer or constants. A constant output is written for one more buffer
// length, announced static once, and then the module sleeps until its next
// event. Whether the output is constant is decided from the inputs' activity
// and from which static inputs hold zero, never from trial values put in for
// live ones: a trial value can be cancelled by a static input and turn a live
// output into a constant.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "engine/module_base.h"

// What the last signal status event told about a signal input.
struct Vx_HeldInput {
    float value = 0.0f;  // the constant a static input holds; 0 while live
    bool live = false;   // changes from sample to sample
    // Zero for as long as the input stays static, and so is anything it multiplies.
    bool staticZero() const { return !live && value == 0.0f; }
};

// Bounds for the output, in force once one of their ports is connected.
struct Vx_OutputLimit {
    bool active = false;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float bound(float value) const { return std::max(minimum, std::min(maximum, value)); }
};

class Vx_LevelStage : public Vx_ModuleBase {
public:
    static constexpr int kSignalPortCount = 16;  // signal inputs live on ports 0..15
    static constexpr int kNoPort = -1;

    // The ports the core handles for a kind.
    struct Layout {
        uint32_t signalPorts;  // bit p set: port p is a signal input
        int outputs;           // 1 or 2
        int enablePort;        // kNoPort: always on
        int limitMinimumPort;  // kNoPort for both: never limited
        int limitMaximumPort;
        float limitMinimum;  // bounds until events set them
        float limitMaximum;
    };

    void setInput(int port, float* pointer) override;
    void handleEvent(const Vx_Event& event, int position) final;
    void start() override;

protected:
    Vx_LevelStage(Vx_Engine& engine, bool inVoiceBlock, const Layout& layout);

    static constexpr uint32_t signalPortMask(std::initializer_list<int> ports) {
        uint32_t mask = 0;
        for (int port : ports) mask |= 1u << port;
        return mask;
    }
    // The gain stages' common ports: enable 9, limits 19 and 20 (0 and 1 until set).
    static constexpr Layout gainStageLayout(uint32_t signalPorts) { return {signalPorts, 1, 9, 19, 20, 0.0f, 1.0f}; }

    // The kind's own control ports; false when the event's port is none of them.
    virtual bool applyControl(const Vx_Event& event) = 0;
    // Installs a live renderer (goLive) or constant outputs (holdConstant) for
    // the current inputs and controls. Not called while the module is off.
    virtual void chooseRenderer() = 0;

    const Vx_HeldInput& held(int port) const { return held_[port]; }
    // The samples of a signal input; silence when nothing is connected to it.
    const float* samples(int port) const;
    // A buffer's worth of zeros, for inputs a renderer must not read.
    static const float* silence();
    const Vx_OutputLimit& limit() const { return limit_; }

    // A value for a constant output: NaN becomes 0, then the limit applies.
    float constantOutput(float value) const;
    // The same per sample, with the limit chosen with the renderer.
    template <bool kLimited>
    static float outputSample(float value, const Vx_OutputLimit& bounds) {
        value = dropNaN(value);
        if constexpr (kLimited) value = bounds.bound(value);
        return value;
    }
    static float dropNaN(float value) { return std::isnan(value) ? 0.0f : value; }

    void holdConstant(float output0, float output1 = 0.0f);
    template <class Kind>
    void goLive(void (Kind::*renderer)(int, int)) {
        setRender(renderer);
    }
    // Live renderers call this first: a change of activity is told at the first render after it.
    void announceLive();

private:
    enum class Told { kNothing, kLive, kStatic };

    bool isSignalPort(int port) const;
    bool applyCommonEvent(const Vx_Event& event, int position);
    Vx_HeldInput readHeld(int port, int tag, int position) const;
    void announceStatic();
    void renderConstant(int position, int count);

    Layout layout_;
    std::array<Vx_HeldInput, kSignalPortCount> held_{};
    Vx_OutputLimit limit_;
    bool enabled_ = true;
    std::array<float, 2> constants_{};
    std::array<float, 2> toldConstants_{};
    Told told_ = Told::kNothing;
    int countdown_ = 0;  // constant samples still to write before sleeping
};

class Vx_DSP_Level_ABxC : public Vx_LevelStage {
public:
    enum InputPort : int {
        kAPort = 0,
        kBPort = 1,
        kCPort = 2,
        kEnablePort = 9,
        kSquarePort = 10,
        kLimitMinimumPort = 19,
        kLimitMaximumPort = 20,
    };

    Vx_DSP_Level_ABxC(Vx_Engine& engine, bool inVoiceBlock);

private:
    bool applyControl(const Vx_Event& event) override;
    void chooseRenderer() override;
    float heldGain() const;

    template <bool kLimited, bool kSquared>
    void renderLive(int position, int count);

    bool squared_ = false;
};
