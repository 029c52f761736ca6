#include "midi/Midi_Phrase_Arp.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"

namespace {

// Steps per beat of the sync-rate list "4b,2b,1b,1/2,1/4,1/8,1/4T,1/8T,1/16,1/32,1/16T".
constexpr double kStepsPerBeat[] = {0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 1.5, 3.000003, 4.0, 8.0, 5.9999986};
constexpr int kSpeedCount = static_cast<int>(std::size(kStepsPerBeat));

// How each mode walks the held list: the direction it starts in, whether it
// turns round at the end of its range (else it wraps to the other end), and
// whether the note it turns on plays twice.
struct WalkRule {
    int startDirection;
    bool turns;
    bool repeatsTurn;
};
constexpr WalkRule kWalkRules[Vx_DSP_Midi_Phrase_Arp::kModeCount] = {
    {+1, false, false},  // pass-through (never walks)
    {+1, false, false},  // Up
    {-1, false, false},  // Down
    {+1, true, true},    // Up-Down
    {-1, true, true},    // Down-Up
    {+1, true, false},   // Up-Down2
    {-1, true, false},   // Down-Up2
    {+1, false, false},  // Random (draws instead of walking)
};

constexpr int kNoteOn = 0x90;
constexpr int kNoteOff = 0x80;
constexpr int kController = 0xB0;
constexpr int kSustain = 64;
constexpr int kAllSoundOff = 120;
constexpr int kAllNotesOff = 123;
constexpr int kReleaseVelocity = 64;
constexpr double kLegatoOverlap = 1.05;
constexpr float kSlowestTempo = 0.1f;  // 1 BPM keeps step lengths finite

int32_t packWord(int status, int data1, int data2) { return status | (data1 << 8) | (data2 << 16); }

struct MidiMessage {
    int status;  // high nibble
    int channel;
    int data1;
    int data2;

    explicit MidiMessage(int32_t word)
        : status(word & 0xF0), channel(word & 0x0F), data1((word >> 8) & 0x7F), data2((word >> 16) & 0x7F) {}
    bool isNoteOn() const { return status == kNoteOn && data2 > 0; }
    bool isNoteOff() const { return status == kNoteOff || (status == kNoteOn && data2 == 0); }
    bool silencesAll() const { return status == kController && (data1 == kAllSoundOff || data1 == kAllNotesOff); }
};

}  // namespace

Vx_DSP_Midi_Phrase_Arp::Vx_DSP_Midi_Phrase_Arp(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock) {}

void Vx_DSP_Midi_Phrase_Arp::start() {
    clearNotes();
    pendingCount_ = 0;
    tempo_ = 12.0f;
    lastLegatoSent_ = -1;
    setRender(&Vx_DSP_Midi_Phrase_Arp::sleep);
}

void Vx_DSP_Midi_Phrase_Arp::suspend() {
    clearNotes();
    pendingCount_ = 0;
    setRender(&Vx_DSP_Midi_Phrase_Arp::sleep);
}

void Vx_DSP_Midi_Phrase_Arp::handleEvent(const Vx_Event& event, int) {
    switch (event.port) {
        case kMidiIn:
            handleMidi(event);
            break;
        case kClock:
            if (event.integer != 0) playStep();
            break;
        case kHoldPedal:
            if (!running()) sendHoldPedal(event.integer != 0);
            break;
        default:
            handleSetting(event);
            break;
    }
}

// ---------------------------------------------------------------------------
// Note input

void Vx_DSP_Midi_Phrase_Arp::handleMidi(const Vx_Event& event) {
    const MidiMessage message(event.integer);
    if (running()) {
        if (message.isNoteOn()) {
            takeNoteOn(message.data1, message.data2, message.channel);
            return;
        }
        if (message.isNoteOff() && takeNoteOff(message.data1)) return;
    }
    if (message.silencesAll()) {
        releaseAllPending(cursor());
        clearNotes();
    }
    emit(cursor(), kMidiOut, event.tag, event.integer, event.value, event.pointer);
}

void Vx_DSP_Midi_Phrase_Arp::takeNoteOn(int note, int velocity, int channel) {
    // With hold on, the first key of a new chord replaces the held one.
    if (hold_ && pressedKeys_ == 0) {
        releaseAllPending(cursor());
        heldCount_ = 0;
    }
    if (pressCount_[note] < 255) ++pressCount_[note];
    ++pressedKeys_;
    if (heldCount_ == 0) walkRestartPending_ = true;

    const HeldNote entry{static_cast<uint8_t>(note), static_cast<uint8_t>(velocity), static_cast<uint8_t>(channel)};
    for (int k = 0; k < heldCount_; ++k) {
        if (held_[k].note == note) {
            held_[k] = entry;
            return;
        }
    }
    if (heldCount_ < kMaxHeldNotes) held_[heldCount_++] = entry;
}

bool Vx_DSP_Midi_Phrase_Arp::takeNoteOff(int note) {
    // A key pressed before the arpeggiator ran sounds on its own voice: its
    // note-off has to reach the allocator or that voice would hang.
    if (pressCount_[note] == 0) return false;
    --pressCount_[note];
    if (pressedKeys_ > 0) --pressedKeys_;
    if (!hold_ && pressCount_[note] == 0) {
        forget(note);
        if (heldCount_ == 0) releaseAllPending(cursor());
    }
    return true;
}

void Vx_DSP_Midi_Phrase_Arp::forget(int note) {
    const auto end = held_.begin() + heldCount_;
    const auto kept = std::remove_if(held_.begin(), end, [note](const HeldNote& h) { return h.note == note; });
    heldCount_ = static_cast<int>(kept - held_.begin());
}

// Hold has just been released: only the keys still down stay in the list.
void Vx_DSP_Midi_Phrase_Arp::dropReleasedKeys() {
    const auto end = held_.begin() + heldCount_;
    const auto released = [this](const HeldNote& h) { return pressCount_[h.note] == 0; };
    const auto kept = std::remove_if(held_.begin(), end, released);
    heldCount_ = static_cast<int>(kept - held_.begin());
    if (heldCount_ == 0) releaseAllPending(cursor());
}

void Vx_DSP_Midi_Phrase_Arp::clearNotes() {
    heldCount_ = 0;
    pressCount_.fill(0);
    pressedKeys_ = 0;
    walkRestartPending_ = true;
}

// ---------------------------------------------------------------------------
// Settings

void Vx_DSP_Midi_Phrase_Arp::handleSetting(const Vx_Event& event) {
    const bool wasRunning = running();
    switch (event.port) {
        case kTempo:
            if (std::isfinite(event.value) && event.value > 0.0f) tempo_ = std::max(event.value, kSlowestTempo);
            break;
        case kNoteLength:
            if (std::isfinite(event.value)) noteLength_ = std::clamp(event.value, 0.0f, 1.0f);
            break;
        case kMode:
            setMode(event.integer);
            break;
        case kRange:
            range_ = std::clamp(event.integer, 0, kMaxRange);
            octave_ = std::clamp(octave_, 0, 12 * range_);
            break;
        case kSpeed:
            speedIndex_ = std::clamp(event.integer, 0, kSpeedCount - 1);
            break;
        case kOnOff:
            on_ = event.integer != 0;
            break;
        case kHold:
            setHold(event.integer != 0);
            break;
        default:
            return;  // phrase and chord inputs are not wired
    }
    stopIfNoLongerRunning(wasRunning);
    sendLegatoFlagIfChanged();
}

void Vx_DSP_Midi_Phrase_Arp::setHold(bool hold) {
    const bool released = hold_ && !hold;
    hold_ = hold;
    if (released) dropReleasedKeys();
}

void Vx_DSP_Midi_Phrase_Arp::setMode(int mode) {
    mode_ = std::clamp(mode, 0, kModeCount - 1);
    // A mode that turns keeps the way it is going; the others have one direction.
    if (!kWalkRules[mode_].turns) direction_ = kWalkRules[mode_].startDirection;
}

void Vx_DSP_Midi_Phrase_Arp::stopIfNoLongerRunning(bool wasRunning) {
    if (!wasRunning || running()) return;
    releaseAllPending(cursor());
    clearNotes();
}

void Vx_DSP_Midi_Phrase_Arp::sendHoldPedal(bool down) {
    const int32_t word = packWord(kController, kSustain, down ? 127 : 0);
    emit(cursor(), kMidiOut, 0, word, 0.0f, nullptr);
}

void Vx_DSP_Midi_Phrase_Arp::sendLegatoFlagIfChanged() {
    const int flag = (!running() || noteLength_ < 1.0f) ? 1 : 0;
    if (flag == lastLegatoSent_) return;
    lastLegatoSent_ = flag;
    emit(cursor(), kLegatoOut, 0, flag, static_cast<float>(flag), nullptr);
}

// ---------------------------------------------------------------------------
// Steps

double Vx_DSP_Midi_Phrase_Arp::stepLength() const {
    return 6.0 / tempo_ / kStepsPerBeat[speedIndex_] * engine().internalRate();
}

void Vx_DSP_Midi_Phrase_Arp::playStep() {
    if (!running() || heldCount_ == 0) return;
    HeldNote held{};
    int note = 0;
    if (!chooseNote(held, note)) return;

    const EngineTime now = cursor();
    const bool legato = noteLength_ >= 1.0f;
    const double length = stepLength() * (legato ? kLegatoOverlap : static_cast<double>(noteLength_));
    const EngineTime offTime = now + std::max<EngineTime>(1, static_cast<EngineTime>(length));
    const int32_t offWord = packWord(kNoteOff | held.channel, note, kReleaseVelocity);

    // Played legato, a repeated pitch simply sounds on.
    if (legato) {
        for (int k = 0; k < pendingCount_; ++k) {
            if (pending_[k].word != offWord) continue;
            pending_[k].time = offTime;
            return;
        }
    }
    releaseAllPending(now > 0 ? now - 1 : 0);
    emit(now, kMidiOut, 0, packWord(kNoteOn | held.channel, note, held.velocity), 0.0f, nullptr);
    addPendingOff(offTime, offWord);
    setRender(&Vx_DSP_Midi_Phrase_Arp::releaseDueNotes);
}

bool Vx_DSP_Midi_Phrase_Arp::chooseNote(HeldNote& held, int& note) {
    if (mode_ == kRandom) {
        held = held_[engine().random().nextInt(heldCount_)];
        note = held.note + 12 * engine().random().nextInt(range_ + 1);
        return note <= 127;
    }
    // The walk moves on at the step, not after it, so that keys added since
    // the last step already take their place in the list.
    if (walkRestartPending_) {
        restartWalk();
        walkRestartPending_ = false;
    } else {
        position_ = std::min(position_, heldCount_ - 1);  // the list may have shrunk
        advance();
    }
    // One full cycle visits every note in every octave twice at most.
    constexpr int kMaxAttempts = 2 * kMaxHeldNotes * (kMaxRange + 1) + 2;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        held = held_[position_];
        note = held.note + octave_;
        if (note <= 127) return true;
        advance();
    }
    return false;
}

void Vx_DSP_Midi_Phrase_Arp::restartWalk() {
    direction_ = kWalkRules[mode_].startDirection;
    octave_ = direction_ > 0 ? 0 : 12 * range_;
    position_ = direction_ > 0 ? 0 : heldCount_ - 1;
}

void Vx_DSP_Midi_Phrase_Arp::advance() {
    if (moveOnce()) return;
    // The end of the list in the last octave of the range.
    const WalkRule& rule = kWalkRules[mode_];
    if (!rule.turns) {
        octave_ = direction_ > 0 ? 0 : 12 * range_;
        position_ = direction_ > 0 ? 0 : heldCount_ - 1;
        return;
    }
    direction_ = -direction_;  // the turning note is next ...
    if (!rule.repeatsTurn) moveOnce();  // ... unless it is skipped (a single note has nothing else)
}

// One note on in the current direction, crossing into the next octave at the
// end of the list; false (and nothing moved) when the range is exhausted.
bool Vx_DSP_Midi_Phrase_Arp::moveOnce() {
    const int next = position_ + direction_;
    if (next >= 0 && next < heldCount_) {
        position_ = next;
        return true;
    }
    const int nextOctave = octave_ + 12 * direction_;
    if (nextOctave < 0 || nextOctave > 12 * range_) return false;
    octave_ = nextOctave;
    position_ = direction_ > 0 ? 0 : heldCount_ - 1;
    return true;
}

// ---------------------------------------------------------------------------
// Note-offs

void Vx_DSP_Midi_Phrase_Arp::addPendingOff(EngineTime time, int32_t word) {
    if (pendingCount_ == kMaxPendingOffs) {
        const int earliest = earliestPending();
        emit(std::min(pending_[earliest].time, cursor()), kMidiOut, 0, pending_[earliest].word, 0.0f, nullptr);
        removePending(earliest);
    }
    pending_[pendingCount_++] = {time, word};
}

void Vx_DSP_Midi_Phrase_Arp::releaseAllPending(EngineTime latest) {
    while (pendingCount_ > 0) {
        const int earliest = earliestPending();
        emit(std::min(pending_[earliest].time, latest), kMidiOut, 0, pending_[earliest].word, 0.0f, nullptr);
        removePending(earliest);
    }
}

int Vx_DSP_Midi_Phrase_Arp::earliestPending() const {
    int earliest = 0;
    for (int k = 1; k < pendingCount_; ++k) {
        if (pending_[k].time < pending_[earliest].time) earliest = k;
    }
    return earliest;
}

void Vx_DSP_Midi_Phrase_Arp::removePending(int slot) { pending_[slot] = pending_[--pendingCount_]; }

void Vx_DSP_Midi_Phrase_Arp::releaseDueNotes(int position, int count) {
    const EngineTime end = cursor() + static_cast<EngineTime>(count);
    while (pendingCount_ > 0) {
        const int earliest = earliestPending();
        if (pending_[earliest].time >= end) return;
        emit(std::max(pending_[earliest].time, cursor()), kMidiOut, 0, pending_[earliest].word, 0.0f, nullptr);
        removePending(earliest);
    }
    setRender(&Vx_DSP_Midi_Phrase_Arp::sleep);
    sleep(position, count);
}
