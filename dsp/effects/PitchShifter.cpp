#include "dsp/effects/PitchShifter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

#include "dsp/wide_path.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(ORVALIS_HAS_WIDE_PATH)
#include <immintrin.h>
#endif

#include "dsp/effects/all_finite.h"
#include "engine/engine.h"

namespace {

// What an unconnected input reads.
constexpr std::array<float, Vx_Engine::kMaxChunk + Vx_ModuleBase::kBufferPadding> kSilence{};

constexpr int kShortestLine = 65536;
constexpr float kDefaultWindowUnits = 6.0f;  // 30 ms
constexpr int kWindowUnitsPerSecond = 200;   // window units are 5 ms
constexpr int kBaseUnitsPerSecond = 100;     // base offset units are 10 ms
// The largest base offset taken before it is masked into the line.
constexpr float kLargestBaseUnits = 1.0e6f;
// A resting phase walks back to half a turn this fast (about 0.74 s from the far end at 176.4 kHz).
constexpr int64_t kRestingStep = 0x4000;
// Half a turn per sample is already far beyond any usable shift; the clamp keeps the conversion defined.
constexpr double kFastestTurnsPerSample = 0.5;
constexpr double kTwoTo32 = 4294967296.0;
// The base offset and the window change only with the ensemble's settings:
// no room is kept for the taps' reach to grow.
constexpr int kLineHeadroom = 1;
// Decaying feedback tails are cut here instead of running on into denormals.
constexpr float kTinySample = 1e-20f;

// Shift ratio minus one: exponential laws give 2^(factor x) - 1, the linear law (x + offset) factor.
struct AmountLaw {
    bool exponential;
    double factor;
    double offset;
};
constexpr std::array<AmountLaw, Vx_DSP_PitchShifter::kLawCount> kLaws{{
    {true, 10.0, 0.0},        // steep
    {true, 0.8333333, 0.0},   // 0.1 is one semitone
    {false, 10.0, -0.1},      // linear around 0.1
}};

float finiteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }
float flushTiny(float value) { return std::fabs(value) < kTinySample ? 0.0f : value; }

#if defined(__SSE2__)
struct ShiftGroup {
    float* line;
    uint32_t ring;  // mask of the ring in use
    uint32_t base;
    uint32_t span;
    double window;
    uint32_t step;
    const float* in;
    float* out;
};

// Writes the group's four inputs below `head` and moves it on; returns the
// four write positions, lane j the one sample j's taps count from.
inline __m128i writeFour(const ShiftGroup& g, int i, uint32_t& head) {
    const __m128i behind = _mm_sub_epi32(_mm_set1_epi32(static_cast<int>(head)), _mm_setr_epi32(1, 2, 3, 4));
    const __m128i heads = _mm_and_si128(behind, _mm_set1_epi32(static_cast<int>(g.ring)));
    if (head >= 4) {
        // The line runs backwards in time: one store of the four reversed.
        const __m128 four = _mm_loadu_ps(g.in + i);
        _mm_storeu_ps(g.line + head - 4, _mm_shuffle_ps(four, four, _MM_SHUFFLE(0, 1, 2, 3)));
    } else {
        for (uint32_t j = 0; j < 4; ++j) g.line[(head - 1 - j) & g.ring] = g.in[i + static_cast<int>(j)];
    }
    head = (head - 4) & g.ring;
    return heads;
}

// The samples at four read positions and the ones after them (wrapping),
// one load per sample.
inline void gatherFour(const ShiftGroup& g, const __m128i& at, __m128& now, __m128& after) {
    alignas(16) std::array<uint32_t, 4> index;
    _mm_store_si128(reinterpret_cast<__m128i*>(index.data()), at);
    const bool wraps = index[0] == g.ring || index[1] == g.ring || index[2] == g.ring || index[3] == g.ring;
    if (wraps) {
        now = _mm_setr_ps(g.line[index[0]], g.line[index[1]], g.line[index[2]], g.line[index[3]]);
        after = _mm_setr_ps(g.line[(index[0] + 1) & g.ring], g.line[(index[1] + 1) & g.ring],
                            g.line[(index[2] + 1) & g.ring], g.line[(index[3] + 1) & g.ring]);
        return;
    }
    // Each pair (line[p], line[p + 1]) comes in with one 64-bit load.
    const auto pair = [&g](uint32_t p) {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(g.line + p)));
    };
    const __m128 low = _mm_unpacklo_ps(pair(index[0]), pair(index[1]));   // now0 now1 after0 after1
    const __m128 high = _mm_unpacklo_ps(pair(index[2]), pair(index[3]));  // now2 now3 after2 after3
    now = _mm_movelh_ps(low, high);
    after = _mm_movehl_ps(high, low);
}

// The shift's samples four at a time, each lane computing what one pass of
// the scalar loop computes, in the same order and precision: the phase and
// the crossfade in doubles (two lanes per register), the taps in floats.
// The group's inputs are written first; the caller makes sure no tap reads
// them before its own sample would have. Returns the samples done; `head` and
// `phase` move on with them.
int shiftFours(const ShiftGroup& group, int count, uint32_t& headInOut, uint32_t& phaseInOut) {
    // Copies of its own: stores to the line would otherwise make the compiler reload them.
    const ShiftGroup g = group;
    uint32_t head = headInOut;
    uint32_t phase = phaseInOut;
    const __m128i stepOffsets = _mm_setr_epi32(0, static_cast<int>(g.step), static_cast<int>(2 * g.step),
                                               static_cast<int>(3 * g.step));
    const __m128d window = _mm_set1_pd(g.window);
    const __m128d toTurns = _mm_set1_pd(0x1p-31);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128i ring = _mm_set1_epi32(static_cast<int>(g.ring));
    const __m128i span = _mm_set1_epi32(static_cast<int>(g.span));
    const __m128i base = _mm_set1_epi32(static_cast<int>(g.base));
    const __m128 tiny = _mm_set1_ps(kTinySample);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const auto upper = [](__m128i v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)); };
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i heads = writeFour(g, i, head);
        const __m128i halves = _mm_srli_epi32(_mm_add_epi32(_mm_set1_epi32(static_cast<int>(phase)), stepOffsets), 1);
        const __m128d eLow = _mm_mul_pd(_mm_cvtepi32_pd(halves), toTurns);
        const __m128d eHigh = _mm_mul_pd(_mm_cvtepi32_pd(upper(halves)), toTurns);
        const __m128d fLow = _mm_mul_pd(window, eLow);
        const __m128d fHigh = _mm_mul_pd(window, eHigh);
        const __m128i wholeLow = _mm_cvttpd_epi32(fLow);  // f < window < 2^31: truncation as std::trunc
        const __m128i wholeHigh = _mm_cvttpd_epi32(fHigh);
        const __m128 frac = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(fLow, _mm_cvtepi32_pd(wholeLow))),
                                          _mm_cvtpd_ps(_mm_sub_pd(fHigh, _mm_cvtepi32_pd(wholeHigh))));
        const __m128i whole = _mm_unpacklo_epi64(wholeLow, wholeHigh);
        const __m128i a = _mm_and_si128(_mm_add_epi32(_mm_add_epi32(base, whole), heads), ring);
        const __m128i b = _mm_and_si128(_mm_add_epi32(span, a), ring);
        __m128 atA, afterA, atB, afterB;
        gatherFour(g, a, atA, afterA);
        gatherFour(g, b, atB, afterB);
        const __m128 tapA = _mm_add_ps(atA, _mm_mul_ps(_mm_sub_ps(afterA, atA), frac));
        const __m128 tapB = _mm_add_ps(atB, _mm_mul_ps(_mm_sub_ps(afterB, atB), frac));
        const auto crossfade = [&one](__m128d e, __m128d fromA, __m128d fromB) {
            const __m128d rest = _mm_sub_pd(one, e);
            const __m128d rest2 = _mm_mul_pd(rest, rest);
            const __m128d weightB = _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(rest2, rest2), rest2), rest2);
            const __m128d cubed = _mm_mul_pd(_mm_mul_pd(weightB, weightB), weightB);
            return _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(_mm_sub_pd(one, cubed), fromA), _mm_mul_pd(weightB, fromB)));
        };
        const __m128 y = _mm_movelh_ps(
            crossfade(eLow, _mm_cvtps_pd(tapA), _mm_cvtps_pd(tapB)),
            crossfade(eHigh, _mm_cvtps_pd(_mm_movehl_ps(tapA, tapA)), _mm_cvtps_pd(_mm_movehl_ps(tapB, tapB))));
        // flushTiny: a NaN fails the test and stays for the caller's recovery.
        _mm_storeu_ps(g.out + i, _mm_andnot_ps(_mm_cmplt_ps(_mm_andnot_ps(sign, y), tiny), y));
        phase += 4 * g.step;
    }
    headInOut = head;
    phaseInOut = phase;
    return i;
}
#endif

#if defined(ORVALIS_HAS_WIDE_PATH)
// The same four samples with AVX2: the four lanes' doubles in one register,
// and, while the group's reads lie within eight samples of one another (the
// taps move at about the shift ratio per sample), each tap's eight
// neighbours in one load that a permutation spreads over the lanes.
ORVALIS_AVX2 int shiftFoursWide(const ShiftGroup& group, int count, uint32_t& headInOut, uint32_t& phaseInOut) {
    const ShiftGroup g = group;
    uint32_t head = headInOut;
    uint32_t phase = phaseInOut;
    const __m128i stepOffsets = _mm_setr_epi32(0, static_cast<int>(g.step), static_cast<int>(2 * g.step),
                                               static_cast<int>(3 * g.step));
    const __m256d window = _mm256_set1_pd(g.window);
    const __m256d toTurns = _mm256_set1_pd(0x1p-31);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m128i ring = _mm_set1_epi32(static_cast<int>(g.ring));
    const __m128i span = _mm_set1_epi32(static_cast<int>(g.span));
    const __m128i base = _mm_set1_epi32(static_cast<int>(g.base));
    const __m128i farthest = _mm_set1_epi32(6);  // a read and its neighbour within one load of eight
    const __m128 tiny = _mm_set1_ps(kTinySample);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m256i nextLanes = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i heads = writeFour(g, i, head);
        const __m128i halves = _mm_srli_epi32(_mm_add_epi32(_mm_set1_epi32(static_cast<int>(phase)), stepOffsets), 1);
        const __m256d e = _mm256_mul_pd(_mm256_cvtepi32_pd(halves), toTurns);
        const __m256d f = _mm256_mul_pd(window, e);
        const __m128i whole = _mm256_cvttpd_epi32(f);  // f < window < 2^31: truncation as std::trunc
        const __m128 frac = _mm256_cvtpd_ps(_mm256_sub_pd(f, _mm256_cvtepi32_pd(whole)));
        const __m128i a = _mm_and_si128(_mm_add_epi32(_mm_add_epi32(base, whole), heads), ring);
        __m128i lowest = _mm_min_epu32(a, _mm_shuffle_epi32(a, _MM_SHUFFLE(1, 0, 3, 2)));
        lowest = _mm_min_epu32(lowest, _mm_shuffle_epi32(lowest, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m128i offsets = _mm_sub_epi32(a, lowest);
        const auto fromA = static_cast<uint32_t>(_mm_cvtsi128_si32(lowest));
        const uint32_t fromB = (g.span + fromA) & g.ring;
        __m128 atA, afterA, atB, afterB;
        const bool near = _mm_movemask_epi8(_mm_cmpgt_epi32(offsets, farthest)) == 0;
        if (near && fromA + 7 <= g.ring && fromB + 7 <= g.ring) {
            const __m256i lanes = _mm256_add_epi32(_mm256_broadcastsi128_si256(offsets), nextLanes);
            const __m256 pairsA = _mm256_permutevar8x32_ps(_mm256_loadu_ps(g.line + fromA), lanes);
            const __m256 pairsB = _mm256_permutevar8x32_ps(_mm256_loadu_ps(g.line + fromB), lanes);
            atA = _mm256_castps256_ps128(pairsA);
            afterA = _mm256_extractf128_ps(pairsA, 1);
            atB = _mm256_castps256_ps128(pairsB);
            afterB = _mm256_extractf128_ps(pairsB, 1);
        } else {
            gatherFour(g, a, atA, afterA);
            gatherFour(g, _mm_and_si128(_mm_add_epi32(span, a), ring), atB, afterB);
        }
        const __m128 tapA = _mm_add_ps(atA, _mm_mul_ps(_mm_sub_ps(afterA, atA), frac));
        const __m128 tapB = _mm_add_ps(atB, _mm_mul_ps(_mm_sub_ps(afterB, atB), frac));
        const __m256d rest = _mm256_sub_pd(one, e);
        const __m256d rest2 = _mm256_mul_pd(rest, rest);
        const __m256d weightB = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(rest2, rest2), rest2), rest2);
        const __m256d cubed = _mm256_mul_pd(_mm256_mul_pd(weightB, weightB), weightB);
        const __m128 y = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(one, cubed), _mm256_cvtps_pd(tapA)),
                                                       _mm256_mul_pd(weightB, _mm256_cvtps_pd(tapB))));
        // flushTiny: a NaN fails the test and stays for the caller's recovery.
        _mm_storeu_ps(g.out + i, _mm_andnot_ps(_mm_cmplt_ps(_mm_andnot_ps(sign, y), tiny), y));
        phase += 4 * g.step;
    }
    headInOut = head;
    phaseInOut = phase;
    return i;
}
#endif

}  // namespace

int Vx_DSP_PitchShifter::lineLengthFor(int internalRate) {
    int length = kShortestLine;
    for (int limit : {48000, 96000, 192000}) {
        if (internalRate > limit) length *= 2;
    }
    return length;
}

double Vx_DSP_PitchShifter::ratioFor(int law, double amount) {
    const AmountLaw& shape = kLaws[static_cast<std::size_t>(std::clamp(law, 0, kLawCount - 1))];
    return shape.exponential ? std::exp2(shape.factor * amount) - 1.0 : (amount + shape.offset) * shape.factor;
}

Vx_DSP_PitchShifter::Vx_DSP_PitchShifter(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock),
      line_(1, lineLengthFor(engine.internalRate()), kLineHeadroom),
      lineLength_(lineLengthFor(engine.internalRate())),
      mask_(static_cast<uint32_t>(lineLength_ - 1)) {
    allocateOutput(0);
    start();
}

void Vx_DSP_PitchShifter::start() {
    on_ = 1;
    mode_ = 1;  // not a shift the synth uses: silent until the netlist picks one
    law_ = kLawSemitone;
    bypass_ = 0;
    feedback_ = 0.0f;
    base_ = 0;
    amountStreams_ = false;
    heldAmount_ = 1.0f;
    phase_ = kHalfTurn;
    outputTag_ = kUndetermined;
    countdown_ = bufferLength();
    inputTag_ = 0;
    inputHeard_ = false;
    heldInput_ = 0.0f;
    quiet_ = false;
    tail_.restart();
    clearLine();
    applyWindow(kDefaultWindowUnits);
    chooseRoutine();
}

void Vx_DSP_PitchShifter::clear() {
    clearLine();
    float* out = outputBuffer(0);
    std::fill(out, out + bufferLength() + kBufferPadding, 0.0f);
}

void Vx_DSP_PitchShifter::clearLine() {
    line_.clear();
}

const float* Vx_DSP_PitchShifter::signal(int port) const {
    const float* buffer = input(port);
    return buffer != nullptr ? buffer : kSilence.data();
}

float Vx_DSP_PitchShifter::amountAt(int position) const {
    return amountStreams_ ? finiteOrZero(signal(kAmountPort)[position]) : heldAmount_;
}

void Vx_DSP_PitchShifter::updateStep(float amount) {
    const double turns = ratioFor(law_, amount) / static_cast<double>(window_);
    // fmax first: a NaN becomes the slowest end rather than reaching the conversion.
    const double bounded = std::fmin(std::fmax(turns, -kFastestTurnsPerSample), kFastestTurnsPerSample);
    // The phase runs backwards for an upward shift: the taps close in on the write position.
    step_ = static_cast<uint32_t>(static_cast<int64_t>(bounded * -kTwoTo32));
}

// --- events

void Vx_DSP_PitchShifter::handleEvent(const Vx_Event& event, int position) {
    countdown_ = bufferLength();
    if (applyEvent(event, position)) chooseRoutine();
}

bool Vx_DSP_PitchShifter::applyEvent(const Vx_Event& event, int position) {
    switch (event.port) {
        case kAudioPort:
            inputTag_ = event.tag != 0 ? 1 : 0;
            inputHeard_ = input(kAudioPort) != nullptr;
            heldInput_ = inputTag_ != 0 ? 1.0f : finiteOrZero(signal(kAudioPort)[position]);
            return true;
        case kBaseOffsetPort:
            if (std::isfinite(event.value)) applyBaseOffset(event.value);
            return false;
        case kAmountPort:
            applyAmountStatus(event.tag, position);
            return true;
        case kFeedbackPort:
            if (std::isfinite(event.value)) feedback_ = event.value;
            return true;
        case kWindowPort:
            if (std::isfinite(event.value)) applyWindow(event.value);
            updateStep(amountAt(position));
            return false;
        case kModePort:
            mode_ = event.integer;
            return true;
        case kLawPort:
            law_ = std::clamp(static_cast<int>(event.integer), 0, kLawCount - 1);
            updateStep(amountAt(position));
            return false;
        case kOnPort:
            switchOn(event.integer != 0);
            return true;
        case kResetPort:
            if (event.integer > 0) {
                clearLine();
                phase_ = kHalfTurn;
            }
            return false;
        case kBypassPort:
            bypass_ = event.integer != 0 ? 1 : 0;
            return true;
        default:
            return false;
    }
}

void Vx_DSP_PitchShifter::applyAmountStatus(int tag, int position) {
    amountStreams_ = tag != 0;
    // While it streams the amount is read at every render call; the held value only says "not resting".
    heldAmount_ = amountStreams_ ? 10.0f : finiteOrZero(signal(kAmountPort)[position]);
    updateStep(amountAt(position));
}

void Vx_DSP_PitchShifter::applyWindow(float units) {
    // Both taps, a window apart, must fit in the line; below one sample the step would divide by zero.
    const int rate = engine().internalRate();
    const float longest = static_cast<float>(lineLength_ / 2) * kWindowUnitsPerSecond / static_cast<float>(rate);
    const double clamped = std::clamp(units, 0.0f, longest);
    const int samples = static_cast<int>(clamped * rate / kWindowUnitsPerSecond);
    window_ = std::clamp(samples, 1, lineLength_ / 2);
}

void Vx_DSP_PitchShifter::applyBaseOffset(float units) {
    const auto whole = static_cast<int64_t>(std::clamp(std::trunc(units), -kLargestBaseUnits, kLargestBaseUnits));
    // An offset beyond the line wraps, like every read.
    const int64_t samples = whole * engine().internalRate() / kBaseUnitsPerSecond;
    base_ = static_cast<uint32_t>(samples) & mask_;
}

void Vx_DSP_PitchShifter::switchOn(bool on) {
    if (on_ == 0 && on) {
        clearLine();
        phase_ = kHalfTurn;
    }
    on_ = on ? 1 : 0;
}

bool Vx_DSP_PitchShifter::inputSilent() const { return inputHeard_ && inputTag_ == 0 && heldInput_ == 0.0f; }

void Vx_DSP_PitchShifter::chooseRoutine() {
    if (on_ == 0) {
        setRender(&Vx_DSP_PitchShifter::renderSilence);
        return;
    }
    if (bypass_ != 0 || mode_ == kModePassThrough) {
        if (inputTag_ == 0) outputTag_ = kUndetermined;  // tell the (static) input again
        setRender(&Vx_DSP_PitchShifter::renderPassThrough);
        return;
    }
    if (mode_ != kModeShift) {
        // The other shapes of the interface are not built: nothing rather than something wrong.
        setRender(&Vx_DSP_PitchShifter::renderSilence);
        return;
    }
    const bool resting = !amountStreams_ && heldAmount_ == 0.0f;
    const bool feedback = feedback_ != 0.0f;
    // A control that moves while the input is still silent keeps the quiet
    // routine (with the phase law it asks for); only sound wakes the taps.
    if (quiet_ && inputSilent()) {
        setRender(resting ? &Vx_DSP_PitchShifter::renderQuiet<true> : &Vx_DSP_PitchShifter::renderQuiet<false>);
        return;
    }
    quiet_ = false;
    if (feedback) {
        setRender(resting ? &Vx_DSP_PitchShifter::renderShift<true, true>
                          : &Vx_DSP_PitchShifter::renderShift<true, false>);
    } else {
        setRender(resting ? &Vx_DSP_PitchShifter::renderShift<false, true>
                          : &Vx_DSP_PitchShifter::renderShift<false, false>);
    }
}

void Vx_DSP_PitchShifter::setOutputActivity(int activity) {
    outputTag_ = activity;
    announceActivity(0, activity == kActive ? kSignalActive : kSignalStatic);
}

// --- rendering

template <bool kFeedback, bool kResting>
void Vx_DSP_PitchShifter::renderShift(int position, int count) {
    if (outputTag_ != kActive) setOutputActivity(kActive);
    if (amountStreams_) updateStep(amountAt(position));
    const float* in = signal(kAudioPort) + position;
    float* out = outputBuffer(0) + position;
    // Tap B's neighbour reaches base + 2 · window behind the write index the block starts from.
    line_.prepare(static_cast<int>(std::min<int64_t>(int64_t{base_} + 2 * int64_t{window_}, lineLength_ - 1)));
    float* line = line_.line(0);
    const uint32_t ring = line_.mask();
    const uint32_t start = line_.write();
    const double window = window_;
    const uint32_t span = static_cast<uint32_t>(window_);
    const float feedback = feedback_;
    uint32_t head = start + 1;
    uint32_t phase = phase_;
    int i = 0;
#if defined(__SSE2__)
    // Four samples at a time, with the same operations as the loop below, while
    // no read can reach what the group's later samples write (the taps stay
    // more than three samples short of the ring).
    if constexpr (!kFeedback && !kResting) {
        if (int64_t{base_} + 2 * int64_t{window_} + 3 <= int64_t{ring}) {
            const ShiftGroup group{line, ring, base_, span, window, step_, in, out};
#if defined(ORVALIS_HAS_WIDE_PATH)
            i = wide_path::enabled() ? shiftFoursWide(group, count, head, phase)
                                     : shiftFours(group, count, head, phase);
#else
            i = shiftFours(group, count, head, phase);
#endif
        }
    }
#endif
    for (; i < count; ++i) {
        head = (head - 1) & ring;
        line[head] = in[i];
        const double e = static_cast<double>(phase >> 1) * 0x1p-31;
        const double f = window * e;
        const double whole = std::trunc(f);
        const auto frac = static_cast<float>(f - whole);
        const uint32_t a = (base_ + static_cast<uint32_t>(whole) + head) & ring;
        const uint32_t b = (span + a) & ring;
        const float tapA = line[a] + (line[(a + 1) & ring] - line[a]) * frac;
        const float tapB = line[b] + (line[(b + 1) & ring] - line[b]) * frac;
        // Tap B takes over as the phase nears 0, where tap A is about to jump a whole window back.
        const double rest = 1.0 - e;
        const double rest2 = rest * rest;
        const double weightB = rest2 * rest2 * rest2 * rest2;
        const float y = flushTiny(static_cast<float>((1.0 - weightB * weightB * weightB) * tapA + weightB * tapB));
        if constexpr (kFeedback) line[head] = flushTiny(line[head] + feedback * y);
        out[i] = y;
        if constexpr (kResting) {
            const int64_t toHalf = static_cast<int64_t>(kHalfTurn) - static_cast<int64_t>(phase);
            phase += static_cast<uint32_t>(std::clamp(toHalf, -kRestingStep, kRestingStep));
        } else {
            phase += step_;
        }
    }
    line_.setWrite(start - static_cast<uint32_t>(count));
    line_.advance(count);
    phase_ = phase;
    recoverIfNonFinite(out, count);
    const bool silent = inputSilent();
    const float peak = silent ? Vx_TailWatch::peakOf(out, count) : 0.0f;
    if (tail_.settled(silent, peak, count, lineLength_)) {
        quiet_ = true;
        quietZeros_ = bufferLength();
        setRender(&Vx_DSP_PitchShifter::renderQuiet<kResting>);
    }
}

// The phase and the write position move exactly as renderShift would move
// them over silence; the output holds zeros.
template <bool kResting>
void Vx_DSP_PitchShifter::renderQuiet(int position, int count) {
    if (outputTag_ != kStatic) setOutputActivity(kStatic);
    if (quietZeros_ > 0) {
        float* out = outputBuffer(0) + position;
        std::fill(out, out + count, 0.0f);
        quietZeros_ -= count;
    }
    if (amountStreams_) updateStep(amountAt(position));
    if constexpr (kResting) {
        const int64_t toHalf = static_cast<int64_t>(kHalfTurn) - static_cast<int64_t>(phase_);
        const int64_t reach = kRestingStep * count;
        phase_ += static_cast<uint32_t>(std::clamp(toHalf, -reach, reach));
    } else {
        phase_ += step_ * static_cast<uint32_t>(count);
    }
    // What the line holds stays where it is, below the threshold, as if written.
    line_.setWrite(line_.write() - static_cast<uint32_t>(count));
    line_.advance(count);
}

void Vx_DSP_PitchShifter::recoverIfNonFinite(float* out, int count) {
    const bool finite = allFinite(out, count);
    if (finite) return;
    // The line holds the bad sample and whatever it fed back; it starts again from rest.
    clearLine();
    std::fill(out, out + count, 0.0f);
}

void Vx_DSP_PitchShifter::renderPassThrough(int position, int count) {
    if (inputTag_ != outputTag_) setOutputActivity(inputTag_ != 0 ? kActive : kStatic);
    if (outputTag_ == kStatic) countDownToSleep(count);
    const float* in = signal(kAudioPort) + position;
    float* out = outputBuffer(0) + position;
    std::transform(in, in + count, out, finiteOrZero);
}

void Vx_DSP_PitchShifter::renderSilence(int position, int count) {
    if (outputTag_ != kStatic) setOutputActivity(kStatic);
    countDownToSleep(count);
    float* out = outputBuffer(0) + position;
    std::fill(out, out + count, 0.0f);
}

void Vx_DSP_PitchShifter::countDownToSleep(int count) {
    countdown_ -= count;
    if (countdown_ >= 0) return;
    // Every position of the circular output buffer holds the final value by now.
    setRender(&Vx_ModuleBase::sleep);
}
