// Selects one of 64 candidate values, quantises it to a step and scales it:
// r = trunc(v / step) x step x scale + offset, emitted on output 0 whenever
// the selection, a setting or the selected candidate changes. The sequencers
// use it to pick the current step of a sequence, rounded to semitones.
//
// Ports: 0 selected index, 1 scale, 2 offset (both in display units: event
// value x 10), 3 enable (off: the offset alone goes out), 4 step, 5 semitone
// step (an event or a mere connection sets step = 1/12), 6 change-only (a
// selected candidate that arrives unchanged emits nothing), 9...72 candidates.
#pragma once

#include <array>
#include <cstdint>

#include "engine/module_base.h"

class Vx_DSP_Float_Converter_Switch : public Vx_ModuleBase {
public:
    static constexpr int kCandidates = 64;

    Vx_DSP_Float_Converter_Switch(Vx_Engine& engine, bool inVoiceBlock);

    void setInput(int port, float* pointer) override;
    void handleEvent(const Vx_Event& event, int position) override;
    void start() override;

private:
    enum Port {
        kSelectPort = 0,
        kScalePort = 1,
        kOffsetPort = 2,
        kEnablePort = 3,
        kStepPort = 4,
        kSemitoneStepPort = 5,
        kChangeOnlyPort = 6,
        kFirstCandidatePort = 9,
        kEndCandidatePort = kFirstCandidatePort + kCandidates,
    };
    static constexpr int kNoSelection = -1;

    // True when the new value of candidate `index` has to reach the output.
    bool storeCandidate(int index, float value);
    void armOutput();
    void computeAndEmit(int position, int count);
    void emitOffset(int position, int count);
    void emitAndSleep(float result, int position, int count);

    std::array<float, kCandidates> candidates_{};
    float scale_ = 1.0f;
    float offset_ = 0.0f;
    float step_ = 0.0f;
    int selected_ = kNoSelection;  // always kNoSelection or a valid candidate index
    int32_t enable_ = -1;
    int32_t changeOnly_ = 0;
};
