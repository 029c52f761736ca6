/*
 * Implements the program-name seqlock and the key bitmaps of the mailbox. Writers rotate through
 * the name slots and publish the latest one, and the reader copies that slot and checks its
 * sequence to catch a torn read.
 */
#include "editor/editor_mailbox.h"

void Vx_EditorMailbox::postProgramName(const char* name) {
    const uint32_t slotIndex = nextNameSlot_.fetch_add(1, std::memory_order_relaxed) % kNameSlots;
    NameSlot& slot = names_[slotIndex];
    slot.sequence.fetch_add(1, std::memory_order_acq_rel);  // odd: being written
    std::atomic_thread_fence(std::memory_order_release);
    bool ended = name == nullptr;
    for (int i = 0; i < kNameCapacity; ++i) {
        // The last cell is always forced to 0, so overlong names are cut short; a null name stores
        // an empty one.
        const char c = ended || i == kNameCapacity - 1 ? 0 : name[i];
        ended = ended || c == 0;
        slot.text[i].store(c, std::memory_order_relaxed);
    }
    slot.sequence.fetch_add(1, std::memory_order_release);  // even: complete
    latestNameSlot_.store(slotIndex, std::memory_order_release);
    nameChanged_.store(true, std::memory_order_release);
}

bool Vx_EditorMailbox::takeProgramName(char (&name)[kNameCapacity]) {
    // The flag is cleared before reading, so a name posted during the copy sets it again and is
    // picked up at the next call.
    if (!nameChanged_.exchange(false, std::memory_order_acq_rel)) return false;
    constexpr int kAttempts = 8;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const NameSlot& slot = names_[latestNameSlot_.load(std::memory_order_acquire)];
        const uint32_t before = slot.sequence.load(std::memory_order_acquire);
        if (before % 2 != 0) continue;
        for (int i = 0; i < kNameCapacity; ++i) name[i] = slot.text[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // If the sequence is unchanged the copy was not overlapped by a writer; otherwise the loop
        // tries again, up to 8 times.
        if (slot.sequence.load(std::memory_order_relaxed) == before) return true;
    }
    // A writer is busy in that slot: try again at the next tick.
    nameChanged_.store(true, std::memory_order_release);
    return false;
}

void Vx_EditorMailbox::postKey(int note, bool on) {
    if (note < 0 || note >= kNoteCount) return;
    keys_[note].store(on ? 1 : 0, std::memory_order_relaxed);
    // Note 70 marks bit 6 of word 2, and takeKeys() then reads only the notes that are marked.
    keyDirty_[note / 32].fetch_or(1u << (note % 32), std::memory_order_release);
}

void Vx_EditorMailbox::postAllKeysOff() {
    for (auto& key : keys_) key.store(0, std::memory_order_relaxed);
    for (auto& word : keyDirty_) word.fetch_or(~0u, std::memory_order_release);
}

void Vx_EditorMailbox::discardAll() {
    values_.discard();
    displays_.discard();
    nameChanged_.store(false, std::memory_order_relaxed);
    programLoaded_.store(false, std::memory_order_relaxed);
    // Only the pending marks are dropped; the stored cells keep their values until they are next
    // written.
    for (auto& word : keyDirty_) word.store(0, std::memory_order_relaxed);
}
