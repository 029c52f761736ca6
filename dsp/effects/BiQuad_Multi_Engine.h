// Runs up to five biquads in series on one audio channel, each fed with a
// coefficient stream from a Vx_DSP_BiQuad_Coeff. Bands that are inactive are
// skipped; with no active band, or with either enable switched off, the input
// is copied through unchanged.
//
// The filters run direct form I in double precision with a 1e-18 offset that
// keeps the history out of the denormal range; the output history is clamped
// to ±40 after every call so that a bad coefficient set cannot run away, and
// a band whose output stops being finite starts again from a cleared state.
// While the input holds one value and the coefficients are settled, the output
// is watched: once a whole buffer stays within 1e-10 of one value, that value
// is written as a constant for one more buffer length and the engine sleeps.
//
// Two engines next to each other in the graph that read the same coefficient
// streams are the two channels of one equaliser: while both filter a whole
// chunk with the same bands, the first runs both channels side by side (one
// per SIMD lane, the same operations per lane) and the second only takes
// what was rendered for it.
#pragma once

#include <array>
#include <cstdint>

#include "engine/module_base.h"

class Vx_DSP_BiQuad_Multi_Engine : public Vx_ModuleBase {
public:
    static constexpr int kBandCount = 5;
    static constexpr int kCoefficientCount = 5;

    enum InputPort : int {
        kAudioPort = 0,
        kPerSamplePort = 1,
        kOnPort = 2,  // 0: silence
        kEnableAPort = 3,  // 0 on either enable: pass-through
        kResetPort = 4,    // integer > 0 clears every band
        kEnableBPort = 5,
        kFirstBandPort = 9,  // band k: b0, b1, b2, a1, a2 on 9 + 10k .. 13 + 10k (tag on b0 = streaming)
        kBandActiveOffset = 5,  // band k: active flag on 14 + 10k
        kBandPortStride = 10,
    };

    static constexpr int coefficientPort(int band, int coefficient) {
        return kFirstBandPort + kBandPortStride * band + coefficient;
    }
    static constexpr int bandActivePort(int band) { return coefficientPort(band, kBandActiveOffset); }

    Vx_DSP_BiQuad_Multi_Engine(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void park() override;
    void clear() override;
    void handleEvent(const Vx_Event& event, int position) override;
    // The engine whose channel this one renders alongside its own, if any.
    const Vx_DSP_BiQuad_Multi_Engine* secondChannel() const { return partner_; }

private:
    static constexpr int kUndetermined = -1;

    struct Band {
        bool streams = false;
        bool active = false;
        float x1 = 0.0f, x2 = 0.0f;
        double y1 = 0.0, y2 = 0.0;
        void clearState() { x1 = x2 = 0.0f, y1 = y2 = 0.0; }
    };
    struct Coefficients {
        double b0, b1, b2, a1, a2;
    };

    bool applyEvent(const Vx_Event& event, int position);
    bool applyBandEvent(const Vx_Event& event);
    void chooseRoutine();
    void clearBands();
    bool runs(int band) const;
    const float* audio() const;
    void tell(int activity);
    void countDown(int position, int count);

    void renderChain(int position, int count);
    void filter(int position, int count);
    void renderPass(int position, int count);
    void renderConstant(int position, int count);
    void renderSilence(int position, int count);

    Coefficients coefficientsAt(int band, int index) const;
    void runBand(int band, const float* in, float* out, int position, int count);
    int runningBands(std::array<int, kBandCount>& running) const;
    bool runBandsTogether(const float* in, float* out, int position, int count);
    template <int kBands>
    bool runTogether(const std::array<int, kBandCount>& running, const float* in, float* out, int position, int count);
    void settleIfConstant(int position);

    bool leadsPair(const Vx_DSP_BiQuad_Multi_Engine& next) const;
    Vx_DSP_BiQuad_Multi_Engine* findPartner() const;
    Vx_DSP_BiQuad_Multi_Engine* readyPartner(int count) const;
    int takePairedSamples(int count);
    bool runPaired(int position, int count);
    template <int kBands>
    bool runPairTogether(Vx_DSP_BiQuad_Multi_Engine& second, const std::array<int, kBandCount>& running,
                         int position, int count);

    const bool inVoiceBlock_;
    // The second channel this engine renders alongside its own (null: none).
    Vx_DSP_BiQuad_Multi_Engine* partner_ = nullptr;
    // The stretch the first channel rendered for this one: from pairedStart_, pairedCount_ samples.
    EngineTime pairedStart_ = 0;
    int pairedCount_ = 0;
    std::array<Band, kBandCount> bands_{};
    bool on_ = true;
    bool enableA_ = true;
    bool enableB_ = true;
    bool perSample_ = false;
    bool inputStreams_ = false;
    float heldInput_ = 0.0f;  // 1.0 while the input streams
    bool settleCandidate_ = false;  // the output can only settle if nothing that feeds it moves
    int toldActivity_ = kUndetermined;
    float settled_ = 0.0f;
    int countdown_ = 0;
};
