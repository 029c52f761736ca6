// A multi-tap modulated delay: one circular line, up to three taps, each read
// at a fixed offset plus a per-sample modulation (depth times an LFO around its
// mid-point), with linear interpolation between neighbouring samples. Tap 1 can
// be fed back into the line. The chorus uses two LFO-swept taps with feedback;
// the reverb uses it as a two-tap pre-delay with a slight wobble.
//
// The line is allocated once, at construction, for the largest line-size index
// at the engine's rate; the index only chooses how much of it is in use (the
// mask). Memory beyond the part in use is never written, so it costs no
// resident pages. Switching the module off, or on again, starts from a cleared
// line, so a bypassed or re-enabled module never reads stale or freed memory
// and the audio thread never touches the allocator. Once the input is silent
// and the taps have stayed below -120 dBFS for a whole line, it sleeps until
// the input streams again.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "dsp/effects/tail_watch.h"
#include "engine/engine.h"
#include "engine/module_base.h"

class Vx_DSP_Chorus3v : public Vx_ModuleBase {
public:
    static constexpr int kMaxTaps = 3;
    static constexpr int kLargestLineIndex = 0;
    static constexpr int kSmallestLineIndex = 11;
    static constexpr int kDefaultLineIndex = 4;

    enum InputPort : int {
        kAudioPort = 0,           // buffer; status tag tells whether it streams
        kOffsetPort = 1,          // 1..3: event float per tap, in time units
        kModulationPort = 6,      // 6..8: buffer per tap, -0.5..0.5
        kDepthPort = 14,          // buffer; 1 = 10 ms of sweep
        kFeedbackPort = 15,       // event float, tap 1 back into the line
        kFeedbackModePort = 16,   // event integer; only mode 0 exists
        kTimeUnitsPort = 17,      // event integer: non-zero 10 ms per unit, 0 ten seconds per unit
        kEnablePort = 18,         // buffer with status events, or event float
        kTapCountPort = 19,       // event integer 1..3
        kBypassPort = 29,         // event integer, non-zero bypasses
        kLineSizePort = 30,       // event integer 0..11: 2^(19 - index) samples at 48 kHz
        kBaseDelayPort = 31,      // event float, time units of 10 ms
        kClearPort = 32,          // event integer > 0 clears the line
        kInverseBypassPort = 33,  // event integer, 0 bypasses
    };

    Vx_DSP_Chorus3v(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void clear() override;
    void handleEvent(const Vx_Event& event, int position) override;

    // Samples of the line for a line-size index at an internal rate: doubled above 48, 96 and 192 kHz.
    static int lineLengthFor(int lineIndex, int internalRate);
    int lineLength() const { return lineLength_; }

private:
    using Routine = void (Vx_DSP_Chorus3v::*)(int, int);

    void applyEvent(const Vx_Event& event, int position);
    void setEnabled(bool enabled);
    void setBypass(bool bypass);
    void setLineIndex(int index);
    void setBaseDelay(double units);
    void updateOffsets();
    void chooseRoutine();
    bool inputSilent() const;
    static Routine tapRoutine(int taps, bool feedback);
    void clearLine();
    const float* signal(int port) const;
    float heldValue(const Vx_Event& event, int position) const;
    void refreshOutputTags(int usedTaps, int position);
    void zeroAllButThisChunk(int tap, int position);

    template <int kTaps, bool kFeedback>
    void renderTaps(int position, int count);
    template <int kTaps>
    bool renderTapsAfterWriting(int position, int count);
    template <int kTaps>
    bool renderFedBackInFours(int position, int count);
    template <bool kShallowest>
    uint32_t locateReads(const float* sweep, const float* depth, int count, float* fraction, uint32_t* whole,
                         uint32_t* shallowest) const;
    static float readTap(const float* line, uint32_t mask, uint32_t write, uint32_t offset, const uint32_t* whole,
                         float* out, int count);
    void finishTaps(int position, int count, int taps);
    static float writeBackwards(const float* in, float* last, int count);
    void recoverFromNonFinite(int position, int count, int taps);
    void renderPassThrough(int position, int count);
    void renderSilence(int position, int count);

    std::unique_ptr<float[]> line_;
    int capacity_;  // samples allocated: the largest line-size index at this rate
    int lineLength_;
    uint32_t mask_;
    uint32_t write_ = 0;
    float depthScale_;       // fs * 0.01: samples per unit of depth
    float maxModulation_;    // keeps the float-to-integer conversion of a sweep defined
    double timeScale_;       // samples per offset unit
    uint32_t base_ = 0;      // B, samples
    std::array<double, kMaxTaps> offsetUnits_{};
    std::array<uint32_t, kMaxTaps> offsets_{};
    std::array<int, kMaxTaps> outputTags_{-1, -1, -1};  // -1: not announced yet

    float feedback_ = 0.0f;
    float heldDepth_ = 0.0f;  // 1 while the depth streams, else its static value
    int taps_ = 1;
    int lineIndex_ = kDefaultLineIndex;
    bool enabled_ = true;
    bool bypass_ = false;
    int countdown_ = 0;
    // The audio input as its status events tell it; silent only once it said so.
    bool inputHeard_ = false;
    bool inputLive_ = false;
    float heldInput_ = 0.0f;
    bool quiet_ = false;  // the line has died away while the input is silent
    Vx_TailWatch tail_;
    // Whole samples behind each tap's offset, per sample of the chunk being rendered.
    std::array<std::array<uint32_t, Vx_Engine::kMaxChunk>, kMaxTaps> readAt_{};
};
