/*
 * Turns frequency, width and gain control signals into the five biquad coefficients b0, b1, b2, a1
 * and a2, in a peaking or a low-pass design, each written to its own output buffer. Events pass
 * through applyEvent, which records which inputs stream and the design choices, and then through
 * chooseRoutine, which picks renderCompute or renderZero. renderCompute selects one of four design
 * instantiations by type and frequency mode, and writes either every sample of the block or
 * position 0 only. Activity is announced on the b0 output alone, and band activity as an event.
 * Once the output is static, a countdown of one buffer length runs before the module sleeps.
 */
#include "dsp/effects/BiQuad_Coeff.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "dsp/filters/filter_design.h"
#include "engine/engine.h"

namespace {

// What an unconnected control input reads: no engine buffer is longer than a chunk.
constexpr std::array<float, Vx_Engine::kMaxChunk + Vx_ModuleBase::kBufferPadding> kSilence{};

// How strongly the width input raises the low-pass Q, by law row.
constexpr std::array<float, Vx_DSP_BiQuad_Coeff::kLawCount> kLowPassWidthLaw{0.85f,   0.61f,  0.5195f, 0.4715f,
                                                                              0.4413f, 0.4203f, 0.405f, 0.3931f};

// A set the engine can run safely in place of one that overflowed or met NaN: a plain wire.
constexpr Vx_DSP_BiQuad_Coeff::Coefficients kWire{1.0f, 0.0f, 0.0f, 0.0f, 0.0f};

}  // namespace

Vx_DSP_BiQuad_Coeff::Vx_DSP_BiQuad_Coeff(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock) {
    // Allocates the five coefficient outputs, kB0Output through kA2Output, which write and
    // renderZero address by index.
    for (int port = kB0Output; port <= kA2Output; ++port) allocateOutput(port);
    setRender(&Vx_DSP_BiQuad_Coeff::renderCompute);
}

void Vx_DSP_BiQuad_Coeff::start() {
    heldGain_ = 0.0f;
    frequencyStreams_ = widthStreams_ = gainStreams_ = streams_ = false;
    type_ = kTypePeaking;
    law_ = 0;
    on_ = true;
    linearFrequency_ = true;
    toldActivity_ = kUndetermined;
    toldBandActive_ = kUndetermined;
    // A static output is still written for one buffer length before sleeping; see countDown.
    countdown_ = bufferLength();
    setRender(&Vx_DSP_BiQuad_Coeff::renderCompute);
}

// Bilinear transform of (s² + (g'/W) s + 1) / (s² + ((1.001 - g')/W) s + 1), W = 10 w⁴ + 0.01,
// prewarped so that the centre lands exactly on the control frequency.
Vx_DSP_BiQuad_Coeff::Coefficients Vx_DSP_BiQuad_Coeff::peaking(float tangent, float width, float gain) {
    // With gain about 0.0005, boost is 0.5005 and equals 1.001 - boost. The numerator then matches
    // the denominator: b0 is 1, b2 equals a2, and the set passes the signal unchanged. d
    // normalises the leading denominator term to 1.
    const float boost = gain + 0.5f;
    const float w2 = width * width;
    const float scaled = tangent / (10.0f * w2 * w2 + 0.01f);
    const float cut = (1.001f - boost) * scaled;
    const float k2 = tangent * tangent;
    const float d = 1.0f / (cut + 1.0f + k2);
    const float middle = 2.0f * (k2 - 1.0f) * d;
    return {(1.0f + k2 + boost * scaled) * d, middle, (1.0f + k2 - boost * scaled) * d, middle,
            (1.0f + k2 - cut) * d};
}

// The classic second-order low-pass; width 0 gives Q = 0.5 (no peak, -6 dB at the frequency).
Vx_DSP_BiQuad_Coeff::Coefficients Vx_DSP_BiQuad_Coeff::lowPass(float cosine, float sine, float width, int law) {
    // stretch becomes (law weight · width + 1) to the eighth power and alpha is sine / stretch, so
    // Q is stretch / 2. For example, law row 0 with width 1 gives 1.85^8 ≈ 137, so Q ≈ 69.
    float stretch = kLowPassWidthLaw[static_cast<std::size_t>(std::clamp(law, 0, kLawCount - 1))] * width + 1.0f;
    stretch *= stretch;  // ^2
    stretch *= stretch;  // ^4
    stretch *= stretch;  // ^8
    const float alpha = sine / stretch;
    const float d = 1.0f / (1.0f + alpha);
    const float lower = (1.0f - cosine) * d;
    return {lower * 0.5f, lower, lower * 0.5f, -2.0f * cosine * d, (1.0f - alpha) * d};
}

void Vx_DSP_BiQuad_Coeff::handleEvent(const Vx_Event& event, int position) {
    // Events that return false leave the render routine as it is.
    if (!applyEvent(event, position)) return;
    chooseRoutine();
}

// False when nothing more is to be decided: unknown ports and the per-sample switch.
bool Vx_DSP_BiQuad_Coeff::applyEvent(const Vx_Event& event, int position) {
    const bool streams = event.tag != kSignalStatic;
    switch (event.port) {
        case kFrequencyPort: frequencyStreams_ = streams; break;
        case kWidthPort: widthStreams_ = streams; break;
        case kGainPort:
            gainStreams_ = streams;
            // A static gain is read at the event's position; a streaming one is held at 1.
            heldGain_ = streams ? 1.0f : samples(kGainPort)[position];
            break;
        case kTypePort: type_ = event.integer; break;
        case kLawPort: law_ = std::clamp(static_cast<int>(event.integer), 0, kLawCount - 1); break;
        case kFrequencyModePort: linearFrequency_ = event.integer != 0; break;
        case kPerSamplePort:
            // The per-sample switch changes only how many positions are written, so it restarts
            // the countdown but keeps the current routine.
            countdown_ = bufferLength();
            perSample_ = event.integer != 0;
            return false;
        case kOnPort:
            on_ = event.integer != 0;
            if (!on_) {
                // Turning off goes straight to zeros; forgetting the told activity makes
                // renderZero announce static again. Turning back on is handled by chooseRoutine,
                // which returns to renderCompute.
                setRender(&Vx_DSP_BiQuad_Coeff::renderZero);
                toldActivity_ = kUndetermined;
            }
            break;
        default: return false;
    }
    // A changed design must be told again, even when it stays static, so that a sleeping engine wakes for it.
    if (event.port == kTypePort || event.port == kLawPort || event.port == kFrequencyModePort) {
        if (toldActivity_ == kSignalStatic) toldActivity_ = kUndetermined;
    }
    countdown_ = bufferLength();
    return true;
}

void Vx_DSP_BiQuad_Coeff::chooseRoutine() {
    // While off, the renderZero set in applyEvent stays in place.
    if (!on_) return;
    if (!knownType()) {
        setRender(&Vx_DSP_BiQuad_Coeff::renderZero);
        return;
    }
    // The low-pass design ignores gain, so for it only width and frequency decide whether the
    // output streams.
    const bool shapeStreams = type_ == kTypePeaking ? gainStreams_ || widthStreams_ : widthStreams_;
    streams_ = shapeStreams || frequencyStreams_;
    // Forgetting the told activity makes the next renderCompute announce static, which starts its
    // countdown.
    if (!streams_) toldActivity_ = kUndetermined;
    setRender(&Vx_DSP_BiQuad_Coeff::renderCompute);
}

const float* Vx_DSP_BiQuad_Coeff::samples(int port) const {
    const float* buffer = input(port);
    return buffer != nullptr ? buffer : kSilence.data();
}

void Vx_DSP_BiQuad_Coeff::tellActivity(int activity, int bandActive) {
    if (activity != toldActivity_) {
        // Only the b0 output carries the activity tag.
        announceActivity(kB0Output, activity != 0 ? kSignalActive : kSignalStatic);
        toldActivity_ = activity;
    }
    if (bandActive != toldBandActive_) {
        emit(cursor(), kBandActiveOutput, 0, bandActive, static_cast<float>(bandActive), nullptr);
        toldBandActive_ = bandActive;
    }
}

void Vx_DSP_BiQuad_Coeff::countDown(int position, int count) {
    countdown_ -= count;
    if (countdown_ > 0) return;
    // Every position the engine may read now holds the final set.
    setRender(&Vx_ModuleBase::sleep);
    sleep(position, count);
}

void Vx_DSP_BiQuad_Coeff::renderCompute(int position, int count) {
    using Designer = void (Vx_DSP_BiQuad_Coeff::*)(int, int);
    static constexpr Designer kDesigners[2][2] = {
        // [peaking][linear frequency]
        {&Vx_DSP_BiQuad_Coeff::design<kTypeLowPass, false>, &Vx_DSP_BiQuad_Coeff::design<kTypeLowPass, true>},
        {&Vx_DSP_BiQuad_Coeff::design<kTypePeaking, false>, &Vx_DSP_BiQuad_Coeff::design<kTypePeaking, true>},
    };
    tellActivity(streams_ ? kSignalActive : kSignalStatic, bandActive() ? 1 : 0);
    // Any type other than peaking selects the low-pass row; chooseRoutine has already sent unknown
    // types to renderZero.
    const Designer designer = kDesigners[type_ == kTypePeaking ? 1 : 0][linearFrequency_ ? 1 : 0];
    if (perSample_) {
        (this->*designer)(position, count);
    } else {
        (this->*designer)(0, 1);  // the engine reads position 0 only
    }
    // A streaming output never counts down, so the module keeps computing while a relevant input
    // streams.
    if (toldActivity_ == kSignalStatic) countDown(position, count);
}

void Vx_DSP_BiQuad_Coeff::renderZero(int position, int count) {
    tellActivity(kSignalStatic, 0);
    for (int port = kB0Output; port <= kA2Output; ++port) {
        float* out = outputBuffer(port);
        std::fill(out + position, out + position + count, 0.0f);
        // Position 0 is cleared as well, since outside per-sample mode it is the only position
        // read.
        out[0] = 0.0f;
    }
    countDown(position, count);
}

template <Vx_DSP_BiQuad_Coeff::TypeCode kType, bool kLinear>
void Vx_DSP_BiQuad_Coeff::design(int first, int count) {
    const Vx_FrequencyTables& tables = engine().tables().frequency;
    const int rate = engine().internalRate();
    const float* frequency = samples(kFrequencyPort);
    const float* width = samples(kWidthPort);
    const float* gain = samples(kGainPort);
    // Linear mode carries the frequency divided by 10.
    const auto lookup = [rate](const Vx_FrequencyTables::Table& table, float f) {
        return kLinear ? lookupLinear(table, f * 10.0f, rate) : lookupExponential(table, f);
    };
    for (int n = first, end = first + count; n < end; ++n) {
        if constexpr (kType == kTypePeaking) {
            const float tangent = lookup(kLinear ? tables.linearTan : tables.expTan, frequency[n]);
            write(n, peaking(tangent, width[n], gain[n]));
        } else {
            const float cosine = lookup(kLinear ? tables.linearCos : tables.expCos, frequency[n]);
            const float sine = lookup(kLinear ? tables.linearSin : tables.expSin, frequency[n]);
            write(n, lowPass(cosine, sine, width[n], law_));
        }
    }
}

void Vx_DSP_BiQuad_Coeff::write(int position, Coefficients set) {
    // A NaN or infinity in any coefficient, or large finite ones whose sum overflows, makes the
    // sum non-finite, and the whole set is replaced by the wire.
    if (!std::isfinite(set.b0 + set.b1 + set.b2 + set.a1 + set.a2)) set = kWire;
    outputBuffer(kB0Output)[position] = set.b0;
    outputBuffer(kB1Output)[position] = set.b1;
    outputBuffer(kB2Output)[position] = set.b2;
    outputBuffer(kA1Output)[position] = set.a1;
    outputBuffer(kA2Output)[position] = set.a2;
}
