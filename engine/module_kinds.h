// Which module kind an instance code creates. Codes name instances and, by
// range, select their kind; kinds not built yet are stood in for by an inert
// placeholder, so that module indices never shift.
#pragma once

class Vx_Engine;
class Vx_ModuleBase;

namespace module_kinds {

// What a kind's constructor may need besides the engine.
struct BuildContext {
    bool parked;                  // created inside the voice block
    Vx_ModuleBase* allocator;     // the voice allocator created last, if any
    int copy;                     // voice copy number inside the block
};

// The kind name of a code ("Adder", "LFO", ...), or null when no kind has it.
const char* kindName(int code);
bool isAllocator(int code);
bool isVoiceSum(int code);
// Allocator references: a source in this range feeds the voices through the allocator.
bool isAllocatorReference(int code);

// Creates the module of the code's kind at the engine's next index; null when
// the code names no kind or the module cannot be allocated.
Vx_ModuleBase* create(Vx_Engine& engine, int code, const BuildContext& context);

}  // namespace module_kinds
