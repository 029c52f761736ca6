// The editor as the plug-in base sees it: the four editor requests of the
// VST 2 dispatcher (effEditGetRect, effEditOpen, effEditClose, effEditIdle).
#pragma once

#include "platform/vst2_abi.h"

class AEffEditor {
public:
    virtual ~AEffEditor() = default;
    // The window's size; the rectangle stays valid while the editor lives.
    virtual bool getRect(vst::ERect** rect) = 0;
    // `parent`: the host's window (an X11 Window id or an HWND); null opens without a window.
    virtual bool open(void* parent) = 0;
    virtual void close() = 0;
    virtual void idle() {}
};
