// Per-voice product logic: scales the "Card" drift amounts by this voice's
// row of the drift table, so that every voice of a chord or unison stack is
// detuned and varied a little differently, and turns each note's velocity
// into amplifier, cutoff and pulse-width offsets.
#pragma once

#include <array>

#include "engine/module_base.h"

class Vx_DSP_Orvalis_Poly : public Vx_ModuleBase {
public:
    enum InputPort : int {
        kUnison = 1,  // "Unison": 1 means none
        kCardDetune = 2,
        kCardPulse = 3,
        kCardVca = 4,
        kCardFilter = 5,
        kCardFlexi = 6,
        kOscBSync = 10,
        kVelocity = 14,  // 0 ... 1, from the voice allocator at note-on
        kVelToAmp = 15,
        kVelToCutoff = 16,
    };
    enum OutputPort : int {
        kDetuneA = 0,
        kDetuneB = 1,  // 0 while oscillator B is synced
        kPulse = 2,
        kVca = 3,
        kFilter = 4,
        kFlexiA = 5,  // a factor around 1
        kFlexiB = 6,  // 1 while oscillator B is synced
        kVelocityAmp = 9,
        kVelocityCutoff = 10,
        kPulseOffsetA = 11,
        kPulseOffsetB = 12,
    };
    static constexpr int kVoiceRows = 8;
    static constexpr int kDriftColumns = 5;

    Vx_DSP_Orvalis_Poly(Vx_Engine& engine, bool inVoiceBlock);

    void start() override;
    void handleEvent(const Vx_Event& event, int position) override;

private:
    enum Column : int { kDetuneColumn = 0, kPulseColumn, kVcaColumn, kFilterColumn, kFlexiColumn };

    void setAmount(int port, float value);
    void emitChanges(int position, int count);
    void emitDrifts();
    void emitVelocityOffsets();
    void send(int outPort, float value);

    int voice_ = 0;
    bool unison_ = false;
    bool oscBSynced_ = false;
    std::array<float, kDriftColumns> amounts_{};  // the five "Card" amounts, by column
    float velocity_ = 0.0f;
    float velToAmp_ = 0.0f;
    float velToCutoff_ = 0.0f;
    bool driftsChanged_ = false;
    bool velocityPending_ = false;
};
