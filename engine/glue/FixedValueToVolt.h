// Turns netlist constants into signals: every connected constant cell gets an
// output buffer of the same number that holds a tenth of the cell's value in
// every sample. At start the receivers are told that value once, as a static
// signal, exactly as the value-event kind tells its constants; the module
// never renders.
#pragma once

#include "engine/glue/FixedValueToINT_FLOAT.h"

class Vx_DSP_FixedValueToVolt : public Vx_DSP_FixedValueToINT_FLOAT {
public:
    Vx_DSP_FixedValueToVolt(Vx_Engine& engine, bool inVoiceBlock);

    void setInput(int port, float* cell) override;
};
