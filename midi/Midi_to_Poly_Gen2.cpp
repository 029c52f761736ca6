/*
 * Turns the merged MIDI stream into per-voice events for a block of voice copies, grouped
 * `unison_` voices at a time, where a group is named by its first voice. `setVoiceLayout` and
 * `addVoiceTarget` must run before `start`, since every send reaches a copy through copy 0's
 * module index plus `modulesPerVoice_` times the voice number. A note-on picks a free, stolen or
 * (in mono) the first group and either starts it at once or parks its message on the group's last
 * voice until `voiceReady` reports that voice done. `status_`, `noteMap_` (note to group) and
 * `keyState_` (up, held, or pedal-held as velocity plus one) are the shared state all handlers
 * keep consistent.
 */
#include "midi/Midi_to_Poly_Gen2.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"

namespace {

// Keeps the high nibble only, so the channel never changes how a message is classed.
constexpr int kStatusMask = 0xF0;
constexpr int kNoteOnStatus = 0x90;
constexpr int kNoteOffStatus = 0x80;
constexpr int kControllerStatus = 0xB0;
constexpr int kPolyPressureStatus = 0xA0;
constexpr int kChannelPressureStatus = 0xD0;
constexpr int kSustainController = 64;
constexpr int kAllSoundOff = 120;
constexpr int kAllNotesOff = 123;

constexpr float kGateOn = 10.0f;
constexpr float kOctaveUp = 0.1f;  // pitch units: 1/120 per semitone
constexpr float kSemitone = 1.0f / 120.0f;
// `pitchOf` subtracts this, so note 9 gives pitch 0 and note 69 gives (69 - 9) / 120 = 0.5.
constexpr int kLowestPitchNote = 9;
// Marks a `noteMap_` entry whose note owns no group.
constexpr int kNoGroup = -1;

// Byte `which` of a packed word, 7 bits: for the word 0x00403C90, byte 1 is 60 (the note) and byte
// 2 is 64 (the velocity).
int dataByte(int32_t word, int which) { return (word >> (8 * which)) & 0x7F; }

}  // namespace

Vx_DSP_Midi_to_Poly_Gen2::Vx_DSP_Midi_to_Poly_Gen2(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_ModuleBase(engine, inVoiceBlock) {
    // Until the first `start`, no note owns a group and no voice carries a note.
    noteMap_.fill(kNoGroup);
    voiceNote_.fill(-1);
}

// ---------------------------------------------------------------------------
// Graph building

void Vx_DSP_Midi_to_Poly_Gen2::setVoiceLayout(int firstIndex, int copies, int modulesPerCopy) {
    firstVoiceIndex_ = firstIndex;
    // The clamp keeps every per-voice array indexed by voice in range; a negative module count
    // becomes 0, and `isParked` then reports every voice parked.
    voiceCount_ = std::clamp(copies, 0, kMaxVoices);
    modulesPerVoice_ = std::max(modulesPerCopy, 0);
}

// Every copy of a voice module reports itself; copy 0's index is enough to reach them all.
void Vx_DSP_Midi_to_Poly_Gen2::addVoiceTarget(Vx_ModuleBase& module, int sourcePort, int targetPort, int copy) {
    // Only copy 0 is stored; the port check keeps the `voiceTargets_` index in range.
    if (copy != 0 || sourcePort < 0 || sourcePort >= kMaxPorts) return;
    voiceTargets_[static_cast<std::size_t>(sourcePort)].push_back(
        {static_cast<int16_t>(module.index()), static_cast<uint16_t>(targetPort)});
}

// ---------------------------------------------------------------------------
// Lifecycle

void Vx_DSP_Midi_to_Poly_Gen2::start() {
    voicesInUse_ = std::min(voiceCount_, voiceLimit_);
    // About 10 ms in samples, at least 1: at 48 samples per ms, 480 + 1 = 481.
    restartDelay_ = static_cast<EngineTime>(static_cast<int>(engine().samplesPerMs() * 10.0f) + 1);
    forgetAllVoices();
    // Clears all voice state first, so the spread goes out to voices that hold no note.
    sendVoiceSpread(cursor());
}

void Vx_DSP_Midi_to_Poly_Gen2::suspend() {
    forgetAllVoices();
    for (int v = 0; v < voiceCount_; ++v) parkVoiceModules(v);
}

void Vx_DSP_Midi_to_Poly_Gen2::forgetAllVoices() {
    status_.fill(kFree);
    pendingMessage_.fill(0);
    voiceNote_.fill(-1);
    noteMap_.fill(kNoGroup);
    keyState_.fill(kKeyUp);
    stackSize_ = 0;
    activeVoices_ = 0;
    lastPitch_ = kPitchOfNote60;
}

// A program load must not bring back a note whose key went up during the fade.
void Vx_DSP_Midi_to_Poly_Gen2::clear() { cancelPendingRestarts(); }

void Vx_DSP_Midi_to_Poly_Gen2::handleEvent(const Vx_Event& event, int /*position*/) {
    const EngineTime now = cursor();
    switch (event.port) {
        case kNotes:
        // Note-offs put off by `redeliverLater` come back through this port.
        case kRedelivered: handleMidi(event.integer, now); break;
        case kGlideEnable: glideEnabled_ = event.value != 0.0f; break;
        case kLegato: legato_ = event.integer != 0; break;
        case kMono:
            // Only a real change goes on, because `changeVoiceMode` silences every note.
            if (mono_ != (event.integer != 0)) {
                mono_ = event.integer != 0;
                changeVoiceMode(now);
            }
            break;
        case kNoStealing: noStealing_ = event.integer != 0; break;
        case kVoiceLimit:
            voiceLimit_ = std::clamp(event.integer, 1, kMaxVoices);
            // Groups past the new limit are no longer chosen or stolen; anything sounding there is
            // not stopped here.
            voicesInUse_ = std::min(voiceCount_, voiceLimit_);
            break;
        // Added to every incoming note number; notes pushed outside 0 to `kNoteCount - 1` are
        // dropped by `noteOn` and `noteOff`.
        case kTranspose: transpose_ = std::clamp(event.integer, -127, 127); break;
        case kOscSyncMode: oscSyncMode_ = event.integer != 0; break;
        case kNoteStackOn: noteStackOn_ = event.integer != 0; break;
        case kOctaveShift:
            // Compared with raw velocity: 0.5 gives 63.5, so velocities of 64 and up play an
            // octave higher; a non-finite value gives a threshold no velocity passes.
            octaveThreshold_ = std::isfinite(event.value) ? event.value * 127.0f : 1.0e9f;
            break;
        case kUnison: {
            const int size = std::clamp(event.integer, 1, kMaxUnison);
            if (size != unison_) {
                unison_ = size;
                changeVoiceMode(now);
            }
            break;
        }
        case kMpeActive: engine().setMpeMode(event.integer != 0 ? 1 : 0); break;
        case kMpeSwap: engine().client().setPressureTimbreSwap(event.integer != 0); break;
        default: break;
    }
}

// ---------------------------------------------------------------------------
// MIDI

void Vx_DSP_Midi_to_Poly_Gen2::handleMidi(int32_t word, EngineTime now) {
    const int status = word & kStatusMask;
    const int data1 = dataByte(word, 1);
    const int data2 = dataByte(word, 2);
    // A note-on with velocity 0 misses this test and is handled as a note-off below.
    if (status == kNoteOnStatus && data2 > 0) {
        noteOn(data1 + transpose_, data2, word, now, false);
    } else if (status == kNoteOffStatus || status == kNoteOnStatus) {
        noteOff(data1 + transpose_, word, now);
    } else if (status == kControllerStatus) {
        // Any non-zero pedal value counts as down.
        if (data1 == kSustainController) sustainPedal(data2, now);
        if (data1 == kAllNotesOff || data1 == kAllSoundOff) allNotesOff(now);
    } else if (status == kChannelPressureStatus) {
        // Whole groups only: 5 voices with unison 2 give groups 0 and 2, and voice 4 gets nothing.
        for (int g = 0; g + unison_ <= voicesInUse_; g += unison_) {
            sendToGroup(g, kPressure, now, data1, static_cast<float>(data1) / 127.0f);
        }
    } else if (status == kPolyPressureStatus && data1 + transpose_ >= 0 && data1 + transpose_ < kNoteCount) {
        // Poly pressure reaches only the group that currently owns the transposed note.
        const int group = noteMap_[static_cast<std::size_t>(data1 + transpose_)];
        if (group != kNoGroup) sendToGroup(group, kPressure, now, data2, static_cast<float>(data2) / 127.0f);
    }
}

void Vx_DSP_Midi_to_Poly_Gen2::noteOn(int note, int velocity, int32_t word, EngineTime now, bool fromStack) {
    // Too few voices in use to form one group: the note is ignored.
    if (note < 0 || note >= kNoteCount || voicesInUse_ < unison_) return;
    uint8_t& key = keyState_[static_cast<std::size_t>(note)];
    const bool wasHeld = key == kKeyHeld;
    // A key the sustain pedal keeps sounding holds its velocity plus one, so it is neither up nor
    // held.
    const bool pedalHeld = key != kKeyUp && key != kKeyHeld;
    if (mono_ && !fromStack) {
        // Contact bounce and doubled messages: a second note this soon is not a new phrase.
        if (anyNoteOnYet_ && !wasHeld && now < lastNoteOnTime_ + 2 * restartDelay_) return;
        if (noteStackOn_) pushOnStack(word);
    }
    // In poly a doubled note-on for a held key is dropped; in mono it goes on and retriggers.
    if (!mono_ && wasHeld) return;
    key = kKeyHeld;
    keyVelocity_[static_cast<std::size_t>(note)] = static_cast<uint8_t>(velocity);
    lastNoteOnTime_ = now;
    anyNoteOnYet_ = true;

    // Re-striking a key the pedal holds restarts its voice.
    if (!mono_ && pedalHeld && noteMap_[static_cast<std::size_t>(note)] != kNoGroup) {
        deferredRestart(noteMap_[static_cast<std::size_t>(note)], note, word, now);
        return;
    }
    bool restart = false;
    const int group = chooseGroup(note, now, restart);
    if (group == kNoGroup) return;
    if (restart) {
        deferredRestart(group, note, word, now);
    } else {
        directStart(group, note, velocity, word, now);
    }
}

int Vx_DSP_Midi_to_Poly_Gen2::chooseGroup(int /*note*/, EngineTime now, bool& restart) {
    if (mono_) {
        const uint32_t status = status_[0];
        const bool busy = status != kFree;
        // Mono uses group 0; it restarts when fading, or when busy unless legato with another key
        // down (`heldKeyCount` already includes this key, so legato needs a count of 2 or more).
        restart = (status & kFadeBits) != 0 || ((!legato_ || heldKeyCount() <= 1) && busy);
        return 0;
    }
    for (int g = 0; g + unison_ <= voicesInUse_; g += unison_) {
        if (status_[static_cast<std::size_t>(g)] == kFree) return g;
    }
    // All groups busy and stealing is off: `noteOn` drops the note.
    if (noStealing_) return kNoGroup;
    restart = true;
    return stealGroup(now);
}

// The oldest group already fading, else the oldest released, else the oldest held;
// groups started at this very moment are never taken.
int Vx_DSP_Midi_to_Poly_Gen2::stealGroup(EngineTime now) const {
    auto oldestWhere = [&](auto matches) {
        int found = kNoGroup;
        for (int g = 0; g + unison_ <= voicesInUse_; g += unison_) {
            const auto i = static_cast<std::size_t>(g);
            // Groups whose start time is now or later are skipped, which also covers groups
            // waiting to restart, whose start lies `restartDelay_` ahead; the status read is the
            // group's first voice.
            if (startTime_[i] >= now || !matches(status_[i])) continue;
            if (found == kNoGroup || startTime_[i] < startTime_[static_cast<std::size_t>(found)]) found = g;
        }
        return found;
    };
    int group = oldestWhere([](uint32_t s) { return (s & kFadeBits) != 0; });
    if (group == kNoGroup) group = oldestWhere([](uint32_t s) { return s == kReleased; });
    if (group == kNoGroup) group = oldestWhere([](uint32_t s) { return (s & kSounding) != 0; });
    return group;
}

void Vx_DSP_Midi_to_Poly_Gen2::deferredRestart(int group, int note, int32_t word, EngineTime now) {
    const int oldNote = voiceNote_[static_cast<std::size_t>(group)];
    // The old note's entry is cleared only while it still points here, since that note may own
    // another group by now.
    if (oldNote >= 0 && noteMap_[static_cast<std::size_t>(oldNote)] == group) {
        noteMap_[static_cast<std::size_t>(oldNote)] = kNoGroup;
    }
    noteMap_[static_cast<std::size_t>(note)] = group;
    for (int v = group; v < group + unison_; ++v) {
        const auto i = static_cast<std::size_t>(v);
        // A voice already fading keeps its fade: only the note waiting behind it changes.
        status_[i] = static_cast<uint32_t>(note) | kRestartPending | (status_[i] & kFading);
        // A start time in the future makes `stealGroup` pass the group over and `releaseKey` put
        // its note-off off.
        startTime_[i] = now + restartDelay_;
        pendingMessage_[i] = 0;
        voiceNote_[i] = note;
    }
    // The note-on waits on the group's last voice; `voiceReady` for that voice starts the whole
    // group.
    pendingMessage_[static_cast<std::size_t>(group + unison_ - 1)] = word;
}

void Vx_DSP_Midi_to_Poly_Gen2::directStart(int group, int note, int velocity, int32_t word, EngineTime now) {
    if (engine().mpeMode() != 0) {
        // The MIDI channel nibble minus one, clamped: nibble 0 and 1 give 0, nibble 15 gives 14.
        sendToGroup(group, kMpeChannel, now, std::clamp((word & 0x0F) - 1, 0, 14), 0.0f);
    }
    // In mono legato the voice changes note: its old note no longer owns it.
    const int oldNote = voiceNote_[static_cast<std::size_t>(group)];
    if (oldNote >= 0 && oldNote != note && noteMap_[static_cast<std::size_t>(oldNote)] == group) {
        noteMap_[static_cast<std::size_t>(oldNote)] = kNoGroup;
    }
    noteMap_[static_cast<std::size_t>(note)] = group;
    // Counted before the gate decision below: a legato change moves the pitch without a new gate.
    const bool legatoChange = mono_ && legatoWithOthersHeld();
    // Read before the loop unparks the voices, so a voice coming back from park still gets its
    // oscillator reset.
    const bool wasParked = isParked(group);
    for (int v = group; v < group + unison_; ++v) {
        const auto i = static_cast<std::size_t>(v);
        // `activeVoices_` counts voices leaving the free state.
        if (status_[i] == kFree) ++activeVoices_;
        status_[i] = kSounding | static_cast<uint32_t>(note);
        startTime_[i] = now;
        pendingMessage_[i] = 0;
        voiceNote_[i] = note;
        unparkVoice(v);
    }
    const float pitch = pitchOf(note, velocity);
    sendToGroup(group, kKeyFollow, now, static_cast<int32_t>(pitch - kKeyFollowCentre), pitch - kKeyFollowCentre);
    sendToGroup(group, kPitch, now, note, pitch);
    // The glide starts from the last pitch, raised an octave when this velocity passes the
    // threshold.
    const float glideFrom = lastPitch_ + (static_cast<float>(velocity) > octaveThreshold_ ? kOctaveUp : 0.0f);
    const bool onlyThisKeyLegato = mono_ && legato_ && heldKeyCount() == 1;
    // The first note of a mono legato phrase, with only its key down, does not glide.
    if (glideEnabled_ && pitch != lastPitch_ && !onlyThisKeyLegato) sendToGroup(group, kGlideStart, now, note, glideFrom);
    const float v = static_cast<float>(velocity) / 127.0f;
    sendToGroup(group, kVelocity, now, static_cast<int32_t>(v * 127.0f), v);
    if (oscSyncMode_ || wasParked) {
        // Integer 20 for unison groups, 10 for single voices.
        const int reset = unison_ > 1 ? 20 : 10;
        sendToGroup(group, kOscReset, now, reset, kGateOn);
    }
    // A legato change keeps the gate open, so the envelope is not restarted.
    if (!legatoChange) sendToGroup(group, kGate, now, 10, kGateOn);
    lastNote_ = note;
    // The next note's glide starts from this pitch.
    lastPitch_ = pitch;
}

void Vx_DSP_Midi_to_Poly_Gen2::noteOff(int note, int32_t word, EngineTime now) {
    if (note < 0 || note >= kNoteCount) return;
    const uint8_t key = keyState_[static_cast<std::size_t>(note)];
    // Up or pedal-held keys have nothing to release; mono with the stack on still drops the key
    // from it.
    if (key != kKeyHeld) {
        if (mono_ && noteStackOn_) removeFromStack(note);
        return;
    }
    if (sustainDown_) {
        // Velocity 100 is stored as 101, which `sustainPedal` finds when the pedal lifts.
        keyState_[static_cast<std::size_t>(note)] =
            static_cast<uint8_t>(keyVelocity_[static_cast<std::size_t>(note)] + 1);
        return;
    }
    releaseKey(note, word, now);
}

// Steps shared by a note-off and the pedal letting a key go.
void Vx_DSP_Midi_to_Poly_Gen2::releaseKey(int note, int32_t word, EngineTime now) {
    const auto n = static_cast<std::size_t>(note);
    const int group = noteMap_[n];
    if (group != kNoGroup) {
        const auto g = static_cast<std::size_t>(group);
        // A note-off in the same sample as its start, or while the voice waits to
        // restart, would be lost: it comes back a little later.
        if (startTime_[g] >= now || (status_[g] & kFadeBits) != 0) {
            redeliverLater(word, now + 2 * restartDelay_);
            return;
        }
    }
    keyState_[n] = kKeyUp;
    if (group != kNoGroup) {
        noteMap_[n] = kNoGroup;
        releaseGroup(group, now);
    }
    // When the released key was the top of the stack, the previous held key plays again.
    if (mono_ && noteStackOn_) replayFromStack(note, now);
}

void Vx_DSP_Midi_to_Poly_Gen2::releaseGroup(int group, EngineTime now) {
    for (int v = group; v < group + unison_; ++v) status_[static_cast<std::size_t>(v)] = kReleased;
    // Gate 0 goes to each voice of the group.
    sendToGroup(group, kGate, now, 0, 0.0f);
}

void Vx_DSP_Midi_to_Poly_Gen2::replayFromStack(int releasedNote, EngineTime now) {
    // Read before removal: only releasing the most recent key hands the voice back.
    const bool wasTop = stackSize_ > 0 && dataByte(noteStack_[static_cast<std::size_t>(stackSize_ - 1)], 1) +
                                                  transpose_ == releasedNote;
    removeFromStack(releasedNote);
    if (!wasTop || stackSize_ == 0) return;
    const int32_t previous = noteStack_[static_cast<std::size_t>(stackSize_ - 1)];
    const int note = dataByte(previous, 1) + transpose_;
    // The previous key must still be physically held; a pedal-held one is not replayed.
    if (note < 0 || note >= kNoteCount || keyState_[static_cast<std::size_t>(note)] != kKeyHeld) return;
    bool restart = false;
    const int group = chooseGroup(note, now, restart);
    if (restart) {
        deferredRestart(group, note, previous, now);
    } else {
        // Starts directly with the stored velocity.
        directStart(group, note, dataByte(previous, 2), previous, now);
    }
}

void Vx_DSP_Midi_to_Poly_Gen2::sustainPedal(int value, EngineTime now) {
    sustainDown_ = value != 0;
    if (sustainDown_) return;
    for (int note = 0; note < kNoteCount; ++note) {
        const uint8_t key = keyState_[static_cast<std::size_t>(note)];
        if (key == kKeyUp || key == kKeyHeld) continue;
        // Set back to held first, so `releaseKey` can put the note-off off and the redelivered
        // copy still passes `noteOff`.
        keyState_[static_cast<std::size_t>(note)] = kKeyHeld;
        // A note-off built with channel nibble 0 and velocity 0.
        releaseKey(note, kNoteOffStatus | note << 8, now);
    }
}

void Vx_DSP_Midi_to_Poly_Gen2::allNotesOff(EngineTime now) {
    keyState_.fill(kKeyUp);
    stackSize_ = 0;
    activeVoices_ = 0;
    cancelPendingRestarts();
    // Gates close on every whole group of all built voices, not just those in use.
    for (int g = 0; g + unison_ <= voiceCount_; g += unison_) sendToGroup(g, kGate, now, 0, 0.0f);
    for (int v = 0; v < voiceCount_; ++v) {
        if (isParked(v)) continue;
        // Parked voices are skipped; sounding ones are marked released, and every module of the
        // voice gets `fastRelease`.
        if (status_[static_cast<std::size_t>(v)] & kSounding) status_[static_cast<std::size_t>(v)] = kReleased;
        for (int m = 0; m < modulesPerVoice_; ++m) {
            if (Vx_ModuleBase* module = engine().module(firstVoiceIndex_ + modulesPerVoice_ * v + m)) {
                module->fastRelease();
            }
        }
    }
}

// Mono and unison change how voices group: everything sounding is let go.
void Vx_DSP_Midi_to_Poly_Gen2::changeVoiceMode(EngineTime now) {
    // Silences everything, then sends spreads for the new layout.
    allNotesOff(now);
    sendVoiceSpread(now);
}

// Voices waiting behind a fade keep fading, then park: their new note is dropped.
void Vx_DSP_Midi_to_Poly_Gen2::cancelPendingRestarts() {
    for (int v = 0; v < voiceCount_; ++v) {
        const auto i = static_cast<std::size_t>(v);
        // With no pending message, `voiceReady` parks the voice instead of starting the waiting
        // note.
        pendingMessage_[i] = 0;
        const int note = voiceNote_[i];
        // The waiting note's mapping goes only while it still points at this voice's group.
        if ((status_[i] & kFadeBits) != 0 && note >= 0 && noteMap_[static_cast<std::size_t>(note)] == groupOf(v)) {
            noteMap_[static_cast<std::size_t>(note)] = kNoGroup;
        }
    }
}

// ---------------------------------------------------------------------------
// The voices' side

void Vx_DSP_Midi_to_Poly_Gen2::parkVoice(int voice) {
    if (voice < 0 || voice >= voiceCount_) return;
    const auto i = static_cast<std::size_t>(voice);
    // A fading voice is left alone; its `voiceReady` call finishes it.
    if ((status_[i] & kFadeBits) != 0) return;
    const int note = voiceNote_[i];
    if (note >= 0 && noteMap_[static_cast<std::size_t>(note)] == groupOf(voice)) {
        noteMap_[static_cast<std::size_t>(note)] = kNoGroup;
    }
    // Only a voice that was not free lowers the count, clamped at 0.
    if (status_[i] != kFree) activeVoices_ = std::max(activeVoices_ - 1, 0);
    status_[i] = kFree;
    voiceNote_[i] = -1;
    parkVoiceModules(voice);
}

void Vx_DSP_Midi_to_Poly_Gen2::voiceReady(int voice, EngineTime time) {
    if (voice < 0 || voice >= voiceCount_) return;
    const auto i = static_cast<std::size_t>(voice);
    const int32_t pending = pendingMessage_[i];
    // A stored note-on starts the whole group at the time reported, with the current transpose.
    if (pending != 0) {
        pendingMessage_[i] = 0;
        const int note = dataByte(pending, 1) + transpose_;
        const int group = groupOf(voice);
        if (note >= 0 && note < kNoteCount) {
            directStart(group, note, dataByte(pending, 2), pending, time);
            return;
        }
    }
    // Nothing waiting, or its note out of range: the voice is freed and parked.
    if (status_[i] != kFree) activeVoices_ = std::max(activeVoices_ - 1, 0);
    status_[i] = kFree;
    voiceNote_[i] = -1;
    parkVoiceModules(voice);
}

void Vx_DSP_Midi_to_Poly_Gen2::clearVoice(int voice) {
    if (voice < 0 || voice >= voiceCount_) return;
    for (int m = 0; m < modulesPerVoice_; ++m) {
        if (Vx_ModuleBase* module = engine().module(firstVoiceIndex_ + modulesPerVoice_ * voice + m)) module->clear();
    }
}

int Vx_DSP_Midi_to_Poly_Gen2::heldKeyCount() const {
    // Pedal-held keys are not counted.
    return static_cast<int>(std::count(keyState_.begin(), keyState_.end(), kKeyHeld));
}

bool Vx_DSP_Midi_to_Poly_Gen2::legatoWithOthersHeld() const { return legato_ && heldKeyCount() > 1; }

float Vx_DSP_Midi_to_Poly_Gen2::pitchOf(int note, int velocity) const {
    const float pitch = static_cast<float>(note - kLowestPitchNote) * kSemitone;
    // Note 69 at velocity 100 with threshold 63.5 gives 0.5 + 0.1 = 0.6.
    return static_cast<float>(velocity) > octaveThreshold_ ? pitch + kOctaveUp : pitch;
}

// The stack holds each held key once, in press order.
void Vx_DSP_Midi_to_Poly_Gen2::pushOnStack(int32_t word) {
    // Removing first keeps each key once with the latest press on top; a full stack drops the
    // word.
    removeFromStack(dataByte(word, 1) + transpose_);
    if (stackSize_ < kNoteCount) noteStack_[static_cast<std::size_t>(stackSize_++)] = word;
}

void Vx_DSP_Midi_to_Poly_Gen2::removeFromStack(int note) {
    auto* end = noteStack_.begin() + stackSize_;
    // The stack keeps untransposed words, and `transpose_` is added on every read.
    auto* kept = std::remove_if(noteStack_.begin(), end,
                                [&](int32_t word) { return dataByte(word, 1) + transpose_ == note; });
    stackSize_ = static_cast<int>(kept - noteStack_.begin());
}

void Vx_DSP_Midi_to_Poly_Gen2::redeliverLater(int32_t word, EngineTime time) {
    // A module feeding `kRedelivered` gets the word as a notice; without one, this module
    // schedules it to itself.
    if (Vx_ModuleBase* merger = inputSource(kRedelivered)) {
        const Vx_RedeliveryNotice notice{time, word};
        merger->receiveNotice(&notice);
    } else {
        schedule(time, kRedelivered, 0, word, 0.0f, nullptr);
    }
}

void Vx_DSP_Midi_to_Poly_Gen2::sendVoiceSpread(EngineTime now) {
    for (int v = 0; v < voiceCount_; ++v) {
        // v / voicesInUse_, sign alternating: 4 in use give 0, -0.25, 0.5, -0.75; voice 5 past
        // them gives -1.25.
        float spread = voicesInUse_ > 0 ? static_cast<float>(v) / static_cast<float>(voicesInUse_) : 0.0f;
        if (v % 2 == 1) spread = -spread;
        sendToVoice(v, kVoiceSpread, now, v, spread);
    }
}

void Vx_DSP_Midi_to_Poly_Gen2::sendToVoice(int voice, int port, EngineTime time, int32_t integer, float value) {
    for (const VoiceTarget& target : voiceTargets_[static_cast<std::size_t>(port)]) {
        // Copies are reached at a stride of `modulesPerVoice_` from copy 0's index; missing
        // modules are skipped.
        if (Vx_ModuleBase* module = engine().module(target.firstIndex + modulesPerVoice_ * voice)) {
            module->schedule(time, target.port, 0, integer, value, nullptr);
        }
    }
}

void Vx_DSP_Midi_to_Poly_Gen2::sendToGroup(int group, int port, EngineTime time, int32_t integer, float value) {
    // The group is cut at `voiceCount_`.
    for (int v = group; v < group + unison_ && v < voiceCount_; ++v) sendToVoice(v, port, time, integer, value);
}

void Vx_DSP_Midi_to_Poly_Gen2::unparkVoice(int voice) {
    for (int m = 0; m < modulesPerVoice_; ++m) {
        const int index = firstVoiceIndex_ + modulesPerVoice_ * voice + m;
        Vx_ModuleBase* module = engine().module(index);
        if (module == nullptr) continue;
        int32_t& state = engine().stateWord(index);
        // Clears only the parked bit of the engine's state word for the module.
        state &= ~Vx_Engine::kParked;
        // Shared sources that skipped this chunk while no voice read them render it now.
        if (state == 0) module->catchUpSources();
    }
}

void Vx_DSP_Midi_to_Poly_Gen2::parkVoiceModules(int voice) {
    for (int m = 0; m < modulesPerVoice_; ++m) {
        if (Vx_ModuleBase* module = engine().module(firstVoiceIndex_ + modulesPerVoice_ * voice + m)) module->park();
    }
}

bool Vx_DSP_Midi_to_Poly_Gen2::isParked(int voice) const {
    // A voice with no modules counts as parked; otherwise its first module decides.
    if (modulesPerVoice_ == 0) return true;
    const int index = firstVoiceIndex_ + modulesPerVoice_ * voice;
    return engine().module(index) == nullptr || (engine().stateWord(index) & Vx_Engine::kParked) != 0;
}
