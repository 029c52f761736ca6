// The equaliser engine fed by a coefficient module, as the synth wires them:
// measured responses of the bands and the tone low-pass, pass-through when
// the section is off or flat, settling into a constant and sleeping, and
// recovery from samples that are not finite.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/effects/BiQuad_Coeff.h"
#include "dsp/effects/BiQuad_Multi_Engine.h"
#include "dsp/wide_path.h"
#include "support/engine_rig.h"
#include "support/probe_module.h"

namespace {

using Coeff = Vx_DSP_BiQuad_Coeff;
using Eq = Vx_DSP_BiQuad_Multi_Engine;
// One block as rendered by the rig, the length every buffer comparison below covers.
constexpr int kBuffer = EngineRig::kChunk;

// Audio on output 0; frequency, width and gain controls on 1, 2, 3; a second
// audio channel on 4.
class Source : public Vx_ModuleBase {
public:
    static constexpr int kSecondAudio = 4;
    Source(Vx_Engine& engine, bool inVoiceBlock) : Vx_ModuleBase(engine, inVoiceBlock) {
        // Ports 0 to kSecondAudio are all allocated, so all five outputs exist before any
        // connection is made.
        for (int port = 0; port <= kSecondAudio; ++port) allocateOutput(port);
        setRender(&Source::renderAll);
    }
    // Fills count samples from position. Audio is indexed by absolute engine time (cursor plus
    // offset), so a function of time gives the same sample however a block is split. Controls are
    // written as constants.
    void renderAll(int position, int count) {
        for (int i = 0; i < count; ++i) {
            const EngineTime t = cursor() + static_cast<EngineTime>(i);
            outputBuffer(0)[position + i] = audio(t);
            outputBuffer(1)[position + i] = frequency;
            outputBuffer(2)[position + i] = width;
            outputBuffer(3)[position + i] = gain;
            outputBuffer(kSecondAudio)[position + i] = secondAudio(t);
        }
    }
    std::function<float(EngineTime)> audio = [](EngineTime) { return 0.0f; };
    std::function<float(EngineTime)> secondAudio = [](EngineTime) { return 0.0f; };
    // Defaults give a peaking setting at 100 Hz (10.0 × 10) with width 0.355 and a flat gain.
    float frequency = 10.0f, width = 0.355f, gain = 0.0f;
};

class EqRig : public EngineRig {
public:
    EqRig() {
        start([this](Vx_Engine& built) -> Vx_ModuleBase* {
            source = built.create<Source>(false);
            coeff = built.create<Coeff>(false);
            eq = built.create<Eq>(false);
            recorder = built.create<RecorderModule>(false);
            if (source == nullptr || coeff == nullptr || eq == nullptr || recorder == nullptr) return nullptr;
            // Source outputs 1, 2 and 3 feed coefficient inputs 0, 1 and 2: frequency, width and
            // gain.
            for (int port = 0; port < 3; ++port) source->connect(*coeff, coeff->index(), port + 1, port, 0, 0, 0);
            source->connect(*eq, eq->index(), 0, Eq::kAudioPort, 0, 0, 0);
            // Every coefficient output up to and including kBandActiveOutput goes to the matching
            // input of band 0. This relies on band-active being the last output index.
            for (int c = 0; c <= Coeff::kBandActiveOutput; ++c) {
                coeff->connect(*eq, eq->index(), c, Eq::coefficientPort(0, c), 0, 0, 0);
            }
            eq->connect(*recorder, recorder->index(), 0, 0, 0, 0, 0);
            return eq;
        });
    }
    // One band as the synth sets it up, switched by the section's on/off, and the audio's activity.
    void configure(int type, bool sectionOn, bool audioLive) {
        // All events are stamped with the current clock, so they take effect from the first sample
        // of the next run.
        const EngineTime now = engine->clock();
        coeff->schedule(now, Coeff::kTypePort, 0, type, 0.0f, nullptr);
        coeff->schedule(now, Coeff::kPerSamplePort, 0, 0, 0.0f, nullptr);
        coeff->schedule(now, Coeff::kOnPort, 0, sectionOn ? 1 : 0, 0.0f, nullptr);
        // The schedule arguments are time, port, tag, integer and value. Here the tag announces
        // the three controls static.
        for (int port = 0; port < 3; ++port) coeff->schedule(now, port, kSignalStatic, 0, 0.0f, nullptr);
        // The section switch drives both the coefficient module's on port and the engine's own
        // enable, as a pair.
        eq->schedule(now, Eq::kEnableBPort, 0, sectionOn ? 1 : 0, 0.0f, nullptr);
        eq->schedule(now, Eq::kAudioPort, audioLive ? kSignalActive : kSignalStatic, 0, 0.0f, nullptr);
    }
    Source* source = nullptr;
    Coeff* coeff = nullptr;
    Eq* eq = nullptr;
};

// Evaluates the Fourier sum of the recorded response at one frequency, using a phasor that rotates
// by −2π·hz/rate per sample, and returns 20·log10 of its magnitude. At hz = 0 the phasor stays at
// 1, so the result is the DC gain. The value is only right if the response has died out inside h.
double magnitudeDb(const std::vector<float>& h, double hz, double rate) {
    std::complex<double> sum;
    const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    std::complex<double> rotor = 1.0;
    for (float v : h) {
        sum += static_cast<double>(v) * rotor;
        rotor *= step;
    }
    return 20.0 * std::log10(std::abs(sum));
}

// A 0.7-amplitude sine advancing 0.013 radians per sample, so every block carries plenty of
// energy.
float testSignal(EngineTime t) { return static_cast<float>(std::sin(0.013 * static_cast<double>(t)) * 0.7); }

TEST(BiQuadMultiEngineTest, BandsAndTheToneLowPassGiveTheirGainsAtTheirFrequencies) {
    struct Case {
        const char* name;
        int type;
        float frequency, width, gain;
        double measuredHz;
        double expectedDb;
    };
    // Frequencies are in engine units (× 10 for Hz). At width 0, alpha = sin(omega) is the Q = 0.5
    // case, whose response at its own corner is one half. That half is the −6.02 dB expected at
    // 6500 Hz.
    const Case cases[] = {
        {"low boost", Coeff::kTypePeaking, 10.0f, 0.355f, 0.25f, 100.0, 9.51},  // "Low Freq" 100 Hz
        {"low cut", Coeff::kTypePeaking, 10.0f, 0.355f, -0.25f, 100.0, -9.55},
        {"mid cut", Coeff::kTypePeaking, 60.0f, 0.367f, -0.3f, 600.0, -12.06},
        {"mid boost", Coeff::kTypePeaking, 60.0f, 0.367f, 0.05f, 600.0, 1.75},
        {"high boost", Coeff::kTypePeaking, 250.0f, 0.355f, 0.25f, 2500.0, 9.51},
        {"high boost, far below", Coeff::kTypePeaking, 250.0f, 0.355f, 0.25f, 20.0, 0.0},
        {"tone low-pass at 6500 Hz", Coeff::kTypeLowPass, 650.0f, 0.0f, 0.0f, 6500.0, -6.02},
        {"tone low-pass at DC", Coeff::kTypeLowPass, 650.0f, 0.0f, 0.0f, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        EqRig rig;
        const EngineTime impulse = rig.engine->clock();
        // The impulse falls on the first sample run, so the recorded output is the impulse
        // response from time zero.
        rig.source->audio = [impulse](EngineTime t) { return t == impulse ? 1.0f : 0.0f; };
        rig.source->frequency = c.frequency;
        rig.source->width = c.width;
        rig.source->gain = c.gain;
        rig.configure(c.type, true, true);
        // 48 blocks of response are summed; a shorter run would cut off the tail of the slower
        // bands.
        const std::vector<float> h = rig.run(48);
        EXPECT_NEAR(magnitudeDb(h, c.measuredHz, rig.engine->internalRate()), c.expectedDb, 0.05) << c.name;
    }
}

TEST(BiQuadMultiEngineTest, OffOrFlatTheSignalPassesUnchanged) {
    struct Case {
        const char* name;
        bool sectionOn;
        float gain;
    };
    const Case cases[] = {{"section off", false, 0.25f}, {"flat gain", true, 0.0f}};
    for (const Case& c : cases) {
        EqRig rig;
        rig.source->audio = testSignal;
        rig.source->gain = c.gain;
        const EngineTime start = rig.engine->clock();
        rig.configure(Coeff::kTypePeaking, c.sectionOn, true);
        const std::vector<float> out = rig.run(4);
        std::vector<float> expected;
        // Output index n is engine time start + n, because the run begins at the clock read before
        // configure.
        for (std::size_t n = 0; n < out.size(); ++n) expected.push_back(testSignal(start + n));
        // Exact equality: with the section off or the gain flat, each sample must come out bit for
        // bit.
        EXPECT_EQ(out, expected) << c.name;
        // Live audio keeps the engine reporting active only; a static report here would be an
        // unwanted state change.
        EXPECT_EQ(rig.statusTags(), std::vector<int>{kSignalActive}) << c.name;
    }
}

TEST(BiQuadMultiEngineTest, AHeldInputSettlesIntoAConstantOfEitherSignAndSleeps) {
    struct Case {
        float input;
        float expected;
    };
    // The low-pass passes DC unchanged; only practically-zero outputs become exactly 0.
    const Case cases[] = {{0.5f, 0.5f}, {-0.5f, -0.5f}, {0.0f, 0.0f}};
    for (const Case& c : cases) {
        EqRig rig;
        const float input = c.input;
        rig.source->audio = [input](EngineTime) { return input; };
        rig.source->frequency = 650.0f;
        rig.source->width = 0.0f;
        // The audio is announced static from the start, so the engine may settle and sleep once
        // its output stops changing.
        rig.configure(Coeff::kTypeLowPass, true, false);
        rig.run(8);
        EXPECT_TRUE(rig.asleep()) << c.input;
        // The output is first reported active while the filter rings in, then static once it has
        // settled.
        EXPECT_EQ(rig.statusTags(), (std::vector<int>{kSignalActive, kSignalStatic})) << c.input;
        const float* out = rig.eq->outputBuffer(0);
        EXPECT_NEAR(out[0], c.expected, 1e-5) << c.input;  // the DC gain of float coefficients
        // The whole final buffer must be the one settled value, not merely close to it.
        EXPECT_EQ(std::vector<float>(out, out + kBuffer), std::vector<float>(kBuffer, out[0])) << c.input;
    }

    // A new gain wakes the chain through the coefficient module.
    EqRig rig;
    rig.source->audio = [](EngineTime) { return 0.5f; };
    // A peaking band with gain 0.25 is not flat, so the chain has a real filter to settle through
    // before it sleeps.
    rig.source->gain = 0.25f;
    rig.configure(Coeff::kTypePeaking, true, false);
    rig.run(40);  // the band's slow pole needs a few thousand samples to settle
    ASSERT_TRUE(rig.asleep());
    rig.source->gain = -0.25f;
    // Only the coefficient module hears the gain change. The engine must wake through the new
    // coefficients it receives.
    rig.coeff->schedule(rig.engine->clock(), Coeff::kGainPort, kSignalStatic, 0, 0.0f, nullptr);
    rig.run(1);
    EXPECT_FALSE(rig.asleep());
    EXPECT_EQ(rig.statusTags().back(), kSignalActive);
}

TEST(BiQuadMultiEngineTest, SamplesThatAreNotFiniteNeverLeaveAndTheBandRecovers) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    for (bool sectionOn : {true, false}) {
        for (float bad : {kNaN, kInfinity}) {
            EqRig rig;
            const EngineTime start = rig.engine->clock();
            // A single bad sample at start + 100; every other sample is the test sine.
            rig.source->audio = [start, bad](EngineTime t) { return t == start + 100 ? bad : testSignal(t); };
            rig.source->gain = 0.25f;
            rig.configure(Coeff::kTypePeaking, sectionOn, true);
            const std::vector<float> out = rig.run(4);
            for (float v : out) ASSERT_TRUE(std::isfinite(v)) << sectionOn << " " << bad;
            // The last block is filtered audio again, not silence.
            double energy = 0.0;
            // Sum of squares over the final block. It must exceed 1, which silence or a muted band
            // would fail.
            for (std::size_t n = out.size() - kBuffer; n < out.size(); ++n) energy += out[n] * out[n];
            EXPECT_GT(energy, 1.0) << sectionOn << " " << bad;
        }
    }
}

// One engine running several bands, beside as many one-band engines in a
// row, all bands with the same coefficients: the many bands of one engine
// must give what band after band gives, to the bit, bad samples included.
class BandsInSeriesRig : public EngineRig {
public:
    // The first engine runs all the bands itself. A row of as many one-band engines follows, each
    // fed by the one before.
    explicit BandsInSeriesRig(int bands) {
        start([this, bands](Vx_Engine& built) -> Vx_ModuleBase* {
            source = built.create<Source>(false);
            coeff = built.create<Coeff>(false);
            together = built.create<Eq>(false);
            for (int b = 0; b < bands; ++b) row.push_back(built.create<Eq>(false));
            recorder = built.create<RecorderModule>(false);
            for (int port = 0; port < 3; ++port) source->connect(*coeff, coeff->index(), port + 1, port, 0, 0, 0);
            source->connect(*together, together->index(), 0, Eq::kAudioPort, 0, 0, 0);
            for (int b = 0; b < bands; ++b) {
                // The first one-band engine reads the source; each later one reads the engine
                // before it in the row.
                Vx_ModuleBase& feeding = b == 0 ? static_cast<Vx_ModuleBase&>(*source) : *row[b - 1];
                feeding.connect(*row[b], row[b]->index(), 0, Eq::kAudioPort, 0, 0, 0);
                for (int c = 0; c <= Coeff::kBandActiveOutput; ++c) {
                    // The multi-band engine takes the same coefficient outputs on each band's
                    // ports. Every row engine takes them on band 0's ports only.
                    coeff->connect(*together, together->index(), c, Eq::coefficientPort(b, c), 0, 0, 0);
                    coeff->connect(*row[b], row[b]->index(), c, Eq::coefficientPort(0, c), 0, 0, 0);
                }
            }
            // Only the multi-band engine is recorded. The last row engine's output is read
            // straight from its buffer after each block.
            together->connect(*recorder, recorder->index(), 0, 0, 0, 0, 0);
            return together;
        });
        const EngineTime now = engine->clock();
        coeff->schedule(now, Coeff::kTypePort, 0, Coeff::kTypePeaking, 0.0f, nullptr);
        coeff->schedule(now, Coeff::kPerSamplePort, 0, 0, 0.0f, nullptr);
        coeff->schedule(now, Coeff::kOnPort, 0, 1, 0.0f, nullptr);
        for (int port = 0; port < 3; ++port) coeff->schedule(now, port, kSignalStatic, 0, 0.0f, nullptr);
        // The enable and the active-audio announcement go to every engine, so the row and the
        // multi-band engine start in the same state.
        for (Eq* eq : allEngines()) {
            eq->schedule(now, Eq::kEnableBPort, 0, 1, 0.0f, nullptr);
            eq->schedule(now, Eq::kAudioPort, kSignalActive, 0, 0.0f, nullptr);
        }
    }
    std::vector<Eq*> allEngines() const {
        std::vector<Eq*> all{together};
        all.insert(all.end(), row.begin(), row.end());
        return all;
    }
    Source* source = nullptr;
    Coeff* coeff = nullptr;
    Eq* together = nullptr;
    std::vector<Eq*> row;
};

TEST(BiQuadMultiEngineTest, SeveralBandsGiveWhatBandAfterBandGives) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const struct {
        int bands;
        float bad;  // 0: none
    } cases[] = {{2, 0.0f}, {3, 0.0f}, {5, 0.0f}, {3, kNaN}, {5, std::numeric_limits<float>::infinity()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bands << " bands, bad sample " << c.bad);
        BandsInSeriesRig rig(c.bands);
        const EngineTime start = rig.engine->clock();
        const float bad = c.bad;
        // Adds a partial at seven times the sine's rate. It replaces one sample at start + 1100
        // with the bad value, unless bad is 0, which stands for none.
        rig.source->audio = [start, bad](EngineTime t) {
            return bad != 0.0f && t == start + 1100 ? bad : testSignal(t) + 0.2f * testSignal(7 * t);
        };
        rig.source->gain = 0.3f;
        for (int b = 0; b < 6; ++b) {
            const std::vector<float> together = rig.block();
            const float* last = rig.row.back()->outputBuffer(0);
            // Exact float equality. It also fails if both sides are NaN, so a bad sample must not
            // reach either output.
            for (int n = 0; n < kBuffer; ++n) ASSERT_EQ(together[static_cast<std::size_t>(n)], last[n]) << b << " " << n;
        }
    }
}

// The two channels of one equaliser (two engines next to each other that
// read the same coefficients), beside the same two channels run apart (not
// next to each other): the pair, rendered side by side, must give what each
// channel gives alone, to the bit, whatever splits or stops one channel.
// In series, the second engine filters the first one's output instead.
class ChannelPairRig : public EngineRig {
public:
    enum Channel { kLeft, kRight };
    ChannelPairRig(int bands, bool inSeries) {
        start([this, bands, inSeries](Vx_Engine& built) -> Vx_ModuleBase* {
            source = built.create<Source>(false);
            coeff = built.create<Coeff>(false);
            // The two paired engines are created back to back, which is how they come to sit next
            // to each other.
            paired = {built.create<Eq>(false), built.create<Eq>(false)};
            apart[kLeft] = built.create<Eq>(false);
            recorder = built.create<RecorderModule>(false);  // keeps the lone channels apart
            apart[kRight] = built.create<Eq>(false);
            for (int port = 0; port < 3; ++port) source->connect(*coeff, coeff->index(), port + 1, port, 0, 0, 0);
            for (Channel channel : {kLeft, kRight}) {
                // The left channel reads source output 0, and the right reads the second audio
                // output.
                const int audioPort = channel == kLeft ? 0 : Source::kSecondAudio;
                for (Eq* eq : {paired[channel], apart[channel]}) {
                    // In series, each group's right engine filters that group's left engine
                    // instead of reading the source.
                    if (inSeries && channel == kRight) {
                        Eq* first = eq == paired[kRight] ? paired[kLeft] : apart[kLeft];
                        first->connect(*eq, eq->index(), 0, Eq::kAudioPort, 0, 0, 0);
                    } else {
                        source->connect(*eq, eq->index(), audioPort, Eq::kAudioPort, 0, 0, 0);
                    }
                    for (int b = 0; b < bands; ++b) {
                        for (int c = 0; c <= Coeff::kBandActiveOutput; ++c) {
                            // Every band of every engine reads the single coefficient module, so
                            // all four engines share one coefficient set.
                            coeff->connect(*eq, eq->index(), c, Eq::coefficientPort(b, c), 0, 0, 0);
                        }
                    }
                }
            }
            // Only the paired left engine is recorded; the others are read from their buffers.
            paired[kLeft]->connect(*recorder, recorder->index(), 0, 0, 0, 0, 0);
            return paired[kLeft];
        });
        const EngineTime now = engine->clock();
        coeff->schedule(now, Coeff::kTypePort, 0, Coeff::kTypePeaking, 0.0f, nullptr);
        coeff->schedule(now, Coeff::kPerSamplePort, 0, 0, 0.0f, nullptr);
        coeff->schedule(now, Coeff::kOnPort, 0, 1, 0.0f, nullptr);
        for (int port = 0; port < 3; ++port) coeff->schedule(now, port, kSignalStatic, 0, 0.0f, nullptr);
        for (Channel channel : {kLeft, kRight}) {
            // Enabled on all four engines. Audio activity is announced later, per case, by the
            // test.
            for (Eq* eq : engines(channel)) eq->schedule(now, Eq::kEnableBPort, 0, 1, 0.0f, nullptr);
        }
    }
    // Returns the paired engine first and the lone one second, so a loop sends each event to both
    // copies of a channel.
    std::array<Eq*, 2> engines(Channel channel) const { return {paired[channel], apart[channel]}; }
    Source* source = nullptr;
    Coeff* coeff = nullptr;
    std::array<Eq*, 2> paired{};
    std::array<Eq*, 2> apart{};
};

constexpr int kNoChannel = -1;

struct ChannelPairCase {
    const char* name;
    int bands;
    // Integer fields are kLeft, kRight or kNoChannel, and are compared with Channel values in the
    // test.
    int badChannel;  // kNoChannel: every sample is finite
    int splitChannel;  // kNoChannel: no event inside a chunk
    int heldChannel;  // kNoChannel: both play; else this one holds a constant, settles and plays again
    int bandOffChannel = kNoChannel;  // this channel's second band is switched off for a while
    bool inSeries = false;
};

// Runs one case and compares every block of both channels, paired and apart.
void expectPairGivesWhatEachGivesAlone(const ChannelPairCase& c) {
    using Channel = ChannelPairRig::Channel;
    // A single NaN stands for any bad sample in these cases.
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // Side by side, the paired left engine must take the paired right as its second channel. In
    // series it must not.
    ChannelPairRig rig(c.bands, c.inSeries);
    ASSERT_EQ(rig.paired[ChannelPairRig::kLeft]->secondChannel(),
              c.inSeries ? nullptr : rig.paired[ChannelPairRig::kRight]);
    // (In series the second engine may pair with the lone first channel after it: same bits all the same.)
    if (!c.inSeries) {
        // None of the other three engines may have a second channel; otherwise the comparison
        // would not set a paired result against lone ones.
        for (Eq* eq : {rig.paired[ChannelPairRig::kRight], rig.apart[ChannelPairRig::kLeft],
                       rig.apart[ChannelPairRig::kRight]}) {
            ASSERT_EQ(eq->secondChannel(), nullptr);
        }
    }
    const EngineTime start = rig.engine->clock();
    constexpr int kBlocks = 48;
    constexpr int kWakeBlock = 40;  // the bands' slow poles take a few thousand samples to settle
    // The held channel holds still until this time, then wakes: 40 blocks after start.
    const EngineTime wake = start + kWakeBlock * kBuffer;
    // Builds one channel's audio function. A held channel gives 0.25 before the wake time. A bad
    // channel gives NaN at start + 1100. Otherwise the channel follows its wave.
    const auto signal = [&c, start, wake](Channel channel, float (*wave)(EngineTime)) {
        const bool held = c.heldChannel == channel;
        const bool bad = c.badChannel == channel;
        return [held, bad, start, wake, wave](EngineTime t) {
            if (held && t < wake) return 0.25f;
            return bad && t == start + 1100 ? kNaN : wave(t);
        };
    };
    rig.source->audio = signal(ChannelPairRig::kLeft, testSignal);
    // The right channel runs a different wave, testSignal(3t + 5), so the pair never carries
    // matching samples.
    rig.source->secondAudio = signal(ChannelPairRig::kRight, [](EngineTime t) { return testSignal(3 * t + 5); });
    rig.source->gain = 0.3f;
    for (Channel channel : {ChannelPairRig::kLeft, ChannelPairRig::kRight}) {
        // A held channel is announced static from the start so it can settle; the other plays
        // live.
        const SignalActivity activity = c.heldChannel == channel ? kSignalStatic : kSignalActive;
        for (Eq* eq : rig.engines(channel)) eq->schedule(start, Eq::kAudioPort, activity, 0, 0.0f, nullptr);
    }
    for (int b = 0; b < kBlocks; ++b) {
        // An event that changes nothing still splits the chunk where it
        // falls; one early in the chunk leaves the pair only a few samples.
        if (c.splitChannel != kNoChannel && b % 3 == 1) {
            // Every third block from block 1 gets a split. Block 1 splits 5 samples in; block 4 at
            // 200 + 37·4 = 348; block 7 at 459.
            const EngineTime offset = b == 1 ? 5 : 200 + 37 * static_cast<EngineTime>(b);
            for (Eq* eq : rig.engines(static_cast<Channel>(c.splitChannel))) {
                eq->schedule(rig.engine->clock() + offset, Eq::kAudioPort, kSignalActive, 0, 0.0f, nullptr);
            }
        }
        // Band 1, the second band, is switched off at block 2 and back on at block 5. The event
        // goes to both engines of that channel.
        if (c.bandOffChannel != kNoChannel && (b == 2 || b == 5)) {
            for (Eq* eq : rig.engines(static_cast<Channel>(c.bandOffChannel))) {
                eq->schedule(rig.engine->clock(), Eq::bandActivePort(1), 0, b == 2 ? 0 : 1, 0.0f, nullptr);
            }
        }
        // At the wake block the held channel's engines must both be asleep. Then each gets an
        // active announcement stamped at the wake time.
        if (c.heldChannel != kNoChannel && b == kWakeBlock) {
            for (Eq* eq : rig.engines(static_cast<Channel>(c.heldChannel))) {
                ASSERT_TRUE((rig.engine->stateWord(eq->index()) & Vx_Engine::kAsleep) != 0);
                eq->schedule(wake, Eq::kAudioPort, kSignalActive, 0, 0.0f, nullptr);
            }
        }
        rig.block();
        for (Channel channel : {ChannelPairRig::kLeft, ChannelPairRig::kRight}) {
            const float* together = rig.paired[channel]->outputBuffer(0);
            const float* alone = rig.apart[channel]->outputBuffer(0);
            for (int n = 0; n < kBuffer; ++n) {
                // Exact comparison of every sample, block after block, for both channels.
                ASSERT_EQ(together[n], alone[n]) << "block " << b << ", channel " << channel << ", sample " << n;
            }
        }
    }
}

// Chooses the processor's wider path or the baseline for one scope.
class WidePathChoice {
public:
    // Holding the choice in an object restores the wider path when the scope ends, even when the
    // loop inside returns early.
    explicit WidePathChoice(bool wide) { wide_path::allow(wide); }
    ~WidePathChoice() { wide_path::allow(true); }
    WidePathChoice(const WidePathChoice&) = delete;
    WidePathChoice& operator=(const WidePathChoice&) = delete;
};

TEST(BiQuadMultiEngineTest, TwoChannelsSideBySideGiveWhatEachGivesAlone) {
    constexpr int kLeft = ChannelPairRig::kLeft;
    constexpr int kRight = ChannelPairRig::kRight;
    constexpr int kNone = kNoChannel;
    // Fields in order: name, bands, bad channel, split channel, held channel, then the optional
    // band-off channel and series flag.
    const ChannelPairCase cases[] = {
        {"one band", 1, kNone, kNone, kNone},
        {"two bands", 2, kNone, kNone, kNone},
        {"three bands", 3, kNone, kNone, kNone},
        {"four bands", 4, kNone, kNone, kNone},
        {"five bands", 5, kNone, kNone, kNone},
        {"NaN on the first channel", 4, kLeft, kNone, kNone},
        {"NaN on the second channel", 3, kRight, kNone, kNone},
        {"first channel split by an event", 3, kNone, kLeft, kNone},
        {"second channel split by an event", 3, kNone, kRight, kNone},
        {"first channel settles, then plays again", 3, kNone, kNone, kLeft},
        {"second channel settles, then plays again", 3, kNone, kNone, kRight},
        {"a band off on the second channel", 3, kNone, kNone, kNone, kRight},
        {"in series: not a second channel", 3, kNone, kNone, kNone, kNone, true},
    };
    for (const bool wide : {false, true}) {
        // The wider path is tried only where the processor supports it; the baseline always runs.
        if (wide && !wide_path::supported()) continue;
        const WidePathChoice choice(wide);
        for (const ChannelPairCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (wide ? ", wider path" : ", baseline path"));
            expectPairGivesWhatEachGivesAlone(c);
        }
    }
}

}  // namespace
