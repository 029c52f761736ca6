// The flexi oscillator: every mode against a sample-by-sample reference built
// from the mode formulas, pitch accuracy, pulse width, wave B's 64 offsets,
// the envelope levels, drift, restart and sync, the sleep protocol, and
// inputs and events that must not send it astray.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/sources/OSC_Flexi.h"
#include "dsp/sources/wave_tables.h"
#include "engine/random.h"
#include "support/midi_merge_tempo_harness.h"

namespace {

using Flexi = Vx_DSP_OSC_Flexi;
using Harness = ModuleHarness<Flexi>;
// A signal by sample index, counted from the oscillator's first rendered sample.
using Signal = std::function<float(int64_t)>;

constexpr int kChunk = 256;  // 64-frame host blocks: every block is one chunk from buffer position 0
// The engine rate, 4 x 44100. measuredHz turns samples into seconds with it, and linear pitch
// increments divide by it.
constexpr double kRate = 176400.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Restart trigger 10 sets the phase to 0. The restart test shows that 0 changes nothing and 20
// picks a random phase.
constexpr int kPhaseRestart = 10;
// The highest harmonic-limit index: the clamp case expects index 99 to play as this one, and
// ModeCase uses it as the default for both waves.
constexpr int kNoLimitIndex = 38;

// Wave numbers in the order the wave ports take them. The reference fetches its tables with the
// same numbers.
enum Wave : int { kSin = 0, kSaw, kRamp, kSoftRamp, kPeakRamp, kSquare, kTriangle, kPeak, kOctava,
                  kCluster1, kCluster2, kCluster3, kCluster4, kBell };

Signal constant(float value) {
    return [value](int64_t) { return value; };
}
// The signal is centre + depth x sin(2 pi k / period). For example, wobble(0.5, 0.4, 700) sweeps
// the width between 0.1 and 0.9 every 700 samples.
Signal wobble(float centre, float depth, double period) {
    return [=](int64_t k) {
        return centre + depth * static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(k) / period));
    };
}
// Rises from 0 towards 1 over period samples, then starts over.
Signal ramp(double period) {
    return [period](int64_t k) { return static_cast<float>(std::fmod(k / period, 1.0)); };
}

// The oscillator with its pitch, width and sync inputs reading signals the test chooses, and a recorder
// on its output.
class FlexiRig {
public:
    // The wire callback hands the three buffers to the oscillator's input ports. The buffers and
    // signals are declared before harness_, so they are constructed before the harness that wires
    // them.
    FlexiRig()
        : harness_({.recordedOutputs = {0}, .wire = [this](Flexi& oscillator) {
                        oscillator.setInput(Flexi::kPitchPort, pitchBuffer_.data());
                        oscillator.setInput(Flexi::kWidthPort, widthBuffer_.data());
                        oscillator.setInput(Flexi::kSyncPort, syncBuffer_.data());
                    }}) {}

    Harness& harness() { return harness_; }
    // The engine's own lookup tables, so expConv here gives the same increments the module uses.
    const Vx_LookupTables& tables() const { return harness_.engine->tables(); }
    bool asleep() const { return harness_.asleep(); }

    void send(int port, int32_t integer, float value = 0.0f) { harness_.send(port, integer, value); }
    // An event `samples` after the next sample to render.
    void sendAfter(int samples, int port, int32_t integer, float value = 0.0f, int tag = 0) {
        harness_.sendAt(harness_.now() + static_cast<EngineTime>(samples), port, integer, value, tag);
    }
    // Even with the pitch held, the buffer is still filled with the constant every block, but the
    // port is announced static.
    void holdPitch(float pitch) {
        pitch_ = constant(pitch);
        harness_.send(Flexi::kPitchPort, 0, 0.0f, kSignalStatic);
    }
    // The port is announced active. The streaming tests expect the phase to follow this signal
    // sample by sample.
    void streamPitch(Signal pitch) {
        pitch_ = std::move(pitch);
        harness_.send(Flexi::kPitchPort, 0, 0.0f, kSignalActive);
    }
    void setWidth(Signal width) { width_ = std::move(width); }
    // HardSync uses the activity to show that an input announced static is not followed, even
    // while it crosses.
    void feedSync(Signal sync, int activity = kSignalActive) {
        sync_ = std::move(sync);
        harness_.send(Flexi::kSyncPort, 0, 0.0f, activity);
    }
    void setLevels(const std::array<float, Flexi::kEnvelopeLevels>& levels) {
        for (int i = 0; i < Flexi::kEnvelopeLevels; ++i) {
            send(Flexi::kFirstEnvelopeLevelPort + i, 0, levels[static_cast<std::size_t>(i)]);
        }
    }
    // Switched on in a mode, playing from phase 0.
    void play(int mode, float pitch = 0.5f) {
        holdPitch(pitch);
        send(Flexi::kOnOffPort, 1);
        send(Flexi::kModePort, mode);
        send(Flexi::kRestartPort, kPhaseRestart);
    }

    // Whole blocks covering at least `samples` samples.
    std::vector<float> render(int samples) {
        std::vector<float> out;
        while (static_cast<int>(out.size()) < samples) {
            fill(pitchBuffer_, pitch_);
            fill(widthBuffer_, width_);
            fill(syncBuffer_, sync_);
            harness_.runBlock();
            const float* block = harness_.module().outputBuffer(0);
            out.insert(out.end(), block, block + kChunk);
            rendered_ += kChunk;
        }
        return out;
    }

    // Tags announced on output 0, in the order they arrived.
    std::vector<int> announcedTags() const {
        std::vector<int> tags;
        for (const ReceivedEvent& event : harness_.eventsOn(0)) tags.push_back(event.tag);
        return tags;
    }

private:
    using Buffer = std::array<float, kChunk + Vx_ModuleBase::kBufferPadding>;

    void fill(Buffer& buffer, const Signal& signal) const {
        // rendered_ + j is the absolute index of sample j in this chunk. The padding past kChunk
        // is never written and stays zero.
        for (int j = 0; j < kChunk; ++j) buffer[static_cast<std::size_t>(j)] = signal(rendered_ + j);
    }

    Buffer pitchBuffer_{};
    Buffer widthBuffer_{};
    Buffer syncBuffer_{};
    Signal pitch_ = constant(0.0f);
    Signal width_ = constant(0.0f);
    Signal sync_ = constant(0.0f);
    // Samples rendered so far, advanced by one chunk after each block.
    int64_t rendered_ = 0;
    Harness harness_;
};

// Wave B's offsets as the option list names them: ratio r and the cycles N after which B realigns.
struct OffsetRow {
    const char* name;
    double ratio;
    // B realigns after this many cycles of A because ratio x cycles is a whole number of B cycles.
    // For example, 13/12 x 12 = 13, and 1/3 x 3 = 1.
    double cycles;
};
// The multiplying ratios are float values widened to double, so the reference uses the rounded
// float, such as 1.05f rather than 1.05.
constexpr double widened(float value) { return static_cast<double>(value); }
// Rows follow port index order, and cases pick them by number: 14 is 2/1, 17 is 1/3, 36 is +5/12,
// 48 is *1.25, and 63, the last, is *2.0.
const OffsetRow kOffsets[Flexi::kOffsetBCount] = {
    {"+3 Oct", 8, 1}, {"+2", 4, 1}, {"+1", 2, 1}, {"0", 1, 1}, {"-1", 0.5, 2}, {"-2", 0.25, 4},
    {"-3", 0.125, 8}, {"-4", 0.0625, 16},
    {"8/1 Harm", 8, 1}, {"7/1", 7, 1}, {"6/1", 6, 1}, {"5/1", 5, 1}, {"4/1", 4, 1}, {"3/1", 3, 1},
    {"2/1", 2, 1}, {"1/1 Root", 1, 1},
    {"1/2", 1.0 / 2, 2}, {"1/3", 1.0 / 3, 3}, {"1/4", 1.0 / 4, 4}, {"1/5", 1.0 / 5, 5}, {"1/6", 1.0 / 6, 6},
    {"1/7", 1.0 / 7, 7}, {"1/8", 1.0 / 8, 8}, {"1/9", 1.0 / 9, 9}, {"1/10", 1.0 / 10, 10},
    {"1/11", 1.0 / 11, 11}, {"1/12", 1.0 / 12, 12}, {"1/13", 1.0 / 13, 13}, {"1/14", 1.0 / 14, 14},
    {"1/15", 1.0 / 15, 15}, {"1/16", 1.0 / 16, 16},
    {"+0/12", 1, 1}, {"+1/12", 13.0 / 12, 12}, {"+2/12", 14.0 / 12, 12}, {"+3/12", 15.0 / 12, 12},
    {"+4/12", 16.0 / 12, 12}, {"+5/12", 17.0 / 12, 12}, {"+6/12", 18.0 / 12, 12}, {"+7/12", 19.0 / 12, 12},
    {"+8/12", 20.0 / 12, 12}, {"+9/12", 21.0 / 12, 12}, {"+10/12", 22.0 / 12, 12}, {"+11/12", 23.0 / 12, 12},
    {"*1.0 Time", 1, 1},
    {"*1.05", widened(1.05f), 20}, {"*1.1", widened(1.1f), 10}, {"*1.15", widened(1.15f), 20},
    {"*1.2", widened(1.2f), 5}, {"*1.25", widened(1.25f), 4}, {"*1.3", widened(1.3f), 10},
    {"*1.35", widened(1.35f), 20}, {"*1.4", widened(1.4f), 5}, {"*1.45", widened(1.45f), 20},
    {"*1.5", widened(1.5f), 2}, {"*1.55", widened(1.55f), 20}, {"*1.6", widened(1.6f), 5},
    {"*1.65", widened(1.65f), 20}, {"*1.7", widened(1.7f), 10}, {"*1.75", widened(1.75f), 4},
    {"*1.8", widened(1.8f), 5}, {"*1.85", widened(1.85f), 20}, {"*1.9", widened(1.9f), 10},
    {"*1.95", widened(1.95f), 20}, {"*2.0", widened(2.0f), 1},
};

// Harmonics that fit under 22 kHz, at least one and at most limit. At 880 Hz that is 25; at 14080
// Hz, 22000 / 14080 truncates to 1.
int levelFor(float f0, int limit) {
    const int harmonics = f0 >= 22000.0f ? 1 : static_cast<int>(22000.0f / f0);
    return std::min(limit, std::max(1, harmonics));
}

// Fractional part, with negative x wrapping upwards: -0.25 gives 0.75.
float frac(double x) { return static_cast<float>(x - std::floor(x)); }

// The reference oscillator's waves, envelope and noise, written from the mode formulas.
struct Waves {
    const float* a = nullptr;
    const float* b = nullptr;
    const float* aAtLimit = nullptr;  // "Ext.Idx" plays A at its harmonic limit
    std::array<float, Flexi::kEnvelopeLevels> levels{};
    bool shaped = false;
    // mask and offset choose the part of B that Bpd reads: 2047 reads all 2048 entries, 1023 reads
    // half of them, and offset sets the starting entry.
    int mask = 2047;
    int offset = 0;
    // Counts BiWave cycles: even counts read A, odd counts read B.
    uint32_t cycle = 0;
    // Starting words of the Noise mode's generator, which steps with v ^= u and then u += v.
    uint32_t u = 0xE28F0C9Bu;
    uint32_t v = 0x75D41A36u;

    float A(double x) const { return WaveTableSet::readTable(a, frac(x)); }
    float B(double x) const { return WaveTableSet::readTable(b, frac(x)); }
    float alternating(double x) const { return cycle % 2 == 0 ? A(x) : B(x); }
    // Ext.Idx reads A at the width input itself, wrapped into [0, 1), not at the phase.
    float indexed(float m) const { return WaveTableSet::readTable(aAtLimit, frac(m)); }
    // x counts segments, eight per cycle when passed 8 r p. Segment n mod 8 runs from levels[n] to
    // levels[n + 1], so the ninth level only ends segment 7.
    float E(double x) const {
        const int n = static_cast<int>(x);
        const int segment = n % 8;
        const float f = static_cast<float>(x - n);
        // The shaped curve is f + (f - 0.5)(1 - 2|f - 0.5|). It keeps 0, 0.5 and 1 but bends 0.25
        // to 0.125 and 0.75 to 0.875, with slope 2 at the middle.
        const float s = shaped ? (f - 0.5f) - 2.0f * std::fabs(f - 0.5f) * (f - 0.5f) + f : f;
        return levels[segment] + s * (levels[segment + 1] - levels[segment]);
    }
    float Bpd(double y) const {
        // y is B's phase. 2048 y picks the entry, offset shifts the start, mask wraps the index,
        // and the fraction interpolates towards the next entry.
        const int i = mask & (offset + static_cast<int>(2048.0 * y));
        const float f = frac(2048.0 * y);
        return b[i] + f * (b[i + 1] - b[i]);
    }
    // Scaled by m, the width input, so width 0 makes Noise mode silent.
    float noise(float m) {
        v ^= u;
        u += v;
        return m * static_cast<float>(static_cast<int32_t>(u)) * 0x1p-32f;
    }
};

using Formula = float (*)(Waves&, double phase, float m, double r);

// The wave tables are acquired once for the suite and released after it, so every test reads the
// same shared tables.
class FlexiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { WaveTableSet::acquire(); }
    static void TearDownTestSuite() { WaveTableSet::release(); }
};

// --- modes

struct ModeCase {
    const char* name;
    int mode;
    Formula formula;
    int waveA = kSaw;
    int waveB = kTriangle;
    int offsetB = 3;  // "0"
    Signal width = constant(0.3f);
    bool shaped = false;
    // Index into the reference's distortion mask and offset tables, 0 to 7.
    int distortion = 0;
    int limitA = kNoLimitIndex;
    int limitB = kNoLimitIndex;
    int restartAt = -1;  // a second restart to phase 0, in samples
};

constexpr float kModePitch = 0.6f;  // 880 Hz: 200 samples per cycle, past the longest realignment used (12)
// Nine distinct levels, mixed in sign, so a segment read from the wrong pair of levels shows in
// the comparison.
constexpr std::array<float, Flexi::kEnvelopeLevels> kLevels = {0.1f, 0.9f, -0.4f, 0.6f, -1.0f,
                                                               0.3f, 0.8f, -0.2f, 0.5f};

// Renders one case's expected output sample by sample. It fetches A's and B's tables for their own
// frequencies, then steps a double phase by the engine's exponential increment.
std::vector<float> referenceOutput(const ModeCase& c, const Vx_LookupTables& tables, int samples) {
    const WaveTableSet& set = WaveTableSet::shared();
    const OffsetRow& offset = kOffsets[c.offsetB];
    const float f0 = set.pitchToHz(kModePitch);
    // B's own frequency, A's times the ratio, sets B's band limit. At ratio 2 that is 1760 Hz,
    // which gives B 12 harmonics.
    const auto f0B = static_cast<float>(f0 * offset.ratio);
    // Modes 0 to 3 read all of B, each starting a quarter table further on. Modes 4 to 7 read half
    // the table, starting an eighth further on each time.
    const int distortionMasks[] = {2047, 2047, 2047, 2047, 1023, 1023, 1023, 1023};
    const int distortionOffsets[] = {0, 512, 1024, 1536, 0, 256, 512, 768};
    Waves waves;
    waves.a = set.levelTable(c.waveA, levelFor(f0, WaveTableSet::harmonicLimit(c.limitA)));
    waves.b = set.levelTable(c.waveB, levelFor(f0B, WaveTableSet::harmonicLimit(c.limitB)));
    // Ext.Idx's table depends on the limit alone, not on the pitch.
    waves.aAtLimit = set.levelTable(c.waveA, WaveTableSet::harmonicLimit(c.limitA));
    waves.levels = kLevels;
    waves.shaped = c.shaped;
    waves.mask = distortionMasks[c.distortion];
    waves.offset = distortionOffsets[c.distortion];

    // The phase step per sample: 880 / 176400 is about 0.00499 of a cycle.
    const double increment = expConv(tables, kModePitch);
    const bool biWave = c.mode == Flexi::kBiWave;
    std::vector<float> out(static_cast<std::size_t>(samples));
    double phase = 0.0;
    bool cycleStart = true;  // a restart starts a cycle
    for (int k = 0; k < samples; ++k) {
        // The second restart returns the phase to 0 and counts as a new cycle start.
        if (k == c.restartAt) {
            phase = 0.0;
            cycleStart = true;
        }
        // Phase modes reduce the phase at the end of each span; here spans end with the blocks.
        if (!biWave && k % kChunk == 0) {
            while (phase >= offset.cycles) phase -= offset.cycles;
        }
        // Width is read at the same absolute index the rig used to fill its buffer.
        out[static_cast<std::size_t>(k)] = c.formula(waves, phase, c.width(k), offset.ratio);
        phase += increment;
        // BiWave keeps the phase within one cycle. Its counter steps at each wrap and also after
        // the first sample that follows a start or restart.
        if (biWave) {
            const bool wrapped = phase >= 1.0;
            if (wrapped) phase -= std::floor(phase);
            if (wrapped || cycleStart) ++waves.cycle;
        }
        cycleStart = false;
    }
    return out;
}

TEST_F(FlexiTest, EveryModeFollowsItsFormula) {
    // Each case pairs a mode with its formula in A, B and E of phase p, width m and ratio r. Each
    // also takes settings that exercise it: unlike wave pairs, offsets with other realignments, a
    // moving width, the shaped envelope, a distortion mode, a band limit or a restart.
    const ModeCase cases[] = {
        {.name = "Single", .mode = Flexi::kSingle,
         .formula = [](Waves& w, double p, float m, double) { return w.A(p + m); }},
        {.name = "Shaped A", .mode = Flexi::kShapedA,
         .formula = [](Waves& w, double p, float m, double r) { return w.A(p) * (1.0f - m + m * w.E(8 * r * p)); },
         .waveA = kSquare, .offsetB = 17, .width = wobble(0.5f, 0.4f, 700.0)},
        {.name = "Shaped B", .mode = Flexi::kShapedB,
         .formula = [](Waves& w, double p, float m, double r) { return w.A(p + m) * w.E(8 * r * p); },
         .waveA = kTriangle, .offsetB = 36, .shaped = true},
        {.name = "BiWave", .mode = Flexi::kBiWave,
         .formula = [](Waves& w, double p, float m, double) { return w.alternating(p + m); },
         .waveA = kSin, .waveB = kSaw, .offsetB = 2, .width = constant(0.1f), .restartAt = 1111},
        {.name = "Pulse", .mode = Flexi::kPulse,
         .formula = [](Waves& w, double p, float m, double) { return w.A(p + m) - w.A(p); },
         .width = wobble(0.4f, 0.3f, 900.0)},
        {.name = "Dual A+B", .mode = Flexi::kDualSum,
         .formula = [](Waves& w, double p, float m, double r) { return 0.5f * (w.A(p + m) + w.B(r * (p + m))); },
         .offsetB = 14},
        {.name = "Dual A-B", .mode = Flexi::kDualDifference,
         .formula = [](Waves& w, double p, float m, double r) { return w.A(p + m) - w.B(r * (p + m)); },
         .waveA = kSquare, .waveB = kPeak, .offsetB = 5},
        {.name = "Dual Mix", .mode = Flexi::kDualMix,
         .formula = [](Waves& w, double p, float m, double r) { return (1.0f - m) * w.A(p) + m * w.B(r * p); },
         .waveB = kSquare, .offsetB = 48, .width = wobble(0.5f, 0.5f, 500.0)},
        {.name = "Dual Width A+B, B limited to 4 harmonics", .mode = Flexi::kDualWidthSum,
         .formula = [](Waves& w, double p, float m, double r) { return w.A(p + m) + w.B(r * p); },
         .waveA = kCluster1, .waveB = kBell, .offsetB = 13, .limitB = 3},
        {.name = "Dual Width A-B", .mode = Flexi::kDualWidthDifference,
         .formula = [](Waves& w, double p, float m, double r) { return w.A(p + m) - w.B(r * p); },
         .waveA = kOctava, .waveB = kSoftRamp, .offsetB = 0},
        {.name = "Ring Depth", .mode = Flexi::kRingDepth,
         .formula = [](Waves& w, double p, float m, double r) { return w.A(p) * (m * w.B(r * p) + 1.0f - m); },
         .waveB = kSin, .offsetB = 11, .width = wobble(0.5f, 0.5f, 800.0)},
        {.name = "Ring Width", .mode = Flexi::kRingWidth,
         .formula = [](Waves& w, double p, float m, double r) { return 2.0f * w.A(p + m) * w.B(r * p); },
         .waveA = kPeakRamp, .offsetB = 19},
        {.name = "Ring Width+A", .mode = Flexi::kRingWidthPlusA,
         .formula = [](Waves& w, double p, float m, double r) { return w.A(p + m) * (w.B(r * p) + 0.5f); },
         .waveA = kCluster2, .waveB = kCluster3, .offsetB = 33},
        {.name = "PhzDist Wave, B2", .mode = Flexi::kPhaseDistortionWave,
         .formula = [](Waves& w, double p, float m, double r) { return w.A(p + m * w.Bpd(r * p)); },
         .offsetB = 14, .width = constant(0.7f), .distortion = 5},
        {.name = "PhzDist Wave, A3", .mode = Flexi::kPhaseDistortionWave,
         .formula = [](Waves& w, double p, float m, double r) { return w.A(p + m * w.Bpd(r * p)); },
         .waveB = kSaw, .offsetB = 3, .width = constant(0.7f), .distortion = 2},
        {.name = "PhzDist Env A", .mode = Flexi::kPhaseDistortionEnvelopeA,
         .formula = [](Waves& w, double p, float m, double r) { return w.A(p + m * w.E(8 * r * p)); },
         .offsetB = 17, .width = constant(0.4f), .shaped = true},
        {.name = "PhzDist Env B", .mode = Flexi::kPhaseDistortionEnvelopeB,
         .formula = [](Waves& w, double p, float m, double r) { return w.A(p + w.E(8 * r * p) + m); },
         .waveA = kSquare, .width = constant(0.2f)},
        {.name = "Env", .mode = Flexi::kEnvelope,
         .formula = [](Waves& w, double p, float m, double r) { return w.E(8 * r * (p + m)); },
         .offsetB = 18, .width = wobble(0.3f, 0.2f, 1500.0), .shaped = true},
        {.name = "Ext.Idx", .mode = Flexi::kExternalIndex,
         .formula = [](Waves& w, double, float m, double) { return w.indexed(m); },
         .waveA = kCluster4, .width = ramp(333.0), .limitA = 20},
        {.name = "Noise", .mode = Flexi::kNoise,
         .formula = [](Waves& w, double, float m, double) { return w.noise(m); },
         .width = wobble(0.6f, 0.4f, 600.0)},
    };
    // Twelve chunks, 3072 samples: about fifteen cycles at 880 Hz, crossing several phase
    // reductions.
    constexpr int kSamples = 12 * kChunk;
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        FlexiRig rig;
        // Every setting goes out before play, so it holds from the first sample.
        rig.send(Flexi::kWaveAPort, c.waveA);
        rig.send(Flexi::kWaveBPort, c.waveB);
        rig.send(Flexi::kOffsetBPort, c.offsetB);
        rig.send(Flexi::kPhaseDistortionModePort, c.distortion);
        rig.send(Flexi::kHarmonicLimitAPort, c.limitA);
        rig.send(Flexi::kHarmonicLimitBPort, c.limitB);
        rig.send(Flexi::kEnvelopeShapePort, c.shaped ? 1 : 0);
        rig.setLevels(kLevels);
        rig.setWidth(c.width);
        rig.play(c.mode, kModePitch);
        if (c.restartAt >= 0) rig.sendAfter(c.restartAt, Flexi::kRestartPort, kPhaseRestart);
        const std::vector<float> out = rig.render(kSamples);
        const std::vector<float> expected = referenceOutput(c, rig.tables(), kSamples);
        float loudest = 0.0f;
        for (int k = 0; k < kSamples; ++k) {
            ASSERT_NEAR(out[k], expected[k], 2e-5f) << "sample " << k;
            loudest = std::max(loudest, std::fabs(out[k]));
        }
        EXPECT_GT(loudest, 0.05f);  // the comparison is not one of silence
    }
}

TEST_F(FlexiTest, PulseWidthFollowsTheWidthInputAndZeroWidthIsSilent) {
    // A saw against itself shifted by m is low for the fraction m of each cycle; a negative m wraps.
    const float widths[] = {0.0f, 0.1f, 0.25f, 0.5f, 0.8f, -0.25f};
    for (float m : widths) {
        SCOPED_TRACE(m);
        FlexiRig rig;
        rig.send(Flexi::kWaveAPort, kSaw);
        rig.setWidth(constant(m));
        rig.play(Flexi::kPulse, 0.3f);  // 110 Hz: 1604 samples per cycle
        // At 110 Hz, five cycles are about 8018 samples. The output is cut back to exactly that,
        // so a partial cycle does not skew the low share.
        const auto fiveCycles = static_cast<int>(std::lround(5.0 / expConv(rig.tables(), 0.3f)));
        std::vector<float> out = rig.render(fiveCycles);
        out.resize(static_cast<std::size_t>(fiveCycles));
        const auto [lowest, highest] = std::minmax_element(out.begin(), out.end());
        // Width 0 subtracts A from itself, which gives exact zeros.
        if (m == 0.0f) {
            EXPECT_EQ(*lowest, 0.0f);
            EXPECT_EQ(*highest, 0.0f);
            continue;
        }
        // Samples below the middle of the range count as low. Over five whole cycles their share
        // should be m - floor(m), so -0.25 expects 0.75.
        const float middle = 0.5f * (*lowest + *highest);
        const auto low = std::count_if(out.begin(), out.end(), [middle](float s) { return s < middle; });
        const float expectedLow = m - std::floor(m);
        EXPECT_NEAR(static_cast<double>(low) / static_cast<double>(out.size()), expectedLow, 0.01);
    }
}

// --- frequency

// Frequency from the upward zero crossings of a sine, interpolated between samples.
double measuredHz(const std::vector<float>& out) {
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < out.size(); ++i) {
        if (out[i - 1] < 0.0f && out[i] >= 0.0f) {
            // The crossing time is interpolated linearly: between -0.2 and 0.6, it lies a quarter
            // of the way past sample i - 1.
            const double t = static_cast<double>(i - 1) + out[i - 1] / (out[i - 1] - out[i]);
            if (first < 0.0) first = t;
            last = t;
            ++crossings;
        }
    }
    // crossings - 1 whole cycles span last - first samples. Dividing cycles by samples and
    // multiplying by the rate gives Hz.
    return crossings < 2 ? 0.0 : (crossings - 1) / (last - first) * kRate;
}

TEST_F(FlexiTest, PlaysItsPitchWithinATwentiethOfACent) {
    struct Case {
        const char* name;
        int frequencyMode;
        float pitch;
        float ratio;
        float driftCentre;
        double hz;
    };
    // Pitch 0 is 13.75 Hz, and each unit is ten octaves, so 0.5 is 440 Hz and 1 is 14080 Hz. The
    // ratio and drift centre multiply the frequency, so 1.01 x 440 = 444.4. Linear modes 2 and 1
    // take 10 Hz and 10 kHz per unit.
    const Case cases[] = {
        {"A 440", 0, 0.5f, 1.0f, 1.0f, 440.0},
        {"lowest octave", 0, 0.0f, 1.0f, 1.0f, 13.75},
        {"high", 0, 1.0f, 1.0f, 1.0f, 14080.0},
        {"between table points", 0, 0.4321f, 1.0f, 1.0f, 13.75 * std::pow(2.0, 4.321)},
        {"frequency ratio", 0, 0.5f, 1.5f, 1.0f, 660.0},
        {"drift centre without depth", 0, 0.5f, 1.0f, 1.01f, 444.4},
        {"linear, 10 Hz per unit", 2, 44.0f, 1.0f, 1.0f, 440.0},
        {"linear, 10 kHz per unit", 1, 0.044f, 1.0f, 1.0f, 440.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlexiRig rig;
        rig.send(Flexi::kFrequencyModePort, c.frequencyMode);
        rig.send(Flexi::kFrequencyRatioPort, 0, c.ratio);
        rig.send(Flexi::kDriftCentrePort, 0, c.driftCentre);
        rig.play(Flexi::kSingle, c.pitch);
        // One second of samples, 176400, holds about 440 cycles at A 440.
        const double hz = measuredHz(rig.render(static_cast<int>(kRate)));
        // The error in cents, 1200 log2 of the measured-to-wanted ratio, must be within 0.05.
        EXPECT_NEAR(1200.0 * std::log2(hz / c.hz), 0.0, 0.05);
    }
}

TEST_F(FlexiTest, AStreamingPitchMovesThePhaseSampleBySampleAndTheLevelPerSpan) {
    struct Case {
        const char* name;
        int frequencyMode;
        Signal glide;
        float (*levelHz)(float pitch);  // what picks the band limit
        double (*increment)(float pitch, const Vx_LookupTables& tables);
    };
    // The exponential glide rises from 0.5 by 0.4 over eight chunks. The linear one rises from 44
    // by 0.2 per sample.
    const Case cases[] = {
        {"exponential", 0, [](int64_t k) { return 0.5f + 0.4f * static_cast<float>(k) / (8.0f * kChunk); },
         [](float p) { return WaveTableSet::shared().pitchToHz(p); },
         [](float p, const Vx_LookupTables& tables) { return static_cast<double>(expConv(tables, p)); }},
        {"linear, 10 Hz per unit", 2, [](int64_t k) { return 44.0f + 0.2f * static_cast<float>(k); },
         [](float p) { return 10.0f * p; }, [](float p, const Vx_LookupTables&) { return 10.0 * p / kRate; }},
    };
    // A span also starts at every event: one arrives in the middle of the fourth buffer.
    constexpr int kSplit = 3 * kChunk + 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlexiRig rig;
        rig.send(Flexi::kFrequencyModePort, c.frequencyMode);
        rig.send(Flexi::kOnOffPort, 1);
        rig.send(Flexi::kWaveAPort, kSaw);
        rig.send(Flexi::kRestartPort, kPhaseRestart);
        rig.streamPitch(c.glide);
        // The reference ignores this wave B change; the event only starts a new span at kSplit.
        rig.sendAfter(kSplit, Flexi::kWaveBPort, kSquare);
        const std::vector<float> out = rig.render(8 * kChunk);

        const float* table = nullptr;
        double phase = 0.0;
        for (int k = 0; k < 8 * kChunk; ++k) {
            const float pitch = c.glide(k);
            // The band-limited table is fixed at each span start, from the pitch at that sample,
            // while the phase moves by each sample's own increment.
            if (k % kChunk == 0 || k == kSplit) {
                table = WaveTableSet::shared().levelTable(kSaw, levelFor(c.levelHz(pitch), 1024));
            }
            ASSERT_NEAR(out[k], WaveTableSet::readTable(table, frac(phase)), 2e-5f) << "sample " << k;
            phase += c.increment(pitch, rig.tables());
        }
    }
}

// --- wave B

TEST_F(FlexiTest, WaveBRunsAtEachOffsetsRatioAndRealignsAfterItsCycles) {
    // "Dual Mix" at m = 1 is B alone, at r times the phase; the phase runs to N before it wraps.
    constexpr float kPitch = 0.8f;  // 3520 Hz: twenty cycles in four blocks
    // Five chunks at 3520 Hz, about 25 cycles of A.
    constexpr int kSamples = 5 * kChunk;
    for (int index = 0; index < Flexi::kOffsetBCount; ++index) {
        const OffsetRow& offset = kOffsets[index];
        SCOPED_TRACE(offset.name);
        FlexiRig rig;
        rig.send(Flexi::kWaveBPort, kSin);
        rig.send(Flexi::kOffsetBPort, index);
        rig.setWidth(constant(1.0f));
        rig.play(Flexi::kDualMix, kPitch);
        const std::vector<float> out = rig.render(kSamples);

        const float* sine = WaveTableSet::shared().sine();
        const double increment = expConv(rig.tables(), kPitch);
        double phase = 0.0;
        for (int k = 0; k < kSamples; ++k) {
            // Reducing by N rather than 1 keeps B continuous. At ratio 13/12, B completes 13
            // cycles while the phase runs to 12.
            if (k % kChunk == 0) {
                while (phase >= offset.cycles) phase -= offset.cycles;
            }
            ASSERT_NEAR(out[k], WaveTableSet::readTable(sine, frac(offset.ratio * phase)), 2e-5f) << "sample " << k;
            phase += increment;
        }
    }
}

// --- envelope

TEST_F(FlexiTest, EachEnvelopeLevelPortSetsTheLevelAtItsSegmentBoundary) {
    // One level raised at a time: "Env" peaks with that level's value at k/8 of the cycle.
    constexpr float kPitch = 0.3f;
    // Only one level is raised at a time, to 0.75, while the others stay 0.
    constexpr float kPeak = 0.75f;
    for (int level = 0; level < Flexi::kEnvelopeLevels; ++level) {
        SCOPED_TRACE(level);
        FlexiRig rig;
        std::array<float, Flexi::kEnvelopeLevels> levels{};
        levels[static_cast<std::size_t>(level)] = kPeak;
        rig.setLevels(levels);
        rig.play(Flexi::kEnvelope, kPitch);
        const std::vector<float> out = rig.render(8 * kChunk);

        // At 110 Hz a cycle is about 1604 samples. The peak is sought within the first cycle only.
        const double cycle = 1.0 / expConv(rig.tables(), kPitch);
        const auto peak = std::max_element(out.begin(), out.begin() + static_cast<int>(cycle));
        // The nearest sample lies within a sample of the boundary; level 9 is only approached as the cycle ends.
        EXPECT_NEAR(*peak, kPeak, kPeak * 8.0 * 2.0 / cycle);
        const double where = static_cast<double>(peak - out.begin()) / cycle;
        const double boundary = level == 8 ? 0.0 : level / 8.0;  // level 9 ends the cycle where level 1 starts
        const double distance = std::fabs(where - boundary);
        // Distance is measured round the cycle, so a peak just before the cycle's end counts as
        // near boundary 0.
        EXPECT_LT(std::min(distance, 1.0 - distance), 2.0 / cycle);
    }
}

TEST_F(FlexiTest, TheEnvelopeShapeBendsEverySegmentIntoAnSCurve) {
    // Levels 0 and 1 in turn: a segment's value is the shape curve itself, or the straight line.
    struct Point {
        double fraction;
        float straight;
        float shaped;
    };
    // Straight fractions with their shaped values: 0.25 bends to 0.125, 0.75 to 0.875, and 0.5
    // stays.
    const Point points[] = {{0.25, 0.25f, 0.125f}, {0.5, 0.5f, 0.5f}, {0.75, 0.75f, 0.875f}};
    for (int shape = 0; shape <= 1; ++shape) {
        SCOPED_TRACE(shape);
        FlexiRig rig;
        // Levels alternate 0 and 1, so a rising segment's value is the curve itself.
        rig.setLevels({0, 1, 0, 1, 0, 1, 0, 1, 0});
        rig.send(Flexi::kEnvelopeShapePort, shape);
        rig.play(Flexi::kEnvelope, 0.2f);
        const std::vector<float> out = rig.render(2 * kChunk);
        const double increment = expConv(rig.tables(), 0.2f);
        for (const Point& point : points) {
            // Segment 0 rises: sample k is at 8 k increment segments.
            const int k = static_cast<int>(std::lround(point.fraction / (8.0 * increment)));
            // at is how far the nearest sample lies from the wanted fraction. Multiplied by the
            // curve's steepest slope, it bounds the difference.
            const double at = 8.0 * k * increment - point.fraction;
            const float slope = shape == 0 ? 1.0f : 2.0f;  // the shape's slope at most
            EXPECT_NEAR(out[k], shape == 0 ? point.straight : point.shaped, slope * std::fabs(at) + 1e-5);
        }
    }
}

// --- drift

// The phase itself, read back through an envelope ramp: levels i/8 make "Env" output its phase.
void playPhaseProbe(FlexiRig& rig, float pitch) {
    std::array<float, Flexi::kEnvelopeLevels> ramp{};
    // Level i is set to i/8, so the value runs from 0 to 1 in eight equal steps, one per segment.
    for (int i = 0; i < Flexi::kEnvelopeLevels; ++i) ramp[static_cast<std::size_t>(i)] = static_cast<float>(i) / 8.0f;
    rig.setLevels(ramp);
    rig.play(Flexi::kEnvelope, pitch);
}

// Mean phase step over one block of the probe's output.
double meanStep(const std::vector<float>& out, int block) {
    double sum = 0.0;
    for (int k = block * kChunk + 1; k < (block + 1) * kChunk; ++k) {
        // A wrap shows as a drop of nearly 1, and adding 1 restores the step. Differences stay
        // inside one block, so each mean reflects only that block's multiplier.
        sum += out[k] - out[k - 1] + (out[k] < out[k - 1] ? 1.0 : 0.0);
    }
    return sum / (kChunk - 1);
}

// The drift multiplier of each block, from the drift law and a generator in the engine's initial state.
std::vector<float> driftMultipliers(float depth, int period, float centre, int blocks) {
    Vx_DriftGenerator generator;
    std::vector<float> multipliers;
    float value = centre;
    float step = 0.0f;
    int countdown = 0;
    for (int block = 0; block < blocks; ++block) {
        // Because countdown starts at 0, block 0 draws the first target.
        if (--countdown < 0) {
            countdown = period;
            // The target is the centre plus the generator's value scaled by depth and 2^-32. The
            // step covers the distance from the current value in period blocks.
            step = (static_cast<float>(generator.next()) * depth * 0x1p-32f + centre - value) /
                   static_cast<float>(period);
        }
        value += step;
        multipliers.push_back(value);
    }
    return multipliers;
}

TEST_F(FlexiTest, DriftGlidesTheFrequencyTowardsRandomTargetsAroundTheCentre) {
    constexpr float kDepthEvent = 0.05f;  // depth 0.5: targets up to a quarter off the centre
    constexpr float kRateEvent = 0.001f;  // 1764 samples: a new target every 6 buffers
    constexpr int kPeriod = 6;
    constexpr float kCentre = 1.02f;
    constexpr int kBlocks = 24;
    const std::vector<float> expected = driftMultipliers(kDepthEvent * 10.0f, kPeriod, kCentre, kBlocks);
    const auto [lowest, highest] = std::minmax_element(expected.begin(), expected.end());
    ASSERT_GT(*highest - *lowest, 0.05f);  // the law makes it wander

    // A static pitch takes the multiplier per span, a streaming one with its increments.
    for (const bool streaming : {false, true}) {
        SCOPED_TRACE(streaming ? "streaming pitch" : "static pitch");
        FlexiRig rig;
        rig.send(Flexi::kDriftCentrePort, 0, kCentre);
        rig.send(Flexi::kDriftDepthPort, 0, kDepthEvent);
        rig.send(Flexi::kDriftRatePort, 0, kRateEvent);
        playPhaseProbe(rig, 0.5f);
        // Streaming the same pitch must give the same multipliers, block by block.
        if (streaming) rig.streamPitch(constant(0.5f));
        const std::vector<float> out = rig.render(kBlocks * kChunk);
        const double increment = expConv(rig.tables(), 0.5f);
        for (int block = 0; block < kBlocks; ++block) {
            // A block's mean step over the plain increment is its frequency multiplier.
            EXPECT_NEAR(meanStep(out, block) / increment, expected[block], 2e-5) << "block " << block;
        }

        // Depth 0 puts the multiplier back on the centre at once.
        rig.send(Flexi::kDriftDepthPort, 0, 0.0f);
        const std::vector<float> settled = rig.render(2 * kChunk);
        EXPECT_NEAR(meanStep(settled, 0) / increment, kCentre, 2e-5);
        EXPECT_NEAR(meanStep(settled, 1) / increment, kCentre, 2e-5);
    }
}

// --- restart and sync

TEST_F(FlexiTest, RestartTriggersAndResumeSetThePhase) {
    enum class Restart { kIgnored, kPhaseZero, kRandomPhase, kHostResume, kSwitchedOffAndOn };
    struct Case {
        const char* name;
        Restart restart;
    };
    const Case cases[] = {{"trigger 0 changes nothing", Restart::kIgnored},
                          {"trigger 10 restarts at phase 0", Restart::kPhaseZero},
                          {"trigger 20 restarts at a random phase", Restart::kRandomPhase},
                          {"the host's resume restarts at phase 0", Restart::kHostResume},
                          {"switching off and on again starts at phase 0", Restart::kSwitchedOffAndOn}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlexiRig rig;
        playPhaseProbe(rig, 0.5f);
        rig.render(kChunk);
        const double increment = expConv(rig.tables(), 0.5f);
        float expected = 0.0f;
        switch (c.restart) {
            case Restart::kIgnored:
                rig.send(Flexi::kRestartPort, 0);
                // Ignored, the phase runs on from the first chunk: 256 x 440 / 176400, about
                // 0.639.
                expected = frac(kChunk * increment);
                break;
            case Restart::kPhaseZero:
                rig.send(Flexi::kRestartPort, 10);
                break;
            case Restart::kRandomPhase:
                rig.send(Flexi::kRestartPort, 20);
                expected = Vx_Random().nextFloat(1.0f);  // the engine's generator, untouched so far
                break;
            case Restart::kHostResume:
                rig.harness().engine->suspend();
                rig.harness().engine->resume();
                break;
            case Restart::kSwitchedOffAndOn:
                rig.send(Flexi::kOnOffPort, 0);
                rig.send(Flexi::kOnOffPort, 1);
                break;
        }
        const std::vector<float> after = rig.render(kChunk);
        // The probe outputs the phase, so sample 0 after the event is the phase the restart chose.
        EXPECT_NEAR(after[0], expected, 1e-5f);
        // The next sample must be one increment on, wrapped by frac, so the restart left the
        // frequency alone.
        EXPECT_NEAR(frac(after[1] - after[0]), increment, 1e-5);
    }
}

TEST_F(FlexiTest, HardSyncRestartsThePhaseAtUpwardCrossings) {
    // The sync input starts below zero, so its first crossing comes after the first increment is known.
    const Signal crossing = wobble(-0.2f, 1.0f, 333.3);
    struct Case {
        const char* name;
        Signal sync;
        int activity;
        bool resets;
    };
    const Case cases[] = {
        {"crossing sync input", crossing, kSignalActive, true},
        {"sync input that never crosses upwards", constant(-1.0f), kSignalActive, false},
        {"sync input announced static", crossing, kSignalStatic, false},
    };
    constexpr float kPitch = 0.5f;
    constexpr int kSamples = 6 * kChunk;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlexiRig rig;
        playPhaseProbe(rig, kPitch);
        rig.feedSync(c.sync, c.activity);
        const std::vector<float> out = rig.render(kSamples);

        // At a crossing between s0 <= 0 and s1 > 0 the phase becomes s1 / (s1 - s0) x 0.1 x the increment.
        const double increment = expConv(rig.tables(), kPitch);
        double phase = 0.0;
        // previous starts at 0 and the sync starts at -0.2, so sample 0 is not a crossing.
        double previous = 0.0;
        int resets = 0;
        for (int k = 0; k < kSamples; ++k) {
            const double current = c.sync(k);
            // For an upward crossing, the new phase is the crossing's share past the previous
            // sample times 0.1 of an increment. For example, -0.1 then 0.3 gives 0.75 x 0.1 x
            // increment.
            if (c.resets && previous <= 0.0 && current > 0.0) {
                phase = current / (current - previous) * 0.1 * increment;
                ++resets;
            }
            previous = current;
            ASSERT_NEAR(out[k], frac(phase), 1e-5f) << "sample " << k;
            phase += increment;
        }
        // At least one reset where resets are expected, and none otherwise.
        EXPECT_EQ(resets > 0, c.resets);
    }
}

// --- rendering and sleeping

TEST_F(FlexiTest, SleepsUntilSwitchedOnAndAfterABufferOfSilenceWhenSwitchedOff) {
    // Settings alone do not start it; a pitch status, mode or on event would.
    FlexiRig rig;
    // Wave and offset settings alone leave it asleep, with nothing announced after a chunk.
    rig.send(Flexi::kWaveAPort, kSaw);
    rig.send(Flexi::kOffsetBPort, 5);
    rig.render(kChunk);
    EXPECT_TRUE(rig.asleep());
    EXPECT_TRUE(rig.announcedTags().empty());

    const EngineTime on = rig.harness().now() + 10;
    // A mode event 10 samples in wakes it, announces active at that time and starts output by
    // sample 20.
    rig.sendAfter(10, Flexi::kModePort, Flexi::kSingle);
    std::vector<float> out = rig.render(kChunk);
    EXPECT_FALSE(rig.asleep());
    ASSERT_EQ(rig.harness().eventsOn(0).size(), 1u);
    EXPECT_EQ(rig.harness().eventsOn(0)[0].time, on);
    EXPECT_EQ(rig.harness().eventsOn(0)[0].tag, kSignalActive);
    EXPECT_NE(out[20], 0.0f);

    const EngineTime off = rig.harness().now() + 100;
    // Switched off 100 samples in: sample 99 still plays, samples 100 onwards are zero, and static
    // is announced then. Sleep follows only after one more all-zero chunk.
    rig.sendAfter(100, Flexi::kOnOffPort, 0);
    out = rig.render(kChunk);
    EXPECT_NE(out[99], 0.0f);
    for (int k = 100; k < kChunk; ++k) ASSERT_EQ(out[k], 0.0f) << k;
    ASSERT_EQ(rig.harness().eventsOn(0).size(), 2u);
    EXPECT_EQ(rig.harness().eventsOn(0)[1].time, off);
    EXPECT_EQ(rig.harness().eventsOn(0)[1].tag, kSignalStatic);
    EXPECT_FALSE(rig.asleep());
    rig.render(kChunk);
    EXPECT_TRUE(rig.asleep());
    for (int k = 0; k < kChunk; ++k) ASSERT_EQ(rig.harness().module().outputBuffer(0)[k], 0.0f) << k;

    // While off, a reselecting event does not wake it.
    rig.send(Flexi::kModePort, Flexi::kPulse);
    rig.render(kChunk);
    EXPECT_TRUE(rig.asleep());
    // No new announcement while it stays asleep.
    EXPECT_EQ(rig.harness().eventsOn(0).size(), 2u);

    // Switching on again announces active a second time and wakes it within the chunk.
    rig.send(Flexi::kOnOffPort, 1);
    out = rig.render(kChunk);
    EXPECT_FALSE(rig.asleep());
    EXPECT_EQ(rig.announcedTags(), (std::vector<int>{kSignalActive, kSignalStatic, kSignalActive}));
}

// --- guarded cases

using RigSetup = std::function<void(FlexiRig&)>;

// Shared base for the guarded cases: saw A, square B, width 0.3, then the case's own setup, over
// four chunks unless more are asked for.
std::vector<float> renderWith(const RigSetup& setup, int samples = 4 * kChunk) {
    FlexiRig rig;
    rig.send(Flexi::kWaveAPort, kSaw);
    rig.send(Flexi::kWaveBPort, kSquare);
    rig.setWidth(constant(0.3f));
    setup(rig);
    return rig.render(samples);
}

TEST_F(FlexiTest, OutOfRangeInputsAndEventsPlayAsTheirNearestValidSetting) {
    struct Case {
        const char* name;
        RigSetup abused;
        RigSetup equivalent;
    };
    // Single mode at the default pitch, 0.5.
    const RigSetup single = [](FlexiRig& rig) { rig.play(Flexi::kSingle); };
    // Each abused setup must render within 1e-6 of its equivalent. The cases cover clamped
    // pitches, wrapped widths, wave, mode, offset, limit and distortion numbers outside their
    // lists, and settings that are dropped because they are not numbers.
    const Case cases[] = {
        {"a NaN pitch is pitch 0", [](FlexiRig& rig) { rig.play(Flexi::kSingle, kNaN); },
         [](FlexiRig& rig) { rig.play(Flexi::kSingle, 0.0f); }},
        {"a pitch beyond the tables is clamped", [](FlexiRig& rig) { rig.play(Flexi::kSingle, 7.0f); },
         [](FlexiRig& rig) { rig.play(Flexi::kSingle, wave_tables::kHighestPitch); }},
        {"a pitch below the tables is clamped", [](FlexiRig& rig) { rig.play(Flexi::kSingle, -9.0f); },
         [](FlexiRig& rig) { rig.play(Flexi::kSingle, -3.0f); }},
        {"a streaming NaN pitch is pitch 0",
         [](FlexiRig& rig) {
             rig.play(Flexi::kSingle);
             rig.streamPitch(constant(kNaN));
         },
         [](FlexiRig& rig) {
             rig.play(Flexi::kSingle);
             rig.streamPitch(constant(0.0f));
         }},
        {"a negative width wraps to its positive phase",
         [](FlexiRig& rig) {
             rig.setWidth(constant(-0.3f));
             rig.play(Flexi::kSingle);
         },
         [](FlexiRig& rig) {
             rig.setWidth(constant(0.7f));
             rig.play(Flexi::kSingle);
         }},
        {"an empty wave slot plays the sine",
         [&](FlexiRig& rig) {
             rig.send(Flexi::kWaveAPort, 99);
             single(rig);
         },
         [&](FlexiRig& rig) {
             rig.send(Flexi::kWaveAPort, kSin);
             single(rig);
         }},
        {"a negative wave number plays the sine",
         [&](FlexiRig& rig) {
             rig.send(Flexi::kWaveAPort, -4);
             single(rig);
         },
         [&](FlexiRig& rig) {
             rig.send(Flexi::kWaveAPort, kSin);
             single(rig);
         }},
        {"modes beyond the list are clamped to Noise", [](FlexiRig& rig) { rig.play(77); },
         [](FlexiRig& rig) { rig.play(Flexi::kNoise); }},
        {"negative modes are clamped to Single", [](FlexiRig& rig) { rig.play(-2); }, single},
        {"offsets beyond the list are clamped to the last",
         [](FlexiRig& rig) {
             rig.send(Flexi::kOffsetBPort, 200);
             rig.play(Flexi::kDualWidthSum);
         },
         [](FlexiRig& rig) {
             rig.send(Flexi::kOffsetBPort, 63);
             rig.play(Flexi::kDualWidthSum);
         }},
        {"negative offsets are clamped to the first",
         [](FlexiRig& rig) {
             rig.send(Flexi::kOffsetBPort, -1);
             rig.play(Flexi::kDualWidthSum);
         },
         [](FlexiRig& rig) {
             rig.send(Flexi::kOffsetBPort, 0);
             rig.play(Flexi::kDualWidthSum);
         }},
        {"harmonic limit indices are clamped",
         [](FlexiRig& rig) {
             rig.send(Flexi::kHarmonicLimitAPort, -3);
             rig.send(Flexi::kHarmonicLimitBPort, 99);
             rig.play(Flexi::kDualWidthSum, 0.1f);
         },
         [](FlexiRig& rig) {
             rig.send(Flexi::kHarmonicLimitAPort, 0);
             rig.send(Flexi::kHarmonicLimitBPort, kNoLimitIndex);
             rig.play(Flexi::kDualWidthSum, 0.1f);
         }},
        {"unlisted distortion modes read all of B from its start",
         [](FlexiRig& rig) {
             rig.send(Flexi::kPhaseDistortionModePort, 12);
             rig.play(Flexi::kPhaseDistortionWave);
         },
         [](FlexiRig& rig) {
             rig.send(Flexi::kPhaseDistortionModePort, 0);
             rig.play(Flexi::kPhaseDistortionWave);
         }},
        {"settings that are not numbers keep the last good value",
         [](FlexiRig& rig) {
             rig.send(Flexi::kCeilingPort, 0, kNaN);
             rig.send(Flexi::kFrequencyRatioPort, 0, kInfinity);
             rig.send(Flexi::kDriftCentrePort, 0, kNaN);
             rig.send(Flexi::kDriftDepthPort, 0, kNaN);
             rig.send(Flexi::kDriftRatePort, 0, kNaN);
             rig.send(Flexi::kFirstEnvelopeLevelPort + 3, 0, kNaN);
             rig.play(Flexi::kShapedB);
         },
         [](FlexiRig& rig) { rig.play(Flexi::kShapedB); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both setups render from fresh rigs, so generator, drift and phase state start alike.
        const std::vector<float> abused = renderWith(c.abused);
        const std::vector<float> equivalent = renderWith(c.equivalent);
        for (std::size_t k = 0; k < abused.size(); ++k) ASSERT_NEAR(abused[k], equivalent[k], 1e-6f) << k;
    }
}

TEST_F(FlexiTest, NothingButFiniteNormalNumbersLeavesIt) {
    struct Case {
        const char* name;
        RigSetup setup;
    };
    // Builds a setup that plays mode at a constant width m.
    const auto withWidth = [](float m, int mode) {
        return [m, mode](FlexiRig& rig) {
            rig.setWidth(constant(m));
            rig.play(mode);
        };
    };
    // Width feeds each mode's m, so NaN, infinite and huge widths reach the formulas directly. The
    // other cases push envelope levels, linear pitch, drift and sync to extremes.
    const Case cases[] = {
        {"NaN width, Shaped A", withWidth(kNaN, Flexi::kShapedA)},
        {"infinite width, Dual Mix", withWidth(kInfinity, Flexi::kDualMix)},
        {"-infinite width, Ring Depth", withWidth(-kInfinity, Flexi::kRingDepth)},
        {"NaN width, PhzDist Wave", withWidth(kNaN, Flexi::kPhaseDistortionWave)},
        {"huge width, Env", withWidth(3e38f, Flexi::kEnvelope)},
        {"NaN index, Ext.Idx", withWidth(kNaN, Flexi::kExternalIndex)},
        {"infinite level, Noise", withWidth(kInfinity, Flexi::kNoise)},
        {"denormal level, Noise", withWidth(1e-37f, Flexi::kNoise)},
        {"denormal envelope levels",
         [](FlexiRig& rig) {
             rig.setLevels({1e-39f, 1e-39f, 1e-39f, 1e-39f, 1e-39f, 1e-39f, 1e-39f, 1e-39f, 1e-39f});
             rig.play(Flexi::kEnvelope);
         }},
        {"infinite linear pitch",
         [](FlexiRig& rig) {
             rig.send(Flexi::kFrequencyModePort, 1);
             rig.play(Flexi::kDualSum, kInfinity);
         }},
        {"NaN linear pitch, streaming",
         [](FlexiRig& rig) {
             rig.send(Flexi::kFrequencyModePort, 2);
             rig.play(Flexi::kBiWave);
             rig.streamPitch(constant(kNaN));
         }},
        {"negative linear pitch, BiWave",
         [](FlexiRig& rig) {
             rig.send(Flexi::kFrequencyModePort, 2);
             rig.play(Flexi::kBiWave, -300.0f);
         }},
        {"enormous drift",
         [](FlexiRig& rig) {
             rig.send(Flexi::kDriftDepthPort, 0, 3e37f);
             rig.send(Flexi::kDriftRatePort, 0, 1e30f);
             rig.play(Flexi::kPhaseDistortionEnvelopeB);
         }},
        {"infinite sync input",
         [](FlexiRig& rig) {
             rig.play(Flexi::kRingWidth);
             rig.feedSync([](int64_t k) { return k % 50 < 25 ? -kInfinity : kInfinity; });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Eight chunks per case.
        const std::vector<float> out = renderWith(c.setup, 8 * kChunk);
        for (std::size_t k = 0; k < out.size(); ++k) {
            ASSERT_TRUE(std::isfinite(out[k])) << k;
            // Each sample is either zero or at least FLT_MIN in size, so no subnormal gets out.
            ASSERT_TRUE(out[k] == 0.0f || std::fabs(out[k]) >= FLT_MIN) << k;
        }
    }
}

}  // namespace
