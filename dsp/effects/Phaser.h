// One channel of the phaser: a feedback comb whose short interpolated delay is
// swept by the effect LFO around a centre value. "Type 1" feeds the delayed
// signal back with a positive sign, "Type 2" with a negative one, which moves
// the peaks of the comb to where the notches were.
//
// The delay line is allocated once, at construction, for the engine's rate;
// switching the effect off keeps it and switching on again starts from a
// cleared line, so the audio thread never touches the allocator. While off
// (with the netlist's off mode set) the input is copied straight through.
// Once a silent static input has left nothing but zeros in the line the
// module announces a static output, writes zeros for one buffer and sleeps.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/engine.h"
#include "engine/module_base.h"

class Vx_DSP_Phaser : public Vx_ModuleBase {
public:
    enum InputPort : int {
        kAudioPort = 0,       // status tag tells whether it streams
        kLfoPort = 1,         // per sample, -0.5..0.5
        kSweepPort = 2,       // buffer, 0..1, read once per render call
        kCentrePort = 3,      // buffer, -0.5..0.5, read once per render call
        kResonancePort = 4,   // event float 0.2..0.99
        kModePort = 5,        // event integer: 1 "Type 1", 2 "Type 2"
        kOnPort = 9,          // event integer
        kBypassPort = 19,     // event integer
        kOffModePort = 20,    // event integer, non-zero: pass through while off
    };

    Vx_DSP_Phaser(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void suspend() override;
    void clear() override;
    void handleEvent(const Vx_Event& event, int position) override;

    // Delay line length for an internal rate: 2048, doubled above 48 kHz, 96 kHz and 192 kHz.
    static int lineLengthFor(int internalRate);
    int lineLength() const { return lineLength_; }

private:
    enum Activity : int { kUndetermined = -1, kStatic = 0, kActive = 1 };
    enum Mode : int { kModeOff = 0, kModeType1 = 1, kModeType2 = 2 };

    // Returns false when the event changes nothing that decides the routine.
    bool applyEvent(const Vx_Event& event, int position);
    void chooseRoutine();
    void clearLine();
    void setOutputActivity(int activity);
    const float* signal(int port) const;

    template <int kSign>
    void renderComb(int position, int count);
    int combFourAtATime(const float* lfo, const float* in, float* out, int count, float depth, float offset,
                        float feedback, uint32_t& head);
    void recoverIfNonFinite(float* out, int count);
    void watchForSilence(const float* out, int count);
    void renderPassThrough(int position, int count);
    void renderSilence(int position, int count);
    void countDownToSleep(int count);

    std::unique_ptr<float[]> line_;
    int lineLength_;
    uint32_t mask_;
    uint32_t write_ = 0;
    float scale_;      // c0: the largest centre or sweep offset, in samples
    float maxDelay_;   // keeps the read and its neighbour inside the line

    float resonance_ = 0.5f;
    int mode_ = kModeOff;
    int on_ = 1;
    int bypass_ = 0;
    int offMode_ = 0;
    int inputTag_ = 0;
    float heldInput_ = 0.0f;
    int outputTag_ = kUndetermined;
    int countdown_ = 0;
    // Where each sample of the chunk reads: whole samples and the fraction between them.
    std::array<int32_t, Vx_Engine::kMaxChunk> whole_{};
    std::array<float, Vx_Engine::kMaxChunk> fraction_{};
    int quietRun_ = 0;  // consecutive zero outputs while the input is silent
    bool silentInput_ = false;
};
