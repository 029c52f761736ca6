// An inert module that stands in for a kind not built yet: it accepts
// settings, inputs and events, renders silence into its outputs and sleeps.
#pragma once

#include "engine/module_base.h"

class Vx_DSP_Placeholder : public Vx_ModuleBase {
public:
    // Outputs beyond the first `outputCount` get a silent buffer when something connects to them.
    Vx_DSP_Placeholder(Vx_Engine& engine, bool inVoiceBlock, int outputCount = 0);

    void onConnect(int outPort, int targetIndex) override;
};
