/*
 * Mixes four slots into output 0, each slot being a chosen candidate signal times a gain signal,
 * with optional clamping. Events on gain, choice, clamp and candidate ports update the cached
 * InputState and choice tables. recompute then gathers the slots whose product is not known to be
 * zero into activeSources_ and activeGains_, and installs the renderSlots instantiation that
 * matches the active count and the clamping. Each render call first announces a changed activity
 * status, then writes the aligned sample range, then counts down so that a fully static output
 * goes to sleep.
 */
#include "engine/glue/4xChoice_to_1.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>

namespace {

// The samples a render call writes: whole groups of four, starting at the
// group that holds `position`. Buffer lengths are multiples of four, so the
// last group never passes the end of a buffer.
struct SampleRange {
    int first;
    int end;
};

// Example: position 6 and count 5 give first = 4 and end = (6 + 5 + 3) / 4 * 4 = 12, so samples 4
// to 11 are written, which covers the requested 6 to 10.
SampleRange alignedRange(int position, int count) {
    constexpr int kGroup = 4;
    return {position / kGroup * kGroup, (position + count + kGroup - 1) / kGroup * kGroup};
}

}  // namespace

Vx_DSP_4xChoice_to_1::Vx_DSP_4xChoice_to_1(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock) {
    allocateOutput(0);
}

void Vx_DSP_4xChoice_to_1::setInput(int port, float* pointer) {
    Vx_ModuleBase::setInput(port, pointer);
    // The base class records every port, but only ports inside the module count toward
    // highestPort_, which bounds the choices. Connecting either clamp port switches clamping on,
    // and nothing here switches it off again.
    if (port < 0 || port >= kMaxPorts) return;
    highestPort_ = std::max(highestPort_, port);
    if (port == kClampMinimumPort || port == kClampMaximumPort) clamped_ = true;
}

void Vx_DSP_4xChoice_to_1::start() {
    // Both masks are undetermined, so the first render after an event always announces the
    // output's status.
    setRender(&Vx_ModuleBase::sleep);
    liveMask_ = kUndetermined;
    announcedMask_ = kUndetermined;
    clampMinimum_ = 0.0f;
    clampMaximum_ = 1.0f;
}

Vx_DSP_4xChoice_to_1::InputState Vx_DSP_4xChoice_to_1::stateAt(int port, int tag, int position) const {
    // An input without a buffer contributes nothing, whatever its events say.
    const float* samples = input(port);
    if (samples == nullptr) return {};
    // A live input counts as 1, so it never zeroes a slot by itself. A static input contributes
    // the constant held at position.
    if (tag != kSignalStatic) return {1.0f, kSignalActive};
    return {samples[position], kSignalStatic};
}

int Vx_DSP_4xChoice_to_1::limitedChoice(int32_t choice) const {
    // Example: with highestPort_ 42, lastCandidate is 3, so a choice of 7 becomes 3 and a choice
    // of -2 becomes 0. With no candidate port connected, every choice becomes 0.
    const int lastCandidate = std::max(0, highestPort_ - kFirstCandidatePort);
    return std::clamp(choice, 0, lastCandidate);
}

bool Vx_DSP_4xChoice_to_1::isChosenSource(int candidate) const {
    return std::find(sourceOf_.begin(), sourceOf_.end(), candidate) != sourceOf_.end();
}

void Vx_DSP_4xChoice_to_1::handleEvent(const Vx_Event& event, int position) {
    // Every event restarts the countdown, even one that changes nothing, so the module renders at
    // least one more buffer length afterwards.
    countdown_ = bufferLength();
    const int port = event.port;
    if (port < kSlots) {
        gains_[port] = stateAt(port, event.tag, position);
    } else if (port >= kFirstChoicePort && port < kFirstChoicePort + kSlots) {
        sourceOf_[port - kFirstChoicePort] = limitedChoice(event.integer);
    } else if (port == kClampMinimumPort) {
        clampMinimum_ = event.value;
    } else if (port == kClampMaximumPort) {
        clampMaximum_ = event.value;
    } else if (port >= kFirstCandidatePort && port < kMaxPorts) {
        const int candidate = port - kFirstCandidatePort;
        candidates_[candidate] = stateAt(port, event.tag, position);
        // A candidate that no slot uses cannot change the output, so the render routine is left as
        // it is.
        if (!isChosenSource(candidate)) return;
    } else {
        return;
    }
    recompute();
}

void Vx_DSP_4xChoice_to_1::recompute() {
    using Routine = void (Vx_DSP_4xChoice_to_1::*)(int, int);
    // [clamped][active slots]; with no active slot the output is plain zeros.
    static constexpr Routine kRoutines[2][kSlots + 1] = {
        {&Vx_DSP_4xChoice_to_1::renderSlots<0, false>, &Vx_DSP_4xChoice_to_1::renderSlots<1, false>,
         &Vx_DSP_4xChoice_to_1::renderSlots<2, false>, &Vx_DSP_4xChoice_to_1::renderSlots<3, false>,
         &Vx_DSP_4xChoice_to_1::renderSlots<4, false>},
        {&Vx_DSP_4xChoice_to_1::renderSlots<0, false>, &Vx_DSP_4xChoice_to_1::renderSlots<1, true>,
         &Vx_DSP_4xChoice_to_1::renderSlots<2, true>, &Vx_DSP_4xChoice_to_1::renderSlots<3, true>,
         &Vx_DSP_4xChoice_to_1::renderSlots<4, true>},
    };

    // A static output may now hold another constant: receivers must read it again.
    if (announcedMask_ != kSignalActive) announcedMask_ = kUndetermined;
    // liveMask ORs together the activities of every active slot's source and gain. Only a result
    // equal to kSignalActive is treated as live by announceIfChanged and countDown.
    int active = 0;
    int liveMask = kSignalStatic;
    for (int slot = 0; slot < kSlots; ++slot) {
        const int candidate = sourceOf_[slot];
        const InputState& source = candidates_[candidate];
        const InputState& gain = gains_[slot];
        // Example: a static gain of 0 skips the slot; a live source with a static gain of 0.5
        // gives 0.5, so the slot stays active.
        if (source.value * gain.value == 0.0f) continue;
        activeSources_[active] = input(kFirstCandidatePort + candidate);
        activeGains_[active] = input(slot);
        liveMask |= source.activity | gain.activity;
        ++active;
    }
    liveMask_ = liveMask;
    // Forces the zero-output routine to announce its status on its next render.
    if (active == 0) announcedMask_ = kUndetermined;
    // Example: clamped with two active slots selects renderSlots<2, true>. With no active slot
    // both rows use the unclamped zero routine, so the clamp bounds never apply to silence.
    setRender(kRoutines[clamped_ ? 1 : 0][active]);
}

template <int kActive, bool kClamped>
void Vx_DSP_4xChoice_to_1::renderSlots(int position, int count) {
    announceIfChanged();
    float* out = outputBuffer(0);
    const SampleRange range = alignedRange(position, count);
    int n = range.first;
#if defined(__SSE2__)
    // Clamped routines and the zero routine skip this path. Because the range is whole groups of
    // four, the path covers the entire range when it runs.
    if constexpr (kActive > 0 && !kClamped) {
        // Four samples at a time, with the same products summed in the same order.
        for (; n + 4 <= range.end; n += 4) {
            __m128 sum = _mm_mul_ps(_mm_loadu_ps(activeSources_[0] + n), _mm_loadu_ps(activeGains_[0] + n));
            for (int slot = 1; slot < kActive; ++slot) {
                sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(activeSources_[slot] + n),
                                                 _mm_loadu_ps(activeGains_[slot] + n)));
            }
            _mm_storeu_ps(out + n, sum);
        }
    }
#endif
    // Without SSE2, or when clamped, or with no active slot, this loop writes the whole range.
    for (; n < range.end; ++n) {
        float sum = 0.0f;
        if constexpr (kActive > 0) sum = activeSources_[0][n] * activeGains_[0][n];
        for (int slot = 1; slot < kActive; ++slot) sum += activeSources_[slot][n] * activeGains_[slot][n];
        // If the minimum exceeds the maximum, the maximum wins: with bounds 0.8 and 0.2, a sum of
        // 0.5 becomes 0.8 and then 0.2.
        if constexpr (kClamped) sum = std::min(std::max(sum, clampMinimum_), clampMaximum_);
        out[n] = sum;
    }
    // The countdown uses the requested count, not the widened aligned range.
    countDown(count);
}

void Vx_DSP_4xChoice_to_1::announceIfChanged() {
    if (liveMask_ == announcedMask_) return;
    // Any mask other than kSignalActive is announced as static.
    announceActivity(0, liveMask_ == kSignalActive ? kSignalActive : kSignalStatic);
    announcedMask_ = liveMask_;
}

void Vx_DSP_4xChoice_to_1::countDown(int count) {
    // A live output keeps rendering and never reaches the countdown.
    if (liveMask_ == kSignalActive) return;
    countdown_ -= count;
    // Example: with a buffer length of 64 and render calls of 32 samples, the countdown goes 64,
    // 32, 0, so the module sleeps after the second call.
    if (countdown_ >= 1) return;
    // Every position of the circular output buffer now holds the final value.
    setRender(&Vx_ModuleBase::sleep);
    sleep(0, 0);
}
