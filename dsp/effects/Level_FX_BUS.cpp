/*
 * Implements the core shared by the effect mixers and the level bus built on it. A status event on
 * a signal port updates that port's held record; any other event goes to the kind's applyControl.
 * Either one restarts the countdown and calls chooseRenderer, whose answer sets live_. Each render
 * routine begins with beginRender, which announces output activity when it changed, and ends with
 * finishRender, which counts a static output down for one buffer length before sleeping. The bus
 * chooses between a dry copy and a mix, templated on the send, a live level and the squared law.
 */
#include "dsp/effects/Level_FX_BUS.h"

#include <algorithm>

#include "dsp/effects/clean_span.h"
#include "engine/engine.h"

namespace {


// What an unconnected or unannounced input reads: no engine buffer is longer than a chunk.
constexpr std::array<float, Vx_Engine::kMaxChunk + Vx_ModuleBase::kBufferPadding> kSilence{};

// The level a bus mixes with until its level input says otherwise.
constexpr float kDefaultLevel = 1.0f;

#if defined(ORVALIS_HAS_WIDE_PATH)
// The return added to the dry signal at the level, eight samples at a time:
// the four-wide loop's operations lane by lane. Returns where it stopped.
template <bool kLevelLive, bool kSquared>
ORVALIS_AVX2 int mixEights(const float* dryLeft, const float* dryRight, const float* wetLeft, const float* wetRight,
                           const float* level, float heldLevel, float* left, float* right, int n, int end) {
    // Only whole groups of eight are done here. For example, with position 0 and count 21 this
    // returns 16, the four-wide loop does 16..19, and the scalar loop does 20.
    for (; n + 8 <= end; n += 8) {
        // A live level is read sample by sample; otherwise the held constant is broadcast to all
        // lanes.
        __m256 gain = kLevelLive ? _mm256_loadu_ps(level + n) : _mm256_set1_ps(heldLevel);
        if constexpr (kSquared) gain = _mm256_mul_ps(gain, gain);
        const __m256 mixedLeft =
            _mm256_add_ps(_mm256_loadu_ps(dryLeft + n), _mm256_mul_ps(_mm256_loadu_ps(wetLeft + n), gain));
        const __m256 mixedRight =
            _mm256_add_ps(_mm256_loadu_ps(dryRight + n), _mm256_mul_ps(_mm256_loadu_ps(wetRight + n), gain));
        _mm256_storeu_ps(left + n, clean_span::cleanEight(mixedLeft));
        _mm256_storeu_ps(right + n, clean_span::cleanEight(mixedRight));
    }
    return n;
}

// The mean of both sides for the send, eight samples at a time.
ORVALIS_AVX2 int sendEights(const float* left, const float* right, float* send, int n, int end) {
    // Writes the mean of both sides, as writeSend's narrower loops do, and returns where the
    // remainder begins.
    for (; n + 8 <= end; n += 8) {
        const __m256 sum = _mm256_add_ps(_mm256_loadu_ps(left + n), _mm256_loadu_ps(right + n));
        _mm256_storeu_ps(send + n, clean_span::cleanEight(_mm256_mul_ps(sum, _mm256_set1_ps(0.5f))));
    }
    return n;
}
#endif

}  // namespace

// --- the shared core

Vx_EffectStage::Vx_EffectStage(Vx_Engine& engine, bool inVoiceBlock, int outputs,
                               std::initializer_list<int> signalPorts)
    : Vx_ModuleBase(engine, inVoiceBlock) {
    // Port p sets bit p; isSignalPort tests this mask, so held records are kept only for the
    // listed ports.
    for (int port : signalPorts) signalPorts_ |= 1u << port;
    // Only outputs 0..outputs−1 exist from construction; the bus passes 2, so its send is
    // allocated on connection.
    for (int port = 0; port < outputs; ++port) allocateOutput(port);
}

void Vx_EffectStage::start() {
    // The stage sleeps until an event arrives.
    setRender(&Vx_ModuleBase::sleep);
    // Resetting held_ makes every input unheard, so samples() reads silence until its source
    // announces itself.
    held_ = {};
    // kNothing matches no wanted state, so the next beginRender always announces.
    told_ = Told::kNothing;
}

const float* Vx_EffectStage::silence() { return kSilence.data(); }

const float* Vx_EffectStage::samples(int port) const {
    const float* buffer = input(port);
    // A connected input reads silence until it has been announced.
    return buffer != nullptr && held(port).heard ? buffer : silence();
}

const float* Vx_EffectStage::drySamples(int port) const {
    const float* buffer = input(port);
    return buffer != nullptr ? buffer : silence();
}

void Vx_EffectStage::handleEvent(const Vx_Event& event, int position) {
    const int port = event.port;
    if (isSignalPort(port)) {
        // The record is replaced whole, so a live input turning static loses its live flag.
        held_[static_cast<std::size_t>(port)] = readHeld(port, event.tag, position);
    } else if (!applyControl(event)) {
        // Events for none of this kind's ports change nothing and do not restart the countdown.
        return;
    }
    // Any accepted event gives a static output a full buffer length again before sleep.
    countdown_ = bufferLength();
    live_ = chooseRenderer();
}

Vx_SignalInput Vx_EffectStage::readHeld(int port, int tag, int position) const {
    // An input without a buffer stays silent, whatever its events say.
    const float* buffer = input(port);
    if (buffer == nullptr) return {};
    // A non-static tag counts as live; its value stays 0 and is not read.
    if (tag != kSignalStatic) return {0.0f, true, true};
    // A static input's constant is its sample at the event's position; a NaN or denormal there
    // becomes 0, so the input counts as static zero.
    return {clean(buffer[position]), false, true};
}

void Vx_EffectStage::beginRender() {
    const Told wanted = live_ ? Told::kLive : Told::kStatic;
    // A static output is told again after every change: receivers read the new constant once.
    if (told_ == wanted && (live_ || countdown_ < bufferLength())) return;
    const SignalActivity activity = live_ ? kSignalActive : kSignalStatic;
    // Every output with a buffer carries samples, and so its activity (a send allocated on connection too).
    for (int port = 0; port < kMaxPorts; ++port) {
        // Outputs are announced in port order, followed by the kind's hook.
        if (outputBuffer(port) != nullptr) announceActivity(port, activity);
    }
    onAnnounce(activity);
    told_ = wanted;
}

void Vx_EffectStage::finishRender(int position, int count) {
    // A live output never counts down and never sleeps from here.
    if (live_) return;
    countdown_ -= count;
    if (countdown_ > 0) return;
    // Every position of the circular output buffers now holds the final value.
    onStop(cursor() + static_cast<EngineTime>(count));
    setRender(&Vx_ModuleBase::sleep);
    sleep(position, count);
}

// --- the bus

Vx_DSP_Level_FX_BUS::Vx_DSP_Level_FX_BUS(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_EffectStage(engine, inVoiceBlock, 2, {kDryLeftPort, kDryRightPort, kWetLeftPort, kWetRightPort, kLevelPort}) {}

void Vx_DSP_Level_FX_BUS::onConnect(int outPort, int /*targetIndex*/) {
    // Further connections to the send do nothing once it is allocated. If allocation fails, the
    // flag stays false and the next connection tries again.
    if (outPort != kSendOut || sendInUse_) return;
    sendInUse_ = allocateOutput(kSendOut) != nullptr;
}

void Vx_DSP_Level_FX_BUS::start() {
    // The base start runs first because it resets held_, which would wipe the default level.
    Vx_EffectStage::start();
    // An unconnected level port therefore mixes at 1. A wired but unannounced one is read from its
    // buffer instead, through dryLive.
    setHeldValue(kLevelPort, kDefaultLevel);
    on_ = true;
    squared_ = false;
}

bool Vx_DSP_Level_FX_BUS::applyControl(const Vx_Event& event) {
    switch (event.port) {
        case kOnPort:
            on_ = eventFlag(event);
            return true;
        case kLawPort:
            squared_ = event.integer != 0;
            return true;
        case kCrossfadeModePort:
            // Accepted so that it is not passed on, but it only triggers a fresh choice of
            // renderer.
            return true;
        default:
            return false;
    }
}

bool Vx_DSP_Level_FX_BUS::chooseRenderer() {
    using Routine = void (Vx_DSP_Level_FX_BUS::*)(int, int);
    // [send][level live][squared]
    static constexpr Routine kMix[2][2][2] = {
        {{&Vx_DSP_Level_FX_BUS::renderMix<false, false, false>, &Vx_DSP_Level_FX_BUS::renderMix<false, false, true>},
         {&Vx_DSP_Level_FX_BUS::renderMix<false, true, false>, &Vx_DSP_Level_FX_BUS::renderMix<false, true, true>}},
        {{&Vx_DSP_Level_FX_BUS::renderMix<true, false, false>, &Vx_DSP_Level_FX_BUS::renderMix<true, false, true>},
         {&Vx_DSP_Level_FX_BUS::renderMix<true, true, false>, &Vx_DSP_Level_FX_BUS::renderMix<true, true, true>}},
    };
    const Vx_SignalInput& level = held(kLevelPort);
    const Vx_SignalInput& wetLeft = held(kWetLeftPort);
    const Vx_SignalInput& wetRight = held(kWetRightPort);
    const bool anyDryLive = dryLive(kDryLeftPort) || dryLive(kDryRightPort);
    // A wired level that has not announced itself yet is read from its buffer:
    // a smoother that never moved from 0 never tells, and must not count as full level.
    const bool levelLive = dryLive(kLevelPort);
    // For example, a level announced static at 0 gives levelOn false, and the dry routine runs.
    const bool levelOn = levelLive || level.value != 0.0f;
    // A return that is silent adds nothing, so the dry routine serves it.
    const bool wetSilent = wetLeft.staticZero() && wetRight.staticZero();
    if (!on_ || !levelOn || wetSilent) {
        setRender(sendInUse_ ? &Vx_DSP_Level_FX_BUS::renderDry<true> : &Vx_DSP_Level_FX_BUS::renderDry<false>);
        // A static dry signal makes the output static, so the stage counts down and sleeps.
        return anyDryLive;
    }
    // The indexes follow the table's [send][level live][squared] order.
    setRender(kMix[sendInUse_ ? 1 : 0][levelLive ? 1 : 0][squared_ ? 1 : 0]);
    return anyDryLive || wetLeft.live || wetRight.live || levelLive;
}

template <bool kSend>
void Vx_DSP_Level_FX_BUS::writeSend(const float* left, const float* right, int position, int count) {
    if constexpr (kSend) {
        float* send = outputBuffer(kSendOut);
        int n = position;
        const int end = position + count;
#if defined(ORVALIS_HAS_WIDE_PATH)
        // Each narrower loop carries on from the index the wider one returned.
        if (wide_path::enabled()) n = sendEights(left, right, send, n, end);
#endif
#if defined(__SSE2__)
        for (; n + 4 <= end; n += 4) {
            const __m128 sum = _mm_add_ps(_mm_loadu_ps(left + n), _mm_loadu_ps(right + n));
            _mm_storeu_ps(send + n, clean_span::cleanFour(_mm_mul_ps(sum, _mm_set1_ps(0.5f))));
        }
#endif
        // The send is the mean of the already cleaned outputs, so it is computed after they are
        // written.
        for (; n < end; ++n) send[n] = clean((left[n] + right[n]) * 0.5f);
    }
}

template <bool kSend>
void Vx_DSP_Level_FX_BUS::renderDry(int position, int count) {
    beginRender();
    const float* dryLeft = drySamples(kDryLeftPort);
    const float* dryRight = drySamples(kDryRightPort);
    float* left = outputBuffer(kLeftOut);
    float* right = outputBuffer(kRightOut);
    // The dry path copies through clean_span, so the level and the wet inputs are never read.
    clean_span::copy(dryLeft + position, left + position, count);
    clean_span::copy(dryRight + position, right + position, count);
    writeSend<kSend>(left, right, position, count);
    finishRender(position, count);
}

template <bool kSend, bool kLevelLive, bool kSquared>
void Vx_DSP_Level_FX_BUS::renderMix(int position, int count) {
    beginRender();
    const float* dryLeft = drySamples(kDryLeftPort);
    const float* dryRight = drySamples(kDryRightPort);
    const float* wetLeft = samples(kWetLeftPort);
    const float* wetRight = samples(kWetRightPort);
    const float* level = samples(kLevelPort);
    // The held level is read on every call, so a static level event changes it without a new
    // routine.
    const float heldLevel = held(kLevelPort).value;
    float* left = outputBuffer(kLeftOut);
    float* right = outputBuffer(kRightOut);
    int n = position;
    const int end = position + count;
#if defined(ORVALIS_HAS_WIDE_PATH)
    if (wide_path::enabled()) {
        n = mixEights<kLevelLive, kSquared>(dryLeft, dryRight, wetLeft, wetRight, level, heldLevel, left, right, n,
                                            end);
    }
#endif
#if defined(__SSE2__)
    // It starts where the eight-wide pass stopped, or at position when that pass is absent or
    // disabled.
    for (; n + 4 <= end; n += 4) {
        __m128 gain = kLevelLive ? _mm_loadu_ps(level + n) : _mm_set1_ps(heldLevel);
        if constexpr (kSquared) gain = _mm_mul_ps(gain, gain);
        const __m128 mixedLeft = _mm_add_ps(_mm_loadu_ps(dryLeft + n), _mm_mul_ps(_mm_loadu_ps(wetLeft + n), gain));
        const __m128 mixedRight = _mm_add_ps(_mm_loadu_ps(dryRight + n), _mm_mul_ps(_mm_loadu_ps(wetRight + n), gain));
        _mm_storeu_ps(left + n, clean_span::cleanFour(mixedLeft));
        _mm_storeu_ps(right + n, clean_span::cleanFour(mixedRight));
    }
#endif
    // The scalar tail finishes the last count mod 4 samples, or all of them without SSE2.
    for (; n < end; ++n) {
        float gain = kLevelLive ? level[n] : heldLevel;
        if constexpr (kSquared) gain *= gain;
        left[n] = clean(dryLeft[n] + wetLeft[n] * gain);
        right[n] = clean(dryRight[n] + wetRight[n] * gain);
    }
    writeSend<kSend>(left, right, position, count);
    finishRender(position, count);
}
