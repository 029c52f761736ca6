/*
 * Allocates the first outputCount output buffers at construction, and any other in-range output on
 * its first connection if it has none yet.
 */
#include "engine/placeholder.h"

Vx_DSP_Placeholder::Vx_DSP_Placeholder(Vx_Engine& engine, bool inVoiceBlock, int outputCount)
    : Vx_ModuleBase(engine, inVoiceBlock) {
    for (int port = 0; port < outputCount && port < kMaxPorts; ++port) allocateOutput(port);
}

void Vx_DSP_Placeholder::onConnect(int outPort, int /*targetIndex*/) {
    if (outPort >= 0 && outPort < kMaxPorts && outputBuffer(outPort) == nullptr) allocateOutput(outPort);
}
