// The attack-hold-decay gain stage: the rise through its three curves, the
// hold and decay back to silence and sleep, retriggering, the level switch,
// the second channel, and the status events of its outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "dsp/modulation/AD_Lev.h"
#include "support/midi_merge_tempo_harness.h"

namespace {

using Lev = Vx_DSP_AD_Lev;
using Harness = ModuleHarness<Lev>;

constexpr int kChunk = 256;  // 64-frame host blocks: one chunk per block at buffer position 0
constexpr int kBufferLength = 256;
// Times arrive in hundredths of a second: t lasts int(176400 x 0.01 x t + 1) samples.
constexpr float kTenMs = 1.0f;
constexpr int kTenMsSamples = 1765;
constexpr float kSignalA = 0.5f;
constexpr float kSignalB = -0.25f;

using Buffer = std::array<float, 512 + Vx_ModuleBase::kBufferPadding>;

// The signals a rig feeds: A always, B when asked for.
struct Signals {
    Signals() {
        a.fill(kSignalA);
        b.fill(kSignalB);
    }
    Buffer a{};
    Buffer b{};
};

std::unique_ptr<Harness> makeLev(Signals& signals, bool twoChannels = false) {
    const auto wire = [&signals, twoChannels](Lev& lev) {
        lev.setInput(Lev::kSignalAPort, signals.a.data());
        if (twoChannels) lev.setInput(Lev::kSignalBPort, signals.b.data());
    };
    return std::make_unique<Harness>(Harness::Options{.recordedOutputs = {0, 1}, .wire = wire});
}

void triggerAt(Harness& h, EngineTime time) {
    h.sendAt(time, Lev::kTriggerPort, 1, 1.0f);
    h.sendAt(time + 1, Lev::kTriggerPort, 0, 0.0f);
}

// Output `port` from the current time on, whole blocks, at least `samples` of them.
std::vector<float> capture(Harness& h, int samples, int port = 0) {
    std::vector<float> out;
    while (static_cast<int>(out.size()) < samples) {
        h.runBlock();
        const float* buffer = h.module().outputBuffer(port);
        out.insert(out.end(), buffer, buffer + kChunk);
    }
    return out;
}

TEST(AdLevTest, RisesThroughItsCurveAndHoldsTheSignal) {
    struct Case {
        int curve;
        float atHalf;  // curve(0.5)
    };
    const Case cases[] = {{Lev::kLinearCurve, 0.5f}, {Lev::kSquareCurve, 0.25f}, {Lev::kInvertedSquareCurve, 0.75f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.curve);
        Signals signals;
        auto h = makeLev(signals);
        h->send(Lev::kAttackPort, 0, kTenMs);
        h->send(Lev::kCurvePort, c.curve);
        triggerAt(*h, h->now() + 10);
        const std::vector<float> out = capture(*h, 20000);
        EXPECT_EQ(out[9], 0.0f);
        EXPECT_NEAR(out[10 + kTenMsSamples / 2], kSignalA * c.atHalf, 1e-3f);
        EXPECT_LT(out[10 + kTenMsSamples - 2], kSignalA);
        // At the peak the signal passes whole, and without a hold time it stays so.
        EXPECT_TRUE(std::all_of(out.begin() + 10 + kTenMsSamples, out.end(), [](float s) { return s == kSignalA; }));
    }
}

TEST(AdLevTest, DecaysAfterTheHoldThenFallsSilentAndSleeps) {
    Signals signals;
    auto h = makeLev(signals);
    h->send(Lev::kAttackPort, 0, 0.0f);
    h->send(Lev::kHoldPort, 0, kTenMs);
    h->send(Lev::kDecayPort, 0, 2.0f * kTenMs);
    triggerAt(*h, h->now() + 10);
    const std::vector<float> out = capture(*h, 8000);
    const std::size_t peak = 10;  // an attack of no time reaches the peak in one sample
    const std::size_t decay = peak + 1 + kTenMsSamples;
    const std::size_t end = decay + 2 * kTenMsSamples;
    EXPECT_EQ(out[peak], kSignalA);
    EXPECT_EQ(out[decay - 1], kSignalA);
    EXPECT_LT(out[decay], kSignalA);
    EXPECT_NEAR(out[decay + kTenMsSamples], kSignalA * 0.5f, 1e-3f);
    EXPECT_GT(out[end - 3], 0.0f);
    const auto silent = [](float s) { return s == 0.0f; };
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(end), out.end(), silent));
    // Moving from the trigger on, then static once silent.
    std::vector<int> tags;
    for (const ReceivedEvent& e : h->eventsOn(0)) tags.push_back(e.tag);
    EXPECT_EQ(tags.back(), kSignalStatic);
    EXPECT_NE(std::find(tags.begin(), tags.end(), kSignalActive), tags.end());
    h->runSamples(2 * kBufferLength);
    EXPECT_TRUE(h->asleep());
}

TEST(AdLevTest, ATriggerRestartsTheRiseFromZero) {
    Signals signals;
    auto h = makeLev(signals);
    h->send(Lev::kAttackPort, 0, kTenMs);
    triggerAt(*h, h->now() + 10);
    triggerAt(*h, h->now() + 3000);
    const std::vector<float> out = capture(*h, 6000);
    EXPECT_EQ(out[2999], kSignalA);
    EXPECT_LT(out[3000], 0.001f);
    EXPECT_NEAR(out[3000 + kTenMsSamples / 2], kSignalA * 0.5f, 1e-3f);
}

TEST(AdLevTest, ALevelOfZeroSilencesItAndIgnoresTriggers) {
    Signals signals;
    auto h = makeLev(signals);
    h->send(Lev::kAttackPort, 0, 0.0f);
    triggerAt(*h, h->now() + 10);
    h->sendAt(h->now() + 1000, Lev::kLevelPort, 0, 0.0f);
    triggerAt(*h, h->now() + 2000);
    const std::vector<float> out = capture(*h, 4000);
    EXPECT_EQ(out[999], kSignalA);
    EXPECT_TRUE(std::all_of(out.begin() + 1000, out.end(), [](float s) { return s == 0.0f; }));

    h->send(Lev::kLevelPort, 0, 0.5f);
    triggerAt(*h, h->now() + 10);
    EXPECT_EQ(capture(*h, kChunk)[20], kSignalA * 0.5f);  // the level also scales
}

TEST(AdLevTest, ASecondSignalGetsTheSameEnvelopeOnOutputOne) {
    Signals signals;
    auto h = makeLev(signals, true);
    h->send(Lev::kAttackPort, 0, kTenMs);
    h->send(Lev::kCurvePort, Lev::kSquareCurve);
    triggerAt(*h, h->now() + 10);
    std::vector<float> a;
    std::vector<float> b;
    for (int block = 0; block < 12; ++block) {
        h->runBlock();
        a.insert(a.end(), h->module().outputBuffer(0), h->module().outputBuffer(0) + kChunk);
        b.insert(b.end(), h->module().outputBuffer(1), h->module().outputBuffer(1) + kChunk);
    }
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_FLOAT_EQ(b[i], a[i] * (kSignalB / kSignalA)) << i;
    EXPECT_EQ(b.back(), kSignalB);
    EXPECT_FALSE(h->eventsOn(1).empty());  // output 1 tells its activity too
}

}  // namespace
