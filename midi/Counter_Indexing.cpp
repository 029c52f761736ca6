/*
 * Counts sequencer steps on tempo-clock ticks. Each non-zero clock event moves index_ to the next
 * step within the range set by the first and last inputs, emits it and refreshes the editor
 * displays. The range runs from the smaller to the larger of first and last, so they may come in
 * either order. An index of -1 means the next tick picks a starting step, and -2 means disabled.
 * The module renders no audio and sleeps, working only from events.
 */
#include "midi/Counter_Indexing.h"

#include <algorithm>

#include "engine/engine.h"

namespace {

constexpr uint32_t kSeedA = 0xCDEFAB89u;
constexpr uint32_t kSeedB = 0x45367201u;
// Step displays read index + 0.2; the "off" index -2 reads as -1.8.
constexpr float kDisplayOffset = 0.2f;

// Modes that run backwards start from the last index.
bool startsAtLast(int mode) { return mode == Vx_DSP_Counter_Indexing::kBackward; }

}  // namespace

uint32_t Vx_DSP_Counter_Indexing::Generator::step() {
    // Xor then add; a zero in either word is replaced by a seed, so the sequence never sticks at
    // zero.
    a ^= b;
    if (a == 0) a = kSeedB;
    b += a;
    if (b == 0) b = kSeedA;
    return b;
}

Vx_DSP_Counter_Indexing::Vx_DSP_Counter_Indexing(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock) {}

void Vx_DSP_Counter_Indexing::start() {
    random_ = {kSeedA, kSeedB};
    first_ = 0;
    last_ = kMaxIndex;
    index_ = kBeforeFirst;
    direction_ = 1;
    // The editor displays to keep up to date are the ids given as settings.
    displayCount_ = 0;
    for (int s = 0; s < kMaxSettings; ++s) {
        // Only positive settings are taken as display ids.
        if (setting(s) > 0) displayIds_[displayCount_++] = setting(s);
    }
    setRender(&Vx_DSP_Counter_Indexing::sleep);
}

void Vx_DSP_Counter_Indexing::handleEvent(const Vx_Event& event, int) {
    switch (event.port) {
        case kFirst:
        case kLast:
            setRange(event.port, event.integer);
            break;
        case kMode:
            mode_ = std::clamp(event.integer, 0, kModeCount - 1);
            break;
        case kEnable:
            setEnabled(event.integer != 0);
            break;
        case kReset:
            if (event.integer != 0) restart();
            break;
        case kClock:
            if (event.integer != 0) tick();
            break;
        default:
            break;
    }
}

void Vx_DSP_Counter_Indexing::setRange(int port, int32_t index) {
    const int bound = std::clamp(index, 0, kMaxIndex);
    (port == kFirst ? first_ : last_) = bound;
    // A step left outside the new range jumps to its low end; the before-first and off states are
    // kept.
    if (index_ >= 0 && (index_ < low() || index_ > high())) index_ = low();
}

void Vx_DSP_Counter_Indexing::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // Enabling waits for a tick to choose a start. Disabling shows the off value (-1.8) at once
    // and emits nothing.
    index_ = enabled ? kBeforeFirst : kOff;
    if (!enabled) refreshDisplays();
}

// The next tick lands on the first step (the last for backward modes).
void Vx_DSP_Counter_Indexing::restart() {
    if (!enabled_) return;
    index_ = kBeforeFirst;
    direction_ = 1;
}

void Vx_DSP_Counter_Indexing::tick() {
    if (!enabled_) return;
    index_ = nextIndex();
    emit(cursor(), kIndexOut, 0, index_, static_cast<float>(index_), nullptr);
    refreshDisplays();
}

int Vx_DSP_Counter_Indexing::nextIndex() {
    if (index_ < 0) {
        direction_ = 1;
        // Draws one of high - low + 1 steps; range 3...5 gives 3, 4 or 5.
        if (mode_ == kRandom) return low() + random_.nextInt(high() - low() + 1);
        return startsAtLast(mode_) ? high() : low();
    }
    switch (mode_) {
        case kForward:
            // Forward wraps: range 3...5 gives 3, 4, 5, 3.
            return index_ >= high() ? low() : index_ + 1;
        case kBackward:
            return index_ <= low() ? high() : index_ - 1;
        case kRandom:
            return low() + random_.nextInt(high() - low() + 1);
        default:
            // Modes 2, 3, 5, 6 and any other value bounce.
            return bounce();
    }
}

int Vx_DSP_Counter_Indexing::bounce() {
    if (low() == high()) return low();
    const int next = index_ + direction_;
    if (next >= low() && next <= high()) return next;
    // At an edge the direction flips and the step moves back: range 3...5 at 5 going up gives 4.
    direction_ = -direction_;
    return index_ + direction_;
}

void Vx_DSP_Counter_Indexing::refreshDisplays() const {
    const float shown = static_cast<float>(index_) + kDisplayOffset;
    for (int k = 0; k < displayCount_; ++k) engine().client().refreshEditorControl(displayIds_[k], shown);
}
