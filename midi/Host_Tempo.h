// The host's tempo and transport as events: once per host block it asks the
// host and emits the tempo when it changed (in tenths, with seconds per beat
// and beats per second) and the transport-playing flag when it changed. It
// never sleeps. A tempo the host reports as 0, negative or not a number is
// refused and the last good one stays (120 BPM before any).
#pragma once

#include <cstdint>
#include <limits>

#include "engine/module_base.h"

class Vx_DSP_Host_Tempo : public Vx_ModuleBase {
public:
    enum OutputPort : int {
        kTransportOut = 0,       // playing: integer 10, value 1.0; stopped: 0, 0
        kTempoOut = 1,           // integer BPM truncated, value BPM / 10
        kSecondsPerBeatOut = 4,
        kBeatsPerSecondOut = 5,
    };

    static constexpr double kDefaultTempo = 120.0;

    Vx_DSP_Host_Tempo(Vx_Engine& engine, bool inVoiceBlock);

    // Both forget the transport flag, so it is sent again.
    void start() override;
    void suspend() override;

private:
    static constexpr int kTransportUnknown = -1;
    static constexpr EngineTime kNoBlockPolled = std::numeric_limits<EngineTime>::max();

    void followHost(int position, int count);
    void followTempo(double reported);
    void followTransport(bool playing);

    double lastGoodTempo_ = kDefaultTempo;
    double emittedTempo_ = 0.0;  // 0: none emitted yet
    int emittedPlaying_ = kTransportUnknown;
    EngineTime polledBlock_ = kNoBlockPolled;  // block start clock of the last question to the host
};
