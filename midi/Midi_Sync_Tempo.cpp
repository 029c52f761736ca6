#include "midi/Midi_Sync_Tempo.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"

namespace {

constexpr int kNoteOff = 0x80;
constexpr int kNoteOn = 0x90;
constexpr int kControlChangeChannel1 = 0xB0;
constexpr int kAllSoundOff = 120;
constexpr int kAllNotesOff = 123;

// Phases are summed sample by sample; a step that is due exactly must not slip
// to the next sample by rounding.
constexpr double kStepTolerance = 1e-9;

}  // namespace

Vx_DSP_Midi_Sync_Tempo::Vx_DSP_Midi_Sync_Tempo(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock) {
    setRender(&Vx_ModuleBase::sleep);
}

void Vx_DSP_Midi_Sync_Tempo::start() {
    for (Clock& clock : clocks_) {
        const bool enabled = clock.enabled;
        clock = Clock{};
        clock.enabled = enabled;
    }
    heldKeys_ = 0;
    phraseStart_ = 0;  // no phrase yet: the clocks run free until the first note
    if (tempoConnected()) {
        setRender(&Vx_DSP_Midi_Sync_Tempo::renderClocks);
    } else {
        setRender(&Vx_ModuleBase::sleep);
    }
}

void Vx_DSP_Midi_Sync_Tempo::suspend() {
    heldKeys_ = 0;
    phraseStart_ = 0;  // the engine clock starts again after a suspend
}

void Vx_DSP_Midi_Sync_Tempo::onConnect(int outPort, int /*targetIndex*/) {
    const int clock = outPort - kFirstClockOut;
    if (clock >= 0 && clock < kClocks) clocks_[clock].enabled = true;
}

bool Vx_DSP_Midi_Sync_Tempo::tempoConnected() const {
    return inputSource(kTempoIn) != nullptr || input(kTempoIn) != nullptr;
}

void Vx_DSP_Midi_Sync_Tempo::handleEvent(const Vx_Event& event, int /*position*/) {
    const int port = event.port;
    if (port == kMidiIn) {
        trackMidi(event.integer);
    } else if (port == kTempoIn) {
        setTempo(event.value);
    } else if (port >= kFirstRateIn && port < kFirstRateIn + kClocks) {
        Clock& clock = clocks_[port - kFirstRateIn];
        clock.stepsPerBeat = kStepsPerBeat[std::clamp(event.integer, 0, kRateCount - 1)];
        clock.recompute = true;
    } else if (port >= kFirstFreeRunningIn && port < kFirstFreeRunningIn + kClocks) {
        clocks_[port - kFirstFreeRunningIn].freeRunning = event.integer != 0;
    } else if (port >= kFirstMultiplierIn && port < kFirstMultiplierIn + kClocks) {
        // A factor that is not a number, or runs the clock backwards, is refused.
        if (!std::isfinite(event.value) || event.value < 0.0f) return;
        Clock& clock = clocks_[port - kFirstMultiplierIn];
        clock.multiplier = event.value;
        clock.recompute = true;
    }
}

void Vx_DSP_Midi_Sync_Tempo::setTempo(float tenths) {
    if (!std::isfinite(tenths) || tenths <= 0.0f) return;
    tempo_ = tenths;
    markAllForRecompute();
}

void Vx_DSP_Midi_Sync_Tempo::markAllForRecompute() {
    for (Clock& clock : clocks_) clock.recompute = true;
}

void Vx_DSP_Midi_Sync_Tempo::trackMidi(int32_t word) {
    const int status = word & 0xFF;
    const int type = status & 0xF0;
    const int data1 = (word >> 8) & 0x7F;
    const int data2 = (word >> 16) & 0x7F;
    if (type == kNoteOn && data2 > 0) {
        if (++heldKeys_ == 1) startPhrase();
    } else if (type == kNoteOn || type == kNoteOff) {
        heldKeys_ = std::max(heldKeys_ - 1, 0);
    } else if (status == kControlChangeChannel1 && (data1 == kAllNotesOff || data1 == kAllSoundOff)) {
        heldKeys_ = 0;
    }
}

void Vx_DSP_Midi_Sync_Tempo::startPhrase() {
    const EngineTime now = cursor();
    phraseStart_ = now;
    emitPulse(kNoteStartOut, now);
    for (int k = 0; k < kClocks; ++k) {
        Clock& clock = clocks_[k];
        if (!clock.enabled) continue;
        if (clock.freeRunning) {
            if (clock.resetPending) emitPulse(kFirstResetOut + k, now);
        } else {
            alignToPhrase(clock, now);
            emitPulse(kFirstResetOut + k, now);
        }
        clock.resetPending = false;
    }
}

void Vx_DSP_Midi_Sync_Tempo::emitPulse(int outPort, EngineTime time) {
    emit(time, outPort, 0, 1, 1.0f, nullptr);
    emit(time + 1, outPort, 0, 0, 0.0f, nullptr);
}

void Vx_DSP_Midi_Sync_Tempo::recompute(Clock& clock) {
    clock.recompute = false;
    clock.increment = tempo_ * clock.stepsPerBeat * clock.multiplier / 6.0 / engine().internalRate();
    if (!clock.freeRunning) alignToPhrase(clock, cursor());
}

// Sets the phase so that the sample at `now` lies on the grid of whole steps
// counted from the phrase start; a step falls on `now` when it is due there.
void Vx_DSP_Midi_Sync_Tempo::alignToPhrase(Clock& clock, EngineTime now) {
    const EngineTime elapsed = now > phraseStart_ ? now - phraseStart_ : 0;
    if (elapsed > 0 && clock.increment <= 0.0) {
        clock.phase = 0.0;  // stopped, and past the phrase's first step
        return;
    }
    const double steps = static_cast<double>(elapsed) * clock.increment;
    double reached = steps - std::floor(steps);
    if (elapsed == 0 || reached < kStepTolerance || reached > 1.0 - kStepTolerance) reached = 1.0;
    clock.phase = reached - clock.increment;
}

void Vx_DSP_Midi_Sync_Tempo::renderClocks(int /*position*/, int count) {
    for (int k = 0; k < kClocks; ++k) {
        Clock& clock = clocks_[k];
        if (clock.recompute) recompute(clock);
        if (clock.enabled) runClock(k, count);
    }
}

// Jumps from step to step instead of adding the increment sample by sample:
// n increments reach the next step where phase + n * increment first reaches
// it. A stopped clock due at once, and an increment that could bring two
// steps into one sample, are stepped sample by sample, one step per sample.
void Vx_DSP_Midi_Sync_Tempo::runClock(int k, int count) {
    Clock& clock = clocks_[k];
    const double increment = clock.increment;
    constexpr double kStep = 1.0 - kStepTolerance;
    double phase = clock.phase;
    if (!(increment > 0.0) && phase < kStep) return;  // a stopped clock: its phase stays
    if (!(increment > 0.0) || increment >= 0.5) {
        for (int i = 0; i < count; ++i) {
            phase += increment;
            if (phase >= kStep) {
                phase -= 1.0;
                emitPulse(kFirstClockOut + k, cursor() + static_cast<EngineTime>(i));
            }
        }
        clock.phase = phase;
        return;
    }
    int done = 0;  // samples already stepped
    while (done < count) {
        const int left = count - done;
        const double needed = std::ceil((kStep - phase) / increment);
        auto steps = static_cast<int>(std::clamp(needed, 1.0, static_cast<double>(left) + 1.0));
        // The division may round either way; the comparison decides.
        while (steps > 1 && phase + (steps - 1) * increment >= kStep) --steps;
        while (steps <= left && phase + steps * increment < kStep) ++steps;
        if (steps > left) {
            phase += left * increment;
            break;
        }
        done += steps;
        phase = phase + steps * increment - 1.0;
        emitPulse(kFirstClockOut + k, cursor() + static_cast<EngineTime>(done - 1));
    }
    clock.phase = phase;
}
