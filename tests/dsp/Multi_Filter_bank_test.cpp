// Eight voices' filters run side by side (one voice per SIMD lane) give every
// voice, bit for bit, what its filter gives when it runs alone, while one
// voice is parked, falls asleep, is stolen or recovers from a NaN; on the
// baseline path (four lanes per group) and on the AVX2 one (up to eight).
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "dsp/filters/Multi_Filter.h"
#include "dsp/filters/lanes.h"
#include "dsp/wide_path.h"
#include "support/function_source.h"
#include "support/probe_module.h"

#if defined(ORVALIS_HAS_LANES)
namespace {

// Eight voices: two groups of four lanes on the baseline path, and up to eight lanes in one group
// on AVX2.
constexpr int kVoices = 8;
constexpr int kHostFrames = 32;  // chunks of 128 samples at four positions of the 512-sample buffer
// Samples per processBlock call at the internal rate. This is the stride at which play reads each
// voice's output.
constexpr int kChunk = kHostFrames * Vx_Engine::kOversampling;
// Number of processBlock calls per play. Every disturbance below is placed at a block index under
// this.
constexpr int kBlocks = 64;

enum class Disturbance { kNone, kParked, kSleeps, kStolen, kNan };

struct Case {
    const char* name;
    // Filter type code sent to each voice's kTypePort, one per lane.
    std::array<int, kVoices> codes;
    int slopeStep;
    bool controlsStream;  // coefficients per sample position
    Disturbance disturbance;
    // The voice the disturbance targets. play also records whether this lane slept, and the test
    // checks it is finite, even for kNone.
    int lane;
};

constexpr std::array<int, kVoices> kAllSvLow = {kFilterSvLow, kFilterSvLow, kFilterSvLow, kFilterSvLow,
                                                 kFilterSvLow, kFilterSvLow, kFilterSvLow, kFilterSvLow};
constexpr std::array<int, kVoices> kMixed = {kFilterSvLow,     kFilterMiniA,    kFilterSvBand,     kFilterMiniBLow,
                                              kFilterFunkyHigh, kFilterBqLowPass, kFilterP5Band,     kFilterSvLow};
constexpr std::array<int, kVoices> kLadders = {kFilterMiniBLow, kFilterMiniBHigh, kFilterMiniBBand, kFilterP5Low,
                                                kFilterMiniBLow, kFilterMiniBLow,  kFilterP5High,    kFilterMiniBLow};

const Case kCases[] = {
    {"SteadyStateVariable", kAllSvLow, 1, false, Disturbance::kNone, 0},
    {"MixedTypesStreamingCutoff", kMixed, 2, true, Disturbance::kNone, 0},
    {"LaddersFourSections", kLadders, 3, true, Disturbance::kNone, 0},
    {"ParkedLane", kAllSvLow, 1, false, Disturbance::kParked, 3},
    {"LaneFallsAsleepAndWakes", kAllSvLow, 1, false, Disturbance::kSleeps, 2},
    {"StolenLane", kAllSvLow, 1, true, Disturbance::kStolen, 5},
    {"NanInOneLane", kMixed, 2, true, Disturbance::kNan, 7},
};

// Lets gtest print the case name instead of raw bytes in failure messages and parameter listings.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The bank picks its path when the graph is built.
enum class Path { kBaseline, kAvx2 };
void PrintTo(Path path, std::ostream* out) { *out << (path == Path::kAvx2 ? "AVX2" : "baseline"); }

// Audio on output 0, cutoff on 1, resonance on 2; each voice its own.
struct VoiceSource : FunctionSource {
    // Three outputs: audio, cutoff and resonance, each set per voice in startVoice.
    VoiceSource(Vx_Engine& engine, bool inVoiceBlock) : FunctionSource(engine, inVoiceBlock, 3) {}
};

// The voice block as the graph builder lays it out: voice v's source at 2v,
// its filter at 2v + 1. Told the layout, the engine banks the filters.
class VoiceBlock {
public:
    // The build callback creates the graph. banked alone decides whether the engine is told the
    // voice layout.
    VoiceBlock(const Case& c, bool banked) : case_(c) {
        client_.build = [this, banked](Vx_Engine& built) {
            for (int v = 0; v < kVoices; ++v) {
                auto* source = built.create<VoiceSource>(true);
                auto* filter = built.create<Vx_DSP_Multi_Filter>(true);
                // A failed create aborts the build.
                if (source == nullptr || filter == nullptr) return false;
                source->setVoiceNumber(v);
                filter->setVoiceNumber(v);
                source->connect(*filter, filter->index(), 0, Vx_DSP_Multi_Filter::kLeftPort, 0, 0, 0);
                source->connect(*filter, filter->index(), 1, Vx_DSP_Multi_Filter::kCutoffPort, 0, 0, 0);
                source->connect(*filter, filter->index(), 2, Vx_DSP_Multi_Filter::kResonancePort, 0, 0, 0);
                sources_[static_cast<std::size_t>(v)] = source;
                filters_[static_cast<std::size_t>(v)] = filter;
            }
            // Starting at index 0, eight voices, stride 2. Without this call the filters run one
            // by one, which the test checks via bankedColumns.
            if (banked) built.setVoiceLayout(0, kVoices, 2);
            return true;
        };
        engine = std::make_unique<Vx_Engine>(client_, 44100.0);
        // The engine buffer spans four host calls of kHostFrames, so successive chunks land at
        // four positions in it.
        engine->setBlockSize(4 * kHostFrames);
        // Voices start only after resume, so their events are scheduled at the running clock.
        engine->resume();
        for (int v = 0; v < kVoices; ++v) startVoice(v, case_.codes[static_cast<std::size_t>(v)]);
    }

    // Every voice's filter output over each chunk, in order.
    std::array<std::vector<uint32_t>, kVoices> play() {
        // Samples are kept as bits, so comparisons tell apart -0 and +0 and any NaN payload.
        std::array<std::vector<uint32_t>, kVoices> outputs;
        std::vector<float> left(kHostFrames), right(kHostFrames);
        float* host[] = {left.data(), right.data()};
        for (int b = 0; b < kBlocks; ++b) {
            // Runs before processBlock, so events at now + offset fall inside the chunk about to
            // render.
            disturb(b);
            // Read before processing: this is the offset of the rendered chunk in each filter's
            // output buffer.
            const int position = engine->position();
            engine->processBlock(host, kHostFrames);
            for (int v = 0; v < kVoices; ++v) {
                const float* out = filters_[static_cast<std::size_t>(v)]->outputBuffer(0) + position;
                for (int i = 0; i < kChunk; ++i) outputs[static_cast<std::size_t>(v)].push_back(std::bit_cast<uint32_t>(out[i]));
            }
            // Sampled after every block, because the lane may sleep and wake again within play.
            if (asleep(case_.lane)) sawLaneAsleep = true;
        }
        return outputs;
    }

    // Sleep is read from the engine's per-module state word, not from the filter.
    bool asleep(int v) const { return (engine->stateWord(index(v)) & Vx_Engine::kAsleep) != 0; }

    std::unique_ptr<Vx_Engine> engine;
    bool sawLaneAsleep = false;

private:
    int index(int v) const { return filters_[static_cast<std::size_t>(v)]->index(); }
    void send(int v, EngineTime time, int port, int32_t integer, int tag = 0) {
        // An integer setting event with float 0 and no pointer payload. A nonzero tag marks an
        // activity announcement.
        filters_[static_cast<std::size_t>(v)]->schedule(time, port, tag, integer, 0.0f, nullptr);
    }

    // What the allocator does for a new note: unpark, then the settings.
    void startVoice(int v, int code, EngineTime at = 0) {
        // An at of 0 means "now". A restart inside a chunk passes the exact engine time instead.
        const EngineTime t = at != 0 ? at : engine->clock();
        for (Vx_ModuleBase* m : {static_cast<Vx_ModuleBase*>(sources_[static_cast<std::size_t>(v)]),
                                 static_cast<Vx_ModuleBase*>(filters_[static_cast<std::size_t>(v)])}) {
            // Unparks both source and filter, as a parked lane would otherwise stay out of
            // processing.
            engine->stateWord(m->index()) &= ~Vx_Engine::kParked;
        }
        VoiceSource& source = *sources_[static_cast<std::size_t>(v)];
        // A different pitch per voice makes lane mix-ups visible. Example: v = 0 gives 110 Hz, v =
        // 7 gives 110 · 3.59 ≈ 394.9 Hz.
        const double hz = 110.0 * (1.0 + 0.37 * v);
        const double rate = engine->internalRate();
        source.signal(0) = [hz, rate, v](EngineTime t0) {
            // A sine plus a 13-step pattern offset by v, spanning 0.3 · (-0.5 .. 0.423).
            return static_cast<float>(0.6 * std::sin(2.0 * 3.141592653589793 * hz * static_cast<double>(t0) / rate) +
                                      0.3 * ((static_cast<int>(t0 * 7 + v) % 13) / 13.0 - 0.5));
        };
        const bool stream = case_.controlsStream;
        source.signal(1) = [v, stream](EngineTime t0) {
            // Example: v = 7 gives a base of 0.63. Streaming adds ±0.08 of slow wobble.
            const float base = 0.35f + 0.04f * static_cast<float>(v);
            return stream ? base + 0.08f * std::sin(static_cast<float>(t0) * 0.002f) : base;
        };
        // Example: v = 7 gives 0.83, so each lane runs a different resonance.
        source.signal(2) = [v](EngineTime) { return 0.2f + 0.09f * static_cast<float>(v); };
        send(v, t, Vx_DSP_Multi_Filter::kTypePort, code);
        send(v, t, Vx_DSP_Multi_Filter::kSlopePort, case_.slopeStep);
        send(v, t, Vx_DSP_Multi_Filter::kFrequencyModePort, 0);
        send(v, t, Vx_DSP_Multi_Filter::kPerSamplePort, 1);
        send(v, t, Vx_DSP_Multi_Filter::kEnableAPort, 1);
        // Static controls let the filter stop recomputing coefficients. Streaming ones force
        // per-sample coefficients in every lane.
        const int controlTag = stream ? kSignalActive : kSignalStatic;
        send(v, t, Vx_DSP_Multi_Filter::kCutoffPort, 0, controlTag);
        send(v, t, Vx_DSP_Multi_Filter::kResonancePort, 0, controlTag);
        // The audio input is announced last, after the settings it is filtered with.
        send(v, t, Vx_DSP_Multi_Filter::kLeftPort, 0, kSignalActive);
    }

    void disturb(int block) {
        const int v = case_.lane;
        const auto lane = static_cast<std::size_t>(v);
        const EngineTime now = engine->clock();
        switch (case_.disturbance) {
            case Disturbance::kNone:
                break;
            case Disturbance::kParked:
                // Parked at block 3, then restarted as a band-pass at block 9, 53 samples into
                // that chunk.
                if (block == 3) {
                    sources_[lane]->park();
                    filters_[lane]->park();
                }
                if (block == 9) startVoice(v, kFilterSvBand, now + 53);
                break;
            case Disturbance::kSleeps:
                // The audio falls to zero and is announced static 17 samples into block 2. The
                // voice restarts at block 56, 90 samples in.
                if (block == 2) {
                    sources_[lane]->signal(0) = [](EngineTime) { return 0.0f; };
                    send(v, now + 17, Vx_DSP_Multi_Filter::kLeftPort, 0, kSignalStatic);
                }
                if (block == 56) startVoice(v, kFilterSvLow, now + 90);
                break;
            case Disturbance::kStolen:
                // The allocator clears the stolen voice and starts the new note inside the chunk.
                if (block == 5) {
                    // Clear and reset at +37, then a new high-pass note at +75, both inside block
                    // 5's chunk.
                    filters_[lane]->clear();
                    send(v, now + 37, Vx_DSP_Multi_Filter::kResetPort, 1);
                    startVoice(v, kFilterSvHigh, now + 75);
                }
                break;
            case Disturbance::kNan:
                if (block == 4) {
                    const EngineTime bad = now + 41;
                    auto audio = sources_[lane]->signal(0);
                    // Wraps the previous audio, so only the single sample at bad changes.
                    sources_[lane]->signal(0) = [audio, bad](EngineTime t) {
                        return t == bad ? std::numeric_limits<float>::quiet_NaN() : audio(t);
                    };
                }
                break;
        }
    }

    // A reference: the case must outlive the VoiceBlock, which kCases and GetParam ensure.
    const Case& case_;
    TestClient client_;
    std::array<VoiceSource*, kVoices> sources_{};
    std::array<Vx_DSP_Multi_Filter*, kVoices> filters_{};
};

class MultiFilterBank : public ::testing::TestWithParam<std::tuple<Case, Path>> {
protected:
    // Restores the wide path so a skipped or failed case never leaves later tests on the baseline.
    void TearDown() override { wide_path::allow(true); }
};

TEST_P(MultiFilterBank, EveryLaneEqualsItsVoiceRunAlone) {
    const Case& c = std::get<0>(GetParam());
    const bool wide = std::get<1>(GetParam()) == Path::kAvx2;
    if (wide && !wide_path::supported()) GTEST_SKIP() << "no AVX2 here";
    // Must precede construction, because each engine picks its path when its graph is built.
    wide_path::allow(wide);
    VoiceBlock banked(c, true);
    // Same case, same path setting, but with no layout. Each filter runs alone and serves as the
    // reference.
    VoiceBlock alone(c, false);
    ASSERT_EQ(banked.engine->bankedColumns(), 1);
    ASSERT_EQ(alone.engine->bankedColumns(), 0);

    const auto lanes = banked.play();
    const auto single = alone.play();
    for (int v = 0; v < kVoices; ++v) {
        const auto& got = lanes[static_cast<std::size_t>(v)];
        const auto& want = single[static_cast<std::size_t>(v)];
        ASSERT_EQ(got.size(), want.size());
        int firstDifference = -1;
        // Stops at the first mismatch, so only its index is reported.
        for (std::size_t i = 0; i < got.size() && firstDifference < 0; ++i) {
            if (got[i] != want[i]) firstDifference = static_cast<int>(i);
        }
        EXPECT_EQ(firstDifference, -1) << "voice " << v << " differs first at sample " << firstDifference;
    }

    // The disturbance really happened in the lane it was meant for.
    const auto& lane = single[static_cast<std::size_t>(c.lane)];
    // True if any sample in [from, to) is nonzero.
    const auto anyFinite = [](const std::vector<uint32_t>& s, int from, int to) {
        for (int i = from; i < to; ++i) {
            if (std::bit_cast<float>(s[static_cast<std::size_t>(i)]) != 0.0f) return true;
        }
        return false;
    };
    switch (c.disturbance) {
        case Disturbance::kSleeps:
            EXPECT_TRUE(banked.sawLaneAsleep);
            // The restart is at block 56 plus 90 samples, so sound is expected from chunk 57 on.
            EXPECT_TRUE(anyFinite(lane, 57 * kChunk, kBlocks * kChunk)) << "the lane woke";
            break;
        case Disturbance::kNan:
            // The diverged chunk is heard as silence, and the lane plays on.
            EXPECT_FALSE(anyFinite(lane, 4 * kChunk, 5 * kChunk));
            EXPECT_TRUE(anyFinite(lane, 5 * kChunk, 6 * kChunk));
            break;
        default:
            break;
    }
    // Every sample of the disturbed lane, banked, must be finite.
    for (uint32_t bits : lanes[static_cast<std::size_t>(c.lane)]) ASSERT_TRUE(std::isfinite(std::bit_cast<float>(bits)));
}

// Seven cases times two paths gives fourteen tests. AVX2 ones skip where unsupported.
INSTANTIATE_TEST_SUITE_P(Lanes, MultiFilterBank, ::testing::Combine(::testing::ValuesIn(kCases),
                                                                   ::testing::Values(Path::kBaseline, Path::kAvx2)),
                         [](const ::testing::TestParamInfo<std::tuple<Case, Path>>& param) {
                             // The test name is the case name with "Avx2" or "Baseline" appended.
                             return std::string(std::get<0>(param.param).name) +
                                    (std::get<1>(param.param) == Path::kAvx2 ? "Avx2" : "Baseline");
                         });

}  // namespace
#endif
