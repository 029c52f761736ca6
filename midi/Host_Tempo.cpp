#include "midi/Host_Tempo.h"

#include <cmath>

#include "engine/engine.h"

namespace {

constexpr int32_t kPlayingInteger = 10;

// A tempo the engine can compute with: positive, and finite in every form it is emitted in.
bool usableTempo(double bpm) {
    if (!std::isfinite(bpm) || bpm <= 0.0) return false;
    const double tenths = bpm * 0.1;
    return std::isfinite(static_cast<float>(tenths)) && std::isfinite(static_cast<float>(6.0 / tenths));
}

int32_t truncatedBpm(double bpm) {
    constexpr double kLargest = static_cast<double>(std::numeric_limits<int32_t>::max());
    return bpm >= kLargest ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(bpm);
}

}  // namespace

Vx_DSP_Host_Tempo::Vx_DSP_Host_Tempo(Vx_Engine& engine, bool inVoiceBlock) : Vx_ModuleBase(engine, inVoiceBlock) {
    setRender(&Vx_DSP_Host_Tempo::followHost);
}

void Vx_DSP_Host_Tempo::start() {
    emittedPlaying_ = kTransportUnknown;
    polledBlock_ = kNoBlockPolled;
    setRender(&Vx_DSP_Host_Tempo::followHost);
}

void Vx_DSP_Host_Tempo::suspend() {
    emittedPlaying_ = kTransportUnknown;
    // The engine clock starts again after a suspend; the next block must ask again.
    polledBlock_ = kNoBlockPolled;
}

void Vx_DSP_Host_Tempo::followHost(int /*position*/, int /*count*/) {
    // One question per host block, however many chunks the block has.
    const EngineTime block = engine().blockStartClock();
    if (block == polledBlock_) return;
    polledBlock_ = block;
    Vx_HostTransport transport;
    if (!engine().client().hostTransport(transport)) return;
    followTempo(transport.tempoValid ? transport.tempo : 0.0);
    followTransport(transport.playing);
}

void Vx_DSP_Host_Tempo::followTempo(double reported) {
    if (usableTempo(reported)) lastGoodTempo_ = reported;
    const double bpm = lastGoodTempo_;
    if (bpm == emittedTempo_) return;
    emittedTempo_ = bpm;
    const double tenths = bpm * 0.1;
    emit(cursor(), kTempoOut, 0, truncatedBpm(bpm), static_cast<float>(tenths), nullptr);
    emit(cursor(), kSecondsPerBeatOut, 0, 0, static_cast<float>(6.0 / tenths), nullptr);
    emit(cursor(), kBeatsPerSecondOut, 0, 0, static_cast<float>(tenths / 6.0), nullptr);
}

void Vx_DSP_Host_Tempo::followTransport(bool playing) {
    if (static_cast<int>(playing) == emittedPlaying_) return;
    emittedPlaying_ = static_cast<int>(playing);
    emit(cursor(), kTransportOut, 0, playing ? kPlayingInteger : 0, playing ? 1.0f : 0.0f, nullptr);
}
