// What the plug-in has to show in the editor, handed over without locks.
// The plug-in writes from any thread (the audio thread included) and never
// touches a view; the editor's tick takes what changed and applies it.
// Every cell holds only its latest value: a value overwritten before the
// tick is simply shown in its newer state.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "plugin/program_record.h"

class Vx_EditorMailbox {
public:
    static constexpr int kNoteCount = 128;
    static constexpr int kNameCapacity = kProgramNameLength + 1;

    // --- writers: any thread, wait-free
    // A parameter's value, for the control of that id.
    void postValue(int id, float value) { values_.post(id, value); }
    // A display-only update of an element (tempo readout, step position).
    void postDisplay(int id, float value) { displays_.post(id, value); }
    void postProgramName(const char* name);
    // An incoming note lights (or darkens) a key of the on-screen keyboard.
    void postKey(int note, bool on);
    void postAllKeysOff();
    // What parameter `id` held when the current program was selected (a
    // double-click on its control returns there). Written at every program load.
    void recordProgramStart(int id, float value) {
        if (id >= 0 && id < kHostParameterCount) programStart_[id].store(value, std::memory_order_relaxed);
    }
    // A program was loaded (the keyboard lets its notes go).
    void postProgramLoaded() { programLoaded_.store(true, std::memory_order_release); }
    bool takeProgramLoaded() { return programLoaded_.exchange(false, std::memory_order_acq_rel); }
    float programStartValue(int id) const {
        return id >= 0 && id < kHostParameterCount ? programStart_[id].load(std::memory_order_relaxed) : 0.0f;
    }

    // --- reader: the editor's thread only
    template <typename Apply>
    void takeValues(Apply&& apply) {
        values_.take(apply);
    }
    template <typename Apply>
    void takeDisplays(Apply&& apply) {
        displays_.take(apply);
    }
    // The latest name, when one was posted since the last call.
    bool takeProgramName(char (&name)[kNameCapacity]);
    template <typename Apply>
    void takeKeys(Apply&& apply) {
        for (int word = 0; word < kNoteCount / 32; ++word) {
            uint32_t bits = keyDirty_[word].exchange(0, std::memory_order_acquire);
            for (; bits != 0; bits &= bits - 1) {
                const int note = word * 32 + countTrailingZeros(bits);
                apply(note, keys_[note].load(std::memory_order_relaxed) != 0);
            }
        }
    }
    // Forgets everything pending (the editor reads the plug-in's state afresh).
    void discardAll();

private:
    static int countTrailingZeros(uint32_t bits) {
        int n = 0;
        while ((bits & 1u) == 0) {
            bits >>= 1;
            ++n;
        }
        return n;
    }

    // One float per element id and a bit per id that says it changed.
    class IdCells {
    public:
        void post(int id, float value) {
            if (id < 0 || id >= kElementIdCount) return;
            cells_[id].store(value, std::memory_order_relaxed);
            dirty_[id / 32].fetch_or(1u << (id % 32), std::memory_order_release);
        }
        template <typename Apply>
        void take(Apply& apply) {
            for (int word = 0; word < kWords; ++word) {
                uint32_t bits = dirty_[word].exchange(0, std::memory_order_acquire);
                for (; bits != 0; bits &= bits - 1) {
                    const int id = word * 32 + countTrailingZeros(bits);
                    apply(id, cells_[id].load(std::memory_order_relaxed));
                }
            }
        }
        void discard() {
            for (auto& word : dirty_) word.store(0, std::memory_order_relaxed);
        }

    private:
        static constexpr int kWords = (kElementIdCount + 31) / 32;
        std::array<std::atomic<float>, kElementIdCount> cells_{};
        std::array<std::atomic<uint32_t>, kWords> dirty_{};
    };

    // A sequence-locked text in one of a few slots; each writer takes its own
    // slot, so two writers at once never mix their letters.
    struct NameSlot {
        std::atomic<uint32_t> sequence{0};
        std::array<std::atomic<char>, kNameCapacity> text{};
    };
    static constexpr uint32_t kNameSlots = 4;

    IdCells values_;
    IdCells displays_;
    std::array<NameSlot, kNameSlots> names_{};
    std::atomic<uint32_t> nextNameSlot_{0};
    std::atomic<uint32_t> latestNameSlot_{0};
    std::atomic<bool> nameChanged_{false};
    std::array<std::atomic<uint8_t>, kNoteCount> keys_{};
    std::array<std::atomic<float>, kHostParameterCount> programStart_{};
    std::atomic<bool> programLoaded_{false};
    std::array<std::atomic<uint32_t>, kNoteCount / 32> keyDirty_{};
};
