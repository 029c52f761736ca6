#include "dsp/modulation/XMixVol.h"

#include "engine/engine.h"

namespace {

// One side of the mix: A or B with its weight and, unless it gets none, the volume.
struct Side {
    bool silent;  // some factor is a static zero: the side stays zero
    bool live;    // some factor changes from sample to sample
    float gain;   // weight times volume, while both are static
    bool streams() const { return live && !silent; }
    float staticTerm(const Vx_HeldInput& input) const { return silent ? 0.0f : input.value * gain; }
};

// `volume` is null for a side the volume does not reach; `heldVolume` is its static value, squared if need be.
Side mixSide(const Vx_HeldInput& signal, float weight, const Vx_HeldInput& position, const Vx_HeldInput* volume,
             float heldVolume) {
    const bool volumeZero = volume != nullptr && !volume->live && heldVolume == 0.0f;
    const bool volumeLive = volume != nullptr && volume->live;
    return {signal.staticZero() || (!position.live && weight == 0.0f) || volumeZero,
            signal.live || position.live || volumeLive, weight * (volume != nullptr ? heldVolume : 1.0f)};
}

}  // namespace

Vx_DSP_XMixVol::Vx_DSP_XMixVol(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_LevelStage(engine, inVoiceBlock,
                    {signalPortMask({kAPort, kBPort, kPositionPort, kVolumePort}), 1, kEnablePort, kNoPort, kNoPort,
                     0.0f, 0.0f}) {}

bool Vx_DSP_XMixVol::applyControl(const Vx_Event& event) {
    switch (event.port) {
        case kLawPort:
            if (crossfade::isLaw(event.integer)) law_ = static_cast<crossfade::Law>(event.integer);
            return true;
        case kSquarePort:
            squared_ = event.integer != 0;
            return true;
        case kVolumeOnBPort:
            volumeOnB_ = event.integer != 0;
            return true;
        default:
            return false;
    }
}

float Vx_DSP_XMixVol::heldVolume() const {
    const float volume = held(kVolumePort).value;
    return squared_ ? volume * volume : volume;
}

void Vx_DSP_XMixVol::chooseRenderer() {
    const Vx_HeldInput& a = held(kAPort);
    const Vx_HeldInput& b = held(kBPort);
    const Vx_HeldInput& position = held(kPositionPort);
    const Vx_HeldInput& volume = held(kVolumePort);
    // The static weights; they only count while the position is static.
    const crossfade::Weights w = crossfade::weights(law_, position.value + crossfade::kCentre);
    const Side sideA = mixSide(a, w.a, position, volumeOnB_ ? nullptr : &volume, heldVolume());
    const Side sideB = mixSide(b, w.b, position, &volume, heldVolume());
    if (sideA.silent && sideB.silent) {
        holdConstant(0.0f);
    } else if (!sideA.streams() && !sideB.streams()) {
        holdConstant(sideA.staticTerm(a) + sideB.staticTerm(b));
    } else if (!position.live && !volume.live) {
        // A silent side is not read at all: a live input under a zero weight may hold anything.
        fixedA_ = sideA.silent ? silence() : samples(kAPort);
        fixedB_ = sideB.silent ? silence() : samples(kBPort);
        gainA_ = sideA.silent ? 0.0f : sideA.gain;
        gainB_ = sideB.silent ? 0.0f : sideB.gain;
        goLive(&Vx_DSP_XMixVol::renderFixedWeights);
    } else {
        goLive(liveRenderer(law_, squared_, volumeOnB_));
    }
}

Vx_DSP_XMixVol::Renderer Vx_DSP_XMixVol::liveRenderer(crossfade::Law law, bool squared, bool volumeOnB) {
    using crossfade::kCurved;
    using crossfade::kLinear;
    static constexpr Renderer kRenderers[2][2][2] = {
        // [law][squared][volume on B]
        {{&Vx_DSP_XMixVol::renderLive<kLinear, false, false>, &Vx_DSP_XMixVol::renderLive<kLinear, false, true>},
         {&Vx_DSP_XMixVol::renderLive<kLinear, true, false>, &Vx_DSP_XMixVol::renderLive<kLinear, true, true>}},
        {{&Vx_DSP_XMixVol::renderLive<kCurved, false, false>, &Vx_DSP_XMixVol::renderLive<kCurved, false, true>},
         {&Vx_DSP_XMixVol::renderLive<kCurved, true, false>, &Vx_DSP_XMixVol::renderLive<kCurved, true, true>}},
    };
    return kRenderers[law == kCurved ? 1 : 0][squared ? 1 : 0][volumeOnB ? 1 : 0];
}

// The mix keeps no state from sample to sample, so a chunk nobody reads can
// simply be left out, and rendered later within the same chunk if a reader
// starts. Sources that skipped while this module did are caught up first.
bool Vx_DSP_XMixVol::skippedUnread(int position, int count) {
    if (position == engine().position() && count == engine().chunkLength() && readersAsleep()) {
        skipping_ = true;
        owedClock_ = cursor();
        owedPosition_ = position;
        owedCount_ = count;
        return true;
    }
    owedCount_ = 0;
    if (skipping_) {
        skipping_ = false;
        catchUpSources();
    }
    return false;
}

void Vx_DSP_XMixVol::catchUp() {
    if (owedCount_ == 0 || owedClock_ != engine().clock()) return;
    const int count = owedCount_;
    owedCount_ = 0;
    skipping_ = false;
    catchUpSources();
    (this->*renderRoutine())(owedPosition_, count);
}

template <crossfade::Law kLaw, bool kSquared, bool kVolumeOnB>
void Vx_DSP_XMixVol::renderLive(int position, int count) {
    announceLive();
    if (skippedUnread(position, count)) return;
    const float* a = samples(kAPort);
    const float* b = samples(kBPort);
    const float* x = samples(kPositionPort);
    const float* v = samples(kVolumePort);
    float* out = outputBuffer(0);
    for (int n = position, end = position + count; n < end; ++n) {
        const crossfade::Weights w = crossfade::weights<kLaw>(x[n] + crossfade::kCentre);
        float volume = v[n];
        if constexpr (kSquared) volume *= volume;
        float mixed = 0.0f;
        if constexpr (kVolumeOnB) {
            mixed = a[n] * w.a + b[n] * w.b * volume;
        } else {
            mixed = (a[n] * w.a + b[n] * w.b) * volume;
        }
        out[n] = dropNaN(mixed);
    }
}

void Vx_DSP_XMixVol::renderFixedWeights(int position, int count) {
    announceLive();
    if (skippedUnread(position, count)) return;
    const float* a = fixedA_;
    const float* b = fixedB_;
    const float gainA = gainA_;
    const float gainB = gainB_;
    float* out = outputBuffer(0);
    for (int n = position, end = position + count; n < end; ++n) out[n] = dropNaN(a[n] * gainA + b[n] * gainB);
}
