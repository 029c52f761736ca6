/*
 * Implements the core shared by the level modules and the (A + B) · C gain stage built on it.
 * Events on signal ports record each input's static value or live status, and other events set the
 * enable flag, the limits or the kind's own controls. After each handled event the module forces
 * zeros while off, or else lets the kind's chooseRenderer pick constant outputs or a templated
 * live renderer. Constants are written until a full buffer length has passed, then the module
 * sleeps. Live renderers compute every sample, dropping NaN and bounding it when limited.
 */
#include "dsp/modulation/Level_ABxC.h"

#include <cfloat>

#include "engine/engine.h"

namespace {

// What an unconnected signal input reads: no engine buffer is longer than a chunk.
constexpr std::array<float, Vx_Engine::kMaxChunk + Vx_ModuleBase::kBufferPadding> kSilence{};

// Constants below the normal range would keep receivers computing with denormals.
float flushTiny(float value) { return std::fabs(value) < FLT_MIN ? 0.0f : value; }

}  // namespace

// --- the shared core

Vx_LevelStage::Vx_LevelStage(Vx_Engine& engine, bool inVoiceBlock, const Layout& layout)
    : Vx_ModuleBase(engine, inVoiceBlock), layout_(layout) {
    // The layout's bounds apply from the start, but limit_.active stays false until setInput
    // connects one of the limit ports.
    limit_.minimum = layout.limitMinimum;
    limit_.maximum = layout.limitMaximum;
    for (int port = 0; port < layout.outputs; ++port) allocateOutput(port);
}

void Vx_LevelStage::setInput(int port, float* pointer) {
    Vx_ModuleBase::setInput(port, pointer);
    // The kNoPort test stops a kind without limit ports from matching a port value of -1.
    if (port != kNoPort && (port == layout_.limitMinimumPort || port == layout_.limitMaximumPort)) {
        limit_.active = true;
    }
}

void Vx_LevelStage::start() {
    // Until the first event the module sleeps, and told_ is reset so the first render after it
    // announces its activity again.
    setRender(&Vx_ModuleBase::sleep);
    told_ = Told::kNothing;
}

bool Vx_LevelStage::isSignalPort(int port) const {
    // For ports {0, 1, 2} the mask is 0b111: port 2 gives (7 >> 2) & 1 = 1, port 9 gives 0; the
    // range check keeps the shift defined.
    return port >= 0 && port < kSignalPortCount && ((layout_.signalPorts >> port) & 1u) != 0;
}

void Vx_LevelStage::handleEvent(const Vx_Event& event, int position) {
    // Events that neither the core nor the kind handles leave the renderer and countdown
    // untouched.
    if (!applyCommonEvent(event, position) && !applyControl(event)) return;
    // Any handled event restarts the countdown, so a new constant fills the whole circular buffer
    // before the module sleeps.
    countdown_ = bufferLength();
    if (!enabled_) {
        holdConstant(0.0f, 0.0f);  // off: zeros, whatever the limits say
        return;
    }
    chooseRenderer();
}

bool Vx_LevelStage::applyCommonEvent(const Vx_Event& event, int position) {
    const int port = event.port;
    if (isSignalPort(port)) {
        held_[static_cast<std::size_t>(port)] = readHeld(port, event.tag, position);
    } else if (port == layout_.enablePort) {
        enabled_ = event.integer != 0;
    } else if (port == layout_.limitMinimumPort) {
        // A non-finite bound is ignored and the previous one kept.
        if (std::isfinite(event.value)) limit_.minimum = event.value;
    } else if (port == layout_.limitMaximumPort) {
        if (std::isfinite(event.value)) limit_.maximum = event.value;
    } else {
        return false;
    }
    return true;
}

Vx_HeldInput Vx_LevelStage::readHeld(int port, int tag, int position) const {
    // An input without a buffer stays silent, whatever its events say.
    const float* buffer = input(port);
    if (buffer == nullptr) return {};
    // A live input holds 0, so its value can never be folded into a constant.
    if (tag != kSignalStatic) return {0.0f, true};
    // A static input's constant is the sample at the event's position.
    return {dropNaN(buffer[position]), false};
}

const float* Vx_LevelStage::samples(int port) const {
    const float* buffer = input(port);
    return buffer != nullptr ? buffer : silence();
}

const float* Vx_LevelStage::silence() { return kSilence.data(); }

float Vx_LevelStage::constantOutput(float value) const {
    value = dropNaN(value);
    return limit_.active ? limit_.bound(value) : value;
}

void Vx_LevelStage::holdConstant(float output0, float output1) {
    // NaN is dropped before flushing, so both outputs are always finite or infinite, never NaN.
    constants_ = {flushTiny(dropNaN(output0)), flushTiny(dropNaN(output1))};
    setRender(&Vx_LevelStage::renderConstant);
}

void Vx_LevelStage::announceLive() {
    if (told_ == Told::kLive) return;
    for (int port = 0; port < layout_.outputs; ++port) announceActivity(port, kSignalActive);
    told_ = Told::kLive;
}

void Vx_LevelStage::announceStatic() {
    // Receivers read a static input once, so a new constant must be told again.
    if (told_ == Told::kStatic && toldConstants_ == constants_) return;
    for (int port = 0; port < layout_.outputs; ++port) announceActivity(port, kSignalStatic);
    told_ = Told::kStatic;
    toldConstants_ = constants_;
}

void Vx_LevelStage::renderConstant(int position, int count) {
    announceStatic();
    for (int port = 0; port < layout_.outputs; ++port) {
        float* out = outputBuffer(port) + position;
        std::fill(out, out + count, constants_[static_cast<std::size_t>(port)]);
    }
    countdown_ -= count;
    if (countdown_ > 0) return;
    // Every position of the circular output buffer now holds the constant.
    setRender(&Vx_ModuleBase::sleep);
    sleep(position, count);
}

// --- (A + B) · C

Vx_DSP_Level_ABxC::Vx_DSP_Level_ABxC(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_LevelStage(engine, inVoiceBlock, gainStageLayout(signalPortMask({kAPort, kBPort, kCPort}))) {}

bool Vx_DSP_Level_ABxC::applyControl(const Vx_Event& event) {
    if (event.port != kSquarePort) return false;
    squared_ = event.integer != 0;
    return true;
}

float Vx_DSP_Level_ABxC::heldGain() const {
    const float gain = held(kCPort).value;
    return squared_ ? gain * gain : gain;
}

void Vx_DSP_Level_ABxC::chooseRenderer() {
    using Renderer = void (Vx_DSP_Level_ABxC::*)(int, int);
    static constexpr Renderer kRenderers[2][2] = {
        // [limited][squared]
        {&Vx_DSP_Level_ABxC::renderLive<false, false>, &Vx_DSP_Level_ABxC::renderLive<false, true>},
        {&Vx_DSP_Level_ABxC::renderLive<true, false>, &Vx_DSP_Level_ABxC::renderLive<true, true>},
    };
    const Vx_HeldInput& a = held(kAPort);
    const Vx_HeldInput& b = held(kBPort);
    const Vx_HeldInput& c = held(kCPort);
    const bool sumLive = a.live || b.live;
    const float heldSum = a.value + b.value;
    const float gain = heldGain();
    // A live input's held 0 does not count here: the sum is zero only when neither A nor B is
    // live.
    const bool sumStaticZero = !sumLive && heldSum == 0.0f;
    const bool gainStaticZero = !c.live && gain == 0.0f;
    // Either zero factor forces 0 even with a live other factor, e.g. live A with static C = 0.
    if (sumStaticZero || gainStaticZero) {
        holdConstant(constantOutput(0.0f));
    } else if (!sumLive && !c.live) {
        // Example: static A 0.5, B 0.25, C 2 squared gives 0.75 · 4 = 3, bounded to 1 with the
        // default limits.
        holdConstant(constantOutput(heldSum * gain));
    } else {
        // The renderer table is indexed by the limit and square flags, so neither test runs inside
        // the sample loop.
        goLive(kRenderers[limit().active ? 1 : 0][squared_ ? 1 : 0]);
    }
}

template <bool kLimited, bool kSquared>
void Vx_DSP_Level_ABxC::renderLive(int position, int count) {
    announceLive();
    const float* a = samples(kAPort);
    const float* b = samples(kBPort);
    const float* c = samples(kCPort);
    const Vx_OutputLimit bounds = limit();
    float* out = outputBuffer(0);
    for (int n = position, end = position + count; n < end; ++n) {
        float gain = c[n];
        if constexpr (kSquared) gain *= gain;
        out[n] = outputSample<kLimited>((a[n] + b[n]) * gain, bounds);
    }
}
