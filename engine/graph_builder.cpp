/*
 * Walks the netlist records to create modules in the engine and wire their inputs. A voice block
 * is replayed once per copy by jumping back to its first record. instanceTable_ maps instance
 * codes to copy 0's module index, and voiceCopyOf shifts voice indices to the current copy. Each
 * entry is either a setting, a constant cell, a parameter link or a connection from another
 * module. build returns the module count, or -1 when a module cannot be created or wired.
 */
#include "engine/graph_builder.h"

#include "engine/engine.h"
#include "engine/module_kinds.h"

using namespace netlist;

Vx_GraphBuilder::Vx_GraphBuilder(const ConstantCells& constants) : constants_(constants) {
    // -1 marks a code with no instance yet; instanceIndex also returns -1 for codes outside the
    // table.
    instanceTable_.fill(-1);
}

int Vx_GraphBuilder::instanceIndex(int code) const {
    const int slot = code - kFirstInstanceCode;
    return slot >= 0 && slot < kInstanceTableSize ? instanceTable_[slot] : -1;
}

int Vx_GraphBuilder::build(Vx_Engine& engine, Vx_ParameterLinker& parameters,
                           std::span<const NetlistRecord> records) {
    engine_ = &engine;
    parameters_ = &parameters;
    // State from an earlier build is cleared; allocator_ is set again when an allocator module is
    // created.
    allocator_ = nullptr;
    block_ = {};
    parameters.clearLinks();

    std::size_t at = 0;
    while (at < records.size()) {
        const NetlistRecord& record = records[at];
        // A code at or beyond kEndOfNetlist ends the walk, even if records remain.
        if (record.code >= kEndOfNetlist) break;
        if (record.code == kVoiceBlockBegin) {
            beginVoiceBlock(records, at);
            ++at;
        } else if (record.code == kVoiceBlockEnd) {
            // Example: with 3 copies, the End record raises copy to 1 and then 2, jumping back
            // each time; at 3 the block closes, so its records are processed three times.
            if (++block_.copy < block_.copies) {
                at = block_.firstRecord;
            } else {
                block_.inBlock = false;
                block_.copy = 0;
                ++at;
            }
        } else if (record.code == kReopen) {
            // A reopen record needs the entry record that follows it; without one the walk stops.
            if (at + 1 >= records.size()) break;
            Vx_ModuleBase* target = nullptr;
            // An unknown reference still consumes both records; only the current copy of a known
            // instance is reopened.
            if (entryCount(record) > 0) {
                const int index = instanceIndex(record.entries[0].reference);
                target = index >= 0 ? voiceCopyOf(index) : nullptr;
            }
            if (target != nullptr && !applyEntries(*target, records[at + 1])) return -1;
            at += 2;
        } else {
            if (!createModule(record)) return -1;
            ++at;
        }
    }
    return engine.moduleCount();
}

void Vx_GraphBuilder::beginVoiceBlock(std::span<const NetlistRecord> records, std::size_t at) {
    // The block's copy size is the number of records between Begin and End.
    std::size_t end = at + 1;
    while (end < records.size() && records[end].code != kVoiceBlockEnd) ++end;
    block_.copies = records[at].entries[0].port;  // the byte at record offset 2
    block_.modulesPerCopy = static_cast<int>(end - at - 1);
    block_.copy = 0;
    block_.inBlock = true;
    block_.firstRecord = at + 1;
    // Voice modules start at the current module count. The allocator, if it takes a layout, gets
    // the index recorded when it was created.
    engine_->setVoiceLayout(engine_->moduleCount(), block_.copies, block_.modulesPerCopy);
    if (auto* layout = dynamic_cast<Vx_VoiceLayoutReceiver*>(allocator_)) {
        layout->setVoiceLayout(block_.firstVoiceIndex, block_.copies, block_.modulesPerCopy);
    }
}

bool Vx_GraphBuilder::createModule(const NetlistRecord& record) {
    const int code = record.code;
    // A code with no kind is skipped without failing the build.
    if (module_kinds::kindName(code) == nullptr) return true;  // no kind: nothing is created
    // Voice sums and allocators run for every voice, so they never start parked.
    const bool parked = block_.inBlock && !module_kinds::isAllocator(code) && !module_kinds::isVoiceSum(code);
    const int index = engine_->moduleCount();
    // Only copy 0 is recorded, so references resolve to copy 0 and voiceCopyOf shifts them to the
    // current copy.
    if (!block_.inBlock || block_.copy == 0) instanceTable_[code - kFirstInstanceCode] = static_cast<int16_t>(index);
    Vx_ModuleBase* module = module_kinds::create(*engine_, code, {parked, allocator_, copy()});
    if (module == nullptr) return false;
    module->setVoiceNumber(copy());
    module->setInstanceCode(code);
    if (module_kinds::isAllocator(code)) {
        allocator_ = module;
        // Modules created after the allocator are treated as voice modules by connectSource and
        // voiceCopyOf.
        block_.firstVoiceIndex = index + 1;
    }
    return applyEntries(*module, record);
}

bool Vx_GraphBuilder::applyEntries(Vx_ModuleBase& target, const NetlistRecord& record) {
    const int entries = entryCount(record);
    for (int e = 0; e < entries; ++e) {
        if (!applyEntry(target, record.entries[e])) return false;
    }
    return true;
}

bool Vx_GraphBuilder::applyEntry(Vx_ModuleBase& target, const NetlistEntry& entry) {
    const int reference = entry.reference;
    // Ports from kFirstSettingPort up are settings. Otherwise the reference is classed by its
    // range: constants below kFirstInstanceCode, parameters below the constants, and instances
    // above.
    if (entry.port >= kFirstSettingPort) {
        target.setSetting(entry.port - kFirstSettingPort, entry.reference, entry.sourcePort);
    } else if (reference >= kFirstConstantReference && reference < kFirstInstanceCode) {
        const int cell = reference - kFirstConstantReference;
        // A cell index past the table is ignored.
        if (cell < kConstantCellCount) target.setInput(entry.port, &constants_[cell]);
    } else if (reference < kFirstConstantReference) {
        parameters_->addParameterLink(target, target.index(), reference, entry.port, count(), stride(), copy());
    } else {
        const int source = instanceIndex(reference);
        // A reference to an instance not built yet in this build would wire a stale index.
        if (source < 0 || source >= engine_->moduleCount()) return true;
        return connectSource(target, source, entry);
    }
    return true;
}

bool Vx_GraphBuilder::connectSource(Vx_ModuleBase& target, int sourceIndex, const NetlistEntry& entry) {
    const int t = target.index();
    Vx_ModuleBase* source = engine_->module(sourceIndex);
    bool recorded = true;
    // A voice sum takes every copy of the source through the allocator's voices.
    if (module_kinds::isVoiceSum(target.instanceCode())) {
        target.connectVoices(*allocator_, sourceIndex, block_.copies, block_.modulesPerCopy, entry.sourcePort,
                             entry.port);
        target.setInputSource(entry.port, source);
    } else if (module_kinds::isAllocatorReference(entry.reference)) {
        // Only copy 0 records the connection, but every copy is registered with the allocator as a
        // voice target.
        if (copy() == 0) {
            recorded = source->connect(target, t, entry.sourcePort, entry.port, count(), stride(), 0);
        }
        if (allocator_ != nullptr) allocator_->addVoiceTarget(target, entry.sourcePort, entry.port, copy());
    } else if (block_.inBlock && sourceIndex >= block_.firstVoiceIndex) {
        // A voice module feeds the same copy's module.
        source = voiceCopyOf(sourceIndex);
        // A missing copy is skipped without failing.
        if (source == nullptr) return true;
        recorded = source->connect(target, t, entry.sourcePort, entry.port, 0, 0, 0);
    } else {
        // A shared module: one record on copy 0 reaches every copy, each copy gets the buffer.
        recorded = source->connect(target, t, entry.sourcePort, entry.port, count(), stride(), copy());
    }
    // The build fails when the source could not allocate its output.
    return recorded && !source->allocationFailed();
}

Vx_ModuleBase* Vx_GraphBuilder::voiceCopyOf(int index) const {
    // Example: with firstVoiceIndex 10, 4 modules per copy and copy 2, index 12 becomes 20, while
    // a shared index such as 5 stays 5.
    if (block_.inBlock && index >= block_.firstVoiceIndex) index += block_.modulesPerCopy * block_.copy;
    return engine_->module(index);
}
