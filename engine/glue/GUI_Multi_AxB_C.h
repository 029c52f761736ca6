// Twenty channels of r = A x B + C; see Vx_DSP_GUI_Multi for the ports, the
// range and when results are emitted.
#pragma once

#include "engine/glue/GUI_Multi_ABxC.h"

class Vx_DSP_GUI_Multi_AxB_C : public Vx_DSP_GUI_Multi {
public:
    Vx_DSP_GUI_Multi_AxB_C(Vx_Engine& engine, bool inVoiceBlock);

protected:
    float combine(float a, float b, float c) const override { return a * b + c; }
};
