#include "dsp/sources/OSC_Unison.h"

#include <algorithm>
#include <limits>

#include "dsp/sources/wave_tables.h"
#include "engine/engine.h"

namespace {

using Silence = std::array<float, Vx_Engine::kMaxChunk + Vx_ModuleBase::kBufferPadding>;
// What an unconnected buffer input reads.
constexpr Silence kSilentInput{};

constexpr double kPhaseSpacing = 0.125;
constexpr double kDetuneScale = 0.01;
constexpr double kSyncOffsetScale = 0.1;
// The sum starts from this and loses it again at the end, so that sums too small for a float come out as zero.
constexpr float kDenormalGuard = 1.0e-16f;

// Output gain for each voice count when level balancing is on (index = count).
constexpr std::array<float, Vx_DSP_OSC_Unison::kVoices + 1> kBalancedLevels = {1.0f, 1.0f, 0.7f, 0.5f,
                                                                               0.45f, 0.4f, 0.35f, 0.3f};

// Voice k's increment is the base times (1 + steps * h * (k * S + 1)) for odd k, divided by it for even k: the
// voices pair up above and below the note, each pair one detune step further out.
constexpr std::array<int, Vx_DSP_OSC_Unison::kVoices> kDetuneSteps = {0, 1, 1, 2, 2, 3, 3};

const float* orSilence(const float* buffer) { return buffer != nullptr ? buffer : kSilentInput.data(); }

// Wave numbers without a wave play the sine.
int storedWave(int32_t wave) { return wave >= 0 && wave < wave_tables::kWaveCount ? wave : wave_tables::kSine; }

}  // namespace

// ---------------------------------------------------------------------------
// Set-up

Vx_DSP_OSC_Unison::Vx_DSP_OSC_Unison(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock), pitch_(kSilentInput.data()) {
    allocateOutput(0);
    for (Voice& voice : voices_) voice.pulseWidth = kSilentInput.data();
    start();
}

void Vx_DSP_OSC_Unison::start() {
    setRender(&Vx_ModuleBase::sleep);
    drift_.reset(engine().internalRate(), bufferLength());
    law_.set(Vx_FrequencyLaw::kExponential, engine().internalRate());
    ratio_ = 1.0;
    ceiling_ = wave_tables::kDefaultCeiling;
    for (Voice& voice : voices_) {
        voice.wave = wave_tables::kSine;
        voice.limit = wave_tables::kNoLimit;
    }
    spreadPhases(0.0);
    voiceCount_ = 1;
    levelFactor_ = kBalancedLevels[1];
    enabled_ = true;
}

void Vx_DSP_OSC_Unison::resume() {
    for (Voice& voice : voices_) voice.phase = 0.0;
}

void Vx_DSP_OSC_Unison::setInput(int port, float* pointer) {
    Vx_ModuleBase::setInput(port, pointer);
    if (port == kPitchPort) pitch_ = orSilence(pointer);
    if (port == kSyncPort) sync_ = pointer;
    if (port >= kFirstPulseWidthPort && port < kFirstPulseWidthPort + kVoices) {
        voices_[static_cast<std::size_t>(port - kFirstPulseWidthPort)].pulseWidth = orSilence(pointer);
    }
}

// ---------------------------------------------------------------------------
// Events

void Vx_DSP_OSC_Unison::handleEvent(const Vx_Event& event, int /*position*/) {
    switch (event.port) {
        case kRestartPort:
            restart(event.integer);
            return;
        case kOnOffPort:
            enabled_ = event.integer != 0;
            if (!enabled_) {
                switchOff();
                return;
            }
            break;
        case kPitchPort:
            break;  // the pitch is read at every span start, streaming or not
        case kSyncPort:
            syncOn_ = event.tag != kSignalStatic && sync_ != nullptr;
            break;
        default:
            if (!applyVoiceEvent(event)) applySettingEvent(event);
            break;
    }
    reselect();
}

bool Vx_DSP_OSC_Unison::applyVoiceEvent(const Vx_Event& event) {
    const int port = event.port;
    if (port >= kFirstWavePort && port < kFirstWavePort + kVoices) {
        voices_[static_cast<std::size_t>(port - kFirstWavePort)].wave = storedWave(event.integer);
        return true;
    }
    if (port >= kFirstLimitPort && port < kFirstLimitPort + kVoices) {
        voices_[static_cast<std::size_t>(port - kFirstLimitPort)].limit = WaveTableSet::harmonicLimit(event.integer);
        return true;
    }
    return false;
}

// Values that are not numbers keep the last good one.
bool Vx_DSP_OSC_Unison::applySettingEvent(const Vx_Event& event) {
    const float value = event.value;
    const bool finite = std::isfinite(value);
    switch (event.port) {
        case kVoiceCountPort:
            setVoiceCount(event.integer);
            return true;
        case kFrequencyModePort:
            law_.set(event.integer, engine().internalRate());
            return true;
        case kDriftDepthPort:
            drift_.setDepth(value);
            return true;
        case kDriftRatePort:
            drift_.setRate(value, engine().internalRate(), bufferLength());
            return true;
        case kDetunePort:
            if (finite) detune_ = value;
            return true;
        case kStretchPort:
            if (finite) stretch_ = value;
            return true;
        case kCeilingPort:
            if (finite) ceiling_ = value;
            return true;
        case kRatioPort:
            if (finite) ratio_ = value;
            return true;
        case kBalancingPort:
            balancing_ = event.integer != 0;
            return true;
        default:
            return false;
    }
}

void Vx_DSP_OSC_Unison::restart(int32_t trigger) {
    if (trigger == 0) return;
    if (trigger != kRandomRestart) {
        spreadPhases(0.0);
        return;
    }
    for (Voice& voice : voices_) voice.phase = wrapPhase(engine().random().nextFloat(1.0f));
}

void Vx_DSP_OSC_Unison::spreadPhases(double first) {
    for (std::size_t k = 0; k < voices_.size(); ++k) voices_[k].phase = wrapPhase(first + kPhaseSpacing * k);
}

// Only seven voices exist: counts beyond them are held to the range.
void Vx_DSP_OSC_Unison::setVoiceCount(int32_t count) {
    voiceCount_ = std::clamp<int32_t>(count, 1, kVoices);
    levelFactor_ = kBalancedLevels[static_cast<std::size_t>(voiceCount_)];
}

void Vx_DSP_OSC_Unison::switchOff() {
    if (announced_ != kStopped) announced_ = kMustAnnounceStop;
    spreadPhases(0.0);
    releaseCountdown_ = bufferLength();
    setRender(&Vx_DSP_OSC_Unison::renderSilent);
}

void Vx_DSP_OSC_Unison::reselect() {
    if (!enabled_) return;
    if (syncOn_) {
        setRender(&Vx_DSP_OSC_Unison::renderSynced);
    } else {
        setRender(&Vx_DSP_OSC_Unison::renderVoices);
    }
}

// ---------------------------------------------------------------------------
// Rendering

// Increments and tables for a span, from the pitch at its first sample. Every voice takes its band limit from the
// base frequency, so the detuned voices keep the same harmonics.
void Vx_DSP_OSC_Unison::prepareVoices(int position) {
    const float pitch = pitch_[position];
    const double base = law_.increment(engine().tables(), pitch) * ratio_ * drift_.multiplier();
    syncOffset_ = kSyncOffsetScale * base;
    const auto baseHz = static_cast<float>(std::fabs(law_.hz(pitch) * ratio_));
    const double h = detune_ * kDetuneScale;
    const WaveTableSet& waves = WaveTableSet::shared();
    for (int k = 0; k < voiceCount_; ++k) {
        Voice& voice = voices_[static_cast<std::size_t>(k)];
        const double spread = 1.0 + kDetuneSteps[static_cast<std::size_t>(k)] * h * (k * stretch_ + 1.0);
        const double increment = k % 2 == 1 ? base * spread : base / spread;
        // Only the phase within a cycle matters; an increment that is no number stands still.
        voice.increment = wrapPhase(increment);
        voice.table = waves.levelTable(voice.wave, WaveTableSet::bandLimitLevel(baseHz, ceiling_, voice.limit));
    }
}

void Vx_DSP_OSC_Unison::renderVoices(int position, int count) {
    if (announced_ != kStreaming) {
        announceActivity(0, kSignalActive);
        announced_ = kStreaming;
    }
    drift_.advance(position, engine().drift());
    prepareVoices(position);

    float* out = outputBuffer(0) + position;
    std::fill(out, out + count, kDenormalGuard);
    for (int k = 0; k < voiceCount_; ++k) {
        Voice& voice = voices_[static_cast<std::size_t>(k)];
        if (voice.wave == kPulseWave) {
            addVoice<true>(voice, out, position, count);
        } else {
            addVoice<false>(voice, out, position, count);
        }
    }
    const float gain = balancing_ ? levelFactor_ : 1.0f;
    for (int i = 0; i < count; ++i) out[i] = (out[i] - kDenormalGuard) * gain;
}

// A pulse is the difference of two saws a pulse width apart.
template <bool kPulse>
void Vx_DSP_OSC_Unison::addVoice(Voice& voice, float* out, int position, int count) {
    const float* table = voice.table;
    const float* width = voice.pulseWidth + position;
    const double increment = voice.increment;
    double phase = voice.phase;
    for (int i = 0; i < count; ++i) {
        float sample = WaveTableSet::readTable(table, static_cast<float>(phase));
        if constexpr (kPulse) {
            sample = WaveTableSet::readTable(table, static_cast<float>(wrapPhase(phase + width[i]))) - sample;
        }
        out[i] += sample;
        phase += increment;
        if (phase >= 1.0) phase -= 1.0;
    }
    voice.phase = phase;
}

// Restarts every voice where the sync input crosses zero upwards, at the fraction of a sample past the crossing.
void Vx_DSP_OSC_Unison::renderSynced(int position, int count) {
    renderInSyncPieces(
        sync_, previousSync_, position, count, [this](int start, int length) { renderVoices(start, length); },
        [this](int, float fraction) { spreadPhases(fraction * syncOffset_); });
}

void Vx_DSP_OSC_Unison::renderSilent(int position, int count) {
    if (announced_ != kStopped) {
        announceActivity(0, kSignalStatic);
        announced_ = kStopped;
    }
    float* out = outputBuffer(0) + position;
    std::fill(out, out + count, 0.0f);
    releaseCountdown_ -= count;
    if (releaseCountdown_ <= 0) {
        // Every position of the circular buffer now holds zero.
        setRender(&Vx_ModuleBase::sleep);
        sleep(position, count);
    }
}
