// The parameter smoother: up to 48 independent values, each mapped (scale and
// offset, exponential, or Hz to pitch value) and ramped linearly to its new
// target over a common ramp length, so that control changes never click.
#pragma once

#include <array>
#include <cstdint>

#include "engine/module_base.h"

class Vx_DSP_GUItoV_Glide_Multi : public Vx_ModuleBase {
public:
    static constexpr int kChannelCount = 48;
    enum InputPort : int {
        kRampTimePort = 49,  // tenths of ms
        kScaleAPort = 50,
        kOffsetPort = 51,
        kScaleBPort = 52,
        kExponentialPort = 59,
        kEnablePort = 60,
        kHzToPitchPort = 61,  // connecting it selects the Hz-to-pitch mapping
    };
    // Every event on these ports re-maps all channels.
    static constexpr int kFirstSharedPort = kRampTimePort;
    static constexpr int kLastSharedPort = kEnablePort;

    Vx_DSP_GUItoV_Glide_Multi(Vx_Engine& engine, bool inVoiceBlock);

    void setInput(int port, float* pointer) override;
    void start() override;
    void handleEvent(const Vx_Event& event, int position) override;

private:
    struct Channel {
        bool exists = false;
        bool changed = false;  // the raw value changed since the last span
        bool streaming = false;
        bool announcedActive = false;
        float raw = 0.0f;
        double target = 0.0;
        double current = 0.0;
        double step = 0.0;
        int64_t remaining = -1;  // samples still to write; below 0 the buffer already holds the target
        EngineTime stopTime = 0;
    };

    void renderChannels(int position, int count);
    void retarget(Channel& channel, EngineTime now, bool jumping);
    void announce(int port, Channel& channel, EngineTime now);
    void writeSpan(Channel& channel, float* out, int count);
    bool mapValue(double value, double& mapped) const;
    void setRampTime(float tenthsOfMs);
    void handleSharedEvent(const Vx_Event& event);

    std::array<Channel, kChannelCount> channels_{};
    int64_t rampLength_;    // N, samples
    int64_t minimumHold_;   // samples a stream stays announced at least (100 ms)
    int64_t releaseDelay_;  // samples from a ramp's start to its static announcement
    double scaleA_ = 1.0;
    double scaleB_ = 1.0;
    double scaleProduct_ = 1.0;
    double offset_ = 0.0;
    double enable_ = 1.0;
    bool exponential_ = false;
    bool hzToPitch_ = false;
    bool remapAll_ = false;
};
