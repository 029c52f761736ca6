#include "engine/placeholder.h"

Vx_DSP_Placeholder::Vx_DSP_Placeholder(Vx_Engine& engine, bool inVoiceBlock, int outputCount)
    : Vx_ModuleBase(engine, inVoiceBlock) {
    for (int port = 0; port < outputCount && port < kMaxPorts; ++port) allocateOutput(port);
}
