// The voice allocator: takes the note stream, gives each note a group of
// voices (one voice, or up to five for unison), wakes and parks the voices'
// modules and sends each voice its per-note events. A busy group is stolen
// with a deferred restart: the voice sum fades it out for 10 ms and then asks
// for the new note to start.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/graph_builder.h"
#include "engine/module_base.h"

class Vx_DSP_Midi_to_Poly_Gen2 : public Vx_ModuleBase, public Vx_VoiceLayoutReceiver {
public:
    static constexpr int kMaxVoices = 8;
    static constexpr int kMaxUnison = 5;
    static constexpr int kNoteCount = 128;

    // Voice status words.
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kSounding = 0x80000000u;      // + note: key held
    static constexpr uint32_t kReleased = 0xF000u;          // note-off sent
    static constexpr uint32_t kRestartPending = 0x4000000u; // + note: waits for its fade-out
    static constexpr uint32_t kFading = 0x100000u;          // the voice sum is fading it out
    static constexpr uint32_t kFadeBits = kRestartPending | kFading;

    // Input ports.
    enum Input : int {
        kNotes = 0,
        kGlideEnable = 2,
        kLegato = 3,
        kMono = 4,
        kNoStealing = 5,
        kVoiceLimit = 6,
        kTranspose = 7,
        kOscSyncMode = 13,
        kNoteStackOn = 28,
        kRedelivered = 31,
        kOctaveShift = 32,
        kUnison = 39,
        kMpeActive = 59,
        kMpeSwap = 60,
    };
    // Output ports (voice events).
    enum Output : int {
        kGate = 0,
        kPitch = 1,
        kVelocity = 2,
        kPressure = 6,
        kMpeChannel = 8,
        kOscReset = 9,
        kGlideStart = 19,
        kKeyFollow = 37,
        kVoiceSpread = 41,
    };

    Vx_DSP_Midi_to_Poly_Gen2(Vx_Engine& engine, bool inVoiceBlock);

    // --- graph building
    void setVoiceLayout(int firstIndex, int copies, int modulesPerCopy) override;
    void addVoiceTarget(Vx_ModuleBase& module, int sourcePort, int targetPort, int copy) override;

    // --- lifecycle
    void start() override;
    void suspend() override;
    void clear() override;
    void handleEvent(const Vx_Event& event, int position) override;

    // --- the voices' side
    // The amplitude envelope of a voice has ended: the voice becomes free and parks.
    void parkVoice(int voice);
    // The voice sum finished a voice's fade-out at `time`: start its pending note, or park it.
    void voiceReady(int voice, EngineTime time);
    uint32_t& voiceStatus(int voice) { return status_[static_cast<std::size_t>(voice)]; }
    // Flushes the state of every module of a voice (its output went non-finite).
    void clearVoice(int voice);
    int voiceCount() const { return voiceCount_; }
    int voicesInUse() const { return voicesInUse_; }
    int heldKeyCount() const;
    int noteVoice(int note) const { return noteMap_[static_cast<std::size_t>(note & 0x7F)]; }

private:
    struct VoiceTarget {
        int16_t firstIndex;  // the copy-0 module
        uint16_t port;
    };
    enum KeyState : uint8_t { kKeyUp = 0, kKeyHeld = 255 };  // 1..128: held by the pedal, velocity + 1

    void forgetAllVoices();
    void handleMidi(int32_t word, EngineTime now);
    void noteOn(int note, int velocity, int32_t word, EngineTime now, bool fromStack);
    void noteOff(int note, int32_t word, EngineTime now);
    void releaseKey(int note, int32_t word, EngineTime now);
    void sustainPedal(int value, EngineTime now);
    void allNotesOff(EngineTime now);
    void replayFromStack(int releasedNote, EngineTime now);

    int chooseGroup(int note, EngineTime now, bool& restart);
    int stealGroup(EngineTime now) const;
    void deferredRestart(int group, int note, int32_t word, EngineTime now);
    void directStart(int group, int note, int velocity, int32_t word, EngineTime now);
    void releaseGroup(int group, EngineTime now);
    void cancelPendingRestarts();
    void changeVoiceMode(EngineTime now);
    void sendVoiceSpread(EngineTime now);

    void sendToVoice(int voice, int port, EngineTime time, int32_t integer, float value);
    void sendToGroup(int group, int port, EngineTime time, int32_t integer, float value);
    void unparkVoice(int voice);
    void parkVoiceModules(int voice);
    bool isParked(int voice) const;
    int groupOf(int voice) const { return voice - voice % unison_; }
    bool legatoWithOthersHeld() const;
    float pitchOf(int note, int velocity) const;
    void pushOnStack(int32_t word);
    void removeFromStack(int note);
    void redeliverLater(int32_t word, EngineTime time);

    // Layout of the voice block.
    int firstVoiceIndex_ = 0;
    int voiceCount_ = 0;
    int modulesPerVoice_ = 0;
    std::array<std::vector<VoiceTarget>, kMaxPorts> voiceTargets_;

    // Voices.
    std::array<uint32_t, kMaxVoices> status_{};
    std::array<EngineTime, kMaxVoices> startTime_{};
    std::array<int32_t, kMaxVoices> pendingMessage_{};
    std::array<int, kMaxVoices> voiceNote_{};
    std::array<int, kNoteCount> noteMap_{};
    std::array<uint8_t, kNoteCount> keyState_{};
    std::array<uint8_t, kNoteCount> keyVelocity_{};
    std::array<int32_t, kNoteCount> noteStack_{};
    int stackSize_ = 0;
    int activeVoices_ = 0;

    // Settings from inputs.
    int unison_ = 1;
    int voicesInUse_ = kMaxVoices;
    int voiceLimit_ = kMaxVoices;
    int transpose_ = 0;
    bool mono_ = false;
    bool legato_ = false;
    bool glideEnabled_ = false;
    bool oscSyncMode_ = false;
    bool noStealing_ = false;
    bool noteStackOn_ = true;
    bool sustainDown_ = false;
    float octaveThreshold_ = 1.0e9f;

    // Note history.
    int lastNote_ = 60;
    float lastPitch_ = kPitchOfNote60;
    EngineTime lastNoteOnTime_ = 0;
    bool anyNoteOnYet_ = false;
    EngineTime restartDelay_ = 1;

    static constexpr float kPitchOfNote60 = 0.425f;
    static constexpr float kKeyFollowCentre = 0.42f;
};
