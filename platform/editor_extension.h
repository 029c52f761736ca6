// Our own use of the VST 2 vendor-specific request: a host that knows this
// plug-in (orvalis-render) drives the editor without a window and reads its
// pixels. effVendorSpecific with index kEditorExtension, value one of the
// requests below and ptr an EditorRequest; the answer is 1 when done.
// Opened with a null parent, the editor has no window; effEditIdle then runs
// one 16 ms tick per call.
#pragma once

#include <cstdint>

#include "platform/vst2_abi.h"

namespace editor_extension {

constexpr int32_t kEditorExtension = vst::fourCC('O', 'r', 'E', 'd');

enum Request : intptr_t {
    kFramebuffer = 1,  // fills pixels, width, height, stride of the open editor (as last drawn)
    kEditElement = 2,  // a user edit of element `id` to `value`, as made on its control; without a window only
};

struct EditorRequest {
    int32_t id = 0;
    float value = 0.0f;
    const uint32_t* pixels = nullptr;  // RGBA, bytes R, G, B, A in memory
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;  // pixels from one row to the next
};

}  // namespace editor_extension
