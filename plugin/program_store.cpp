/*
 * Keeps the 128 records in one heap array and reaches every field element through relaxed
 * atomic_ref loads and stores, so threads may read and write single values, controller entries and
 * name bytes concurrently. Setters ignore out-of-range programs and ids, and getters return
 * defaults for them. Whole records and banks are copied element by element, so a copy taken during
 * another thread's writes may mix old and new elements.
 */
#include "plugin/program_store.h"

#include <algorithm>
#include <atomic>

#include "plugin/program_bank.h"

namespace {

template <class T>
T load(const T& field) {
    // atomic_ref needs a non-const object, hence the cast; the field is only loaded, never
    // changed.
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

template <class T>
void store(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

template <class T, std::size_t N>
void loadAll(const T (&from)[N], T (&to)[N]) {
    for (std::size_t i = 0; i < N; ++i) to[i] = load(from[i]);
}

template <class T, std::size_t N>
void storeAll(T (&to)[N], const T (&from)[N]) {
    for (std::size_t i = 0; i < N; ++i) store(to[i], from[i]);
}

// Only the 385 host parameters have a slot in a record; internal element ids do not.
bool isHostId(int id) { return id >= 0 && id < kHostParameterCount; }

}  // namespace

Vx_ProgramStore::Vx_ProgramStore() : records_(new ProgramRecord[kProgramCount]) {
    for (int p = 0; p < kProgramCount; ++p) program_record::initialise(records_[p]);
}

// An out-of-range program or id reads as 0.
float Vx_ProgramStore::value(int program, int id) const {
    if (!isProgram(program) || !isHostId(id)) return 0.0f;
    return load(records_[program].values[static_cast<std::size_t>(id)]);
}

void Vx_ProgramStore::setValue(int program, int id, float value) {
    if (!isProgram(program) || !isHostId(id)) return;
    store(records_[program].values[static_cast<std::size_t>(id)], value);
}

int Vx_ProgramStore::controller(int program, int id) const {
    // -1, the no-controller entry, answers an out-of-range request.
    if (!isProgram(program) || !isHostId(id)) return -1;
    return load(records_[program].controllerMap[static_cast<std::size_t>(id)]);
}

void Vx_ProgramStore::setController(int program, int id, int controller) {
    if (!isProgram(program) || !isHostId(id)) return;
    store(records_[program].controllerMap[static_cast<std::size_t>(id)], static_cast<int16_t>(controller));
}

// Writing the same entry into all 128 records keeps the maps identical across programs.
void Vx_ProgramStore::assignController(int id, int controller) {
    for (int p = 0; p < kProgramCount; ++p) setController(p, id, controller);
}

void Vx_ProgramStore::repairAndShareFirstControllerMap() {
    for (int id = 0; id < kHostParameterCount; ++id) {
        int entry = controller(0, id);
        if (!program_record::isValidControllerEntry(entry)) entry = -1;
        // Only changed entries are written: a load rewrites nothing in the usual case.
        for (int p = 0; p < kProgramCount; ++p) {
            if (controller(p, id) != entry) setController(p, id, entry);
        }
    }
}

void Vx_ProgramStore::readName(int program, char* name, std::size_t capacity) const {
    if (capacity == 0) return;
    name[0] = 0;
    if (!isProgram(program)) return;
    // With capacity 10 at most 9 characters are copied and the zero goes at index 9; a stored name
    // without a zero stops after 24.
    const std::size_t longest = std::min<std::size_t>(capacity - 1, kProgramNameLength);
    std::size_t n = 0;
    for (; n < longest; ++n) {
        const char c = load(records_[program].name[n]);
        if (c == 0) break;
        name[n] = c;
    }
    name[n] = 0;
}

void Vx_ProgramStore::writeName(int program, const char* name) {
    if (!isProgram(program) || name == nullptr) return;
    bool ended = false;
    for (std::size_t n = 0; n <= kProgramNameLength; ++n) {
        // Once the source's zero is met the rest of the 25-byte field is zeroed, and the last byte
        // is zero whatever the source holds, so a longer name is cut at 24 characters; the
        // terminator field is left alone.
        const char c = ended || n == kProgramNameLength ? 0 : name[n];
        ended = ended || c == 0;
        store(records_[program].name[n], c);
    }
}

void Vx_ProgramStore::readRecord(int program, ProgramRecord& record) const {
    if (!isProgram(program)) return;
    const ProgramRecord& from = records_[program];
    // Each element is loaded on its own into the caller's plain record.
    for (std::size_t i = 0; i < from.values.size(); ++i) record.values[i] = load(from.values[i]);
    for (std::size_t i = 0; i < from.controllerMap.size(); ++i) record.controllerMap[i] = load(from.controllerMap[i]);
    loadAll(from.reserved, record.reserved);
    loadAll(from.name, record.name);
    record.terminator = load(from.terminator);
}

void Vx_ProgramStore::writeRecord(int program, const ProgramRecord& record) {
    if (!isProgram(program)) return;
    ProgramRecord& to = records_[program];
    for (std::size_t i = 0; i < to.values.size(); ++i) store(to.values[i], record.values[i]);
    for (std::size_t i = 0; i < to.controllerMap.size(); ++i) store(to.controllerMap[i], record.controllerMap[i]);
    storeAll(to.reserved, record.reserved);
    storeAll(to.name, record.name);
    store(to.terminator, record.terminator);
}

void Vx_ProgramStore::readBank(std::span<ProgramRecord> bank) const {
    // A shorter span copies only the first programs; spans longer than 128 use just their first
    // 128 records.
    const int count = std::min<int>(static_cast<int>(bank.size()), kProgramCount);
    for (int p = 0; p < count; ++p) readRecord(p, bank[static_cast<std::size_t>(p)]);
}

void Vx_ProgramStore::writeBank(std::span<const ProgramRecord> bank) {
    const int count = std::min<int>(static_cast<int>(bank.size()), kProgramCount);
    for (int p = 0; p < count; ++p) writeRecord(p, bank[static_cast<std::size_t>(p)]);
}
