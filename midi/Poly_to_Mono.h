// The voice sum: adds every sounding voice's left and right output into the
// stereo signal of the effects chain, and fades a stolen voice out over 10 ms
// before the allocator restarts it with its new note.
#pragma once

#include <array>

#include "engine/module_base.h"

class Vx_DSP_Midi_to_Poly_Gen2;

class Vx_DSP_Poly_to_Mono : public Vx_ModuleBase {
public:
    static constexpr int kChannels = 2;
    static constexpr int kMaxVoices = 8;

    Vx_DSP_Poly_to_Mono(Vx_Engine& engine, bool inVoiceBlock);

    void connectVoices(Vx_ModuleBase& allocator, int sourceIndex, int voiceCount, int stride, int sourcePort,
                       int targetPort) override;
    void start() override;

private:
    void sumVoices(int position, int count);
    void beginPendingFades();
    bool sumSteadyVoices(int position, int count);
    static void addInto(float* out, const float* in, int count);
    void mixVoice(int voice, int position, int count, bool first);
    void advanceFade(int voice, int count);
    void writeSilence(int position, int count);
    void writeZeros(int position, int count);
    bool voiceIsFinite(int voice, int position, int count) const;
    void announce(SignalActivity activity);

    Vx_DSP_Midi_to_Poly_Gen2* allocator_ = nullptr;
    int voiceCount_ = 0;
    std::array<std::array<const float*, kMaxVoices>, kChannels> voiceOutputs_{};
    std::array<float, kMaxVoices> fadeGain_{};
    std::array<int, kMaxVoices> fadeCountdown_{};
    int fadeLength_ = 220;
    float fadeStep_ = 1.0f / 220.0f;
    int silentSamples_ = 0;   // zeros still to write after the last voice stopped
    int announced_ = -1;      // activity last announced on both outputs
};
