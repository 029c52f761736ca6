// Builds the module graph from a netlist: creates every module in record
// order, copies the voice block once per voice, and wires inputs to earlier
// modules' outputs, to constant cells and to parameters.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/netlist.h"

class Vx_Engine;
class Vx_ModuleBase;

// Where parameter links go: the owner of the parameters' engine value cells.
class Vx_ParameterLinker {
public:
    virtual ~Vx_ParameterLinker() = default;
    // Records the link once (when count or copy is 0) and points the module's
    // input at the parameter's engine value cell in every case.
    virtual void addParameterLink(Vx_ModuleBase& module, int moduleIndex, int id, int port, int count,
                                  int stride, int copy) = 0;
    virtual void clearLinks() = 0;
};

// Implemented by the voice allocator: where the voice block's copies lie.
class Vx_VoiceLayoutReceiver {
public:
    virtual ~Vx_VoiceLayoutReceiver() = default;
    virtual void setVoiceLayout(int firstIndex, int copies, int modulesPerCopy) = 0;
};

class Vx_GraphBuilder {
public:
    explicit Vx_GraphBuilder(const netlist::ConstantCells& constants);

    // Builds into an empty engine. Returns the module count, or -1 when a
    // module or a connection could not be allocated.
    int build(Vx_Engine& engine, Vx_ParameterLinker& parameters, std::span<const NetlistRecord> records);

    // Module index of an instance as of the last build (-1 before any).
    int instanceIndex(int code) const;
    float* constantCell(int cell) { return &constants_[cell]; }

private:
    struct BlockState {
        bool inBlock = false;
        int copy = 0;            // i
        int copies = 0;          // K
        int modulesPerCopy = 0;  // S
        int firstVoiceIndex = 0; // F
        std::size_t firstRecord = 0;
    };

    bool createModule(const NetlistRecord& record);
    bool applyEntries(Vx_ModuleBase& target, const NetlistRecord& record);
    bool applyEntry(Vx_ModuleBase& target, const NetlistEntry& entry);
    bool connectSource(Vx_ModuleBase& target, int sourceIndex, const NetlistEntry& entry);
    Vx_ModuleBase* voiceCopyOf(int index) const;
    void beginVoiceBlock(std::span<const NetlistRecord> records, std::size_t at);
    int count() const { return block_.inBlock ? block_.copies : 0; }
    int stride() const { return block_.inBlock ? block_.modulesPerCopy : 0; }
    int copy() const { return block_.inBlock ? block_.copy : 0; }

    netlist::ConstantCells constants_;
    std::array<int16_t, netlist::kInstanceTableSize> instanceTable_;
    Vx_Engine* engine_ = nullptr;
    Vx_ParameterLinker* parameters_ = nullptr;
    Vx_ModuleBase* allocator_ = nullptr;
    BlockState block_;
};
