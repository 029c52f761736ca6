#include "dsp/filters/Multi_Filter.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/engine.h"

static_assert(Vx_DSP_Multi_Filter::kMaxBufferLength == Vx_Engine::kMaxChunk);

namespace {

using SectionState = Vx_DSP_Multi_Filter::SectionState;

// What an unconnected input reads.
constexpr std::array<float, Vx_DSP_Multi_Filter::kMaxBufferLength + Vx_ModuleBase::kBufferPadding> kSilence{};

constexpr float kSilenceThreshold = 1e-6f;
constexpr double kHistoryLimit = 40.0;  // biquad output history
constexpr float kTinyState = 1e-15f;    // state below this is flushed so it never decays into denormals
constexpr int kMaxSlopeStep = Vx_DSP_Multi_Filter::kMaxSections - 1;

struct CoefficientView {
    const float* c0;
    const float* c1;
    const float* c2;
    const float* c3;
    const float* c4;
};

using KernelControls = Vx_DSP_Multi_Filter::KernelControls;

// --- kernels: each loads its state into locals, runs, and stores it back

struct Biquad {
    float x1, x2;
    double y1, y2;
    Biquad(const SectionState& st, const KernelControls&) : x1(st.s[0]), x2(st.s[1]), y1(st.y1), y2(st.y2) {}
    float tick(float x, const CoefficientView& c, int j) {
        const double raw = static_cast<double>(c.c0[j]) * x + static_cast<double>(c.c1[j]) * x1 +
                         static_cast<double>(c.c2[j]) * x2 - static_cast<double>(c.c3[j]) * y1 -
                         static_cast<double>(c.c4[j]) * y2 + 1e-18;
        // Fast cutoff sweeps can pump a resonant section far past any frozen
        // response; its history is held where every steady setting stays.
        const double y = std::clamp(raw, -kHistoryLimit, kHistoryLimit);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return static_cast<float>(y);
    }
    void store(SectionState& st) const {
        st.s[0] = x1;
        st.s[1] = x2;
        st.y1 = y1;
        st.y2 = y2;
    }
};

enum class SvOutput { kLow, kHigh, kBand, kNotch, kPeak };

template <SvOutput kOutput>
struct StateVariable {
    float low, band, damping;
    StateVariable(const SectionState& st, const KernelControls& controls)
        : low(st.s[0]), band(st.s[1]), damping(controls.damping) {}
    float tick(float x, const CoefficientView& c, int j) {
        const float f = c.c0[j];
        low += f * band;
        const float high = x - low - (damping * band + 1e-18f);
        band += f * high;
        if constexpr (kOutput == SvOutput::kLow) return low;
        if constexpr (kOutput == SvOutput::kHigh) return high;
        if constexpr (kOutput == SvOutput::kBand) return band;
        if constexpr (kOutput == SvOutput::kNotch) return high + low;
        return low - high;
    }
    void store(SectionState& st) const {
        st.s[0] = low;
        st.s[1] = band;
    }
};

struct MiniA {
    float s0, s1, s2, s3, feedback;
    MiniA(const SectionState& st, const KernelControls& controls)
        : s0(st.s[0]), s1(st.s[1]), s2(st.s[2]), s3(st.s[3]), feedback(controls.feedback) {}
    float tick(float x, const CoefficientView& c, int j) {
        const float g = c.c0[j];
        const float fb = std::min(s3, 1.0f);
        s0 += (x - fb * feedback - s0) * g;
        s1 += (s0 - s1) * g;
        s2 += (s1 - s2) * g;
        s3 += (s2 - s3) * g;
        return s3 * c.c1[j];
    }
    void store(SectionState& st) const { st.s = {s0, s1, s2, s3, 0.0f}; }
};

enum class LadderOutput { kLow, kHigh, kBand };

// w - w^3/6 folds back above sqrt(2) and changes sign above sqrt(6); with the
// ladder's feedback the sign change runs away, so the input stops at sqrt(6).
float ladderLimit(float w) {
    constexpr float kLimit = 2.44948974f;  // sqrt(6)
    w = std::clamp(w, -kLimit, kLimit);
    return w - 0.1666666f * w * w * w;
}

template <LadderOutput kOutput>
struct Ladder {
    float u, y1, y2, y3, y4;
    Ladder(const SectionState& st, const KernelControls&)
        : u(st.s[0]), y1(st.s[1]), y2(st.s[2]), y3(st.s[3]), y4(st.s[4]) {}
    float tick(float x, const CoefficientView& c, int j) {
        const float p = c.c0[j];
        const float k = c.c1[j];
        const float in = std::clamp(x, -1.0f, 1.0f) - y4 * c.c2[j];
        const float w1 = (in + u) * p - k * y1;
        const float w2 = (y1 + w1) * p - k * y2;
        const float w3 = (y2 + w2) * p - k * y3;
        const float w4 = ladderLimit((y3 + w3) * p - k * y4);
        u = in;
        y1 = w1;
        y2 = w2;
        y3 = w3;
        y4 = w4;
        if constexpr (kOutput == LadderOutput::kLow) return y4;
        if constexpr (kOutput == LadderOutput::kHigh) return x - y4;
        return (y3 - y4) * 3.0f;
    }
    void store(SectionState& st) const { st.s = {u, y1, y2, y3, y4}; }
};

template <bool kHigh>
struct ResonantPair {
    float p0, p1;
    ResonantPair(const SectionState& st, const KernelControls&) : p0(st.s[0]), p1(st.s[1]) {}
    float tick(float x, const CoefficientView& c, int j) {
        const float f = c.c0[j];
        p0 += ((p0 - p1) * c.c1[j] + (x - p0)) * f + 1e-16f;
        p1 += (p0 - p1) * f;
        return kHigh ? x - p1 : p1;
    }
    void store(SectionState& st) const {
        st.s[0] = p0;
        st.s[1] = p1;
    }
};

// Every section of the cascade in one pass: each sample goes through all of
// them at once, so the sections' dependency chains overlap in time. Each
// section computes exactly what it computed in a pass of its own.
template <class Kernel, bool kPerPosition, std::size_t... kSection>
void runCascade(SectionState* states, const CoefficientView& c, const float* in, float* out, int count,
                const KernelControls& controls, std::index_sequence<kSection...>) {
    std::array<Kernel, sizeof...(kSection)> kernels{Kernel(states[kSection], controls)...};
    for (int i = 0; i < count; ++i) {
        float x = in[i];
        ((x = kernels[kSection].tick(x, c, kPerPosition ? i : 0)), ...);
        out[i] = x;
    }
    (kernels[kSection].store(states[kSection]), ...);
}

using CascadeRoutine = void (*)(SectionState*, const CoefficientView&, const float*, float*, int,
                                const KernelControls&);

template <class Kernel, bool kPerPosition, std::size_t kSections>
void runSections(SectionState* states, const CoefficientView& c, const float* in, float* out, int count,
                 const KernelControls& controls) {
    runCascade<Kernel, kPerPosition>(states, c, in, out, count, controls, std::make_index_sequence<kSections>{});
}

// The cascade routine for 1 .. kMaxSections sections.
template <class Kernel, bool kPerPosition>
CascadeRoutine cascadeFor(int sections) {
    static constexpr auto kRoutines = []<std::size_t... kCount>(std::index_sequence<kCount...>) {
        return std::array<CascadeRoutine, sizeof...(kCount)>{&runSections<Kernel, kPerPosition, kCount + 1>...};
    }(std::make_index_sequence<Vx_DSP_Multi_Filter::kMaxSections>{});
    return kRoutines[static_cast<std::size_t>(std::clamp(sections, 1, Vx_DSP_Multi_Filter::kMaxSections) - 1)];
}

// False when the section's state is no longer finite. Fast cutoff modulation
// can make a recursion diverge although every frozen coefficient set is stable.
bool settle(SectionState& st) {
    bool finite = std::isfinite(st.y1) && std::isfinite(st.y2);
    for (float v : st.s) finite = finite && std::isfinite(v);
    if (!finite) return false;
    st.y1 = std::clamp(st.y1, -kHistoryLimit, kHistoryLimit);
    st.y2 = std::clamp(st.y2, -kHistoryLimit, kHistoryLimit);
    for (float& v : st.s) {
        if (std::fabs(v) < kTinyState) v = 0.0f;
    }
    return true;
}

float finiteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

}  // namespace

// --- routine table: [type code][coefficients per position]

struct Vx_DSP_Multi_Filter_Routines {
    using Routine = Vx_DSP_Multi_Filter::Routine;

    template <class Kernel>
    static constexpr std::array<Routine, 2> pair() {
        return {&Vx_DSP_Multi_Filter::renderKernel<Kernel, false>, &Vx_DSP_Multi_Filter::renderKernel<Kernel, true>};
    }

    static constexpr std::array<std::array<Routine, 2>, kFilterCodeCount> make() {
        std::array<std::array<Routine, 2>, kFilterCodeCount> table{};
        for (int code : {kFilterBqLowPass, kFilterBqHighPass, kFilterBqBandPass, kFilterBqNotch}) {
            table[static_cast<std::size_t>(code)] = pair<Biquad>();
        }
        table[kFilterSvLow] = pair<StateVariable<SvOutput::kLow>>();
        table[kFilterSvHigh] = pair<StateVariable<SvOutput::kHigh>>();
        table[kFilterSvBand] = pair<StateVariable<SvOutput::kBand>>();
        table[kFilterSvNotch] = pair<StateVariable<SvOutput::kNotch>>();
        table[kFilterSvPeak] = pair<StateVariable<SvOutput::kPeak>>();
        table[kFilterMiniA] = pair<MiniA>();
        table[kFilterMiniBLow] = pair<Ladder<LadderOutput::kLow>>();
        table[kFilterMiniBHigh] = pair<Ladder<LadderOutput::kHigh>>();
        table[kFilterMiniBBand] = pair<Ladder<LadderOutput::kBand>>();
        table[kFilterP5Low] = pair<Ladder<LadderOutput::kLow>>();
        table[kFilterP5High] = pair<Ladder<LadderOutput::kHigh>>();
        table[kFilterP5Band] = pair<Ladder<LadderOutput::kBand>>();
        table[kFilterFunkyLow] = pair<ResonantPair<false>>();
        table[kFilterFunkyHigh] = pair<ResonantPair<true>>();
        return table;
    }
};

Vx_DSP_Multi_Filter::Vx_DSP_Multi_Filter(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock) {
    allocateOutput(0);
    allocateOutput(1);
    outputs_ = {outputBuffer(0), outputBuffer(1)};
    start();
}

void Vx_DSP_Multi_Filter::start() {
    outputTag_ = kUndetermined;
    inputTag_ = 0;
    heldInput_ = 0.0f;
    streaming_ = {};
    streamingAny_ = false;
    budget_ = 0;
    enableA_ = 1;
    enableB_ = 0;
    on_ = 1;
    typeCode_ = kFilterBypass;
    sections_ = 1;
    slope_ = 1.0f;
    frequencyMode_ = 1;
    perSample_ = 1;
    keepAwake_ = false;
    swapped_ = false;
    outputs_ = {outputBuffer(0), outputBuffer(1)};
    countdown_ = 0;
    silentInput_ = false;
    clearState();
    setRender(&Vx_ModuleBase::sleep);
}

void Vx_DSP_Multi_Filter::suspend() { requestClear(); }

void Vx_DSP_Multi_Filter::clear() { requestClear(); }

void Vx_DSP_Multi_Filter::park() {
    requestClear();
    Vx_ModuleBase::park();
}

void Vx_DSP_Multi_Filter::setInput(int port, float* pointer) {
    Vx_ModuleBase::setInput(port, pointer);
    if (port == kRightPort && pointer != nullptr) stereo_ = true;
}

void Vx_DSP_Multi_Filter::clearState() {
    state_ = {};
    clearPending_ = false;
}

const float* Vx_DSP_Multi_Filter::signal(int port) const {
    const float* buffer = input(port);
    return buffer != nullptr ? buffer : kSilence.data();
}

// --- events

void Vx_DSP_Multi_Filter::handleEvent(const Vx_Event& event, int position) {
    countdown_ = bufferLength();
    if (!applyEvent(event, position)) return;
    if (enableA_ + enableB_ == 0) return;
    chooseRoutine();
}

bool Vx_DSP_Multi_Filter::applyEvent(const Vx_Event& event, int position) {
    switch (event.port) {
        case kLeftPort:
            inputTag_ = event.tag != 0 ? 1 : 0;
            heldInput_ = inputTag_ != 0 ? 1.0f : signal(kLeftPort)[position];
            return true;
        case kCutoffPort:
        case kResonancePort:
        case kAuxiliaryPort:
            streaming_[static_cast<std::size_t>(event.port - kCutoffPort)] = event.tag != 0 ? 1 : 0;
            touch();
            return true;
        case kTypePort: {
            const int code = std::clamp<int32_t>(event.integer, 0, kFilterCodeCount - 1);
            if (code != typeCode_) {
                typeCode_ = code;
                requestClear();
                touch();
            }
            return true;
        }
        case kSlopePort: {
            const int step = std::clamp<int32_t>(event.integer, 0, kMaxSlopeStep);
            sections_ = step + 1;
            const float x = static_cast<float>(10 - step) * 0.1f;
            slope_ = x * x;
            touch();
            return true;
        }
        case kFrequencyModePort:
            frequencyMode_ = event.integer;
            touch();
            return true;
        case kPerSamplePort:
            perSample_ = event.integer;
            touch();
            return true;
        case kEnableAPort:
        case kEnableBPort:
            (event.port == kEnableAPort ? enableA_ : enableB_) = event.integer;
            if (enableA_ == -enableB_) {
                requestClear();
                setRender(&Vx_DSP_Multi_Filter::renderSilence);
            }
            return true;
        case kOnPort:
            on_ = event.integer;
            if (on_ == 0) requestClear();
            return true;
        case kResetPort:
            if (event.integer > 0) requestClear();
            return false;
        case kSwapPort:
            if (stereo_) {
                swapped_ = event.integer != 0;
                outputs_ = swapped_ ? std::array<float*, 2>{outputBuffer(1), outputBuffer(0)}
                                    : std::array<float*, 2>{outputBuffer(0), outputBuffer(1)};
            }
            return false;
        case kKeepAwakePort:
            keepAwake_ = event.tag != 0;
            return false;
        default:
            return false;
    }
}

void Vx_DSP_Multi_Filter::touch() {
    streamingAny_ = (streaming_[kCutoff] | streaming_[kResonance] | streaming_[kAuxiliary]) != 0;
    budget_ = bufferLength();
}

Vx_DSP_Multi_Filter::Routine Vx_DSP_Multi_Filter::kernelRoutine() const {
    static constexpr auto kRoutines = Vx_DSP_Multi_Filter_Routines::make();
    const bool perPosition = perSample_ != 0 && streamingAny_;
    return kRoutines[static_cast<std::size_t>(typeCode_)][perPosition ? 1 : 0];
}

void Vx_DSP_Multi_Filter::chooseRoutine() {
    const Routine kernel = on_ != 0 ? kernelRoutine() : nullptr;
    if (kernel != nullptr) {
        setRender(kernel);
        silentInput_ = heldInput_ == 0.0f;
        return;
    }
    if (inputTag_ == 0) outputTag_ = kUndetermined;  // tell the (static) input again
    setRender(&Vx_DSP_Multi_Filter::renderPassThrough);
}

void Vx_DSP_Multi_Filter::setOutputActivity(int activity) {
    outputTag_ = activity;
    const auto tag = activity == kActive ? kSignalActive : kSignalStatic;
    for (int port = 0; port < channels(); ++port) announceActivity(port, tag);
}

// --- rendering

void Vx_DSP_Multi_Filter::prologue(int position, int count) {
    if (outputTag_ != kActive) setOutputActivity(kActive);
    if (clearPending_) clearState();
    if (budget_ <= 0) return;
    if (!streamingAny_) budget_ -= count;
    const Vx_FilterSetup setup{typeCode_, sections_, signal(kCutoffPort), signal(kResonancePort)};
    Vx_FilterCoefficients arrays;
    for (std::size_t i = 0; i < arrays.c.size(); ++i) arrays.c[i] = coefficients_[i].data();
    const int first = perSample_ != 0 ? position : 0;
    designFilter(setup, first, perSample_ != 0 ? count : 1, arrays, engine().tables(), engine().internalRate());
}

template <class Kernel, bool kPerPosition>
void Vx_DSP_Multi_Filter::renderKernel(int position, int count) {
    prologue(position, count);
    const float r = finiteOrZero(signal(kResonancePort)[position]);
    const KernelControls controls{1.0f - r * slope_, 4.5f * r * slope_};
    for (int channel = 0; channel < channels(); ++channel) {
        runChannel<Kernel, kPerPosition>(channel, position, count, controls);
    }
    checkForSilence(position);
}

template <class Kernel, bool kPerPosition>
void Vx_DSP_Multi_Filter::runChannel(int channel, int position, int count, const KernelControls& controls) {
    const int base = perSample_ != 0 ? position : 0;
    const CoefficientView c{coefficients_[0].data() + base, coefficients_[1].data() + base,
                            coefficients_[2].data() + base, coefficients_[3].data() + base,
                            coefficients_[4].data() + base};
    const float* in = signal(channel == 0 ? kLeftPort : kRightPort) + position;
    float* out = outputs_[static_cast<std::size_t>(channel)] + position;
    auto& sections = state_[static_cast<std::size_t>(channel)];
    cascadeFor<Kernel, kPerPosition>(sections_)(sections.data(), c, in, out, count, controls);
    recoverIfDiverged(channel, position, count);
}

void Vx_DSP_Multi_Filter::recoverIfDiverged(int channel, int position, int count) {
    auto& sections = state_[static_cast<std::size_t>(channel)];
    bool finite = true;
    for (int s = 0; s < sections_; ++s) finite = settle(sections[static_cast<std::size_t>(s)]) && finite;
    if (finite) return;
    // The whole cascade starts again from rest; what it produced in this call is lost.
    sections = {};
    float* out = outputs_[static_cast<std::size_t>(channel)] + position;
    std::fill(out, out + count, 0.0f);
}

void Vx_DSP_Multi_Filter::checkForSilence(int position) {
    if (position != 0 || !silentInput_) return;
    const float* out = outputs_[0];
    const auto quiet = [](float v) { return std::fabs(v) <= kSilenceThreshold; };
    if (std::all_of(out, out + bufferLength(), quiet)) setRender(&Vx_DSP_Multi_Filter::renderSilence);
}

void Vx_DSP_Multi_Filter::renderPassThrough(int position, int count) {
    if (inputTag_ != outputTag_) setOutputActivity(inputTag_ != 0 ? kActive : kStatic);
    if (outputTag_ == kStatic) countDownToSleep(count);
    if (clearPending_) clearState();
    for (int channel = 0; channel < channels(); ++channel) {
        const float* in = signal(channel == 0 ? kLeftPort : kRightPort) + position;
        float* out = outputs_[static_cast<std::size_t>(channel)] + position;
        for (int i = 0; i < count; ++i) out[i] = std::isnan(in[i]) ? 0.0f : in[i];
    }
}

void Vx_DSP_Multi_Filter::renderSilence(int position, int count) {
    if (outputTag_ != kStatic) setOutputActivity(kStatic);
    countDownToSleep(count);
    if (clearPending_) clearState();
    for (int channel = 0; channel < channels(); ++channel) {
        float* out = outputs_[static_cast<std::size_t>(channel)] + position;
        std::fill(out, out + count, 0.0f);
    }
}

void Vx_DSP_Multi_Filter::countDownToSleep(int count) {
    countdown_ -= count;
    if (countdown_ < 0) setRender(&Vx_DSP_Multi_Filter::renderSleep);
}

void Vx_DSP_Multi_Filter::renderSleep(int position, int count) {
    if (keepAwake_) return;
    setRender(&Vx_ModuleBase::sleep);
    sleep(position, count);
}
