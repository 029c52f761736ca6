#include "dsp/effects/BiQuad_Multi_Engine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "dsp/effects/BiQuad_Pair.h"
#include "dsp/effects/clean_span.h"
#include "engine/engine.h"

namespace {

// What an unconnected audio input reads: no engine buffer is longer than a chunk.
constexpr std::array<float, Vx_Engine::kMaxChunk + Vx_ModuleBase::kBufferPadding> kSilence{};

constexpr double kAntiDenormal = 1e-18;
constexpr double kHistoryLimit = 40.0;
constexpr float kSettleTolerance = 1e-10f;
constexpr float kSettledZero = 1e-8f;

}  // namespace

Vx_DSP_BiQuad_Multi_Engine::Vx_DSP_BiQuad_Multi_Engine(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock), inVoiceBlock_(inVoiceBlock) {
    allocateOutput(0);
    setRender(&Vx_ModuleBase::sleep);
}

void Vx_DSP_BiQuad_Multi_Engine::start() {
    bands_ = {};
    on_ = enableA_ = enableB_ = true;
    perSample_ = false;
    inputStreams_ = false;
    heldInput_ = 0.0f;
    settleCandidate_ = false;
    toldActivity_ = kUndetermined;
    countdown_ = bufferLength();
    pairedCount_ = 0;
    partner_ = findPartner();
    setRender(&Vx_ModuleBase::sleep);
}

void Vx_DSP_BiQuad_Multi_Engine::park() {
    Vx_ModuleBase::park();
    clearBands();
}

void Vx_DSP_BiQuad_Multi_Engine::clear() { clearBands(); }

void Vx_DSP_BiQuad_Multi_Engine::clearBands() {
    for (Band& band : bands_) band.clearState();
}

void Vx_DSP_BiQuad_Multi_Engine::handleEvent(const Vx_Event& event, int position) {
    if (!applyEvent(event, position)) return;
    chooseRoutine();
}

// False when nothing more is to be decided.
bool Vx_DSP_BiQuad_Multi_Engine::applyEvent(const Vx_Event& event, int position) {
    switch (event.port) {
        case kAudioPort:
            inputStreams_ = event.tag != kSignalStatic;
            heldInput_ = inputStreams_ ? 1.0f : audio()[position];
            break;
        case kPerSamplePort: perSample_ = event.integer != 0; break;
        case kOnPort:
            on_ = event.integer != 0;
            if (!on_) {
                clearBands();
                setRender(&Vx_DSP_BiQuad_Multi_Engine::renderSilence);
                toldActivity_ = kUndetermined;
            }
            break;
        case kEnableAPort:
        case kEnableBPort:
            (event.port == kEnableAPort ? enableA_ : enableB_) = event.integer != 0;
            if (event.integer == 0) clearBands();
            break;
        case kResetPort:
            if (event.integer > 0) clearBands();
            countdown_ = bufferLength();
            return false;
        default:
            if (!applyBandEvent(event)) return false;
            break;
    }
    countdown_ = bufferLength();
    return true;
}

bool Vx_DSP_BiQuad_Multi_Engine::applyBandEvent(const Vx_Event& event) {
    const int offset = event.port - kFirstBandPort;
    if (offset < 0 || offset >= kBandCount * kBandPortStride) return false;
    Band& band = bands_[static_cast<std::size_t>(offset / kBandPortStride)];
    switch (offset % kBandPortStride) {
        case 0: band.streams = event.tag != kSignalStatic; break;
        case kBandActiveOffset:
            band.active = event.integer != 0;
            if (!band.active) band.clearState();
            break;
        default: return false;  // the other coefficient ports are buffers, not controls
    }
    return true;
}

bool Vx_DSP_BiQuad_Multi_Engine::runs(int band) const {
    if (!bands_[static_cast<std::size_t>(band)].active) return false;
    for (int c = 0; c < kCoefficientCount; ++c) {
        if (input(coefficientPort(band, c)) == nullptr) return false;
    }
    return true;
}

void Vx_DSP_BiQuad_Multi_Engine::chooseRoutine() {
    if (!on_) return;
    bool anyRuns = false;
    bool anyStreams = false;
    for (int k = 0; k < kBandCount; ++k) {
        if (!runs(k)) continue;
        anyRuns = true;
        anyStreams = anyStreams || bands_[static_cast<std::size_t>(k)].streams;
    }
    if (enableA_ && enableB_ && anyRuns) {
        // A held zero stays (near) zero whatever the coefficients do.
        settleCandidate_ = heldInput_ == 0.0f || (!inputStreams_ && !anyStreams);
        setRender(&Vx_DSP_BiQuad_Multi_Engine::renderChain);
        return;
    }
    if (!inputStreams_) toldActivity_ = kUndetermined;  // receivers must read the held value again
    setRender(&Vx_DSP_BiQuad_Multi_Engine::renderPass);
}

const float* Vx_DSP_BiQuad_Multi_Engine::audio() const {
    const float* buffer = input(kAudioPort);
    return buffer != nullptr ? buffer : kSilence.data();
}

void Vx_DSP_BiQuad_Multi_Engine::tell(int activity) {
    if (activity == toldActivity_) return;
    announceActivity(0, activity != 0 ? kSignalActive : kSignalStatic);
    toldActivity_ = activity;
}

void Vx_DSP_BiQuad_Multi_Engine::countDown(int position, int count) {
    countdown_ -= count;
    if (countdown_ > 0) return;
    // Every position of the circular output buffer now holds the final value.
    setRender(&Vx_ModuleBase::sleep);
    sleep(position, count);
}

void Vx_DSP_BiQuad_Multi_Engine::renderChain(int position, int count) {
    tell(kSignalActive);
    const int done = takePairedSamples(count);
    if (done == 0 && runPaired(position, count)) {
        settleIfConstant(position);
        return;
    }
    if (done < count) filter(position + done, count - done);
    settleIfConstant(position);
}

void Vx_DSP_BiQuad_Multi_Engine::filter(int position, int count) {
    const float* in = audio();
    float* out = outputBuffer(0);
    if (runBandsTogether(in, out, position, count)) return;
    bool first = true;
    for (int k = 0; k < kBandCount; ++k) {
        if (!runs(k)) continue;
        runBand(k, first ? in : out, out, position, count);  // later bands work in place
        first = false;
    }
    if (first) std::copy(in + position, in + position + count, out + position);
}

Vx_DSP_BiQuad_Multi_Engine::Coefficients Vx_DSP_BiQuad_Multi_Engine::coefficientsAt(int band, int index) const {
    std::array<double, kCoefficientCount> c{};
    for (int k = 0; k < kCoefficientCount; ++k) c[static_cast<std::size_t>(k)] = input(coefficientPort(band, k))[index];
    return {c[0], c[1], c[2], c[3], c[4]};
}

// The bands that run, in order, into `running`; how many, or -1 when one of
// them follows its coefficients every sample.
int Vx_DSP_BiQuad_Multi_Engine::runningBands(std::array<int, kBandCount>& running) const {
    int bands = 0;
    for (int k = 0; k < kBandCount; ++k) {
        if (!runs(k)) continue;
        if (perSample_ && bands_[static_cast<std::size_t>(k)].streams) return -1;
        running[static_cast<std::size_t>(bands++)] = k;
    }
    return bands;
}

// The bands in series, one sample through all of them before the next: each
// band's recursion waits on its own last output only, so the bands overlap
// instead of each waiting out the chunk before the next starts. Same
// operations in the same order as band after band. Falls back (false, the
// band states untouched) to band after band when coefficients follow every
// sample, or when a band's output stops being finite, whose recovery clears
// that band's output for the chunk before the next band reads it.
bool Vx_DSP_BiQuad_Multi_Engine::runBandsTogether(const float* in, float* out, int position, int count) {
    std::array<int, kBandCount> running{};
    const int bands = runningBands(running);
    if (bands < 0) return false;
    switch (bands) {
        case 2: return runTogether<2>(running, in, out, position, count);
        case 3: return runTogether<3>(running, in, out, position, count);
        case 4: return runTogether<4>(running, in, out, position, count);
        case 5: return runTogether<5>(running, in, out, position, count);
        default: return false;  // one band or none: nothing to overlap
    }
}

template <int kBands>
bool Vx_DSP_BiQuad_Multi_Engine::runTogether(const std::array<int, kBandCount>& running, const float* in, float* out,
                                             int position, int count) {
    struct State {
        Coefficients c;
        float x1, x2;
        double y1, y2;
        double nonFinite;  // stays 0 while every output is finite
    };
    std::array<State, kBands> state{};
    const int fixedIndex = perSample_ ? position : 0;
    for (int b = 0; b < kBands; ++b) {
        const Band& band = bands_[static_cast<std::size_t>(running[static_cast<std::size_t>(b)])];
        state[static_cast<std::size_t>(b)] = {coefficientsAt(running[static_cast<std::size_t>(b)], fixedIndex),
                                              band.x1, band.x2, band.y1, band.y2, 0.0};
    }
    const auto through = [](State& s, float x) {
        const double y = s.c.b0 * x + s.c.b1 * s.x1 + s.c.b2 * s.x2 - s.c.a1 * s.y1 - s.c.a2 * s.y2 + kAntiDenormal;
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        s.nonFinite += y - y;
        const float sample = static_cast<float>(y);
        return std::fabs(sample) < FLT_MIN ? 0.0f : sample;
    };
    for (int n = position, end = position + count; n < end; ++n) {
        float x = in[n];
        [&]<std::size_t... kBand>(std::index_sequence<kBand...>) {
            ((x = through(state[kBand], x)), ...);
        }(std::make_index_sequence<kBands>{});
        out[n] = x;
    }
    for (const State& s : state) {
        if (s.nonFinite != 0.0) return false;  // also true for NaN
    }
    for (int b = 0; b < kBands; ++b) {
        const State& s = state[static_cast<std::size_t>(b)];
        Band& band = bands_[static_cast<std::size_t>(running[static_cast<std::size_t>(b)])];
        band.x1 = s.x1;
        band.x2 = s.x2;
        band.y1 = std::clamp(s.y1, -kHistoryLimit, kHistoryLimit);
        band.y2 = std::clamp(s.y2, -kHistoryLimit, kHistoryLimit);
    }
    return true;
}

// The next engine is this one's second channel when it reads the same
// coefficient streams and its audio is ready before this engine runs (its
// source comes earlier in the graph, or it has none). Voice modules are left
// alone: the engine does not run a voice's modules in plain table order.
bool Vx_DSP_BiQuad_Multi_Engine::leadsPair(const Vx_DSP_BiQuad_Multi_Engine& next) const {
    if (inVoiceBlock_ || next.inVoiceBlock_ || next.index() != index() + 1) return false;
    for (int band = 0; band < kBandCount; ++band) {
        for (int c = 0; c < kCoefficientCount; ++c) {
            if (input(coefficientPort(band, c)) != next.input(coefficientPort(band, c))) return false;
        }
    }
    const Vx_ModuleBase* source = next.inputSource(kAudioPort);
    return source == nullptr || source->index() < index();
}

Vx_DSP_BiQuad_Multi_Engine* Vx_DSP_BiQuad_Multi_Engine::findPartner() const {
#if defined(__SSE2__)
    const auto* previous = dynamic_cast<const Vx_DSP_BiQuad_Multi_Engine*>(engine().module(index() - 1));
    if (previous != nullptr && previous->leadsPair(*this)) return nullptr;  // this one is the second channel
    auto* next = dynamic_cast<Vx_DSP_BiQuad_Multi_Engine*>(engine().module(index() + 1));
    if (next != nullptr && leadsPair(*next)) return next;
#endif
    return nullptr;
}

// The partner, when it will filter the chunk that starts now in one piece
// (awake, no event before `count` samples from now) with the same bands and
// coefficient samples as this engine.
Vx_DSP_BiQuad_Multi_Engine* Vx_DSP_BiQuad_Multi_Engine::readyPartner(int count) const {
    if (partner_ == nullptr || cursor() != engine().clock()) return nullptr;
    const Vx_DSP_BiQuad_Multi_Engine& second = *partner_;
    if (engine().stateWord(second.index()) != 0) return nullptr;
    const Vx_Event* next = engine().eventTail(second.index());
    if (next != nullptr && next->time < cursor() + static_cast<EngineTime>(count)) return nullptr;
    if (second.renderRoutine() != static_cast<RenderRoutine>(&Vx_DSP_BiQuad_Multi_Engine::renderChain)) {
        return nullptr;
    }
    if (second.perSample_ != perSample_) return nullptr;
    for (int k = 0; k < kBandCount; ++k) {
        const Band& mine = bands_[static_cast<std::size_t>(k)];
        const Band& theirs = second.bands_[static_cast<std::size_t>(k)];
        if (mine.active != theirs.active || mine.streams != theirs.streams) return nullptr;
    }
    return partner_;
}

// How many samples from the start of this render the first channel already
// filtered for this one (0 when none). A mark is used once.
int Vx_DSP_BiQuad_Multi_Engine::takePairedSamples(int count) {
    if (pairedCount_ == 0) return 0;
    const int done = cursor() == pairedStart_ ? std::min(pairedCount_, count) : 0;
    pairedCount_ = 0;
    return done;
}

// Both channels through every band at once; false (nothing changed for the
// partner) when there is no ready partner, when coefficients follow every
// sample, or when an output was not finite: each channel then runs alone.
bool Vx_DSP_BiQuad_Multi_Engine::runPaired(int position, int count) {
    Vx_DSP_BiQuad_Multi_Engine* second = readyPartner(count);
    if (second == nullptr) return false;
    std::array<int, kBandCount> running{};
    const int bands = runningBands(running);
    if (bands < 0) return false;
    bool rendered = false;
    switch (bands) {
        case 1: rendered = runPairTogether<1>(*second, running, position, count); break;
        case 2: rendered = runPairTogether<2>(*second, running, position, count); break;
        case 3: rendered = runPairTogether<3>(*second, running, position, count); break;
        case 4: rendered = runPairTogether<4>(*second, running, position, count); break;
        case 5: rendered = runPairTogether<5>(*second, running, position, count); break;
        default: return false;
    }
    if (!rendered) return false;
    second->pairedStart_ = cursor();
    second->pairedCount_ = count;
    return true;
}

// Lane 0 is this channel, lane 1 the partner's; each lane gets what
// runTogether gives that channel alone.
template <int kBands>
bool Vx_DSP_BiQuad_Multi_Engine::runPairTogether(Vx_DSP_BiQuad_Multi_Engine& second,
                                                 const std::array<int, kBandCount>& running, int position,
                                                 int count) {
#if defined(__SSE2__)
    std::array<biquad_pair::Band, kBands> state{};
    const int fixedIndex = perSample_ ? position : 0;
    for (int b = 0; b < kBands; ++b) {
        const int k = running[static_cast<std::size_t>(b)];
        const Coefficients c = coefficientsAt(k, fixedIndex);
        const Band& left = bands_[static_cast<std::size_t>(k)];
        const Band& right = second.bands_[static_cast<std::size_t>(k)];
        state[static_cast<std::size_t>(b)] = {
            _mm_set1_pd(c.b0), _mm_set1_pd(c.b1), _mm_set1_pd(c.b2), _mm_set1_pd(c.a1), _mm_set1_pd(c.a2),
            _mm_set_pd(right.x1, left.x1), _mm_set_pd(right.x2, left.x2),
            _mm_set_pd(right.y1, left.y1), _mm_set_pd(right.y2, left.y2)};
    }
    alignas(16) std::array<float, 2 * Vx_Engine::kMaxChunk> link;
    const biquad_pair::Io io{audio() + position, second.audio() + position, outputBuffer(0) + position,
                             second.outputBuffer(0) + position, link.data()};
    if (count > Vx_Engine::kMaxChunk) return false;
    biquad_pair::runBest<kBands>(state, io, count);
    if (biquad_pair::metNonFinite<kBands>(state)) return false;
    for (int b = 0; b < kBands; ++b) {
        const biquad_pair::Band& s = state[static_cast<std::size_t>(b)];
        const int k = running[static_cast<std::size_t>(b)];
        const auto keep = [&s](Band& band, int lane) {
            const auto laneOf = [lane](__m128d v) {
                return _mm_cvtsd_f64(lane == 0 ? v : _mm_unpackhi_pd(v, v));
            };
            band.x1 = static_cast<float>(laneOf(s.x1));
            band.x2 = static_cast<float>(laneOf(s.x2));
            band.y1 = std::clamp(laneOf(s.y1), -kHistoryLimit, kHistoryLimit);
            band.y2 = std::clamp(laneOf(s.y2), -kHistoryLimit, kHistoryLimit);
        };
        keep(bands_[static_cast<std::size_t>(k)], 0);
        keep(second.bands_[static_cast<std::size_t>(k)], 1);
    }
    return true;
#else
    (void)second, (void)running, (void)position, (void)count;
    return false;
#endif
}

void Vx_DSP_BiQuad_Multi_Engine::runBand(int k, const float* in, float* out, int position, int count) {
    Band& band = bands_[static_cast<std::size_t>(k)];
    // Coefficients follow every sample only when asked to and when they actually stream.
    const bool followSamples = perSample_ && band.streams;
    const int fixedIndex = perSample_ ? position : 0;
    const float* b0 = input(coefficientPort(k, 0));
    const float* b1 = input(coefficientPort(k, 1));
    const float* b2 = input(coefficientPort(k, 2));
    const float* a1 = input(coefficientPort(k, 3));
    const float* a2 = input(coefficientPort(k, 4));
    Coefficients c = coefficientsAt(k, fixedIndex);
    float x1 = band.x1, x2 = band.x2;
    double y1 = band.y1, y2 = band.y2;
    double nonFinite = 0.0;  // stays 0 while every output is finite
    for (int n = position, end = position + count; n < end; ++n) {
        if (followSamples) c = {b0[n], b1[n], b2[n], a1[n], a2[n]};
        const float x = in[n];
        const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2 + kAntiDenormal;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        nonFinite += y - y;
        const float sample = static_cast<float>(y);
        out[n] = std::fabs(sample) < FLT_MIN ? 0.0f : sample;
    }
    if (nonFinite != 0.0) {  // also true for NaN
        // Whatever produced it is gone from the history; the band starts again from rest.
        band.clearState();
        std::fill(out + position, out + position + count, 0.0f);
        return;
    }
    band.x1 = x1;
    band.x2 = x2;
    band.y1 = std::clamp(y1, -kHistoryLimit, kHistoryLimit);
    band.y2 = std::clamp(y2, -kHistoryLimit, kHistoryLimit);
}

void Vx_DSP_BiQuad_Multi_Engine::settleIfConstant(int position) {
    if (position != 0 || !settleCandidate_) return;
    const float* out = outputBuffer(0);
    const float first = out[0];
    for (int n = 1, end = bufferLength(); n < end; ++n) {
        if (std::fabs(out[n] - first) > kSettleTolerance) return;
    }
    // Only what is practically silence becomes exactly 0; any other constant, of either sign, is kept.
    settled_ = std::fabs(first) < kSettledZero ? 0.0f : first;
    countdown_ = bufferLength();
    setRender(&Vx_DSP_BiQuad_Multi_Engine::renderConstant);
}

void Vx_DSP_BiQuad_Multi_Engine::renderConstant(int position, int count) {
    tell(inputStreams_ ? kSignalActive : kSignalStatic);
    float* out = outputBuffer(0);
    std::fill(out + position, out + position + count, settled_);
    countDown(position, count);
}

void Vx_DSP_BiQuad_Multi_Engine::renderPass(int position, int count) {
    tell(inputStreams_ ? kSignalActive : kSignalStatic);
    const float* in = audio() + position;
    float* out = outputBuffer(0) + position;
    clean_span::copyFinite(in, out, count);
    if (!inputStreams_) countDown(position, count);
}

void Vx_DSP_BiQuad_Multi_Engine::renderSilence(int position, int count) {
    tell(kSignalStatic);
    float* out = outputBuffer(0);
    std::fill(out + position, out + position + count, 0.0f);
    countDown(position, count);
}
