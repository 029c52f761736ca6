// The voice filter: nineteen responses built from five kernels (a direct-form
// biquad, a state-variable filter, a four-pole "MiniA" filter, a ladder and a
// resonant pair) and a pass-through, all tuned by one coefficient generator.
//
// Coefficients are designed per buffer position while a control input
// streams, so audio-rate cutoff modulation is followed sample by sample; when
// the controls stop, a recompute budget of one buffer length makes sure every
// position has been rewritten once before the generator stops running.
// Connecting the right input makes the instance stereo (same coefficients,
// own state). Up to eight identical sections run in cascade.
//
// Once its input is idle at zero and its output has stayed within 1e-6 over a
// whole buffer, the filter writes zeros for one more buffer length, announces
// a static output and sleeps until its next event.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/filters/filter_design.h"
#include "engine/module_base.h"

class Vx_DSP_Multi_Filter : public Vx_ModuleBase {
public:
    static constexpr int kMaxSections = 8;
    static constexpr int kMaxBufferLength = 512;  // the engine's largest chunk and buffer

    enum InputPort : int {
        kLeftPort = 0,  // audio; the status tag tells whether it streams
        kRightPort = 1,  // audio; connecting it makes the instance stereo
        kCutoffPort = 2,  // pitch scale per sample
        kResonancePort = 3,
        kAuxiliaryPort = 4,
        kTypePort = 5,       // event integer: type code (Vx_FilterCode)
        kSlopePort = 6,      // event integer b: b + 1 sections, slope factor ((10 - b) / 10)^2
        kFrequencyModePort = 7,
        kPerSamplePort = 8,  // non-zero: a coefficient set per buffer position
        kEnableAPort = 9,
        kOnPort = 10,     // 0: pass-through
        kResetPort = 11,  // integer > 0 clears the state
        kEnableBPort = 19,
        kSwapPort = 20,       // stereo only: exchanges the two outputs
        kKeepAwakePort = 29,  // event tag non-zero: never sleep
    };

    Vx_DSP_Multi_Filter(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void suspend() override;
    void clear() override;
    void park() override;
    void setInput(int port, float* pointer) override;
    void handleEvent(const Vx_Event& event, int position) override;
    // The voices' copies run side by side, one per lane (see the bank's notes).
    std::unique_ptr<Vx_ModuleBank> makeBank(std::span<Vx_ModuleBase* const> copies) override;

    // State of one section of one channel; each kernel uses its own fields.
    struct SectionState {
        double y1 = 0.0, y2 = 0.0;  // biquad output history
        std::array<float, 5> s{};   // biquad x1, x2; state-variable low, band; ladder u, y1..y4; ...
    };
    // Kernel settings fixed for one render call.
    struct KernelControls {
        float damping;   // state-variable: 1 - r s
        float feedback;  // MiniA: 4.5 r s
    };

private:
    friend struct Vx_DSP_Multi_Filter_Routines;
    using Routine = void (Vx_DSP_Multi_Filter::*)(int, int);
    enum Activity : int { kUndetermined = -1, kStatic = 0, kActive = 1 };
    enum Control : int { kCutoff, kResonance, kAuxiliary, kControlCount };

    // Returns false when the event changes nothing that decides the routine.
    bool applyEvent(const Vx_Event& event, int position);
    void touch();
    void requestClear() { clearPending_ = true; }
    void clearState();
    void chooseRoutine();
    Routine kernelRoutine() const;
    void setOutputActivity(int activity);

    void prologue(int position, int count);
    template <class Kernel, bool kPerPosition>
    void renderKernel(int position, int count);
    template <class Kernel, bool kPerPosition>
    void runChannel(int channel, int position, int count, const KernelControls& controls);
    void recoverIfDiverged(int channel, int position, int count);
    void checkForSilence(int position);
    void renderPassThrough(int position, int count);
    void renderSilence(int position, int count);
    void renderSleep(int position, int count);
    void countDownToSleep(int count);

    const float* signal(int port) const;
    int channels() const { return stereo_ ? 2 : 1; }

    std::array<std::array<SectionState, kMaxSections>, 2> state_{};
    std::array<std::array<float, kMaxBufferLength + kBufferPadding>, Vx_FilterCoefficients::kCount> coefficients_{};
    std::array<float*, 2> outputs_{};  // [channel]; the swap port exchanges them

    int typeCode_ = kFilterBypass;
    int sections_ = 1;
    float slope_ = 1.0f;
    int frequencyMode_ = 1;
    int perSample_ = 1;
    std::array<int, kControlCount> streaming_{};
    bool streamingAny_ = false;
    int budget_ = 0;
    bool clearPending_ = false;
    int enableA_ = 1;
    int enableB_ = 0;
    int on_ = 1;
    bool stereo_ = false;
    bool swapped_ = false;
    bool keepAwake_ = false;
    int inputTag_ = 0;
    float heldInput_ = 0.0f;
    int outputTag_ = kUndetermined;
    int countdown_ = 0;
    bool silentInput_ = false;
};
