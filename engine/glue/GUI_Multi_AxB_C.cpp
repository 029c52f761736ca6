/*
 * C starts at 0, so an unwired C adds nothing to A x B.
 */
#include "engine/glue/GUI_Multi_AxB_C.h"

Vx_DSP_GUI_Multi_AxB_C::Vx_DSP_GUI_Multi_AxB_C(Vx_Engine& engine, bool inVoiceBlock)
    : Vx_DSP_GUI_Multi(engine, inVoiceBlock, 0.0f) {}
