// The effect bus: adds a send effect's return to the dry signal,
//   L = dryL + wetL · g,  R = dryR + wetR · g,  send = (L + R) / 2,
// with g the level on port 4 (squared while the law on port 10 is set). Port 9
// switches the return off; the dry signal always passes. The send output 2 is
// only computed once something is connected to it.
//
// This header also holds the core the effect mixers share (Vx_EffectStage):
// it follows the status events of the signal inputs, treats an input that is
// unconnected or has never announced itself as silence (its source may be a
// stand-in that renders nothing), announces the outputs' activity at the first
// render after a change, keeps a static output going for one buffer length and
// then sleeps. Every output sample is finite and never denormal.
#pragma once

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "engine/module_base.h"

// What the status events told about one signal input.
struct Vx_SignalInput {
    float value = 0.0f;  // the constant a static input holds
    bool live = false;   // changes from sample to sample
    bool heard = false;  // connected and announced at least once
    bool staticZero() const { return !live && value == 0.0f; }
};

class Vx_EffectStage : public Vx_ModuleBase {
public:
    static constexpr int kTrackedPorts = 32;  // signal inputs live on ports 0..31

    void handleEvent(const Vx_Event& event, int position) final;
    void start() override;

    // A finite, non-denormal sample: anything else leaves as 0.
    static float clean(float value) { return std::isfinite(value) && std::fabs(value) >= FLT_MIN ? value : 0.0f; }
    // A flag on an event port: a streaming source counts as set, else the value decides.
    static bool eventFlag(const Vx_Event& event) { return event.tag == kSignalActive || event.value != 0.0f; }

protected:
    Vx_EffectStage(Vx_Engine& engine, bool inVoiceBlock, int outputs, std::initializer_list<int> signalPorts);

    static const float* silence();

    // The kind's own event ports; false when the event's port is none of them.
    virtual bool applyControl(const Vx_Event& event) = 0;
    // Installs a render routine for the current inputs and controls and says
    // whether the outputs will change from sample to sample.
    virtual bool chooseRenderer() = 0;
    // Called with every status announcement of the outputs, and when the module stops
    // (at the end of the last span it renders).
    virtual void onAnnounce(SignalActivity /*activity*/) {}
    virtual void onStop(EngineTime /*stopTime*/) {}

    const Vx_SignalInput& held(int port) const { return held_[static_cast<std::size_t>(port)]; }
    void setHeldValue(int port, float value) { held_[static_cast<std::size_t>(port)].value = value; }
    // The samples of a signal input, or silence while it is unconnected or unannounced.
    const float* samples(int port) const;
    // A dry input always passes: it is read whenever it is connected, and until its
    // source announces itself it counts as live, as nothing says it is constant.
    const float* drySamples(int port) const;
    bool dryLive(int port) const { return held(port).live || (!held(port).heard && input(port) != nullptr); }
    // Render routines call this first and finish with finishRender.
    void beginRender();
    void finishRender(int position, int count);

private:
    bool isSignalPort(int port) const { return port >= 0 && port < kTrackedPorts && ((signalPorts_ >> port) & 1u); }
    Vx_SignalInput readHeld(int port, int tag, int position) const;

    enum class Told { kNothing, kLive, kStatic };

    uint32_t signalPorts_ = 0;
    std::array<Vx_SignalInput, kTrackedPorts> held_{};
    bool live_ = false;
    Told told_ = Told::kNothing;
    int countdown_ = 0;  // static samples still to write before sleeping
};

class Vx_DSP_Level_FX_BUS : public Vx_EffectStage {
public:
    enum InputPort : int {
        kDryLeftPort = 0,
        kDryRightPort = 1,
        kWetLeftPort = 2,
        kWetRightPort = 3,
        kLevelPort = 4,
        kOnPort = 9,
        kLawPort = 10,
        kCrossfadeModePort = 19,  // accepted, not used by the synth
    };
    enum OutputPort : int { kLeftOut = 0, kRightOut = 1, kSendOut = 2 };

    Vx_DSP_Level_FX_BUS(Vx_Engine& engine, bool inVoiceBlock);

    void onConnect(int outPort, int targetIndex) override;
    void start() override;

private:
    bool applyControl(const Vx_Event& event) override;
    bool chooseRenderer() override;

    template <bool kSend>
    void renderDry(int position, int count);
    template <bool kSend, bool kLevelLive, bool kSquared>
    void renderMix(int position, int count);
    template <bool kSend>
    void writeSend(const float* left, const float* right, int position, int count);

    bool on_ = true;
    bool squared_ = false;
    bool sendInUse_ = false;
};
